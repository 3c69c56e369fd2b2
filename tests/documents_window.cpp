// A PDF document read in the real program (on a display of its own:
// with-display.sh): a folder holding a three-page PDF written by
// make-documents.py is typed into the Library folders pane and saved; once
// read, the document opens in the Document pane and its second page is
// shown with its picture, the Library folders pane beside it. Once the
// screen is still, a screenshot of it is written for a person to look at.
//
//   documents_window RESOURCES MAKE_DOCUMENTS SCREENSHOT
#include <chrono>
#include <cstdlib>
#include <string>

#include "document_reader/dispatch.h"
#include "documents_pane_script.h"
#include "program_probe.h"

int main(int argc, char** argv) {
  // The reader child the documents library starts is this program too.
  document_reader::dispatch(argc, argv);
  const auto started = std::chrono::steady_clock::now();
  if (argc < 4) return 2;
  const char* home = std::getenv("HOME");
  if (!home) return 2;
  const std::string folder = std::string(home) + "/Scans";
  const std::string make = "mkdir -p '" + folder + "' && python3 '" + argv[2] +
                           "' text '" + folder + "/three.pdf' 3";
  if (std::system(make.c_str()) != 0) return 1;
  const std::string screenshot = argv[3];
  const std::string script = probe::open_pdf_script(folder) + R"(
  button('Next page', documentPane()).click();
  await until(() => shownPage(2), 'the second page picture');
  const text = documentPane().querySelector('.document-text')?.textContent ?? '';
  if (!text.includes('page 2 says so')) return 'the second page text is not shown';
  if (documentPane().querySelectorAll('img.document-picture').length !== 1) return 'not one picture';
  // The Library folders pane beside it.
  document.querySelector('button[title^="Knowledge base"]').click();
  await until(() => library() && documentPane() && library().offsetWidth > 0 && documentPane().offsetWidth > 0, 'both panes');
  [...library().querySelectorAll('h3, h4')].find((h) => h.textContent.trim() === 'Library folders and files')?.scrollIntoView({ block: 'start' });
  document.activeElement?.blur();
  for (let i = 0; i < 3; i++) await frame();
  await sleep(2000);
  return shownPage(2) ? 'ok' : 'the picture is no longer shown';
)";
  return probe::run_steps(argv[1], started, "documents_window", {{script, screenshot}});
}
