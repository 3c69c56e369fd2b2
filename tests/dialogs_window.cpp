// The Preferences and update dialogs in the real program (on a display of
// its own: with-display.sh, beside a stand-in update server that
// dialogs_window.sh started): Preferences opens at Look and feel, then
// shows Advanced with the reset's confirmation; then a check by hand finds
// a release signed here, with its notes and the footer's notice. A
// screenshot of each, for a person to look at.
//
//   dialogs_window RESOURCES PORT CERTIFICATES SCENARIO LOOK ADVANCED UPDATE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/json.h"
#include "program_probe.h"
#include "release_signer.h"
#include "updates/policy.h"

namespace {

namespace fs = std::filesystem;

// Put in front of every step's script, because each step runs as a script of its own and shares no
// names with the one before. The last line waits for the page and a first verse, which matters for
// the first step; in later steps it holds at once. A name passed to button must equal the whole
// trimmed label, not just part of it.
constexpr const char* prelude = R"(
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const until = async (test, what, ms = 60000) => {
    const end = performance.now() + ms;
    while (!test()) {
      if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(20);
    }
  };
  const button = (name, root = document) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === name);
  const preferences = () => document.querySelector('[aria-label="Preferences"][data-loaded="true"]');
  // Under Xvfb's software drawing the window can show an earlier frame for
  // a while: a few frames drawn and a pause before the screen is read.
  const settle = async () => {
    for (let i = 0; i < 3; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
    await sleep(1500);
  };
  await until(() => document.documentElement.dataset.ready === 'true' && document.querySelector('[aria-label="Bible chapter"] .verse'), 'the page');
)";

// Waits for the data-loaded mark as well as the dialog itself, so the screenshot can't catch
// Preferences before its content has arrived.
constexpr const char* look = R"(
  document.dispatchEvent(new KeyboardEvent('keydown', { key: ',', code: 'Comma', ctrlKey: true, bubbles: true }));
  await until(preferences, 'Preferences');
  await settle();
  return 'ok';
)";

// Needs Preferences still open from the step before. The confirmation is only shown, not accepted,
// so nothing is reset.
constexpr const char* advanced = R"(
  button('Advanced', preferences()).click();
  await until(() => button('Reset everything…', preferences()), 'Advanced');
  button('Reset everything…', preferences()).click();
  await until(() => preferences().querySelector('[role="alert"]'), 'the confirmation');
  await settle();
  return 'ok';
)";

// Starts by closing Preferences with the reset still unconfirmed. The Help button is found by how
// its text ends, so anything in front of the label does no harm. While there is no message yet,
// the empty string keeps the wait going instead of throwing.
constexpr const char* update = R"(
  preferences().querySelector('button[aria-label="Close preferences"]').click();
  await until(() => !document.querySelector('[aria-label="Preferences"]'), 'Preferences closed');
  [...document.querySelectorAll('header button')].find((b) => b.textContent.trim().endsWith('Help')).click();
  await until(() => button('Check for updates…'), 'the Help menu');
  button('Check for updates…').click();
  await until(() => (document.querySelector('.update-message')?.textContent ?? '').endsWith('is ready.'), 'the check');
  await settle();
  return 'ok';
)";

// The signature covers version and kind along with the entry, so kind must be the same as the key
// the package is listed under: a "deb" signature does not fit the "AppImage" entry.
Json package(const probe::Signer& signer, const std::string& version,
             std::string_view kind, const std::string& url) {
  // Size and digest are made up; 64 characters is the length of a SHA-256 in hex. The signed
  // values and those written out come from this one entry, so they agree.
  const updates::Package entry{url, 1000, std::string(64, 'a'), ""};
  return Json{{"url", url},
              {"size", entry.size},
              {"sha256", entry.sha256},
              {"signature", signer.sign(updates::package_message(version, kind, entry))}};
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  // The program's name and seven arguments make eight, so argv[1] to argv[7] can be read below.
  if (argc < 8) return 2;
  const int port = std::atoi(argv[2]);
  const fs::path certificates = argv[3];
  const fs::path scenario = argv[4];
  // In the order of the steps below: one index picks both a step and its screenshot.
  const std::vector<std::string> shots{argv[5], argv[6], argv[7]};

  // APPIMAGE is the variable an AppImage's runtime sets to its own path. It must be set before the
  // program starts, and here names a small executable script.
  const fs::path image = fs::temp_directory_path() / "dialogs-window.AppImage";
  std::ofstream(image) << "#!/bin/sh\nexit 0\n";
  fs::permissions(image, fs::perms::owner_all);
  ::setenv("APPIMAGE", image.c_str(), 1);

  const probe::Signer signer;
  const std::string version = "1.1.0";
  // Dumped once and kept as text: the signature is over these exact bytes, so the same string must
  // be both signed and served.
  const std::string release =
      Json{{"version", version},
           {"date", "2026-12-20"},
           {"notes",
            "Faster searches in large Bibles.\nThe notes pane keeps its place after a "
            "restore.\nPreferences can be exported, imported and reset."},
           {"download_page", "https://update.test/#download"},
           {"packages",
            {{"AppImage",
              package(signer, version, "AppImage", "https://update.test/packages/app")},
             {"deb",
              package(signer, version, "deb", "https://update.test/packages/app.deb")}}}}
          .dump();
  {
    const Json routes = Json::array(
        {{{"host", "update.test"}, {"path", "/update/latest.json"}, {"body", release}},
         {{"host", "update.test"},
          {"path", "/update/latest.json.sig"},
          {"body", signer.sign(release)}}});
    // Written beside the scenario and then renamed over it, so the server finds either the old
    // file or the whole new one, never half of it.
    const fs::path written = scenario.string() + ".new";
    std::ofstream(written) << Json{{"routes", routes}}.dump();
    fs::rename(written, scenario);
  }

  const std::vector<std::string> steps{look, advanced, update};
  int status = 1;
  const int ended = probe::run_program(
      argv[1], started, "dialogs_window",
      [&](platform::GtkPlatform& platform, int& answer) {
        // Each step, then its screenshot, then the next.
        auto next = std::make_shared<std::function<void(std::size_t)>>();
        *next = [&platform, &answer, &shots, &steps, next](std::size_t at) {
          // With three steps, at runs through 0, 1 and 2, and 3 means that every step and
          // screenshot succeeded. Only then is the answer set to 0.
          if (at == steps.size()) {
            answer = 0;
            return platform.exit(0);
          }
          platform.run_script("main", std::string(prelude) + steps[at],
                              [&platform, &answer, &shots, at, next](Result<Json> shown) {
                                // The error case is tested first, since only a result that holds a
                                // value may be read. A script that returns anything but "ok" also
                                // ends the run.
                                if (!shown || *shown != Json("ok")) {
                                  std::fprintf(stderr, "dialogs_window: %s\n",
                                               shown ? shown->dump().c_str()
                                                     : shown.error().text().c_str());
                                  return platform.exit(1);
                                }
                                // Taken before the next step is started, which would change the
                                // screen.
                                if (!probe::screenshot(shots[at]))
                                  return platform.exit(1);
                                (*next)(at + 1);
                              });
        };
        (*next)(0);
      },
      [&](shell::Application::Options& options) {
        // The four settings belong together: requests for update.test go to the local port, the
        // test's root certificate vouches for that name, and the signer's public key is the one
        // releases are checked with.
        options.endpoints.updates = "https://update.test";
        options.endpoints.trust = certificates / "root.pem";
        options.endpoints.loopback["update.test"] = static_cast<std::uint16_t>(port);
        options.updates_key = signer.public_key();
      });
  status = ended;
  // Reached after a failed run too, so the script is not left behind.
  fs::remove(image);
  return status;
}
