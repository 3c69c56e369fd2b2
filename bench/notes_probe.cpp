// Note editing figures of the desktop program (bench/notes_pane.sh runs it
// under Xvfb): in the main window's page, a topic note of about 1 MB of text
// is written through the source view and saved; then
//   - typing: one character inserted at the end of the note as typing
//     inserts it (the page's own insertText), from the key to the end of
//     the next frame, over ROUNDS key presses;
//   - the autosave: from the autosave timer (1.5 s after the last key) to
//     the program's answer shown as "Saved", over 5 saves.
// Prints one JSON line: {"key_ms": [...], "autosave_ms": [...], "chars",
// "scripts_ms": [...], "sent_ms": [...]}: the part of each key spent in
// scripts, and the part of each save before its message left the page.
// With "profile" it adds "loop_ms" (a tight loop: whether scripts run
// compiled), "keydown_ms" (a keydown through the editor's key bindings) and
// "key_steps_ms" (the mean time of each of the editor's steps in a key).
//
//   notes_probe RESOURCES [ROUNDS [PARAGRAPHS [profile]]]
#include <chrono>
#include <string>

#include "long_note_script.h"
#include "program_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* parameters = R"(
  const rounds = ROUNDS;
  const paragraphs = PARAGRAPHS;
)";

constexpr const char* measure_typing = R"(

  // With "profile": where each key's time goes in the page (the editor's
  // steps timed by wrapping its view's methods; means, as the page's clock
  // counts whole milliseconds), and a tight loop that shows whether the
  // page's scripts run compiled (about 25 ms when they do).
  const profile = PROFILE;
  const steps = {};
  let current = null;
  const timed = (object, name, label) => {
    const original = object[name];
    object[name] = function (...args) {
      const begin = performance.now();
      try {
        return original.apply(this, args);
      } finally {
        if (current) current[label] = (current[label] ?? 0) + performance.now() - begin;
      }
    };
  };
  let loopMs = null;
  let keydownMs = null;
  if (profile) {
    let begin = performance.now();
    let sum = 0;
    for (let i = 0; i < 20000000; i++) sum = (sum + i * 7) | 0;
    loopMs = performance.now() - begin;
    window.loopSum = sum;
    const view = editor.view;
    timed(view.domObserver, 'flush', 'reading the change and handling it');
    timed(view, 'dispatch', 'handling it');
    timed(Object.getPrototypeOf(editor.state), 'applyTransaction', 'new state, plugins included');
    timed(view, 'updateState', 'view update');
    timed(view.docView, 'update', 'view update: the document');
    timed(view, 'scrollToSelection', 'view update: caret into view');
    timed(editor, 'emit', 'editor events and their listeners');
    for (const plugin of editor.state.plugins) {
      if (plugin.props.handleTextInput) timed(plugin.props, 'handleTextInput', 'input rules');
    }
    document.addEventListener('input', () => {
      if (current) current['key to input event (the page inserting the text)'] = performance.now() - current.start;
    }, true);
    // A key's keydown, without its text: the editor's key bindings.
    begin = performance.now();
    for (let i = 0; i < 20; i++) {
      surface.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', code: 'KeyA', keyCode: 65, bubbles: true, cancelable: true }));
    }
    keydownMs = (performance.now() - begin) / 20;
  }

  const keys = [];
  // The part of each key spent in the page's scripts (the rest is drawing).
  const scripts = [];
  for (let round = 0; round < rounds; round++) {
    const start = performance.now();
    current = profile ? { start } : null;
    document.execCommand('insertText', false, 'a');
    const inserted = performance.now() - start;
    await frame();
    if (current) {
      delete current.start;
      for (const [label, ms] of Object.entries(current)) steps[label] = (steps[label] ?? 0) + ms / rounds;
      current = null;
    }
    keys.push(performance.now() - start);
    scripts.push(inserted);
    await sleep(20);
  }

  if (!surface.lastElementChild.textContent.endsWith('a'.repeat(rounds)))
    throw new Error('the keys did not reach the end of the note');

  // Each save: a key, then the time from its autosave timer to "Saved", and
  // the part of it before the save's message leaves the page.
  const saves = [];
  const sent = [];
  const handler = window.webkit.messageHandlers.orvane;
  const post = handler.postMessage.bind(handler);
  let posted = 0;
  handler.postMessage = (message) => {
    if (message.length > 100000) posted = performance.now();
    return post(message);
  };
  await until(() => status() === 'Saved');
  for (let round = 0; round < 5; round++) {
    document.execCommand('insertText', false, 'b');
    const typed = performance.now();
    await until(() => status() === 'Saving…');
    await new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (status() !== 'Saved') return;
        observer.disconnect();
        resolve();
      });
      observer.observe(document.querySelector('.notes-pane'), { subtree: true, childList: true, characterData: true });
    });
    saves.push(performance.now() - typed - 1500);
    sent.push(posted - typed - 1500);
    await sleep(100);
  }
  const answer = { key_ms: keys, autosave_ms: saves, chars, scripts_ms: scripts, sent_ms: sent };
  if (profile) Object.assign(answer, { loop_ms: loopMs, keydown_ms: keydownMs, key_steps_ms: steps });
  return JSON.stringify(answer);
)";

}  // namespace

int main(int argc, char** argv) {
  const auto started = Clock::now();
  if (argc < 2) return 2;
  const std::string rounds = argc > 2 ? argv[2] : "50";
  // Paragraphs of a thousand characters (1000: about 1 MB).
  const std::string paragraphs = argc > 3 ? argv[3] : "1000";
  std::string body = std::string(parameters) + probe::long_note_script + measure_typing;
  body.replace(body.find("ROUNDS"), 6, rounds);
  body.replace(body.find("PARAGRAPHS"), 10, paragraphs);
  const bool profile = argc > 4 && std::string(argv[4]) == "profile";
  body.replace(body.find("PROFILE"), 7, profile ? "true" : "false");
  return probe::print_page_answer(argv[1], started, "notes_probe", body);
}
