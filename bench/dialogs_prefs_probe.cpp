// The Preferences and update dialogs' figures in the desktop program
// (bench/dialogs_prefs.sh runs it under Xvfb, beside a stand-in update
// server the script started):
//   - Preferences' first opening, from its key to the dialog shown with the
//     answers of its three commands (its chunk loaded on the way), then
//     ROUNDS openings more;
//   - an update's download and installation of PACKAGE (signed here, as an
//     AppImage over WORK/app.AppImage), from "Install update" to "The update
//     is installed": the longest the page's event loop was held meanwhile
//     (a chain of zero-delay timers, whose longest gap bounds the longest
//     task), how often the progress was drawn and the shortest time between
//     two drawings.
// Prints one JSON line: {"first_open_ms", "open_ms", "install_ms",
// "longest_gap_ms", "draws", "shortest_draw_gap_ms", "last_text"}.
//
//   dialogs_prefs_probe RESOURCES PORT CERTIFICATES SCENARIO WORK PACKAGE [ROUNDS]
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "json/json.h"
#include "program_probe.h"
#include "release_signer.h"
#include "updates/policy.h"

namespace {

namespace fs = std::filesystem;

// Runs inside the main window's page and returns its figures as JSON text; a throw becomes the
// probe's error. The same key opens and closes Preferences, and the loop runs rounds + 1 times, so
// that the first opening, which loads the chunk, is reported apart from the others. Reading
// offsetHeight forces the layout, so its cost counts in the opening time. The timer chain and the
// progress watcher start before "Install update" is clicked. Only a changed progress text counts
// as a drawing, and with fewer than two drawings the shortest gap is null.
constexpr const char* measure = R"(
  const rounds = ROUNDS;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const until = async (test, what, ms = 600000) => {
    const end = performance.now() + ms;
    while (!test()) {
      if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(5);
    }
  };
  // Resolves once `test` holds, checked at every change of the page.
  const observe = (test) => new Promise((resolve) => {
    if (test()) return resolve();
    const observer = new MutationObserver(() => {
      if (!test()) return;
      observer.disconnect();
      void document.body.offsetHeight;
      resolve();
    });
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  const button = (name, root = document) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === name);
  await until(() => document.documentElement.dataset.ready === 'true', 'the page');
  await sleep(500);

  const key = () => document.dispatchEvent(new KeyboardEvent('keydown', { key: ',', code: 'Comma', ctrlKey: true, bubbles: true }));
  const shown = () => document.querySelector('[aria-label="Preferences"][data-loaded="true"]');
  const gone = () => !document.querySelector('[aria-label="Preferences"]');
  const opens = [];
  for (let round = 0; round <= rounds; round += 1) {
    const start = performance.now();
    key();
    await observe(shown);
    opens.push(performance.now() - start);
    key();
    await observe(gone);
    await sleep(50);
  }

  // The update: checked by hand, then installed.
  [...document.querySelectorAll('header button')].find((b) => b.textContent.trim().endsWith('Help')).click();
  await until(() => button('Check for updates…'), 'the Help menu');
  button('Check for updates…').click();
  const message = () => document.querySelector('.update-message')?.textContent ?? '';
  await until(() => message().endsWith('is ready.'), 'the check', 60000);
  let longest = 0;
  let last = performance.now();
  let running = true;
  const lag = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (running) setTimeout(lag, 0);
  };
  const draws = [];
  let lastText = '';
  const watcher = new MutationObserver(() => {
    const text = document.querySelector('.update-progress span')?.textContent;
    if (text && text !== lastText) {
      lastText = text;
      draws.push(performance.now());
    }
  });
  watcher.observe(document.body, { subtree: true, childList: true, characterData: true });
  const start = performance.now();
  setTimeout(lag, 0);
  button('Install update').click();
  await until(() => message().startsWith('The update is installed') || message().includes('Nothing was installed') || message().includes('cancelled'), 'the installation');
  const install = performance.now() - start;
  running = false;
  watcher.disconnect();
  if (!message().startsWith('The update is installed')) throw new Error(message());
  let shortest = Infinity;
  for (let i = 1; i < draws.length; i += 1) shortest = Math.min(shortest, draws[i] - draws[i - 1]);
  return JSON.stringify({
    first_open_ms: opens[0],
    open_ms: opens.slice(1),
    install_ms: install,
    longest_gap_ms: longest,
    draws: draws.length,
    shortest_draw_gap_ms: draws.length > 1 ? shortest : null,
    last_text: lastText,
  });
)";

// Builds one entry of the release's "packages". The signature is made over the message that
// package_message derives from the version, the kind and the entry, so the same file listed under
// another kind needs a signature of its own.
Json package(const probe::Signer& signer, const std::string& version,
             std::string_view kind, const std::string& url, std::uint64_t size,
             const std::string& sha256) {
  const updates::Package entry{url, size, sha256, ""};
  return Json{{"url", url},
              {"size", size},
              {"sha256", sha256},
              {"signature", signer.sign(updates::package_message(version, kind, entry))}};
}

}  // namespace

int main(int argc, char** argv) {
  // Taken before any set-up, so the start handed to run_program also covers the hashing, signing
  // and file writing below.
  const auto started = state::Clock::now();
  // Six arguments are required; ROUNDS may be left out.
  if (argc < 7) {
    std::fprintf(stderr,
                 "usage: dialogs_prefs_probe RESOURCES PORT CERTIFICATES SCENARIO WORK PACKAGE "
                 "[ROUNDS]\n");
    return 2;
  }
  const fs::path resources = argv[1];
  const int port = std::atoi(argv[2]);
  const fs::path certificates = argv[3];
  const fs::path scenario = argv[4];
  const fs::path work = argv[5];
  const fs::path package_file = argv[6];
  // Kept as text because it is pasted into the script. The default of 10 gives 11 openings: the
  // first, then ten more.
  const std::string rounds = argc > 7 ? argv[7] : "10";

  // The installed copy the update replaces.
  const fs::path image = work / "app.AppImage";
  // A tiny shell script is enough, as the installation only has to replace it. The file and
  // APPIMAGE, the variable in which an AppImage finds its own path, must be in place before the
  // program starts.
  std::ofstream(image) << "#!/bin/sh\nexit 0\n";
  fs::permissions(image, fs::perms::owner_all);
  ::setenv("APPIMAGE", image.c_str(), 1);

  // Signs the release text and both packages; its public half is given to the program in the
  // options below, so the signatures match the key it checks with.
  const probe::Signer signer;
  const auto [sha256, size] = probe::digest_of(package_file);
  // Has to be above the running program's own version, or the check would offer nothing to install
  // and the script would time out waiting for "is ready."
  const std::string version = "9.0.0";
  const std::string url = "https://update.test/packages/app.AppImage";
  // Written out once and kept as a string, because the signature is over these exact bytes. The
  // deb entry reuses the AppImage's size and digest, and no route serves its address.
  const std::string release =
      Json{{"version", version},
           {"date", "2026-12-27"},
           {"notes", "A release for the benchmark."},
           {"download_page", "https://update.test/#download"},
           {"packages",
            {{"AppImage", package(signer, version, "AppImage", url, size, sha256)},
             {"deb", package(signer, version, "deb", url + ".deb", size, sha256)}}}}
          .dump();
  // The second route signs the same string that the first one serves. The package is given by its
  // path, not copied into the scenario.
  const Json routes = Json::array(
      {{{"host", "update.test"}, {"path", "/update/latest.json"}, {"body", release}},
       {{"host", "update.test"},
        {"path", "/update/latest.json.sig"},
        {"body", signer.sign(release)}},
       {{"host", "update.test"},
        {"path", "/packages/app.AppImage"},
        {"body_file", package_file.string()}}});
  {
    const fs::path written = scenario.string() + ".new";
    std::ofstream(written) << Json{{"routes", routes}}.dump();
    fs::rename(written, scenario);
  }

  std::string body = measure;
  // Replaces the first "ROUNDS", six letters long: with 10, the script's first line becomes "const
  // rounds = 10;".
  body.replace(body.find("ROUNDS"), 6, rounds);
  // The first callback runs the script and ends the program with its result; the second adjusts
  // the options the program is built with. Both use this function's variables by reference.
  return probe::run_program(
      resources, started, "dialogs_prefs_probe",
      [&](platform::GtkPlatform& platform, int& status) {
        platform.run_script("main", body, [&platform, &status](Result<Json> answer) {
          if (answer) {
            // The script returns text that is already JSON, so it is printed as it stands; dump()
            // would quote and escape it a second time.
            std::printf("%s\n", answer->is_string() ? answer->get<std::string>().c_str()
                                                    : answer->dump().c_str());
            status = 0;
          } else {
            std::fprintf(stderr, "dialogs_prefs_probe: %s\n", answer.error().text().c_str());
          }
          // Reached after success and failure alike, since the program would otherwise keep
          // running. An error leaves the status as run_program set it.
          platform.exit(status);
        });
      },
      [&](shell::Application::Options& options) {
        options.endpoints.updates = "https://update.test";
        options.endpoints.trust = certificates / "root.pem";
        options.endpoints.loopback["update.test"] = static_cast<std::uint16_t>(port);
        options.updates_key = signer.public_key();
      });
}
