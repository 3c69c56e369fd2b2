// The AI assistant pane in the real program (on a display of its own,
// with-display.sh, and the stand-in server's chat API, with-stand-in.sh,
// whose endpoints file it reads): the pane shown from the header, the
// caution ticked, a key typed and the models listed, the connection saved,
// and a question answered by the stand-in's scripted model with a source; a
// screenshot is written for a person to look at.
//
//   assistant_window RESOURCES ENDPOINTS SCREENSHOT
#include <chrono>
#include <cstdio>
#include <string>

#include "endpoints_file.h"
#include "program_probe.h"

namespace {

constexpr const char* asked = R"(
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const until = async (test, what, ms = 60000) => {
    const end = performance.now() + ms;
    while (!test()) {
      if (performance.now() > end) throw new Error(`timed out waiting for ${typeof what === 'function' ? what() : what}`);
      await sleep(20);
    }
  };
  const button = (name, root = document) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === name);
  const labelled = (text) => [...pane().querySelectorAll('label')].find((l) => l.querySelector('span')?.textContent === text)?.querySelector('input, select, textarea');
  const pane = () => document.querySelector('.assistant-pane');
  const status = () => pane()?.querySelector('.assistant-status')?.textContent ?? '';
  const set = (input, value, event = 'input') => {
    input.value = value;
    input.dispatchEvent(new Event(event, { bubbles: true }));
  };
  const opener = () => [...document.querySelectorAll('header button')].find((b) => b.querySelector('.label')?.textContent === 'AI assistant');
  await until(() => document.documentElement.dataset.ready === 'true' && opener(), 'the page');
  opener().click();
  await until(() => labelled('I have read this caution'), 'the pane');
  labelled('I have read this caution').click();
  await until(() => !pane().querySelector('fieldset').disabled, 'the connection');
  labelled('Turn on for this company').click();
  set(labelled('API key'), 'sk-test-openai-key');
  set(labelled('API key'), 'sk-test-openai-key', 'change');
  await until(() => [...labelled('Model').options].some((o) => o.value === 'gpt-5.4-mini'), 'the models');
  set(labelled('Model'), 'gpt-5.4-mini', 'change');
  await until(() => !button('Refresh list', pane()).disabled, 'the model list');
  button('Save connection', pane()).click();
  // A save ends by loading the model list again, and the program runs one
  // assistant request at a time: a question asked while that list loads is
  // refused. "Refresh list" is disabled in the same update that shows the
  // save's status, so both together mean the list has loaded.
  await until(() => status() === 'Saved and working' && !button('Refresh list', pane()).disabled,
    () => `the save and its model list (${status()})`);
  set(labelled('Question'), 'Who loved the world, and how?');
  await until(() => !button('Ask assistant', pane()).disabled, 'the question');
  button('Ask assistant', pane()).click();
  await until(() => pane().querySelector('.assistant-source'), () => `the answer (${status()})`);
  document.activeElement?.blur();
  pane().querySelector('.assistant-answer').scrollIntoView({ block: 'end' });
  for (let i = 0; i < 3; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
  await sleep(1500);
  return 'ok';
)";

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  if (argc < 4) return 2;
  const auto endpoints = test_host::read_endpoints_file(argv[2]);
  if (!endpoints) {
    std::fprintf(stderr, "assistant_window: %s\n", endpoints.error().text().c_str());
    return 1;
  }
  return probe::run_steps(argv[1], started, "assistant_window", {{asked, argv[3]}},
                          *endpoints);
}
