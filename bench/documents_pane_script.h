// The script that, in the real program's main page, adds a folder to the
// documents library as a user does (its path typed into the Library folders
// pane, then "Save library settings"), waits for `three.pdf` to be read and
// opens it in the Document pane, then waits for its first page's picture.
// The helpers it defines (sleep, until, button, picture, shownPage) stay in
// scope for the script text that follows it.
#pragma once

#include <string>

namespace probe {

inline std::string open_pdf_script(const std::string& folder) {
  return R"(
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const until = async (test, what, ms = 60000) => {
    const end = performance.now() + ms;
    while (!test()) {
      if (performance.now() > end) {
        const pane = document.querySelector('section[data-pane="library"]');
        const shown = [...(pane?.querySelectorAll('[role="status"], .library-status-line, .library-document') ?? [])]
          .map((line) => line.textContent.trim())
          .join(' | ');
        throw new Error(`timed out waiting for ${what}; the Library folders pane says: ${shown}`);
      }
      await frame();
    }
  };
  const button = (name, root = document) =>
    [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === name);
  const library = () => document.querySelector('section[data-pane="library"]');
  const documentPane = () => document.querySelector('section[data-pane="document"]');
  const picture = () => documentPane()?.querySelector('img.document-picture');
  const shownPage = (page) => {
    const img = picture();
    return !!img && img.alt === `Source page ${page}` && img.complete && img.naturalWidth > 0;
  };
  await until(() => document.documentElement.dataset.ready === 'true', 'the page');
  document.querySelector('button[title^="Knowledge base"]').click();
  await until(() => library()?.querySelector('input[aria-label="Library folder path"]'), 'the Library folders pane');
  library().querySelector('details').open = true;
  const typed = library().querySelector('input[aria-label="Library folder path"]');
  typed.value = )" +
         std::string("'") + folder + R"(';
  typed.dispatchEvent(new Event('input', { bubbles: true }));
  button('Add folder', library()).click();
  await until(() => button('Save library settings', library()) && !button('Save library settings', library()).disabled, 'the save button');
  button('Save library settings', library()).click();
  const listed = () => [...library().querySelectorAll('.library-document')].some((line) => line.textContent.trim() === 'three.pdf · 3 pages · Ready');
  await until(listed, 'three.pdf read');
  button('three.pdf', library()).click();
  await until(() => shownPage(1), 'the first page picture');
)";
}

}  // namespace probe
