// The commands of the command table that the frame runs itself: layouts,
// panes and windows, the frame's own dialogs and menus, and the reading
// toggles kept in the reading state. Every other command is run by the part
// that adds it (reading_commands.ts).

import type { Frame } from './frame';
import { namedSlots, type NamedSlot } from './keys';
import { namedLayouts, paneIds, presetNames, restoreTarget, type PaneId, type PresetName } from './layout_rules';

export type FrameCommandId =
  | 'restore'
  | 'about'
  | 'panes'
  | 'reopen'
  | `pane:${PaneId}`
  | `layout:${PresetName}`
  | `named:${NamedSlot}`
  | 'theme'
  | 'maximize'
  | 'detach'
  | 'return'
  | 'preferences'
  | 'red'
  | 'paleo'
  | 'verse-chips'
  | 'add-comparison'
  | 'remove-comparison';

export type Run = () => void | Promise<void>;

// One command for each value: "{prefix}:{value}".
function family<P extends string, T extends string | number>(
  prefix: P,
  values: readonly T[],
  run: (value: T) => Promise<void>,
): Record<`${P}:${T}`, Run> {
  return Object.fromEntries(values.map((value) => [`${prefix}:${value}`, () => run(value)])) as Record<
    `${P}:${T}`,
    Run
  >;
}

// `changed` tells the frame's listeners that its view changed.
export function frameCommands(frame: Frame, changed: () => void): Record<FrameCommandId, Run> {
  const { reading, view } = frame;
  const s = reading.state;
  // A reading toggle is drawn and saved at once.
  const drawAndSave = () => {
    reading.changed();
    reading.requestSave();
  };
  return {
    async restore() {
      const working = frame.settings.working;
      const target = restoreTarget(working.preset, namedLayouts(working.named));
      if ('named' in target) await frame.applyNamed(target.named);
      else await frame.applyPreset(target.preset);
    },
    about: () => frame.setAbout(true),
    panes: () => frame.setMenu('panes', !view.panesMenu),
    reopen: () => frame.reopen(),
    ...family('pane', paneIds, (id) => frame.togglePane(id)),
    ...family('layout', presetNames, (name) => frame.applyPreset(name)),
    ...family('named', namedSlots, (index) => frame.applyNamed(index)),
    theme: () => frame.toggleTheme(),
    maximize: () => frame.workspace?.maximizeToggle(),
    detach: () => frame.detach(),
    return: () => frame.returnPanes(),
    preferences() {
      if (!frame.hasPreferences) return;
      view.preferencesOpen = !view.preferencesOpen;
      changed();
    },
    red() {
      s.red = !s.red;
      drawAndSave();
    },
    paleo() {
      s.paleo = !s.paleo;
      drawAndSave();
    },
    'verse-chips'() {
      reading.location.showVerses = !reading.location.showVerses;
      drawAndSave();
    },
    'add-comparison'() {
      if (s.comparisons.length < 6) {
        s.comparisons = [...s.comparisons, ''];
        drawAndSave();
      }
    },
    'remove-comparison'() {
      if (s.comparisons.length > 2) {
        s.comparisons = s.comparisons.slice(0, -1);
        drawAndSave();
      }
    },
  };
}
