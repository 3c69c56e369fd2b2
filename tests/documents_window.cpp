// A PDF document read in the real program (on a display of its own:
// with-display.sh): a folder holding a three-page PDF written by
// make-documents.py is typed into the Library folders pane and saved; once
// read, the document opens in the Document pane and its second page is
// shown with its picture, the Library folders pane beside it. Once the
// screen is still, a screenshot of it is written for a person to look at.
//
//   documents_window RESOURCES MAKE_DOCUMENTS SCREENSHOT
#include <chrono>
#include <cstdio>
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
  return probe::run_program(
      argv[1], started, "documents_window",
      [&](platform::GtkPlatform& platform, int& status) {
        platform.run_script("main", script, [&](Result<Json> answer) {
          if (!answer || *answer != Json("ok")) {
            std::fprintf(stderr, "documents_window: %s\n",
                         answer ? answer->dump().c_str() : answer.error().text().c_str());
            platform.exit(1);
            return;
          }
          // Once the screen has been still for two seconds.
          const std::string still =
              "previous=; same=0; for i in $(seq 1 60); do sleep 0.5; import -window "
              "root -strip '" +
              screenshot + "'; current=$(md5sum < '" + screenshot +
              "'); if [ \"$current\" = \"$previous\" ]; then same=$((same+1)); [ $same "
              "-ge 4 ] && "
              "break; else same=0; fi; previous=$current; done";
          status = std::system(still.c_str()) == 0 ? 0 : 1;
          if (status == 0) std::printf("screenshot: %s\n", screenshot.c_str());
          platform.exit(status);
        });
      });
}
