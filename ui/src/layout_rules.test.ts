import { describe, expect, it } from 'vitest';

import {
  besideCoveringGroup,
  builtInNameRefusal,
  classicSize,
  defaultPlace,
  dropPosition,
  evenColumns,
  groupBoxes,
  isUsableLayout,
  nameLengthRefusal,
  navigatorFolded,
  paneIds,
  presetPlan,
  restoreTarget,
  saveNamedLayout,
  storedNavigatorWidth,
  tilePosition,
  usedNameRefusal,
  withGapShares,
  type GroupView,
  type PaneId,
} from './layout_rules';

const panel = (id: string) => ({ id, contentComponent: 'placeholder', title: id });

describe('stored layout validity', () => {
  const grid = { root: { type: 'branch', data: [] }, width: 1, height: 1, orientation: 'HORIZONTAL' };
  it.each<[string, unknown, string[], boolean]>([
    ['a good layout', { grid, panels: { bible: panel('bible') } }, [], true],
    ['no grid', { panels: { bible: panel('bible') } }, [], false],
    ['panels not an object', { grid, panels: [] }, [], false],
    ['an unknown pane id', { grid, panels: { toolbar: panel('toolbar') } }, [], false],
    ['a pane now hidden', { grid, panels: { bible: panel('bible') } }, ['bible'], false],
    ['empty panels', { grid, panels: {} }, [], false],
    ['empty panels, every pane hidden', { grid, panels: {} }, [...paneIds], true],
    ['another content kind', { grid, panels: { bible: { ...panel('bible'), contentComponent: 'bible' } } }, [], false],
    ['not an object', 'layout', [], false],
  ])('%s', (_, layout, hidden, usable) => expect(isUsableLayout(layout, hidden)).toBe(usable));
});

describe('classic sizes', () => {
  it.each([
    [1900, 1, 'plenty'],
    [1900, 1.5, 'little'],
    [1500, 1, 'medium'],
    [1360, 1, 'medium'],
    [1359, 1, 'little'],
    [1840, 1, 'plenty'],
  ] as const)('%d px at scale %d is %s', (width, f, size) => expect(classicSize(width, f)).toBe(size));
});

it('plans the presets, and an unknown name as Reading', () => {
  expect(presetPlan('Deep study')).toEqual([
    { id: 'bible' },
    { id: 'commentary', direction: 'right', reference: 'bible' },
    { id: 'dictionary', direction: 'below', reference: 'bible' },
    { id: 'references', direction: 'below', reference: 'commentary' },
    { id: 'words', direction: 'within', reference: 'dictionary' },
    { id: 'notes', direction: 'within', reference: 'references' },
  ]);
  expect(presetPlan('Everything')).toHaveLength(11);
  expect(presetPlan('Mine')).toEqual([{ id: 'bible' }]);
});

it('evens out the four columns of Tiled', () => {
  const leaf = (size: number) => ({ type: 'leaf', data: { views: ['x'], id: 'g' }, size });
  const column = () => ({ type: 'branch', data: [leaf(10), leaf(20)], size: 5 });
  const layout = {
    grid: {
      root: { type: 'branch', data: [leaf(50), column(), column(), column()] },
      width: 1900,
      height: 1000,
      orientation: 'HORIZONTAL',
    },
  };
  expect(evenColumns(layout, 1900, 1000)).toBe(true);
  const sizes = layout.grid.root.data.map((n) => n.size);
  expect(sizes[0]).toBe(226);
  expect(sizes[1]).toBeCloseTo((1900 - 226 - 27) / 3);
  expect((layout.grid.root.data[1] as ReturnType<typeof column>).data.map((n) => n.size)).toEqual([495.5, 495.5]);
  expect(evenColumns({ grid: { root: { type: 'branch', data: [leaf(1)] } } }, 1900, 1000)).toBe(false);
});

it('gives each tile its share of the gaps of its branch before loading', () => {
  const leaf = (size: number, visible?: boolean) => ({
    type: 'leaf',
    data: { views: ['x'], id: 'g' },
    size,
    ...(visible === false ? { visible } : {}),
  });
  const column = { type: 'branch', data: [leaf(495.5), leaf(495.5)], size: 549 };
  const layout = {
    grid: {
      root: { type: 'branch', data: [leaf(226), column, leaf(549), leaf(0, false)], size: 1000 },
      width: 1900,
      height: 1000,
      orientation: 'HORIZONTAL',
    },
  };
  const loaded = withGapShares(layout) as typeof layout;
  const [navigator, inner, third, hidden] = loaded.grid.root.data as Array<{
    size: number;
    data: Array<{ size: number }>;
  }>;
  // Three tiles shown, two gaps of 9 px: 6 px more each; two tiles of one gap: 4.5 px more.
  expect([navigator.size, inner.size, third.size, hidden.size]).toEqual([232, 555, 555, 0]);
  expect(inner.data.map((n) => n.size)).toEqual([500, 500]);
  expect(loaded.grid.root.size).toBe(1000);
  expect(layout.grid.root.data[0].size).toBe(226);
  expect(withGapShares({ panels: {} })).toEqual({ panels: {} });
});

it('finds the navigator width where its size is a width', () => {
  const nav = { type: 'leaf', data: { views: ['navigator'], id: '1' }, size: 300 };
  const horizontal = {
    grid: {
      orientation: 'HORIZONTAL',
      root: { type: 'branch', data: [nav, { type: 'leaf', data: { views: ['bible'], id: '2' }, size: 900 }] },
    },
  };
  expect(storedNavigatorWidth(horizontal)).toBe(300);
  // In a vertical root the navigator's leaf size is a height; one level
  // down it is a width again.
  const vertical = {
    grid: {
      orientation: 'VERTICAL',
      root: {
        type: 'branch',
        data: [
          { ...nav, size: 50 },
          { type: 'branch', data: [{ ...nav, size: 240 }], size: 700 },
        ],
      },
    },
  };
  expect(storedNavigatorWidth(vertical)).toBe(240);
  expect(storedNavigatorWidth({ grid: { orientation: 'HORIZONTAL', root: { type: 'branch', data: [] } } })).toBeNull();
});

describe('named layouts', () => {
  const named = [
    { name: 'Mine', layout: { a: 1 } },
    { name: 'Yours', layout: { b: 1 } },
  ];
  it.each([
    ['', nameLengthRefusal],
    ['   ', nameLengthRefusal],
    ['x'.repeat(81), nameLengthRefusal],
    ['Reading', builtInNameRefusal],
    [' Classic ', builtInNameRefusal],
    ['Yours', usedNameRefusal],
  ])('refuses %j', (name, sentence) => expect(saveNamedLayout(named, name, {})).toBe(sentence));

  it('appends a new name with the current layout; a renamed entry keeps its place and layout', () => {
    expect(saveNamedLayout(named, ' New ', { c: 1 })).toEqual([...named, { name: 'New', layout: { c: 1 } }]);
    expect(saveNamedLayout(named, 'x'.repeat(80), {})).toHaveLength(3);
    expect(saveNamedLayout(named, 'Mine', { c: 1 }, 0)).toEqual(named);
    expect(saveNamedLayout(named, 'Ours', { c: 1 }, 0)).toEqual([{ name: 'Ours', layout: { a: 1 } }, named[1]]);
    expect(saveNamedLayout(named, 'Yours', {}, 0)).toBe(usedNameRefusal);
  });

  it('restores the named layout of the preset name, else the preset', () => {
    expect(restoreTarget('Yours', named)).toEqual({ named: 1 });
    expect(restoreTarget('Tiled', named)).toEqual({ preset: 'Tiled' });
    expect(restoreTarget(undefined, named)).toEqual({ preset: 'Classic' });
  });
});

it('places added panes beside their first present neighbour', () => {
  const present =
    (...ids: PaneId[]) =>
    (id: PaneId) =>
      ids.includes(id);
  expect(defaultPlace('navigator', present('bible'))).toEqual({ edge: 'left' });
  expect(defaultPlace('bible', present('commentary', 'dictionary'))).toEqual({
    reference: 'dictionary',
    direction: 'above',
  });
  expect(defaultPlace('bible', present('commentary'))).toEqual({ reference: 'commentary', direction: 'left' });
  expect(defaultPlace('commentary', present('bible'))).toEqual({ reference: 'bible', direction: 'right' });
  expect(defaultPlace('dictionary', present('notes'))).toEqual({ reference: 'notes', direction: 'left' });
  expect(defaultPlace('notes', present('commentary'))).toEqual({ reference: 'commentary', direction: 'below' });
  expect(defaultPlace('notes', present())).toEqual({ edge: 'right' });
  expect(defaultPlace('search', present('bible'))).toEqual({ edge: 'right' });
});

// Classic at 1900 × 1000: navigator | bible over dictionary | commentary over notes.
function classic() {
  const leaf = (id: string, view: PaneId, size: number) => ({
    type: 'leaf',
    data: { views: [view], activeView: view, id },
    size,
  });
  return {
    grid: {
      orientation: 'HORIZONTAL',
      width: 1900,
      height: 1000,
      root: {
        type: 'branch',
        data: [
          leaf('1', 'navigator', 226),
          { type: 'branch', size: 828, data: [leaf('2', 'bible', 600), leaf('3', 'dictionary', 391)] },
          { type: 'branch', size: 828, data: [leaf('4', 'commentary', 600), leaf('5', 'notes', 391)] },
        ],
      },
    },
  };
}
const groups: GroupView[] = [
  { id: '1', views: ['navigator'], active: 'navigator' },
  { id: '2', views: ['bible'], active: 'bible' },
  { id: '3', views: ['dictionary'], active: 'dictionary' },
  { id: '4', views: ['commentary'], active: 'commentary' },
  { id: '5', views: ['notes'], active: 'notes' },
];

describe('where a closed tile was', () => {
  it('lays out the boxes of the tree', () => {
    const boxes = groupBoxes(classic());
    expect(boxes.get('1')).toEqual({ left: 0, top: 0, width: 226, height: 1000 });
    expect(boxes.get('3')).toEqual({ left: 235, top: 609, width: 828, height: 391 });
    expect(boxes.get('5')).toEqual({ left: 1072, top: 609, width: 828, height: 391 });
  });

  it('at the left edge of the workspace', () => {
    const boxes = groupBoxes(classic());
    expect(tilePosition(boxes.get('1')!, '1', groups, boxes)).toEqual({ direction: 'left' });
  });

  it('beside its neighbour, the exact one first', () => {
    const boxes = groupBoxes(classic());
    expect(tilePosition(boxes.get('3')!, '3', groups, boxes)).toEqual({ reference: 'bible', direction: 'below' });
    expect(tilePosition(boxes.get('4')!, '4', groups, boxes)).toEqual({ reference: 'notes', direction: 'above' });
  });

  it('beside the one group that took its place', () => {
    const before = groupBoxes(classic());
    const after = classic();
    after.grid.root.data[1] = {
      type: 'leaf',
      data: { views: ['bible'], activeView: 'bible', id: '2' },
      size: 828,
    } as never;
    const closed = before.get('3')!;
    expect(
      besideCoveringGroup(
        closed,
        groupBoxes(after),
        before,
        groups.filter((g) => g.id !== '3'),
      ),
    ).toEqual({ reference: 'bible', direction: 'below' });
  });
});

it('drops a tab by the pointer place in the group', () => {
  const box = { left: 100, top: 100, width: 100, height: 100 };
  expect(dropPosition(110, 150, box, false)).toBe('left');
  expect(dropPosition(190, 150, box, false)).toBe('right');
  expect(dropPosition(150, 110, box, false)).toBe('top');
  expect(dropPosition(150, 190, box, false)).toBe('bottom');
  expect(dropPosition(150, 150, box, false)).toBe('center');
  expect(dropPosition(110, 110, box, true)).toBe('center');
});

it('folds the navigator below 80 rem-px', () => {
  expect(navigatorFolded(45, 1)).toBe(true);
  expect(navigatorFolded(0, 1)).toBe(false);
  expect(navigatorFolded(100, 1.5)).toBe(true);
  expect(navigatorFolded(226, 1)).toBe(false);
});
