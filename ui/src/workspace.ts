// The docking workspace: the sixteen panes as tabs in tiled groups, on the
// docking component dockview-core (whose saved form is the stored layout,
// so its version is pinned). The decisions are those of ./layout_rules;
// this module carries them out on the component and the page: building
// the arrangements, closing with a remembered place and a parked body,
// reopening from the undo list, maximising, and the workspace's own tab
// dragging.

import {
  createDockview,
  type DockviewApi,
  type DockviewGroupPanel,
  type IContentRenderer,
  type IDockviewPanel,
  type ITabRenderer,
  type SerializedDockview,
} from 'dockview-core';

import {
  besideCoveringGroup,
  classicActive,
  classicBibleWidth,
  classicPlan,
  classicSize,
  contentComponent,
  defaultPlace,
  dragThreshold,
  dropPosition,
  dropPreview,
  evenColumns,
  groupBoxes,
  isPaneId,
  rootTiles,
  isUsableLayout,
  minimumPaneHeight,
  minimumPaneWidth,
  navigatorFolded,
  navigatorMinimum,
  navigatorTab,
  navigatorWidth,
  paneTab,
  paneTitles,
  presetPlan,
  presetSizes,
  storedNavigatorWidth,
  tileGap,
  tilePosition,
  withGapShares,
  type Box,
  type ClassicSize,
  type ClosedMemory,
  type Direction,
  type DropPosition,
  type GroupView,
  type PaneId,
  type Placement,
  type RootTiles,
} from './layout_rules';
import * as pageEvents from './page_events';
import type { UndoList } from './undo_list';

// Fills a pane's body; answers the clean-up that unmounts it.
export type PaneContent = (body: HTMLElement) => () => void;

export interface WorkspaceOptions {
  element: HTMLElement;
  // The interface scale factor (root font size / 16).
  scale: () => number;
  undo: UndoList;
  navigator: PaneContent;
  // Contents of the other panes, as their parts are built; a pane without
  // one shows an empty body.
  contents?: Partial<Record<PaneId, PaneContent>>;
  // Flushes every open note copy (closing the notes pane starts one).
  flushNotes?: () => void;
  // Records which Classic arrangement was chosen.
  startingLayout?: (size: ClassicSize) => void;
  layoutChanged?: () => void;
  paneRemoved?: (id: PaneId) => void;
  activeChanged?: (id: PaneId | null) => void;
  // Tests size the workspace themselves (the page has no layout there).
  autoResize?: boolean;
}

export interface Workspace {
  readonly api: DockviewApi;
  present(id: PaneId): boolean;
  panes(): PaneId[];
  activePane(): PaneId | null;
  serialize(): SerializedDockview;
  applyStoredLayout(layout: unknown, hidden: readonly string[]): boolean;
  // Loads a layout as it is (no validity test); false when it fails.
  loadLayout(layout: unknown): boolean;
  applyPreset(name: string): void;
  applyClassic(hidden: readonly string[]): void;
  addPane(id: PaneId): void;
  togglePane(id: PaneId): void;
  showPane(id: PaneId): void;
  closePane(id: PaneId): void;
  // Takes out a pane torn off into a window of its own, remembering where
  // it was; returnPane brings it back there (at its default place when
  // that place is gone).
  detachPane(id: PaneId): void;
  returnPane(id: PaneId): void;
  maximizeToggle(): void;
  setTitle(id: PaneId, title: string): void;
  navigatorWidth(): number | null;
  setNavigatorWidth(width: number): void;
  // Keeps the navigator as wide in proportion when the scale changes.
  rescaleNavigator(oldFactor: number): void;
  layout(width: number, height: number): void;
  dispose(): void;
}

interface Parked {
  body: HTMLElement;
  release: () => void;
  scrolls: Array<{ path: number[]; top: number; left: number }>;
}

const within1px = (a: number, b: number) => Math.abs(a - b) <= 1;

// Every scrolled element inside `body`, by its path of child indexes.
function scrollPositions(body: HTMLElement): Parked['scrolls'] {
  const out: Parked['scrolls'] = [];
  const walk = (element: Element, path: number[]) => {
    if (element.scrollTop !== 0 || element.scrollLeft !== 0) {
      out.push({ path, top: element.scrollTop, left: element.scrollLeft });
    }
    Array.from(element.children).forEach((child, index) => walk(child, [...path, index]));
  };
  walk(body, []);
  return out;
}

function elementAt(body: HTMLElement, path: number[]): Element | null {
  let element: Element | null = body;
  for (const index of path) element = element?.children[index] ?? null;
  return element;
}

// Sets a size once and corrects it once when the result is off by more
// than half a pixel (the component takes the gap between tiles out of it).
function setSized(read: () => number, write: (size: number) => void, target: number) {
  write(target);
  const error = target - read();
  if (Math.abs(error) > 0.5) write(target + error);
}

export function createWorkspace(options: WorkspaceOptions): Workspace {
  const { element, undo } = options;
  const f = () => options.scale();
  // Bodies of present panes, bodies being parked, parked bodies.
  const live = new Map<PaneId, { body: HTMLElement; release: () => void }>();
  const parking = new Map<PaneId, Parked['scrolls']>();
  const parked = new Map<PaneId, Parked>();
  let disposed = false;

  function makeBody(id: PaneId): { body: HTMLElement; release: () => void } {
    const kept = parked.get(id);
    if (kept) {
      parked.delete(id);
      restoreScrolls(kept);
      pageEvents.send('pane-shown', null, kept.body);
      return { body: kept.body, release: kept.release };
    }
    const body = document.createElement('section');
    body.dataset.pane = id;
    body.setAttribute('aria-label', paneTitles[id]);
    body.className = 'pane-body';
    const content = id === 'navigator' ? options.navigator : options.contents?.[id];
    const release = content ? content(body) : () => {};
    return { body, release };
  }

  function restoreScrolls(kept: Parked) {
    if (kept.scrolls.length === 0) return;
    let frames = 0;
    const step = () => {
      let holding = true;
      for (const { path, top, left } of kept.scrolls) {
        const target = elementAt(kept.body, path);
        if (!target) continue;
        if (!within1px(target.scrollTop, top) || !within1px(target.scrollLeft, left)) {
          target.scrollTop = top;
          target.scrollLeft = left;
          holding = holding && within1px(target.scrollTop, top) && within1px(target.scrollLeft, left);
        }
      }
      frames += 1;
      if (!holding && frames < 90) requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }

  function contentRenderer(id: string): IContentRenderer {
    const pane = isPaneId(id) ? id : null;
    const made = pane ? makeBody(pane) : { body: document.createElement('section'), release: () => {} };
    if (pane) live.set(pane, made);
    return {
      element: made.body,
      init() {},
      dispose() {
        if (!pane || live.get(pane)?.body !== made.body) return;
        live.delete(pane);
        const scrolls = parking.get(pane);
        if (scrolls) {
          parking.delete(pane);
          parked.set(pane, { body: made.body, release: made.release, scrolls });
          pageEvents.send('pane-parked', null, made.body);
        } else {
          made.release();
        }
      },
    };
  }

  function tabRenderer(kind: string): ITabRenderer {
    const tab = document.createElement('div');
    tab.className = 'pane-tab';
    const title = document.createElement('span');
    title.className = 'tab-title';
    const disposers: Array<() => void> = [];
    return {
      element: tab,
      init(params) {
        const panel = params.api;
        const id = panel.id as PaneId;
        tab.dataset.pane = id;
        const setTitle = (text: string) => {
          title.textContent = text;
          if (close) {
            close.title = `Close ${text}`;
            close.setAttribute('aria-label', `Close ${text}`);
          }
        };
        let close: HTMLButtonElement | null = null;
        if (kind === navigatorTab) {
          const toggle = document.createElement('button');
          toggle.type = 'button';
          toggle.className = 'navigator-toggle';
          toggle.textContent = '☰';
          const show = () => {
            const folded = navigatorFolded(panel.width, f());
            tab.classList.toggle('folded', folded);
            const label = folded ? 'Expand Scripture navigator' : 'Collapse Scripture navigator';
            toggle.setAttribute('aria-label', label);
            toggle.title = label;
            toggle.setAttribute('aria-expanded', String(!folded));
          };
          toggle.addEventListener('pointerdown', (event) => event.stopPropagation());
          toggle.addEventListener('dblclick', (event) => event.stopPropagation());
          toggle.addEventListener('click', (event) => {
            event.stopPropagation();
            const folded = navigatorFolded(panel.width, f());
            workspace.setNavigatorWidth((folded ? navigatorWidth : navigatorMinimum) * f());
          });
          const sized = panel.onDidDimensionsChange(show);
          disposers.push(() => sized.dispose());
          show();
          tab.append(toggle, title);
        } else {
          close = document.createElement('button');
          close.type = 'button';
          close.className = 'tab-close';
          close.textContent = '×';
          close.addEventListener('pointerdown', (event) => event.stopPropagation());
          close.addEventListener('click', (event) => {
            event.stopPropagation();
            workspace.closePane(id);
          });
          tab.append(title, close);
        }
        setTitle(params.title);
        const titled = panel.onDidTitleChange((event) => setTitle(event.title));
        disposers.push(() => titled.dispose());
        tab.addEventListener('dblclick', () => {
          panel.setActive();
          workspace.maximizeToggle();
        });
      },
      dispose() {
        for (const dispose of disposers.splice(0)) dispose();
      },
    };
  }

  element.classList.add('workspace');
  const api = createDockview(element, {
    disableAutoResizing: options.autoResize === false,
    disableFloatingGroups: true,
    disableDnd: true,
    singleTabMode: 'default',
    theme: { name: 'orvane', className: 'orvane-theme', gap: tileGap },
    defaultTabComponent: paneTab,
    createComponent: ({ id }) => contentRenderer(id),
    createTabComponent: ({ name }) => tabRenderer(name),
  });

  const subscriptions = [
    api.onDidLayoutChange(() => options.layoutChanged?.()),
    api.onDidRemovePanel((panel) => {
      if (isPaneId(panel.id)) options.paneRemoved?.(panel.id);
    }),
    api.onDidActivePanelChange((panel) => options.activeChanged?.(panel && isPaneId(panel.id) ? panel.id : null)),
  ];

  // The arrangements are built for the workspace's size now, which the
  // component only learns from its resize observer later.
  function measure() {
    if (options.autoResize === false) return;
    const { clientWidth, clientHeight } = element;
    if (clientWidth > 0 && clientHeight > 0 && (clientWidth !== api.width || clientHeight !== api.height)) {
      api.layout(clientWidth, clientHeight, true);
    }
  }
  measure();

  const panel = (id: PaneId) => api.getPanel(id);
  const present = (id: PaneId) => panel(id) !== undefined;

  function limits(id: PaneId) {
    return id === 'navigator'
      ? { minimumWidth: navigatorMinimum * f() }
      : { minimumWidth: minimumPaneWidth, minimumHeight: minimumPaneHeight };
  }

  function add(id: PaneId, position?: object, inactive = false): IDockviewPanel {
    return api.addPanel({
      id,
      component: contentComponent,
      title: paneTitles[id],
      ...(id === 'navigator' ? { tabComponent: navigatorTab } : {}),
      ...limits(id),
      ...(position ? { position: position as never } : {}),
      inactive,
    });
  }

  function addPlaced(step: Placement) {
    if (!step.reference)
      return add(step.id, present('bible') || api.panels.length > 0 ? { direction: 'right' } : undefined);
    return add(step.id, { referencePanel: step.reference, direction: step.direction });
  }

  function groupWidth(id: PaneId) {
    return panel(id)?.group.api.width ?? 0;
  }

  function setWidth(id: PaneId, width: number) {
    const target = panel(id);
    if (!target) return;
    setSized(
      () => target.group.api.width,
      (size) => target.group.api.setSize({ width: size }),
      width,
    );
  }

  function setHeight(id: PaneId, height: number) {
    const target = panel(id);
    if (!target) return;
    setSized(
      () => target.group.api.height,
      (size) => target.group.api.setSize({ height: size }),
      height,
    );
  }

  function addNavigatorLeft(width: number) {
    add('navigator', { direction: 'left' });
    setWidth('navigator', width);
  }

  function groupViews(): GroupView[] {
    return api.groups.map((group: DockviewGroupPanel) => ({
      id: group.id,
      views: group.panels.map((p) => p.id).filter(isPaneId),
      active: group.activePanel && isPaneId(group.activePanel.id) ? group.activePanel.id : null,
    }));
  }

  function addAtDefault(id: PaneId) {
    const place = defaultPlace(id, present);
    if ('edge' in place) {
      if (id === 'navigator') addNavigatorLeft(navigatorWidth * f());
      else add(id, api.panels.length > 0 ? { direction: place.edge } : undefined);
    } else {
      add(id, { referencePanel: place.reference, direction: place.direction });
    }
  }

  function reopen(memory: ClosedMemory | null, id: PaneId) {
    if (present(id)) {
      panel(id)!.api.setActive();
      return;
    }
    if (!memory) {
      add(id, api.panels.length > 0 ? { direction: 'right' } : undefined);
      return;
    }
    if (memory.reference && !present(memory.reference)) {
      addAtDefault(id);
      return;
    }
    const position = memory.reference
      ? { referencePanel: memory.reference, direction: memory.direction, index: memory.index }
      : api.panels.length > 0
        ? { direction: memory.direction }
        : undefined;
    add(id, position);
    if (memory.direction !== 'within') {
      const sideways = memory.direction === 'left' || memory.direction === 'right';
      const along = () => (sideways ? setWidth(id, memory.width) : setHeight(id, memory.height));
      const across = () => {
        const target = panel(id)!;
        const now = sideways ? target.group.api.height : target.group.api.width;
        const wanted = sideways ? memory.height : memory.width;
        if (Math.abs(now - wanted) > 0.5) (sideways ? setHeight : setWidth)(id, wanted);
      };
      along();
      across();
    }
    panel(id)?.api.setActive();
  }

  function closedMemory(id: PaneId): ClosedMemory | null {
    const target = panel(id)!;
    const group = target.group;
    const views = group.panels.map((p) => p.id);
    const base = { id, title: target.title ?? paneTitles[id], width: group.api.width, height: group.api.height };
    if (views.length > 1) {
      const other = views.find((view) => view !== id);
      return { ...base, reference: other as PaneId, direction: 'within', index: views.indexOf(id) };
    }
    const boxes = groupBoxes(api.toJSON());
    const own = boxes.get(group.id);
    if (!own) return null;
    const found = tilePosition(own, group.id, groupViews(), boxes);
    return found ? { ...base, ...found } : null;
  }

  function exitMaximized() {
    if (api.hasMaximizedGroup()) api.exitMaximizedGroup();
  }

  // The navigator keeps its width while panes come and go: the component
  // shares out the room of a tile added or removed among all the tiles of
  // the row, the navigator's too, and only the user's drag (or a layout
  // applied) should change it.
  // When the change brings `arriving` in, the root's tiles as they were are
  // remembered, so that closing it again gives the other tiles their room
  // back as it was (the component shares the room of a removed tile out
  // otherwise than it took it).
  function keepingNavigator(change: () => void, arriving?: PaneId) {
    const before = present('navigator') ? groupWidth('navigator') : null;
    const tiles = arriving && !present(arriving) ? rootTiles(api.toJSON()) : null;
    change();
    if (before !== null && present('navigator') && Math.abs(groupWidth('navigator') - before) > 0.5) {
      setWidth('navigator', before);
    }
    if (arriving && tiles && present(arriving)) {
      arrivals.set(arriving, { before: tiles, after: rootTiles(api.toJSON())! });
    }
  }

  // Gives the root's tiles the sizes they had before `id` came, when it
  // leaves a workspace otherwise as it found it: the same tiles, nothing
  // resized meanwhile.
  function restoreArrival(id: PaneId, tilesBefore: RootTiles | null) {
    const arrival = arrivals.get(id);
    arrivals.delete(id);
    const now = rootTiles(api.toJSON());
    if (!arrival || !tilesBefore || !now) return;
    const untouched =
      tilesBefore.shape === arrival.after.shape &&
      tilesBefore.sizes.length === arrival.after.sizes.length &&
      tilesBefore.sizes.every((size, index) => Math.abs(size - arrival.after.sizes[index]) <= 1);
    const { before } = arrival;
    if (!untouched || now.shape !== before.shape || now.horizontal !== before.horizontal) return;
    // Each tile but the last, from the first: a tile resized takes its room
    // from those after it.
    before.groups.slice(0, -1).forEach((groupId, index) => {
      const group = api.getGroup(now.groups[index]);
      if (!group) return;
      const size = before.sizes[index];
      if (now.horizontal)
        setSized(
          () => group.api.width,
          (width) => group.api.setSize({ width }),
          size,
        );
      else
        setSized(
          () => group.api.height,
          (height) => group.api.setSize({ height }),
          size,
        );
    });
  }

  // Removes a pane with `remove` and answers where it was, as closing a tab
  // remembers it: its group, or the neighbour that takes its room.
  function removeRemembering(id: PaneId, remove: () => void): ClosedMemory | null {
    const target = panel(id)!;
    if (api.hasMaximizedGroup()) exitMaximized();
    const before = groupBoxes(api.toJSON());
    const ownBox = before.get(target.group.id);
    const memory = closedMemory(id);
    const tiles = rootTiles(api.toJSON());
    keepingNavigator(remove);
    restoreArrival(id, tiles);
    if (memory && memory.direction !== 'within' && ownBox) {
      const beside = besideCoveringGroup(ownBox, groupBoxes(api.toJSON()), before, groupViews());
      if (beside) Object.assign(memory, beside);
    }
    return memory;
  }

  // Where torn-off panes were, until they come back.
  const detached = new Map<PaneId, ClosedMemory | null>();
  // The root's tiles before and after each pane added since the last layout
  // was applied.
  const arrivals = new Map<PaneId, { before: RootTiles; after: RootTiles }>();

  // Tab dragging: the workspace's own, since the component's drag and drop
  // is off.
  let press: { id: PaneId; x: number; y: number; pointer: number } | null = null;
  let dragging = false;
  let target: { group: DockviewGroupPanel; position: DropPosition } | null = null;
  const preview = document.createElement('div');
  preview.className = 'drop-preview';
  preview.hidden = true;
  element.append(preview);

  const boxOf = (node: Element): Box => {
    const rect = node.getBoundingClientRect();
    return { left: rect.left, top: rect.top, width: rect.width, height: rect.height };
  };

  function endDrag() {
    if (press && dragging && element.hasPointerCapture?.(press.pointer)) {
      try {
        element.releasePointerCapture(press.pointer);
      } catch {
        // already released
      }
    }
    press = null;
    dragging = false;
    target = null;
    preview.hidden = true;
  }

  function onPointerDown(event: PointerEvent) {
    if (event.button !== 0) return;
    const origin = event.target as Element | null;
    const tab = origin?.closest('.pane-tab') as HTMLElement | null;
    if (!tab || origin?.closest('button')) return;
    const id = tab.dataset.pane;
    if (!isPaneId(id)) return;
    press = { id, x: event.clientX, y: event.clientY, pointer: event.pointerId };
  }

  function onPointerMove(event: PointerEvent) {
    if (!press || event.pointerId !== press.pointer) return;
    if (!dragging) {
      if (Math.hypot(event.clientX - press.x, event.clientY - press.y) < dragThreshold) return;
      dragging = true;
      // Capture keeps the moves coming while the pointer is outside the
      // workspace; a pointer the page does not know refuses it.
      try {
        element.setPointerCapture?.(press.pointer);
      } catch {
        // dragging goes on without capture
      }
    }
    const under = document.elementFromPoint(event.clientX, event.clientY);
    const groupElement = under?.closest('.dv-groupview');
    const group = api.groups.find((g) => g.element === groupElement || g.element.contains(groupElement ?? null));
    if (!group || !groupElement) {
      target = null;
      preview.hidden = true;
      return;
    }
    const overStrip = !!under?.closest('.dv-tabs-and-actions-container');
    const box = boxOf(group.element);
    const position = dropPosition(event.clientX, event.clientY, box, overStrip);
    target = { group, position };
    const shown = dropPreview(position, box);
    const origin = element.getBoundingClientRect();
    Object.assign(preview.style, {
      left: `${shown.left - origin.left}px`,
      top: `${shown.top - origin.top}px`,
      width: `${shown.width}px`,
      height: `${shown.height}px`,
    });
    preview.hidden = false;
  }

  function onPointerUp(event: PointerEvent) {
    if (!press || event.pointerId !== press.pointer) return;
    const moving = dragging && target ? { id: press.id, ...target } : null;
    endDrag();
    if (!moving) return;
    const moved = panel(moving.id);
    if (!moved) return;
    moved.api.moveTo({ group: moving.group, position: moving.position });
    moved.api.setActive();
  }

  function onKey(event: KeyboardEvent) {
    if (event.key === 'Escape' && dragging) endDrag();
  }

  // Whatever else sends "study-open" is ignored.
  const onStudyOpen = (id: unknown) => {
    if (isPaneId(id)) workspace.showPane(id);
  };
  const onReview = () => {
    if (!present('document')) addAtDefault('document');
    const document = panel('document')!;
    if (!document.api.isMaximized()) document.api.maximize();
  };
  const onReviewClose = () => {
    if (panel('document')?.api.isMaximized()) exitMaximized();
  };

  element.addEventListener('pointerdown', onPointerDown);
  element.addEventListener('pointermove', onPointerMove);
  element.addEventListener('pointerup', onPointerUp);
  element.addEventListener('pointercancel', endDrag);
  document.addEventListener('keydown', onKey, true);
  const stopPageEvents = [
    pageEvents.listen('study-open', onStudyOpen),
    pageEvents.listen('document-review', onReview),
    pageEvents.listen('document-review-close', onReviewClose),
  ];

  const workspace: Workspace = {
    api,
    present,
    panes: () => api.panels.map((p) => p.id).filter(isPaneId),
    activePane: () => {
      const active = api.activePanel?.id;
      return isPaneId(active) ? active : null;
    },
    serialize() {
      // Panes other than the navigator use the default tab kind, which the
      // stored form leaves out.
      const layout = api.toJSON();
      for (const state of Object.values(layout.panels)) if (state.tabComponent === paneTab) delete state.tabComponent;
      return layout;
    },
    loadLayout(layout) {
      arrivals.clear();
      try {
        api.fromJSON(withGapShares(layout) as SerializedDockview);
        return true;
      } catch {
        return false;
      }
    },
    applyStoredLayout(layout, hidden) {
      measure();
      if (isUsableLayout(layout, hidden)) {
        const copy = JSON.parse(JSON.stringify(layout)) as SerializedDockview;
        const nav = copy.panels.navigator;
        if (nav) {
          nav.tabComponent = navigatorTab;
          nav.minimumWidth = navigatorMinimum * f();
        }
        if (workspace.loadLayout(copy)) {
          const stored = storedNavigatorWidth(copy);
          const storedWidth = copy.grid.width;
          if (stored !== null && present('navigator') && storedWidth > 0) {
            setWidth('navigator', (stored * api.width) / storedWidth);
          }
          return true;
        }
      }
      workspace.applyClassic(hidden);
      return false;
    },
    applyClassic(hidden) {
      measure();
      exitMaximized();
      arrivals.clear();
      api.clear();
      const size = classicSize(api.width, f());
      options.startingLayout?.(size);
      for (const step of classicPlan(size)) addPlaced(step);
      const active = classicActive(size);
      if (active) panel(active)?.api.setActive();
      addNavigatorLeft(navigatorWidth * f());
      setWidth('bible', classicBibleWidth(api.width, f()));
      for (const id of hidden) if (isPaneId(id) && present(id)) api.removePanel(panel(id)!);
    },
    applyPreset(name) {
      if (name === 'Classic') {
        workspace.applyClassic([]);
        return;
      }
      measure();
      exitMaximized();
      arrivals.clear();
      api.clear();
      const steps = presetPlan(name);
      for (const step of steps) addPlaced(step);
      const sizes = presetSizes(name, api.width, api.height);
      add('navigator', { direction: 'left' });
      setWidth('navigator', sizes.navigatorWidth);
      const first = steps[0].id;
      if (sizes.firstWidth !== undefined) setWidth(first, sizes.firstWidth);
      if (sizes.firstHeight !== undefined) setHeight(first, sizes.firstHeight);
      if (sizes.evenColumns) {
        const serialised = api.toJSON();
        if (evenColumns(serialised, api.width, api.height)) workspace.loadLayout(serialised);
      }
    },
    addPane(id) {
      if (!present(id)) keepingNavigator(() => addAtDefault(id), id);
    },
    togglePane(id) {
      if (present(id)) workspace.closePane(id);
      else keepingNavigator(() => addAtDefault(id), id);
    },
    showPane(id) {
      if (id !== 'document' && panel('document')?.api.isMaximized()) exitMaximized();
      if (!present(id)) keepingNavigator(() => addAtDefault(id), id);
      panel(id)?.api.setActive();
    },
    closePane(id) {
      const target = panel(id);
      if (!target) return;
      const body = live.get(id)?.body;
      if (body) parking.set(id, scrollPositions(body));
      if (id === 'notes') options.flushNotes?.();
      const memory = removeRemembering(id, () => api.removePanel(target));
      parking.delete(id);
      undo.push({
        key: `pane:${id}`,
        label: `${memory?.title ?? paneTitles[id]} tab closed`,
        restore: () => keepingNavigator(() => reopen(memory, id), id),
        drop: () => {
          const kept = parked.get(id);
          if (!kept) return;
          parked.delete(id);
          kept.release();
        },
      });
    },
    detachPane(id) {
      const target = panel(id);
      if (!target) return;
      detached.set(
        id,
        removeRemembering(id, () => api.removePanel(target)),
      );
    },
    returnPane(id) {
      const memory = detached.get(id) ?? null;
      detached.delete(id);
      if (present(id)) return;
      keepingNavigator(() => (memory ? reopen(memory, id) : addAtDefault(id)), id);
    },
    maximizeToggle() {
      if (api.hasMaximizedGroup()) {
        exitMaximized();
        return;
      }
      const active = api.activePanel;
      if (active) active.api.maximize();
    },
    setTitle(id, title) {
      const target = panel(id);
      if (target && target.title !== title) target.api.setTitle(title);
    },
    navigatorWidth: () => (present('navigator') ? groupWidth('navigator') : null),
    setNavigatorWidth(width) {
      setWidth('navigator', width);
    },
    rescaleNavigator(oldFactor) {
      const nav = panel('navigator');
      if (!nav || oldFactor === f()) return;
      const width = (groupWidth('navigator') * f()) / oldFactor;
      nav.api.setConstraints({ minimumWidth: navigatorMinimum * f() });
      setWidth('navigator', width);
    },
    layout(width, height) {
      api.layout(width, height, true);
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      endDrag();
      element.removeEventListener('pointerdown', onPointerDown);
      element.removeEventListener('pointermove', onPointerMove);
      element.removeEventListener('pointerup', onPointerUp);
      element.removeEventListener('pointercancel', endDrag);
      document.removeEventListener('keydown', onKey, true);
      for (const stop of stopPageEvents) stop();
      for (const subscription of subscriptions) subscription.dispose();
      api.dispose();
      undo.clear();
      for (const kept of parked.values()) kept.release();
      parked.clear();
      preview.remove();
    },
  };
  return workspace;
}

export type { Direction };
