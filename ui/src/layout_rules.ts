// What the workspace decides itself, apart from the docking component that
// does the geometry: the panes and their titles, which stored layouts are
// used, the built-in arrangements, named layouts, where an added pane goes,
// where a closed pane was (so that undo puts it back there), and where a
// dragged tab lands.

import { isPaneId, paneIds, trimWhiteSpace, type PaneId } from './settings_rules';

export { isPaneId, paneIds, type PaneId };

export const paneTitles: Record<PaneId, string> = {
  navigator: 'Scripture',
  bible: 'Bible',
  commentary: 'Commentary',
  dictionary: 'Dictionary',
  notes: 'Notes',
  resources: 'Study companions',
  inspector: 'Verse inspector',
  references: 'Cross references',
  topics: 'Topics',
  words: 'Word study',
  search: 'Search',
  parallel: 'Parallel Bibles',
  comparison: 'Comparison Bible',
  library: 'Library folders',
  document: 'Document',
  assistant: 'AI assistant',
};

export const contentComponent = 'placeholder';
export const navigatorTab = 'navigator-tab';
export const paneTab = 'pane-tab';
export const tileGap = 9;
export const minimumPaneWidth = 100;
export const minimumPaneHeight = 90;
// The navigator's widths, in px at scale 1.
export const navigatorMinimum = 45;
export const navigatorWidth = 226;
const navigatorFoldedBelow = 80;

export const presetNames = [
  'Classic',
  'Study desk',
  'Parallel',
  'Tiled',
  'Verse inspector',
  'Reading',
  'Deep study',
  'Lesson preparation',
  'Everything',
] as const;

export type PresetName = (typeof presetNames)[number];

export type Direction = 'left' | 'right' | 'above' | 'below';

// One pane added while building an arrangement: at the far edge of the
// workspace when it has no reference, else beside or within the reference.
export interface Placement {
  id: PaneId;
  reference?: PaneId;
  direction?: Direction | 'within';
}

function plan(text: string): Placement[] {
  // "bible; commentary right of bible; words within dictionary"
  return text.split('; ').map((step) => {
    const [id, ...rest] = step.split(' ');
    if (rest.length === 0) return { id: id as PaneId };
    const direction = rest[0] as Direction | 'within';
    return { id: id as PaneId, direction, reference: rest[rest.length - 1] as PaneId };
  });
}

const tiled =
  'bible; commentary right of bible; topics right of commentary; comparison below bible; dictionary below commentary; notes below topics';

const presetPlans: Record<Exclude<PresetName, 'Classic'>, Placement[]> = {
  'Study desk': plan('bible; resources right of bible'),
  Parallel: plan('parallel; commentary right of parallel; dictionary below parallel'),
  Tiled: plan(tiled),
  'Verse inspector': plan('bible; inspector right of bible'),
  Reading: plan('bible'),
  'Deep study': plan(
    'bible; commentary right of bible; dictionary below bible; references below commentary; words within dictionary; notes within references',
  ),
  'Lesson preparation': plan('bible; notes right of bible; topics below bible; search within topics'),
  Everything: plan(
    `${tiled}; search within bible; references within commentary; words within dictionary; resources within topics; inspector within notes`,
  ),
};

function isPresetName(name: unknown): name is PresetName {
  return typeof name === 'string' && (presetNames as readonly string[]).includes(name);
}

// The plan of a preset; a name that is not one of the nine builds Reading.
export function presetPlan(name: string): Placement[] {
  if (name === 'Classic' || !isPresetName(name)) return presetPlans.Reading;
  return presetPlans[name as Exclude<PresetName, 'Classic'>];
}

export type ClassicSize = 'little' | 'medium' | 'plenty';

// Which Classic arrangement fits a workspace `widthPx` wide at scale f.
export function classicSize(widthPx: number, f: number): ClassicSize {
  const rem = widthPx / (16 * f);
  if (rem < 85) return 'little';
  if (rem < 115) return 'medium';
  return 'plenty';
}

export function classicPlan(size: ClassicSize): Placement[] {
  const start = 'bible; commentary right of bible';
  switch (size) {
    case 'little':
      return plan(`${start}; dictionary within commentary; notes within commentary`);
    case 'medium':
      return plan(`${start}; dictionary below commentary; notes within dictionary`);
    case 'plenty':
      return plan(`${start}; dictionary below bible; notes below commentary`);
  }
}

// The pane a Classic size leaves active in its tabbed group.
export function classicActive(size: ClassicSize): PaneId | null {
  if (size === 'little') return 'commentary';
  if (size === 'medium') return 'notes';
  return null;
}

export function classicBibleWidth(workspaceWidth: number, f: number): number {
  return Math.max(minimumPaneWidth, (workspaceWidth - 244 * f) / 2);
}

// The sizes a preset other than Classic gives after it is built.
export interface PresetSizes {
  navigatorWidth: number;
  // Width and height of the first pane of the plan (bible or parallel).
  firstWidth?: number;
  firstHeight?: number;
  // Tiled and Everything even out their columns on the serialised form.
  evenColumns?: boolean;
}

export function presetSizes(name: string, width: number, height: number): PresetSizes {
  const parallel = name === 'Parallel';
  const r = width - (parallel ? 65 : 244);
  const sizes: PresetSizes = { navigatorWidth: parallel ? 47 : navigatorWidth };
  if (name === 'Study desk' || name === 'Verse inspector') sizes.firstWidth = (r * 1.7) / 2.7;
  if (name === 'Study desk') sizes.firstHeight = height * 0.72;
  if (parallel) {
    sizes.firstWidth = (r * 1.7) / 2.7;
    sizes.firstHeight = (height - tileGap) * 0.75;
  }
  if (name === 'Tiled' || name === 'Everything') sizes.evenColumns = true;
  return sizes;
}

type Node = { type: string; data: unknown; size?: number; visible?: boolean };

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// Tiled and Everything: the navigator column 226 px, the three others
// shared evenly (at least 100 px), each split evenly in height (at least
// 90 px). Changes the serialised layout in place; answers whether it did.
export function evenColumns(layout: unknown, width: number, height: number): boolean {
  if (!isObject(layout) || !isObject(layout.grid)) return false;
  const root = layout.grid.root as Node | undefined;
  if (!(width > 0) || !root || !Array.isArray(root.data) || root.data.length !== 4) return false;
  const children = root.data as Node[];
  children[0].size = navigatorWidth;
  for (const child of children.slice(1)) {
    child.size = Math.max(minimumPaneWidth, (width - navigatorWidth - 27) / 3);
    if (child.type === 'branch' && Array.isArray(child.data)) {
      for (const inner of child.data as Node[]) inner.size = Math.max(minimumPaneHeight, (height - tileGap) / 2);
    }
  }
  return true;
}

// Whether a stored layout may be loaded: an object with a grid and a
// panels object whose keys are pane ids that are not hidden, not empty
// unless every pane is hidden, and every panel of the one content kind.
// (That loading it does not fail is the last test, made by loading it.)
export function isUsableLayout(layout: unknown, hidden: readonly string[]): boolean {
  if (!isObject(layout) || layout.grid === undefined || layout.grid === null || !isObject(layout.panels)) return false;
  const ids = Object.keys(layout.panels);
  if (ids.some((id) => !isPaneId(id) || hidden.includes(id))) return false;
  if (ids.length === 0 && !paneIds.every((id) => hidden.includes(id))) return false;
  return Object.values(layout.panels).every((panel) => isObject(panel) && panel.contentComponent === contentComponent);
}

function holds(node: Node, id: string): boolean {
  if (node.type === 'leaf')
    return isObject(node.data) && Array.isArray(node.data.views) && node.data.views.includes(id);
  return Array.isArray(node.data) && (node.data as Node[]).some((child) => holds(child, id));
}

// A layout as the docking component must be given it to come out at the
// sizes it holds. The component writes each tile's size without its share
// of the gaps between the tiles of its branch, but reads a size as
// including that share; a layout loaded as written would have every gap
// spread over its tiles, a few pixels off, and off again at every start.
// Answers a copy in which each visible child of a branch of n visible
// children is wider (or higher) by gap × (n − 1) / n.
export function withGapShares(layout: unknown, gap = tileGap): unknown {
  const copy = JSON.parse(JSON.stringify(layout ?? null)) as unknown;
  if (!isObject(copy) || !isObject(copy.grid)) return copy;
  const grow = (node: Node) => {
    if (node.type !== 'branch' || !Array.isArray(node.data)) return;
    const children = node.data as Node[];
    const shown = children.filter((child) => isObject(child) && child.visible !== false);
    const share = (gap * Math.max(0, shown.length - 1)) / Math.max(1, shown.length);
    for (const child of shown) {
      if (typeof child.size === 'number') child.size += share;
      grow(child);
    }
  };
  const root = copy.grid.root as Node | undefined;
  if (isObject(root)) grow(root);
  return copy;
}

// The navigator's width in a stored layout: the size of the first leaf,
// depth first, that holds it and whose size is a width (the root's children
// lie along grid.orientation, and the axis turns at every level down).
export function storedNavigatorWidth(layout: unknown): number | null {
  if (!isObject(layout) || !isObject(layout.grid)) return null;
  const root = layout.grid.root as Node | undefined;
  if (!root || !Array.isArray(root.data)) return null;
  let found: number | null = null;
  const walk = (nodes: Node[], widths: boolean) => {
    for (const node of nodes) {
      if (found !== null) return;
      if (node.type === 'leaf') {
        if (widths && holds(node, 'navigator') && typeof node.size === 'number') found = node.size;
      } else if (Array.isArray(node.data)) {
        walk(node.data as Node[], !widths);
      }
    }
  };
  walk(root.data as Node[], layout.grid.orientation === 'HORIZONTAL');
  return found;
}

// The tiles of the root of a serialised layout: for each child of the root,
// its size along the root's axis and the group id of its first tile (the
// one to resize it by), and the shape of the whole tree, written as text
// (tabs of a tile by pane id, a branch as the list of its children) with
// `without` left out as the component leaves it out when it is removed: an
// emptied tile goes, and a branch left with one child gives way to it.
export interface RootTiles {
  shape: string;
  // Whether the root's children lie side by side (their sizes are widths).
  horizontal: boolean;
  sizes: number[];
  groups: string[];
}

export function rootTiles(layout: unknown, without?: string): RootTiles | null {
  if (!isObject(layout) || !isObject(layout.grid)) return null;
  const root = layout.grid.root as Node | undefined;
  if (!isObject(root) || !Array.isArray(root.data)) return null;
  const shape = (node: Node): unknown => {
    if (node.type === 'leaf') {
      const views = isObject(node.data) && Array.isArray(node.data.views) ? (node.data.views as string[]) : [];
      const kept = views.filter((view) => view !== without);
      return kept.length > 0 ? kept.join('+') : null;
    }
    const children = (Array.isArray(node.data) ? (node.data as Node[]) : [])
      .map(shape)
      .filter((child) => child !== null);
    return children.length === 0 ? null : children.length === 1 ? children[0] : children;
  };
  const firstGroup = (node: Node): string => {
    if (node.type === 'leaf') return isObject(node.data) && typeof node.data.id === 'string' ? node.data.id : '';
    const children = Array.isArray(node.data) ? (node.data as Node[]) : [];
    return children.length > 0 ? firstGroup(children[0]) : '';
  };
  const children = root.data as Node[];
  return {
    shape: JSON.stringify(shape(root)),
    horizontal: layout.grid.orientation === 'HORIZONTAL',
    sizes: children.map((child) => (typeof child.size === 'number' ? child.size : 0)),
    groups: children.map(firstGroup),
  };
}

export interface NamedLayout {
  name: string;
  layout: unknown;
}

export const nameLengthRefusal = 'Use a name of 1 to 80 characters.';
export const builtInNameRefusal = 'That name belongs to a built-in layout.';
export const usedNameRefusal = 'That name is already used.';

// Saves a named layout: `renaming` is the index of the entry whose name is
// being changed (it keeps its place and its own stored layout), else the
// current layout is appended under the name. Answers the new list, or the
// sentence that refuses the name.
export function saveNamedLayout(
  named: readonly NamedLayout[],
  typed: string,
  current: unknown,
  renaming: number | null = null,
): NamedLayout[] | string {
  const name = trimWhiteSpace(typed);
  const length = [...name].length;
  if (length < 1 || length > 80) return nameLengthRefusal;
  if (isPresetName(name)) return builtInNameRefusal;
  if (named.some((entry, index) => entry.name === name && index !== renaming)) return usedNameRefusal;
  const list = [...named];
  if (renaming !== null && renaming >= 0 && renaming < list.length) {
    list[renaming] = { ...list[renaming], name };
  } else {
    list.push({ name, layout: current });
  }
  return list;
}

// The named layouts of the settings that can be used (a name and a layout).
export function namedLayouts(value: unknown): NamedLayout[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (item): item is NamedLayout => isObject(item) && typeof item.name === 'string' && isObject(item.layout),
  );
}

// What "restore" re-applies: the named layout whose name is the preset,
// else the preset it names ("Classic" when none).
export function restoreTarget(preset: unknown, named: readonly NamedLayout[]): { named: number } | { preset: string } {
  const name = typeof preset === 'string' ? preset : 'Classic';
  const index = named.findIndex((entry) => entry.name === name);
  return index >= 0 ? { named: index } : { preset: name };
}

export type Place = { edge: 'left' | 'right' } | { reference: PaneId; direction: Direction };

const defaultCandidates: Partial<Record<PaneId, Array<[PaneId, Direction]>>> = {
  bible: [
    ['dictionary', 'above'],
    ['commentary', 'left'],
  ],
  commentary: [
    ['notes', 'above'],
    ['bible', 'right'],
  ],
  dictionary: [
    ['bible', 'below'],
    ['notes', 'left'],
  ],
  notes: [
    ['commentary', 'below'],
    ['dictionary', 'right'],
  ],
};

// Where an added pane goes: beside the first of its neighbours that is
// present; the navigator at the far left; anything else at the far right.
export function defaultPlace(id: PaneId, present: (id: PaneId) => boolean): Place {
  if (id === 'navigator') return { edge: 'left' };
  for (const [reference, direction] of defaultCandidates[id] ?? []) {
    if (present(reference)) return { reference, direction };
  }
  return { edge: 'right' };
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

const right = (b: Box) => b.left + b.width;
const bottom = (b: Box) => b.top + b.height;

// The box of every group of a serialised layout, from the sizes of its
// tree: the root fills grid.width × grid.height, and the children of a
// branch lie along its axis one after another with the gap between them.
export function groupBoxes(layout: unknown, gap = tileGap): Map<string, Box> {
  const boxes = new Map<string, Box>();
  if (!isObject(layout) || !isObject(layout.grid)) return boxes;
  const grid = layout.grid as { root?: Node; width?: number; height?: number; orientation?: string };
  if (!grid.root) return boxes;
  const place = (node: Node, box: Box, horizontal: boolean) => {
    if (node.type === 'leaf') {
      if (isObject(node.data) && typeof node.data.id === 'string' && node.visible !== false)
        boxes.set(node.data.id, box);
      return;
    }
    let offset = horizontal ? box.left : box.top;
    for (const child of (node.data as Node[]) ?? []) {
      if (child.visible === false) continue;
      const size = child.size ?? 0;
      const childBox = horizontal
        ? { left: offset, top: box.top, width: size, height: box.height }
        : { left: box.left, top: offset, width: box.width, height: size };
      place(child, childBox, !horizontal);
      offset += size + gap;
    }
  };
  place(
    grid.root,
    { left: 0, top: 0, width: grid.width ?? 0, height: grid.height ?? 0 },
    grid.orientation === 'HORIZONTAL',
  );
  return boxes;
}

// Where a closed pane was, to bring it back there.
export interface ClosedMemory {
  id: PaneId;
  title: string;
  width: number;
  height: number;
  reference?: PaneId;
  direction: Direction | 'within';
  index?: number;
}

const edgeTolerance = 24;
const near = (a: number, b: number) => Math.abs(a - b) <= edgeTolerance;

function union(boxes: Box[]): Box {
  const left = Math.min(...boxes.map((b) => b.left));
  const top = Math.min(...boxes.map((b) => b.top));
  const r = Math.max(...boxes.map(right));
  const btm = Math.max(...boxes.map(bottom));
  return { left, top, width: r - left, height: btm - top };
}

function overlap(a0: number, a1: number, b0: number, b1: number): number {
  return Math.min(a1, b1) - Math.max(a0, b0);
}

export interface GroupView {
  id: string;
  views: PaneId[];
  active: PaneId | null;
}

// Where the only pane of a tile was, relative to the whole workspace or to
// a neighbouring group: the direction names the side of the reference on
// which the pane goes back.
export function tilePosition(
  own: Box,
  ownGroup: string,
  groups: readonly GroupView[],
  boxes: Map<string, Box>,
): { reference?: PaneId; direction: Direction } | null {
  const others = groups.filter((g) => g.id !== ownGroup && g.active !== null && boxes.has(g.id));
  const all = union([own, ...others.map((g) => boxes.get(g.id)!)]);
  const fullHeight = near(own.top, all.top) && near(bottom(own), bottom(all));
  const fullWidth = near(own.left, all.left) && near(right(own), right(all));
  if (fullHeight && !fullWidth && near(own.left, all.left)) return { direction: 'left' };
  if (fullHeight && !fullWidth && near(right(own), right(all))) return { direction: 'right' };
  if (fullWidth && !fullHeight && near(own.top, all.top)) return { direction: 'above' };
  if (fullWidth && !fullHeight && near(bottom(own), bottom(all))) return { direction: 'below' };

  let best: { reference: PaneId; direction: Direction; exact: boolean; overlap: number } | null = null;
  for (const group of others) {
    const b = boxes.get(group.id)!;
    const vertical = overlap(own.top, bottom(own), b.top, bottom(b));
    const horizontal = overlap(own.left, right(own), b.left, right(b));
    const acrossV = near(b.top, own.top) && near(bottom(b), bottom(own));
    const acrossH = near(b.left, own.left) && near(right(b), right(own));
    const candidates: Array<[boolean, Direction, boolean, number]> = [
      [near(right(b), own.left) && vertical > 0, 'right', acrossV, vertical],
      [near(b.left, right(own)) && vertical > 0, 'left', acrossV, vertical],
      [near(bottom(b), own.top) && horizontal > 0, 'below', acrossH, horizontal],
      [near(b.top, bottom(own)) && horizontal > 0, 'above', acrossH, horizontal],
    ];
    for (const [touches, direction, exact, amount] of candidates) {
      if (!touches) continue;
      const better = !best || (exact && !best.exact) || (exact === best.exact && amount > best.overlap);
      if (better) best = { reference: group.active!, direction, exact, overlap: amount };
    }
  }
  return best ? { reference: best.reference, direction: best.direction } : null;
}

// After the pane is gone: when exactly one group now covers the closed
// tile, the pane goes back beside that group (its box as it was before),
// on the side where the closed tile touched it.
export function besideCoveringGroup(
  closed: Box,
  after: Map<string, Box>,
  before: Map<string, Box>,
  groups: readonly GroupView[],
): { reference: PaneId; direction: Direction } | null {
  const covering = groups.filter((g) => {
    const b = after.get(g.id);
    return (
      b !== undefined &&
      g.active !== null &&
      b.left <= closed.left + edgeTolerance &&
      b.top <= closed.top + edgeTolerance &&
      right(b) >= right(closed) - edgeTolerance &&
      bottom(b) >= bottom(closed) - edgeTolerance
    );
  });
  if (covering.length !== 1) return null;
  const group = covering[0];
  const was = before.get(group.id);
  if (!was) return null;
  let direction: Direction | null = null;
  if (near(closed.top, bottom(was))) direction = 'below';
  else if (near(bottom(closed), was.top)) direction = 'above';
  else if (near(closed.left, right(was))) direction = 'right';
  else if (near(right(closed), was.left)) direction = 'left';
  return direction ? { reference: group.active!, direction } : null;
}

export type DropPosition = 'center' | 'left' | 'right' | 'top' | 'bottom';

export const dragThreshold = 6;

// Where a tab dropped at (x, y) over a group goes.
export function dropPosition(x: number, y: number, box: Box, overTabStrip: boolean): DropPosition {
  if (overTabStrip) return 'center';
  const fx = (x - box.left) / box.width;
  const fy = (y - box.top) / box.height;
  if (fx < 0.2) return 'left';
  if (fx > 0.8) return 'right';
  if (fy < 0.2) return 'top';
  if (fy > 0.8) return 'bottom';
  return 'center';
}

// The preview of a drop: the half or the whole of the group's box.
export function dropPreview(position: DropPosition, box: Box): Box {
  switch (position) {
    case 'left':
      return { ...box, width: box.width / 2 };
    case 'right':
      return { ...box, left: box.left + box.width / 2, width: box.width / 2 };
    case 'top':
      return { ...box, height: box.height / 2 };
    case 'bottom':
      return { ...box, top: box.top + box.height / 2, height: box.height / 2 };
    case 'center':
      return box;
  }
}

// Whether the navigator counts as folded at this width (scale f).
export function navigatorFolded(width: number, f: number): boolean {
  return width > 0 && width < navigatorFoldedBelow * f;
}
