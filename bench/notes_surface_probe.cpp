// What a key costs the web view itself in a long editable text, with the
// program's page around it (bench/notes_surface.sh runs it under Xvfb):
// one character inserted at the end of an editable area of PARAGRAPHS
// paragraphs of a thousand characters, as typing inserts it (the page's own
// insertText), from the key to the end of the next frame, over ROUNDS keys.
// LAYOUT says what is measured:
//   bare     an editable area of its own, without the editor, placed where
//            the note's text is;
//   outside  the same paragraphs, all but the last outside the editable
//            area (the same page to lay out and draw, one paragraph to edit);
//   editor   the note editor itself, with the note's text;
//   ops      the bare area, timing single operations instead of keys
//            (ops-outside: the same with the outside layout; ops-read-only:
//            with the area not editable).
// SHEETS, when given, is a JSON array of style sheets (texts); the keys are
// typed a few at a time with each sheet in turn, so that all are measured
// under the same load (the editable area has the class "probe-surface").
// Prints one JSON line: {"key_ms": [[...], ...], "scripts_ms": [[...], ...]},
// a list of ROUNDS figures for each sheet, and the part of each key spent in
// the page's scripts.
//
//   notes_surface_probe RESOURCES ROUNDS PARAGRAPHS[xLENGTH] LAYOUT [SHEETS]
#include <chrono>
#include <string>

#include "long_note_script.h"
#include "program_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* parameters = R"(
  const rounds = ROUNDS;
  // A count of paragraphs, or COUNTxLENGTH for paragraphs of another length.
  const [paragraphs, length = 1000] = 'PARAGRAPHS'.split('x').map(Number);
  const layout = LAYOUT;
  const css = CSS;
)";

// What follows the opened note: the text, the surface measured and the keys.
constexpr const char* measure = R"(
  const sentence = 'In the beginning was the Word, and the Word was with God, and the Word was God. ';
  const paragraph = sentence.repeat(Math.ceil(length / sentence.length)).slice(0, length);
  const html = (n) => Array.from({ length: n }, () => `<p>${paragraph}</p>`).join('');
  let surface;
  if (layout === 'editor') {
    button('Source view').click();
    await until(() => document.querySelector('[aria-label="Note source"]'));
    const source = document.querySelector('[aria-label="Note source"]');
    source.value = html(paragraphs);
    source.dispatchEvent(new Event('input', { bubbles: true }));
    button('Apply source').click();
    await until(() => document.querySelector('.note-surface'));
    surface = document.querySelector('.note-surface');
    surface.classList.add('probe-surface');
  } else {
    // The editor's host keeps its place in the pane; the editor goes.
    const host = document.querySelector('.note-surface-host');
    host.replaceChildren();
    surface = document.createElement('div');
    surface.className = 'note-surface probe-surface';
    surface.contentEditable = layout.endsWith('read-only') ? 'false' : 'true';
    surface.tabIndex = -1;
    if (layout.endsWith('outside')) {
      const before = document.createElement('div');
      before.className = 'note-surface';
      before.innerHTML = html(paragraphs - 1);
      host.append(before);
      surface.innerHTML = html(1);
    } else {
      surface.innerHTML = html(paragraphs);
    }
    host.append(surface);
    const end = surface.lastElementChild.firstChild;
    getSelection().collapse(end, end.length);
  }
  // Each style sheet in turn, a few keys each, over and over: the figures
  // of the sheets are taken under the same load.
  const sheets = css.map((rules) => {
    const sheet = document.createElement('style');
    sheet.textContent = rules;
    sheet.disabled = true;
    document.head.append(sheet);
    return sheet;
  });
  await until(() => {
    surface.focus();
    return document.activeElement === surface;
  });
  // Focusing an editable area puts the caret at its start: the caret goes
  // to the end afterwards.
  if (layout === 'editor') {
    const editor = surface.editor;
    const end = editor.state.doc.content.size - 1;
    await until(() => {
      editor.commands.focus('end');
      const node = getSelection().focusNode;
      const element = node?.nodeType === Node.ELEMENT_NODE ? node : node?.parentElement;
      return editor.state.selection.from === end && element?.closest('p') === surface.lastElementChild;
    });
  } else {
    const end = surface.lastElementChild.firstChild;
    getSelection().collapse(end, end.length);
  }
  surface.lastElementChild.scrollIntoView();

  // LAYOUT ops (or ops-outside): what single operations of the web view cost here, the
  // median of 100 of each (milliseconds): the editing command, a plain
  // change of the text and the layout after it, moving the caret, and the
  // caret's rectangle after a change, with the first style sheet.
  if (layout.startsWith('ops')) {
    // With the first style sheet.
    sheets[0].disabled = false;
    const text = surface.lastElementChild.firstChild;
    // The clock counts whole milliseconds: ten steps timed together.
    const time = async (step) => {
      const list = [];
      for (let i = 0; i < 100; i += 10) {
        const start = performance.now();
        for (let j = i; j < i + 10; j++) step(j);
        list.push((performance.now() - start) / 10);
        await frame();
      }
      return Math.round(list.sort((a, b) => a - b)[list.length >> 1] * 10) / 10;
    };
    const answer = {};
    answer.insert_text = await time(() => document.execCommand('insertText', false, 'a'));
    answer.append_and_layout = await time(() => {
      text.appendData('a');
      void surface.offsetHeight;
    });
    answer.move_caret = await time((i) => getSelection().collapse(text, text.length - (i % 2)));
    answer.caret_rect_after_change = await time(() => {
      text.appendData('a');
      const range = document.createRange();
      range.setStart(text, text.length);
      void range.getBoundingClientRect();
    });
    answer.delete_backward = await time(() => document.execCommand('delete', false));
    // A frame after nothing changed, and after the caret moved.
    const frames = async (step) => {
      const list = [];
      for (let i = 0; i < 30; i++) {
        const start = performance.now();
        step(i);
        await frame();
        list.push(performance.now() - start);
        await sleep(20);
      }
      return Math.round(list.sort((a, b) => a - b)[list.length >> 1] * 10) / 10;
    };
    answer.frame = await frames(() => {});
    answer.frame_after_caret_move = await frames((i) => getSelection().collapse(text, text.length - (i % 2)));
    answer.frame_after_append = await frames(() => text.appendData('a'));
    return JSON.stringify(answer);
  }

  const keys = css.map(() => []);
  const scripts = css.map(() => []);
  const perTurn = 6;
  let typed = 0;
  for (let turn = 0; typed < rounds * css.length; turn++) {
    const which = turn % css.length;
    sheets.forEach((sheet, i) => (sheet.disabled = i !== which));
    // The first key after a change of style lays out everything again.
    document.execCommand('insertText', false, 'a');
    typed++;
    await frame();
    await sleep(100);
    await frame();
    for (let key = 0; key < perTurn && keys[which].length < rounds; key++) {
      const start = performance.now();
      document.execCommand('insertText', false, 'a');
      scripts[which].push(performance.now() - start);
      await frame();
      keys[which].push(performance.now() - start);
      typed++;
      await sleep(20);
    }
    if (keys.every((list) => list.length >= rounds)) break;
  }
  if (!surface.lastElementChild.textContent.endsWith('a'.repeat(typed)))
    throw new Error(`the keys did not reach the end of the text (the first typed at character ${surface.textContent.indexOf('aa')} of ${surface.textContent.length})`);
  return JSON.stringify({ key_ms: keys, scripts_ms: scripts });
)";

std::string quoted(const std::string& text) { return Json(text).dump(); }

}  // namespace

int main(int argc, char** argv) {
  const auto started = Clock::now();
  if (argc < 5) return 2;
  std::string body = std::string(parameters) + probe::open_topic_note_script + measure;
  body.replace(body.find("ROUNDS"), 6, argv[2]);
  const std::string paragraphs = argv[3];
  if (paragraphs.find_first_not_of("0123456789x") != std::string::npos) return 2;
  body.replace(body.find("PARAGRAPHS"), 10, paragraphs);
  body.replace(body.find("LAYOUT"), 6, quoted(argv[4]));
  // The style sheets as a JSON array of texts; a sheet with no rules when
  // none are given.
  const Json sheets = argc > 5 ? Json::parse(argv[5], nullptr, false) : Json::array({""});
  if (!sheets.is_array() || sheets.empty()) return 2;
  body.replace(body.find("CSS"), 3, sheets.dump());
  return probe::print_page_answer(argv[1], started, "notes_surface_probe", body);
}
