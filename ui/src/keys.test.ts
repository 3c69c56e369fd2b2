import { describe, expect, it } from 'vitest';

import {
  commandTable,
  currentKey,
  ignoredWhenDetached,
  isTextField,
  keyLabel,
  keyText,
  resolveKey,
  textSizeStep,
  type KeyPress,
} from './keys';

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('key text', () => {
  it.each<[KeyPress, string]>([
    [press('P', { ctrlKey: true, shiftKey: true }), 'Control+Shift+p'],
    [press('¡', { altKey: true, code: 'Digit1' }), 'Alt+1'],
    [press('!', { shiftKey: true, code: 'Digit1' }), 'Shift+1'],
    [press('?', { shiftKey: true, code: 'Slash' }), '?'],
    [press('k', { metaKey: true }), 'Control+k'],
    [press('F1'), 'F1'],
    [press('ArrowLeft', { altKey: true }), 'Alt+ArrowLeft'],
    [press('Shift', { shiftKey: true }), ''],
    [press('Control', { ctrlKey: true }), ''],
    [press('0', { ctrlKey: true, altKey: true, code: 'Digit0' }), 'Control+Alt+0'],
  ])('%j is %s', (event, text) => expect(keyText(event)).toBe(text));
});

describe('routing', () => {
  it('finds the first command with the key, the user keys first', () => {
    expect(resolveKey(press('1', { altKey: true, code: 'Digit1' }), {}, false)).toBe('layout:Classic');
    expect(resolveKey(press('l'), {}, false)).toBe('theme');
    expect(resolveKey(press('l'), { theme: 'Control+l' }, false)).toBeNull();
    expect(resolveKey(press('l', { ctrlKey: true }), { theme: 'Control+l' }, false)).toBe('theme');
    expect(resolveKey(press('z'), {}, false)).toBeNull();
  });

  it('lets plain keys type in text fields, and ignores repeats, compositions and handled presses', () => {
    expect(resolveKey(press('/'), {}, true)).toBeNull();
    expect(resolveKey(press('/'), {}, false)).toBe('passage-slash');
    expect(resolveKey(press('k', { ctrlKey: true }), {}, true)).toBe('passage');
    expect(resolveKey(press('l', { repeat: true }), {}, false)).toBeNull();
    expect(resolveKey(press('l', { isComposing: true }), {}, false)).toBeNull();
    expect(resolveKey(press('l', { defaultPrevented: true }), {}, false)).toBeNull();
  });

  it('knows the text-size keys', () => {
    expect(textSizeStep(press('+', { ctrlKey: true, shiftKey: true }), false)).toBe('larger');
    expect(textSizeStep(press('=', { ctrlKey: true }), false)).toBe('larger');
    expect(textSizeStep(press('-', { ctrlKey: true }), false)).toBe('smaller');
    expect(textSizeStep(press('0', { ctrlKey: true }), false)).toBe('reset');
    expect(textSizeStep(press('+', { ctrlKey: true, altKey: true }), false)).toBeNull();
    expect(textSizeStep(press('+', { ctrlKey: true, metaKey: true }), false)).toBeNull();
    expect(textSizeStep(press('+', { ctrlKey: true }), true)).toBeNull();
    expect(textSizeStep(press('+'), false)).toBeNull();
  });

  it('tells text fields apart', () => {
    document.body.innerHTML =
      '<input id="i"><div contenteditable="true"><p id="p">x</p></div><div role="textbox"><span id="s"></span></div><button id="b"></button>';
    for (const id of ['i', 'p', 's']) expect(isTextField(document.getElementById(id))).toBe(true);
    expect(isTextField(document.getElementById('b'))).toBe(false);
    expect(isTextField(null)).toBe(false);
  });
});

it('holds the command table with its families and detached rules', () => {
  expect(commandTable).toHaveLength(16 + 16 + 9 + 9 + 12);
  expect(currentKey('pane:assistant', {})).toBe('Control+Shift+a');
  expect(currentKey('layout:Everything', {})).toBe('Alt+9');
  expect(currentKey('named:8', {})).toBe('Shift+9');
  expect(commandTable.find((c) => c.id === 'pane:navigator')?.name).toBe('Show or hide Scripture');
  // A misspelt id does not compile; one that arrives anyway has no key.
  // @ts-expect-error
  expect(currentKey('nope', {})).toBe('');
  expect((['layout:Tiled', 'named:0', 'pane:bible', 'save', 'detach'] as const).every(ignoredWhenDetached)).toBe(true);
  expect(ignoredWhenDetached('return')).toBe(false);
  expect(keyLabel('Control+k')).toBe('Control K');
});
