// Note editing figures of the desktop program (bench/notes_pane.sh runs it
// under Xvfb): in the main window's page, a topic note of about 1 MB of text
// is written through the source view and saved; then
//   - typing with real keys: xdotool types words at the end of the note, one
//     key every 120 ms, each key timed from its keydown event's first
//     listener to the end of the next frame (spelling is checked as the
//     program checks it, unless PROBE_SPELLING=off; the probe waits until the
//     dictionaries are loaded). The keys start 4 s after the note is open and
//     saved (PROBE_PAUSE=SECONDS changes that): in the first 3 s or so after
//     a note of 1 MB is applied, the end of most keys' frames (the task after
//     the frame) waits until the key's release reaches the page, some 30 ms
//     after its keydown, with or without compositing and spelling, while none
//     of the page's listeners runs: the web process's thread is busy after
//     the frame in WebKit's own code (not collecting garbage: no collection
//     runs then; most of it painting, in fresh memory), for about a second
//     after the note is applied and its end shown;
//   - typing through the page's own insertText command (no key events), from
//     the command to the end of the next frame, for comparison;
//   - the autosave: from the autosave timer (1.5 s after the last key) to
//     the program's answer shown as "Saved", over 5 saves.
// Each typing figure is taken over ROUNDS keys.
// Prints one JSON line: {"key_ms": [...] (real keys), "space_ms": [...] (the
// real keys that end a word), "command_ms": [...] (insertText), "scripts_ms":
// [...] (the part of each insertText spent in scripts), "autosave_ms": [...],
// "sent_ms": [...] (the part of each save before its message left the page),
// "chars", "languages"}.
// With "profile" it adds "loop_ms" (a tight loop: whether scripts run
// compiled), "real_key_ms" (the mean time of each step of a real key: the
// page's listeners of each event, the editor's own steps, and when each
// event, the editor's handling of the change and the frame came after the
// keydown) and "command_steps_ms" (the
// same for an insertText), and "real_keys_at" and "commands_at": when each
// event and the frame came, key by key, and "real_keys_started": when each
// real key started (milliseconds since 1970).
//
//   notes_probe RESOURCES [ROUNDS [PARAGRAPHS [profile]]]
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "long_note_script.h"
#include "program_probe.h"

namespace {

constexpr std::string_view sentence = "and the word was with god ";

constexpr const char* parameters = R"(
  const rounds = ROUNDS;
  const paragraphs = PARAGRAPHS;
  const profile = PROFILE;
)";

// Before the note is opened, so that the editor's own listeners are timed
// too: with "profile", every listener of a key's events added from now on
// is wrapped to add its time to the current key's record.
constexpr const char* watch_listeners = R"(
  const keyEvents = ['keydown', 'keypress', 'beforeinput', 'input', 'keyup', 'selectionchange'];
  // The record of the key being handled: times by label, and when each
  // event came after the key's start ("at ...").
  let current = null;
  const add = (label, ms) => {
    if (current) current[label] = (current[label] ?? 0) + ms;
  };
  if (profile) {
    const addListener = EventTarget.prototype.addEventListener;
    const removeListener = EventTarget.prototype.removeEventListener;
    const wrappers = new WeakMap();
    const where = (target) => {
      if (target === window) return 'window';
      if (target === document) return 'document';
      if (target.classList?.contains('note-surface')) return 'the note text';
      return target.className ? `${target.nodeName.toLowerCase()}.${String(target.className).split(' ')[0]}` : target.nodeName?.toLowerCase();
    };
    EventTarget.prototype.addEventListener = function (type, listener, options) {
      if (typeof listener !== 'function' || !keyEvents.includes(type)) return addListener.call(this, type, listener, options);
      const label = `${type}: listeners on ${where(this)}`;
      const wrapper = function (event) {
        const begin = performance.now();
        try {
          return listener.call(this, event);
        } finally {
          add(label, performance.now() - begin);
        }
      };
      let byType = wrappers.get(listener);
      if (!byType) wrappers.set(listener, (byType = new Map()));
      byType.set(type, wrapper);
      return addListener.call(this, type, wrapper, options);
    };
    EventTarget.prototype.removeEventListener = function (type, listener, options) {
      const wrapper = typeof listener === 'function' ? wrappers.get(listener)?.get(type) : undefined;
      return removeListener.call(this, type, wrapper ?? listener, options);
    };
  }
)";

// After the note is open: times real keys (and, with "profile", the steps
// of each, as the mean over the keys), then answers "ok".
constexpr const char* time_keys = R"(
  // With "profile": the editor's steps, timed by wrapping its view's
  // methods, and a tight loop that shows whether the page's scripts run
  // compiled (about 25 ms when they do).
  const timed = (object, name, label) => {
    const original = object[name];
    object[name] = function (...args) {
      const begin = performance.now();
      try {
        return original.apply(this, args);
      } finally {
        add(label, performance.now() - begin);
      }
    };
  };
  let loopMs = null;
  if (profile) {
    const begin = performance.now();
    let sum = 0;
    for (let i = 0; i < 20000000; i++) sum = (sum + i * 7) | 0;
    loopMs = performance.now() - begin;
    window.loopSum = sum;
    const view = editor.view;
    timed(view.domObserver, 'flush', 'editor: reading the change and handling it');
    const flushed = view.domObserver.flush;
    view.domObserver.flush = function (...args) {
      try {
        return flushed.apply(this, args);
      } finally {
        if (current) current['at the change handled'] = performance.now() - current.start;
      }
    };
    timed(view, 'dispatch', 'editor: handling it');
    timed(Object.getPrototypeOf(editor.state), 'applyTransaction', 'editor: new state, plugins included');
    timed(view, 'updateState', 'editor: view update');
    timed(view.docView, 'update', 'editor: view update: the document');
    timed(view, 'scrollToSelection', 'editor: view update: caret into view');
    timed(editor, 'emit', 'editor: its events and their listeners');
    for (const plugin of editor.state.plugins) {
      if (plugin.props.handleTextInput) timed(plugin.props, 'handleTextInput', 'editor: input rules');
      if (plugin.props.handleKeyDown) timed(plugin.props, 'handleKeyDown', 'editor: key bindings');
    }
    // When each event comes, after the key's start (the first listener).
    for (const type of keyEvents.slice(1)) {
      window.addEventListener(type, () => {
        if (current && current[`at ${type}`] === undefined) current[`at ${type}`] = performance.now() - current.start;
      }, { capture: true });
    }
    document.addEventListener('selectionchange', () => {
      if (current && current['at selectionchange'] === undefined) current['at selectionchange'] = performance.now() - current.start;
    });
  }
  const records = [];
  window.__afterFrame = profile;
  window.__keys = [];
  window.__spaces = [];
  window.addEventListener('keydown', (event) => {
    const start = performance.now();
    const space = event.key === ' ';
    if (current) records.push(current);
    current = { start };
    const record = current;
    requestAnimationFrame(() => {
      record['at the frame'] = performance.now() - start;
      // With "profile": whether the page's thread is free after the frame
      // at all (a message and a microtask), not only its timers.
      if (window.__afterFrame) {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => (record['at a message after the frame'] = performance.now() - start);
        channel.port2.postMessage(0);
        queueMicrotask(() => (record['at a microtask after the frame'] = performance.now() - start));
      }
      setTimeout(() => {
        const ms = performance.now() - start;
        record['at the frame drawn'] = ms;
        window.__keys.push(ms);
        if (space) window.__spaces.push(ms);
      }, 0);
    });
  }, { capture: true });
  const means = (list) => {
    const sums = {};
    for (const record of list) {
      for (const [label, ms] of Object.entries(record)) if (label !== 'start') sums[label] = (sums[label] ?? 0) + ms / list.length;
    }
    return Object.fromEntries(Object.entries(sums).sort(([a], [b]) => a.localeCompare(b)));
  };
  window.__probe = {
    records, means, loopMs, chars, surface, sleep, until, status,
    finish: () => {
      if (current) records.push(current);
      current = null;
    },
    // The record of each insertText, kept apart from the real keys'.
    start: (record) => (current = record),
    stop: () => (current = null),
  };
  return 'ok';
)";

// Once the real keys are typed: checks where they landed, then types with
// the page's insertText and times the autosave; answers the figures.
constexpr const char* measure = R"(
  const { records, means, loopMs, chars, surface, sleep, until, status, finish, start, stop } = window.__probe;
  const deadline = performance.now() + 120000;
  while (window.__keys.length < KEYS) {
    if (performance.now() > deadline) throw new Error(`only ${window.__keys.length} of KEYS keys arrived`);
    await sleep(20);
  }
  await sleep(200);
  finish();
  if (!surface.lastElementChild.textContent.endsWith(TYPED))
    throw new Error(`the keys did not reach the end of the note: ${surface.lastElementChild.textContent.slice(-80)}`);
  const realSteps = means(records);

  const commands = [];
  // The part of each insertText spent in the page's scripts (the rest is
  // drawing).
  const scripts = [];
  const commandRecords = [];
  for (let round = 0; round < rounds; round++) {
    const begin = performance.now();
    const record = start({ start: begin });
    document.execCommand('insertText', false, 'a');
    const inserted = performance.now() - begin;
    await new Promise((resolve) => requestAnimationFrame(() => {
      record['at the frame'] = performance.now() - begin;
      setTimeout(resolve, 0);
    }));
    stop();
    commandRecords.push(record);
    commands.push(performance.now() - begin);
    scripts.push(inserted);
    await sleep(20);
  }
  if (!surface.lastElementChild.textContent.endsWith(TYPED + 'a'.repeat(rounds)))
    throw new Error('the insertText keys did not reach the end of the note');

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
  const answer = {
    key_ms: window.__keys, space_ms: window.__spaces, command_ms: commands, scripts_ms: scripts,
    autosave_ms: saves, sent_ms: sent, chars,
  };
  const at = (list) => list.map((record) => Object.fromEntries(Object.entries(record).filter(([label]) => label.startsWith('at ')).map(([label, ms]) => [label.slice(3), Math.round(ms * 10) / 10])));
  if (profile) {
    Object.assign(answer, {
      loop_ms: loopMs, real_key_ms: realSteps, command_steps_ms: means(commandRecords),
      real_keys_at: at(records), commands_at: at(commandRecords),
      // When each real key started, in milliseconds since 1970, to line
      // the keys up with what the web process logs (JSC_logGC=1 on stderr).
      real_keys_started: records.map((record) => Math.round(performance.timeOrigin + record.start)),
    });
  }
  return answer;
)";

void run_step(platform::GtkPlatform& platform, const std::string& script,
              std::function<void(const Json&)> then) {
  platform.run_script("main", script, [&platform, then](Result<Json> answer) {
    if (!answer) {
      std::fprintf(stderr, "notes_probe: %s\n", answer.error().text().c_str());
      return platform.exit(1);
    }
    then(*answer);
  });
}

std::string replaced(std::string text, std::string_view name, const std::string& value) {
  for (std::size_t at; (at = text.find(name)) != std::string::npos;)
    text.replace(at, name.size(), value);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  if (argc < 2) return 2;
  const std::string rounds = argc > 2 ? argv[2] : "50";
  // Paragraphs of a thousand characters (1000: about 1 MB).
  const std::string paragraphs = argc > 3 ? argv[3] : "1000";
  const bool profile = argc > 4 && std::string(argv[4]) == "profile";
  std::string text;
  while (text.size() < std::stoul(rounds)) text += sentence;
  text.resize(std::stoul(rounds));
  // Lower case only, so that no Shift key comes between; a space at the end
  // would be cut by the check below.
  if (text.back() == ' ') text.back() = 'x';

  std::string setup =
      std::string(parameters) + watch_listeners + probe::long_note_script + time_keys;
  setup = replaced(setup, "ROUNDS", rounds);
  setup = replaced(setup, "PARAGRAPHS", paragraphs);
  setup = replaced(setup, "PROFILE", profile ? "true" : "false");
  std::string gather = replaced(measure, "KEYS", std::to_string(text.size()));
  gather = replaced(gather, "TYPED", Json(text).dump());
  gather = std::string(parameters) + gather;
  gather = replaced(gather, "ROUNDS", rounds);
  gather = replaced(gather, "PARAGRAPHS", paragraphs);
  gather = replaced(gather, "PROFILE", profile ? "true" : "false");

  return probe::run_program(
      argv[1], started, "notes_probe", [&](platform::GtkPlatform& platform, int& status) {
        if (std::getenv("PROBE_LOOP_GAPS")) {
          // PROBE_LOOP_GAPS=1: says on standard error when the program's own
          // event loop (not the web process's) was busy for more than 8 ms,
          // with the time it was free again (milliseconds since 1970).
          static gint64 last = g_get_real_time();
          g_timeout_add(
              2,
              [](gpointer) -> gboolean {
                const gint64 now = g_get_real_time();
                if (now - last > 8000)
                  std::fprintf(stderr, "loop gap %lld ms until %lld\n",
                               (long long)((now - last) / 1000), (long long)(now / 1000));
                last = now;
                return G_SOURCE_CONTINUE;
              },
              nullptr);
        }
        auto type = [&platform, &status, &setup, &gather, &text] {
          run_step(platform, setup,
                   [&platform, &status, &gather, &text](const Json& answer) {
                     if (answer != Json("ok")) {
                       std::fprintf(stderr, "notes_probe: %s\n", answer.dump().c_str());
                       return platform.exit(1);
                     }
                     if (!probe::type_in_main_window("notes_probe", text, 120,
                                                     "${PROBE_PAUSE:-4}"))
                       return platform.exit(1);
                     run_step(platform, gather, [&platform, &status](const Json& answer) {
                       Json result = answer;
                       result["languages"] = probe::spelling_languages();
                       std::printf("%s\n", result.dump().c_str());
                       status = 0;
                       platform.exit(0);
                     });
                   });
        };
        probe::once_spelling_ready(platform, type);
      });
}
