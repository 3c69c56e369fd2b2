// The script that, in the real program's main page, goes to John 3:16 as a
// user does (Go to passage, Enter), opens the Notes pane with "Study note"
// and starts a note with "Write a note", then waits for the note editor.
// The helpers it defines (sleep, until, button, chapter) stay in scope for
// the script text that follows it.
#pragma once

namespace testing_pages {

inline constexpr const char* study_note_at_john_3_16 = R"(
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const until = async (test, what, ms = 60000) => {
    const end = performance.now() + ms;
    while (!test()) {
      if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(20);
    }
  };
  const button = (name) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === name);
  const chapter = () => document.querySelector('[aria-label="Bible chapter"]');
  await until(() => document.documentElement.dataset.ready === 'true' && chapter()?.querySelector('.verse'), 'the page');
  const go = document.querySelector('input[aria-label="Go to passage"]');
  go.value = 'John 3:16';
  go.dispatchEvent(new Event('input', { bubbles: true }));
  await sleep(100);
  go.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  await until(() => chapter().querySelector('.verse.selected[data-verse="16"]'), 'John 3:16');
  button('Study note').click();
  await until(() => document.querySelector('.notes-pane')?.getAttribute('aria-busy') === 'false' && button('Write a note'), 'the Notes pane');
  button('Write a note').click();
  await until(() => document.querySelector('.note-surface'), 'the note editor');
)";

}  // namespace testing_pages
