// The Document pane of the real program paging through a PDF: the program
// started as tavrell-orvane starts it, a folder holding a three-page PDF
// typed into the Library folders pane and saved, the document opened; then
// ROUNDS clicks on "Next page" (and back with "Previous page" when on the
// last page), each timed from the click until the new page's picture is
// loaded and two frames have been drawn. Prints one line of JSON: the times
// in milliseconds.
//
//   documents_pane_probe RESOURCES FOLDER ROUNDS
//     (FOLDER holds three.pdf: tests/make-documents.py text FOLDER/three.pdf 3)
#include <chrono>
#include <string>

#include "document_reader/dispatch.h"
#include "documents_pane_script.h"
#include "program_probe.h"

int main(int argc, char** argv) {
  // The reader child the documents library starts is this program too.
  document_reader::dispatch(argc, argv);
  const auto started = std::chrono::steady_clock::now();
  if (argc < 4) return 2;
  const std::string rounds = std::to_string(std::stoi(argv[3]));
  const std::string script = probe::open_pdf_script(argv[2]) + R"(
  const times = [];
  let page = 1;
  for (let round = 0; round < )" +
                             rounds + R"(; round++) {
    const next = page < 3 ? page + 1 : page - 1;
    const start = performance.now();
    button(next > page ? 'Next page' : 'Previous page', documentPane()).click();
    await until(() => shownPage(next), `page ${next}`);
    await frame();
    await frame();
    times.push(performance.now() - start);
    page = next;
  }
  return times;
)";
  return probe::print_page_answer(argv[1], started, "documents_pane_probe", script);
}
