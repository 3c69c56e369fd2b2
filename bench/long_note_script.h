// Scripts that, in the real program's main page, open a note as a user
// would. open_topic_note_script opens the Notes pane's study note, makes it a
// topic note and adds one, then waits for its editor; the helpers it defines
// (sleep, until, frame, button) stay in scope for the script text after it.
// long_note_script follows it with `paragraphs` paragraphs of a thousand
// characters (about 1 MB for 1,000) given as a user would (Source view,
// Apply source, Save now), waits for "Saved", then focuses the note and puts
// the caret at its end, where the probes type. It needs `paragraphs` defined
// before it; `status`, `surface`, `editor` and `chars` stay in scope too.
#pragma once

#include <string>

namespace probe {

inline constexpr const char* open_topic_note_script = R"(
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const until = async (test, ms = 60000) => {
    const end = performance.now() + ms;
    while (!test()) {
      if (performance.now() > end) throw new Error(`timed out waiting for the page: ${test} (status ${document.querySelector('.notes-status')?.textContent})`);
      await sleep(5);
    }
  };
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const button = (name) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === name);
  await until(() => document.documentElement.dataset.ready === 'true' && button('Study note'));
  button('Study note').click();
  await until(() => document.querySelector('.notes-pane [aria-label="Note kind"]'));
  const kind = document.querySelector('.notes-pane [aria-label="Note kind"]');
  kind.value = 'topic';
  kind.dispatchEvent(new Event('change', { bubbles: true }));
  await until(() => button('Add topic note'));
  button('Add topic note').click();
  await until(() => document.querySelector('.note-surface'));
)";

inline const std::string long_note_script = std::string(open_topic_note_script) + R"(
  const status = () => document.querySelector('.notes-status')?.textContent ?? '';
  await until(() => status() === 'Saved');

  // About 1 MB of text in paragraphs of a thousand characters.
  const sentence = 'In the beginning was the Word, and the Word was with God, and the Word was God. ';
  const paragraph = sentence.repeat(13).slice(0, 1000);
  button('Source view').click();
  await until(() => document.querySelector('[aria-label="Note source"]'));
  const source = document.querySelector('[aria-label="Note source"]');
  source.value = Array.from({ length: paragraphs }, () => `<p>${paragraph}</p>`).join('');
  source.dispatchEvent(new Event('input', { bubbles: true }));
  button('Apply source').click();
  await until(() => document.querySelector('.note-surface'));
  button('Save now').click();
  await until(() => status() === 'Saved');
  const surface = document.querySelector('.note-surface');
  const editor = surface.editor;
  const chars = editor.state.doc.textContent.length;
  // The note focused, then the caret at its end: focusing an editable area
  // puts the caret at its start.
  await until(() => {
    surface.focus();
    return document.activeElement === surface;
  });
  const end = editor.state.doc.content.size - 1;
  await until(() => {
    editor.commands.focus('end');
    const node = getSelection().focusNode;
    const element = node?.nodeType === Node.ELEMENT_NODE ? node : node?.parentElement;
    return editor.state.selection.from === end && element?.closest('p') === surface.lastElementChild;
  });
  await frame();
)";

}  // namespace probe
