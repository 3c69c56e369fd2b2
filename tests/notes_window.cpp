// A study note written in the real program (on a display of its own:
// with-display.sh): the program starts with the built-in books, goes to
// John 3:16, and in the Notes pane a study note is written and formatted
// through the note editor (headings, marks, a highlight, a check list, a
// table, passage and Strong's links and a picture drawn in the page), then
// saved and shown again from what the program stored. Once the screen is
// still, a screenshot of it is written for a person to look at.
//
//   notes_window RESOURCES SCREENSHOT
#include <chrono>
#include <string>

#include "program_probe.h"
#include "study_note_script.h"

namespace {

constexpr const char* write_note_after_opening = R"(

  // A picture drawn here: a sunrise over hills.
  const canvas = document.createElement('canvas');
  canvas.width = 320;
  canvas.height = 120;
  const g = canvas.getContext('2d');
  const sky = g.createLinearGradient(0, 0, 0, 120);
  sky.addColorStop(0, '#f6c86a');
  sky.addColorStop(1, '#fbe9c8');
  g.fillStyle = sky;
  g.fillRect(0, 0, 320, 120);
  g.fillStyle = '#f29f3d';
  g.beginPath();
  g.arc(160, 92, 34, 0, Math.PI * 2);
  g.fill();
  g.fillStyle = '#5f7f52';
  g.beginPath();
  g.moveTo(0, 120);
  g.quadraticCurveTo(90, 60, 170, 104);
  g.quadraticCurveTo(250, 70, 320, 98);
  g.lineTo(320, 120);
  g.fill();
  const picture = canvas.toDataURL('image/png');

  const html =
    '<h2>For God so loved the world</h2>' +
    '<p>The <strong>gift</strong> is <em>whole</em>: <mark data-color="#ffe08a" style="background-color: #ffe08a; color: inherit">whosoever believeth</mark> ' +
    'has life. Compare <a href="orvane:Romans%205%3A8">Romans 5:8</a> and love, <a href="strong:G25">G25</a>.</p>' +
    '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked="checked"><span></span></label><div><p>Read the chapter aloud</p></div></li>' +
    '<li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>Memorise verse 16</p></div></li></ul>' +
    '<table><tbody><tr><th colwidth="110"><p>Word</p></th><th colwidth="170"><p>Meaning</p></th></tr>' +
    '<tr><td colwidth="110"><p>ἠγάπησεν</p></td><td colwidth="170"><p>loved (agapaō)</p></td></tr></tbody></table>' +
    `<img src="${picture}" alt="Sunrise" width="240">` +
    '<p style="text-align: center"><span style="color: #8a3b12">Light has come into the world.</span></p>';
  button('Source view').click();
  await until(() => document.querySelector('[aria-label="Note source"]'), 'the source view');
  const source = document.querySelector('[aria-label="Note source"]');
  source.value = html;
  source.dispatchEvent(new Event('input', { bubbles: true }));
  button('Apply source').click();
  await until(() => document.querySelector('.note-surface img'), 'the picture');
  button('Save now').click();
  const status = () => document.querySelector('.notes-status')?.textContent ?? '';
  await until(() => status() === 'Saved', 'the save');

  // Shown again from what the program stored.
  const kind = document.querySelector('.notes-pane [aria-label="Note kind"]');
  kind.value = 'topic';
  kind.dispatchEvent(new Event('change', { bubbles: true }));
  await until(() => !document.querySelector('.note-surface'), 'the topic kind');
  kind.value = 'study';
  kind.dispatchEvent(new Event('change', { bubbles: true }));
  await until(() => document.querySelector('.note-surface img') && document.querySelector('.notes-pane').getAttribute('aria-busy') === 'false', 'the stored note');
  document.activeElement?.blur();
  document.querySelector('.note-surface table').scrollIntoView({ block: 'start' });
  // Under Xvfb's software drawing the window can show an earlier frame for
  // a while: a few frames drawn and a pause before the screen is read.
  for (let i = 0; i < 3; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
  await sleep(2000);
  return document.querySelector('.note-surface img') ? 'ok' : 'the note is no longer shown';
)";

const std::string write_note =
    std::string(testing_pages::study_note_at_john_3_16) + write_note_after_opening;

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  if (argc < 3) return 2;
  const std::string screenshot = argv[2];
  return probe::run_steps(argv[1], started, "notes_window", {{write_note, screenshot}});
}
