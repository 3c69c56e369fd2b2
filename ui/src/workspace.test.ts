import { afterEach, beforeAll, describe, expect, it } from 'vitest';

import { paneIds, presetNames, type PaneId } from './layout_rules';
import { createUndoList } from './undo_list';
import { createWorkspace, type Workspace } from './workspace';

beforeAll(() => {
  // jsdom has no layout; the tests size the workspace themselves.
  (globalThis as { ResizeObserver?: unknown }).ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
});

let open: Workspace[] = [];
afterEach(() => {
  for (const workspace of open) workspace.dispose();
  open = [];
  document.body.innerHTML = '';
});

function make(width = 1900, height = 1000, scale = 1) {
  const element = document.createElement('div');
  document.body.append(element);
  const log: string[] = [];
  const sizes: string[] = [];
  const undo = createUndoList();
  const workspace = createWorkspace({
    element,
    scale: () => scale,
    undo,
    autoResize: false,
    navigator: (body) => {
      body.append(Object.assign(document.createElement('div'), { className: 'nav-content' }));
      log.push('mount');
      return () => log.push('unmount');
    },
    startingLayout: (size) => sizes.push(size),
  });
  workspace.layout(width, height);
  open.push(workspace);
  return { workspace, undo, log, sizes, element };
}

type Tree = string | Tree[];

// The arrangement of a serialised layout: a leaf as its tab ids joined by
// "+", a branch as the list of its children; orientation as the root's.
function tree(layout: ReturnType<Workspace['serialize']>): { orientation: string; root: Tree } {
  const walk = (node: { type: string; data: unknown }): Tree =>
    node.type === 'leaf'
      ? (node.data as { views: string[] }).views.join('+')
      : (node.data as Array<{ type: string; data: unknown }>).map(walk);
  return { orientation: layout.grid.orientation, root: walk(layout.grid.root) };
}

describe('arrangements at 1900 × 1000', () => {
  const expected: Record<string, Tree> = {
    Classic: ['navigator', ['bible', 'dictionary'], ['commentary', 'notes']],
    'Study desk': ['navigator', 'bible', 'resources'],
    Parallel: ['navigator', ['parallel', 'dictionary'], 'commentary'],
    Tiled: ['navigator', ['bible', 'comparison'], ['commentary', 'dictionary'], ['topics', 'notes']],
    'Verse inspector': ['navigator', 'bible', 'inspector'],
    Reading: ['navigator', 'bible'],
    'Deep study': ['navigator', ['bible', 'dictionary+words'], ['commentary', 'references+notes']],
    'Lesson preparation': ['navigator', ['bible', 'topics+search'], 'notes'],
    Everything: [
      'navigator',
      ['bible+search', 'comparison'],
      ['commentary+references', 'dictionary+words'],
      ['topics+resources', 'notes+inspector'],
    ],
  };

  it.each(presetNames)('%s', (name) => {
    const { workspace } = make();
    workspace.applyPreset(name);
    const layout = workspace.serialize();
    expect(tree(layout)).toEqual({ orientation: 'HORIZONTAL', root: expected[name] });
    expect(layout.panels.navigator.tabComponent).toBe('navigator-tab');
    expect(layout.panels.bible?.tabComponent ?? layout.panels.parallel?.tabComponent).toBeUndefined();
    expect(Object.values(layout.panels).every((panel) => panel.contentComponent === 'placeholder')).toBe(true);
  });

  it('gives the navigator and the first panes their widths', () => {
    const { workspace } = make();
    workspace.applyPreset('Study desk');
    const nav = workspace.api.getPanel('navigator')!.group.api;
    const bible = workspace.api.getPanel('bible')!.group.api;
    expect(Math.abs(nav.width - 226)).toBeLessThanOrEqual(0.5);
    expect(Math.abs(bible.width - ((1900 - 244) * 1.7) / 2.7)).toBeLessThanOrEqual(0.5);
    workspace.applyPreset('Parallel');
    expect(Math.abs(workspace.api.getPanel('navigator')!.group.api.width - 47)).toBeLessThanOrEqual(0.5);
    workspace.applyPreset('Tiled');
    const columns = (workspace.serialize().grid.root.data as Array<{ size: number }>).map((c) => c.size);
    // Tiles are whole pixels wide with the gaps shared out among them: 226
    // and 549 are met to within a pixel.
    expect(Math.abs(columns[0] - 226)).toBeLessThanOrEqual(0.5);
    for (const size of columns.slice(1)) expect(Math.abs(size - (1900 - 226 - 27) / 3)).toBeLessThan(1);
  });

  it('loads a stored layout at the sizes it holds, so that a layout does not creep at every start', () => {
    const { workspace } = make();
    workspace.applyClassic([]);
    const sizes = (layout: unknown): unknown =>
      JSON.parse(JSON.stringify(layout), (key, value) => (key === 'id' || key === 'activeGroup' ? undefined : value));
    const stored = workspace.serialize();
    for (let start = 0; start < 3; start++) {
      expect(workspace.applyStoredLayout(workspace.serialize(), [])).toBe(true);
      expect(sizes(workspace.serialize())).toEqual(sizes(stored));
    }
  });

  it.each([
    [1900, 1, 'plenty', ['navigator', ['bible', 'dictionary'], ['commentary', 'notes']]],
    [1500, 1, 'medium', ['navigator', 'bible', ['commentary', 'dictionary+notes']]],
    [1900, 1.5, 'little', ['navigator', 'bible', 'commentary+dictionary+notes']],
  ] as const)('Classic at %d px and scale %d is %s', (width, scale, size, root) => {
    const { workspace, sizes } = make(width, 1000, scale);
    workspace.applyClassic([]);
    expect(sizes).toEqual([size]);
    expect(tree(workspace.serialize()).root).toEqual(root);
    expect(Math.abs(workspace.api.getPanel('navigator')!.group.api.width - 226 * scale)).toBeLessThanOrEqual(0.5);
    expect(workspace.api.getPanel('bible')!.group.api.width).toBeCloseTo(Math.max(100, (width - 244 * scale) / 2), 0);
  });

  it('Classic leaves out the hidden panes', () => {
    const { workspace } = make();
    workspace.applyClassic(['notes', 'navigator']);
    expect(workspace.panes().sort()).toEqual(['bible', 'commentary', 'dictionary']);
  });
});

describe('stored layouts', () => {
  it('loads a valid one, and builds Classic for an invalid one', () => {
    const { workspace } = make();
    workspace.applyPreset('Deep study');
    const stored = workspace.serialize();
    const other = make();
    expect(other.workspace.applyStoredLayout(stored, [])).toBe(true);
    expect(tree(other.workspace.serialize())).toEqual(tree(stored));
    for (const bad of [
      { ...stored, panels: { ...stored.panels, toolbar: { id: 'toolbar', contentComponent: 'placeholder' } } },
      { panels: stored.panels },
      null,
    ]) {
      const fresh = make();
      expect(fresh.workspace.applyStoredLayout(bad, [])).toBe(false);
      expect(fresh.workspace.panes().sort()).toEqual(['bible', 'commentary', 'dictionary', 'navigator', 'notes']);
    }
    const hidden = make();
    expect(hidden.workspace.applyStoredLayout(stored, ['words'])).toBe(false);
  });

  it('scales the stored navigator width to the workspace', () => {
    const { workspace } = make();
    workspace.applyClassic([]);
    workspace.setNavigatorWidth(300);
    const stored = workspace.serialize();
    const wider = make(2850, 1000);
    wider.workspace.applyStoredLayout(stored, []);
    expect(
      Math.abs(wider.workspace.navigatorWidth()! - (stored.grid.root.data as Array<{ size: number }>)[0].size * 1.5),
    ).toBeLessThanOrEqual(0.5);
  });

  it('takes an empty layout when every pane is hidden', () => {
    const { workspace } = make();
    workspace.applyClassic([...paneIds]);
    expect(workspace.panes()).toEqual([]);
    const stored = workspace.serialize();
    expect(make().workspace.applyStoredLayout(stored, [...paneIds])).toBe(true);
  });
});

describe('closing and reopening', () => {
  it('brings the navigator back at the far left with its width', async () => {
    const { workspace, undo } = make();
    workspace.applyClassic([]);
    workspace.setNavigatorWidth(260);
    const width = workspace.navigatorWidth()!;
    const body = document.querySelector('section[data-pane="navigator"]');
    workspace.closePane('navigator');
    expect(workspace.present('navigator')).toBe(false);
    expect(undo.shown?.label).toBe('Scripture tab closed');
    await undo.undo();
    expect((tree(workspace.serialize()).root as Tree[])[0]).toBe('navigator');
    expect(Math.abs(workspace.navigatorWidth()! - width)).toBeLessThanOrEqual(0.5);
    // The same body came back.
    expect(document.querySelector('section[data-pane="navigator"]')).toBe(body);
    expect(workspace.activePane()).toBe('navigator');
  });

  it('brings a tab back at its place in its group', async () => {
    const { workspace, undo } = make();
    workspace.applyPreset('Everything');
    workspace.closePane('search');
    await undo.undo();
    expect(tree(workspace.serialize()).root).toEqual([
      'navigator',
      ['bible+search', 'comparison'],
      ['commentary+references', 'dictionary+words'],
      ['topics+resources', 'notes+inspector'],
    ]);
    workspace.closePane('commentary');
    await undo.undo();
    expect(workspace.api.getPanel('commentary')!.group.panels.map((p) => p.id)).toEqual(['commentary', 'references']);
  });

  it('brings a closed tile back beside its neighbour with its height', async () => {
    const { workspace, undo } = make();
    workspace.applyClassic([]);
    const height = workspace.api.getPanel('dictionary')!.group.api.height;
    workspace.setNavigatorWidth(226);
    workspace.api.getPanel('dictionary')!.group.api.setSize({ height: 300 });
    const set = workspace.api.getPanel('dictionary')!.group.api.height;
    expect(set).not.toBe(height);
    workspace.closePane('dictionary');
    await undo.undo();
    expect(tree(workspace.serialize()).root).toEqual(['navigator', ['bible', 'dictionary'], ['commentary', 'notes']]);
    expect(Math.abs(workspace.api.getPanel('dictionary')!.group.api.height - set)).toBeLessThanOrEqual(0.5);
  });

  it('adds a pane whose neighbour is gone at its default place', async () => {
    const { workspace, undo } = make();
    workspace.applyPreset('Reading');
    workspace.addPane('search');
    workspace.closePane('search');
    workspace.closePane('bible');
    expect(workspace.panes()).toEqual(['navigator']);
    const entries = [...undo.entries];
    await undo.undo(entries[0]);
    expect(workspace.present('search')).toBe(true);
  });

  it('releases a parked body when its undo entry is dropped', () => {
    const { workspace, undo, log } = make();
    workspace.applyClassic([]);
    expect(log).toEqual(['mount']);
    workspace.closePane('navigator');
    expect(log).toEqual(['mount']);
    for (const id of ['bible', 'commentary', 'dictionary', 'notes'] as PaneId[]) workspace.closePane(id);
    for (const id of ['search', 'topics', 'words', 'library', 'assistant', 'document'] as PaneId[]) {
      workspace.addPane(id);
      workspace.closePane(id);
    }
    expect(undo.entries).toHaveLength(10);
    expect(log).toEqual(['mount', 'unmount']);
  });

  it('tells a closed pane’s kept body that it is parked, and that it is shown again on undo', async () => {
    const { workspace, undo, log } = make();
    workspace.applyClassic([]);
    const body = () => document.querySelector<HTMLElement>('section[data-pane="navigator"]')!;
    const kept = body();
    for (const name of ['pane-parked', 'pane-shown']) kept.addEventListener(name, () => log.push(name));
    workspace.closePane('navigator');
    await undo.undo();
    expect(body()).toBe(kept);
    expect(log).toEqual(['mount', 'pane-parked', 'pane-shown']);
  });

  it('toggles, shows on study-open and maximises', () => {
    const { workspace } = make();
    workspace.applyClassic([]);
    workspace.togglePane('notes');
    expect(workspace.present('notes')).toBe(false);
    workspace.togglePane('notes');
    expect(workspace.present('notes')).toBe(true);
    document.dispatchEvent(new CustomEvent('study-open', { detail: 'library' }));
    expect(workspace.activePane()).toBe('library');
    workspace.maximizeToggle();
    expect((workspace.serialize().grid as { maximizedNode?: unknown }).maximizedNode).toBeDefined();
    workspace.maximizeToggle();
    expect((workspace.serialize().grid as { maximizedNode?: unknown }).maximizedNode).toBeUndefined();
    document.dispatchEvent(new CustomEvent('document-review'));
    expect(workspace.api.getPanel('document')!.api.isMaximized()).toBe(true);
    document.dispatchEvent(new CustomEvent('study-open', { detail: 'bible' }));
    expect(workspace.api.hasMaximizedGroup()).toBe(false);
  });

  it('shows tab titles with their close buttons and the navigator toggle', () => {
    const { workspace } = make();
    workspace.applyClassic([]);
    const close = document.querySelector('.pane-tab[data-pane="bible"] .tab-close')!;
    expect(close.getAttribute('aria-label')).toBe('Close Bible');
    workspace.setTitle('bible', 'Pre-Canonical Scriptures');
    expect(document.querySelector('.pane-tab[data-pane="bible"] .tab-title')!.textContent).toBe(
      'Pre-Canonical Scriptures',
    );
    expect(close.getAttribute('title')).toBe('Close Pre-Canonical Scriptures');
    const toggle = document.querySelector('.pane-tab[data-pane="navigator"] .navigator-toggle') as HTMLButtonElement;
    expect(toggle.getAttribute('aria-label')).toBe('Collapse Scripture navigator');
    toggle.click();
    expect(Math.abs(workspace.navigatorWidth()! - 45)).toBeLessThanOrEqual(0.5);
    expect(toggle.getAttribute('aria-label')).toBe('Expand Scripture navigator');
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    toggle.click();
    expect(Math.abs(workspace.navigatorWidth()! - 226)).toBeLessThanOrEqual(0.5);
    (close as HTMLButtonElement).click();
    expect(workspace.present('bible')).toBe(false);
  });
});
