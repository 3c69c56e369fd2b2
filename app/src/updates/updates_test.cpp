#include "updates/updates.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "file/testing_internal.h"
#include "http/testing_internal.h"
#include "updates/messages.h"
#include "updates/testing_internal.h"

namespace {

using namespace updates;
using namespace updates::testing;

constexpr std::int64_t day = 86'400;

// Keeps all the permission bits, so comparing with owner read and write also shows that group and
// others have none.
fs::perms mode_of(const fs::path& path) {
  return fs::status(path).permissions() & fs::perms::mask;
}

// The signer and the server are optionals because both need folder_, which exists only once SetUp
// has run.
class UpdatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = file::testing::fresh_folder("orvane-updates", file::testing::test_name());
    signer_.emplace(folder_ / "signer");
    stand_in_.emplace(folder_);
  }

  void TearDown() override {
    stand_in_.reset();
    leave_scratch(folder_ / "scratch");
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  Policy policy() const { return Policy(stand_in_->endpoints(), signer_->key()); }

  // A release of `version` with both packages, or only "deb".
  void serve_release(std::string_view version = "1.0.5", bool both = true) {
    Json packages{{"deb", package_of(*signer_, version, "deb", "app.deb", "package")}};
    if (both) {
      packages["AppImage"] = package_of(*signer_, version, "AppImage", "app", "image");
    }
    stand_in_->serve(
        Json{{"routes",
              signed_release_routes(*signer_, release_document(version, packages))}});
  }

  // The state over `preferences_file` (config/updates.json unless given),
  // its clock reading `now`.
  std::unique_ptr<Updates> state(
      Preferences preferences, std::optional<fs::path> preferences_file = std::nullopt) {
    // Built without create, so the preferences are those passed in, whatever updates.json holds.
    // The clock reads now_ at each call: a test moves time for an existing object by setting it.
    return std::make_unique<Updates>(
        policy(), preferences_file.value_or(folder_ / "config" / "updates.json"),
        folder_ / "cache", InstallKind{}, preferences, [this] { return now_.load(); });
  }

  fs::path updates_json() const { return folder_ / "config" / "updates.json"; }

  fs::path folder_;
  std::optional<Signer> signer_;
  std::optional<http::testing::StandIn> stand_in_;
  // Atomic because TwoAutomaticChecksAtOnceGoToTheServerOnce reads it from two threads.
  std::atomic<std::int64_t> now_{1'700'000'000};
};

// When an automatic check goes to the server: only when it is on and a
// whole day has passed since the last check (a last check in the future
// counts as just now).
TEST_F(UpdatesTest, AnAutomaticCheckRunsOnceADayWhenItIsOn) {
  serve_release();
  const std::int64_t now = now_.load();
  struct Case {
    std::string name;
    Preferences preferences;
    bool runs;
  };
  // Braces refuse to narrow a signed variable to the unsigned last_check, so the cast is written
  // out once here.
  const auto last = [&](std::int64_t seconds) {
    return static_cast<std::uint64_t>(seconds);
  };
  // The two middle cases stand on either side of the limit: with the clock at 1,700,000,000, a
  // last check at 1,699,913,601 is 86,399 seconds old and waits, and one at 1,699,913,600 is due.
  const Case cases[] = {
      {"off", {false, 0}, false},
      {"on, never checked", {true, 0}, true},
      {"on, 86,399 seconds after", {true, last(now - day + 1)}, false},
      {"on, 86,400 seconds after", {true, last(now - day)}, true},
      {"on, the last check in the future", {true, last(now + 10)}, false},
  };
  for (const Case& c : cases) {
    // A file left by the case before would spoil the check that a skipped run writes nothing.
    fs::remove(updates_json());
    const auto updates = state(c.preferences);
    const std::size_t before = stand_in_->requests().size();
    const auto answer = check_update(*updates, true);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().text();
    if (c.runs) {
      EXPECT_EQ((*answer)["version"], "1.0.5") << c.name;
      EXPECT_EQ(read_text(updates_json()),
                preferences_text({c.preferences.automatic, last(now)}))
          << c.name;
      // One full check costs two requests; the concurrent test below counts on the same number.
      EXPECT_EQ(stand_in_->requests().size(), before + 2) << c.name;
    } else {
      // A check that is not due leaves everything alone: no file, no request and the old time in
      // memory.
      EXPECT_TRUE(answer->is_null()) << c.name;
      EXPECT_FALSE(fs::exists(updates_json())) << c.name;
      EXPECT_EQ(stand_in_->requests().size(), before) << c.name;
      EXPECT_EQ(updates->preferences.lock().value()->last_check, c.preferences.last_check)
          << c.name;
    }
  }
}

TEST_F(UpdatesTest, ALastCheckInTheFutureWaitsADayFromThere) {
  serve_release();
  // The last check lies 1,000 seconds ahead, so the next one is due 87,400 seconds after the
  // starting clock, not 86,400.
  const std::uint64_t future = static_cast<std::uint64_t>(now_.load()) + 1000;
  const auto updates = state({true, future});
  now_ = static_cast<std::int64_t>(future) + day - 1;
  // This skipped check must not record its time: otherwise the next call, one second later, would
  // not be due either.
  EXPECT_TRUE(check_update(*updates, true)->is_null());
  now_ = static_cast<std::int64_t>(future) + day;
  EXPECT_FALSE(check_update(*updates, true)->is_null());
}

TEST_F(UpdatesTest, AFailedManualCheckStillRecordsItsTime) {
  // No routes: the server answers 404.
  const auto updates = state({true, 5});
  // A manual check looks neither at the flag nor at the age of the last check.
  const auto answer = check_update(*updates, false);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), cannot_reach);
  // The time was saved before the server was asked, so it stands although the check failed; the
  // automatic flag is carried over unchanged.
  EXPECT_EQ(read_text(updates_json()),
            R"({"automatic":true,"last_check":)" + std::to_string(now_.load()) + "}");
  // The mode given to the temporary file comes through the rename.
  EXPECT_EQ(mode_of(updates_json()), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::directory_iterator(folder_ / "config")->path(), updates_json());
}

TEST_F(UpdatesTest, AnUnwritableUpdatesJsonStopsTheCheckBeforeTheServer) {
  serve_release();
  // A plain file where the configuration folder should be makes save fail when it creates the
  // folders.
  write_text(folder_ / "not-a-folder", "x");
  const auto updates = state({false, 7}, folder_ / "not-a-folder" / "updates.json");
  const auto answer = check_update(*updates, false);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), cannot_save_settings);
  // The time is saved first, and a save that fails ends the check there, with last_check in memory
  // still 7.
  EXPECT_TRUE(stand_in_->requests().empty());
  EXPECT_EQ(updates->preferences.lock().value()->last_check, 7u);

  const auto changed = update_automatic(*updates, true);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().text(), cannot_save_settings);
  EXPECT_FALSE(updates->automatic().value());

  // Without a configuration folder nothing can be saved.
  const Updates nowhere(policy(), {}, {}, InstallKind{}, {});
  // An empty path is refused before the disk is touched, hence a different message from the one
  // above.
  EXPECT_EQ(nowhere.save({}).error().text(), invalid_information);
}

// As root in a mount namespace: a configuration folder on a full file
// system, where the temporary file is made but its text cannot be written.
TEST_F(UpdatesTest, AWriteThatFailsIsASaveThatFailed) {
  ORVANE_IN_PRIVATE_MOUNTS();
  const fs::path config = folder_ / "config";
  fs::create_directories(config);
  if (::mount("none", config.c_str(), "tmpfs", 0, "size=4k,mode=0755") != 0) {
    ORVANE_SKIP_IN_COPY("this machine refuses a small tmpfs");
  }
  // Written while there is still room. The filler then asks for 64 KiB of a file system limited to
  // 4 KiB; its stream does not throw when that fails, and the space is used up.
  write_text(config / "updates.json", R"({"automatic":false,"last_check":3})");
  // Fill it up.
  std::ofstream(config / "filler", std::ios::binary) << std::string(64 * 1024, 'x');
  const auto updates = state({false, 3});
  // The answer is kept and the folder unmounted before the first ASSERT, since a failing one
  // leaves the test at once and the mount would stay for TearDown.
  const auto answer = update_automatic(*updates, true);
  (void)::umount2(config.c_str(), MNT_DETACH);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), cannot_save_settings);
  EXPECT_FALSE(updates->automatic().value());
}

TEST_F(UpdatesTest, TheAutomaticFlagIsWrittenThenKept) {
  const auto updates = state({false, 42});
  ASSERT_TRUE(update_automatic(*updates, true));
  EXPECT_TRUE(updates->automatic().value());
  // Changing the flag rewrites the whole file, so last_check must come through as 42.
  EXPECT_EQ(read_text(updates_json()), R"({"automatic":true,"last_check":42})");
  ASSERT_TRUE(updates->set_automatic(false));
  EXPECT_EQ(read_text(updates_json()), R"({"automatic":false,"last_check":42})");
}

TEST_F(UpdatesTest, TwoAutomaticChecksAtOnceGoToTheServerOnce) {
  serve_release();
  const auto updates = state({true, 0});
  // Each thread fills its own optional, and both are read only after the joins, so they need no
  // lock.
  std::optional<Result<Json>> first, second;
  std::thread one([&] { first = check_update(*updates, true); });
  std::thread two([&] { second = check_update(*updates, true); });
  one.join();
  two.join();
  ASSERT_TRUE(*first && *second);
  // Exactly one answer is null, whichever thread was first: the second finds a last check 0
  // seconds old once it gets the lock.
  EXPECT_NE((*first)->is_null(), (*second)->is_null());
  EXPECT_EQ(stand_in_->requests().size(), 2u);
}

TEST_F(UpdatesTest, InfoShowsTheLastGoodReleaseAndWhetherItIsNewer) {
  const auto updates = state({true, 0});
  const auto before = update_info(*updates);
  ASSERT_TRUE(before);
  // The keys stand in the order update_info sets them. The text holds the program's own version,
  // 1.0.4, and the versions served below are chosen around it.
  EXPECT_EQ(
      before->dump(),
      R"({"current":"1.0.4","automatic":true,"kind":null,"release":null,"newer":false})");

  serve_release("1.0.5");
  // The checks in this test are manual, so they can follow one another without the wait of a day.
  ASSERT_TRUE(check_update(*updates, false));
  EXPECT_EQ((*update_info(*updates))["newer"], true);
  EXPECT_EQ((*update_info(*updates))["release"]["version"], "1.0.5");

  // A failed check keeps the release.
  stand_in_->serve(Json{{"routes", Json::array()}});
  ASSERT_FALSE(check_update(*updates, false));
  EXPECT_EQ((*update_info(*updates))["release"]["version"], "1.0.5");

  // A release without a package for each kind is never newer here.
  serve_release("2.0.0", false);
  ASSERT_TRUE(check_update(*updates, false));
  EXPECT_EQ((*update_info(*updates))["release"]["version"], "2.0.0");
  // 2.0.0 is above 1.0.4, but the release offers only the deb package, so update_info leaves the
  // versions uncompared.
  EXPECT_EQ((*update_info(*updates))["newer"], false);

  serve_release("1.0.4");
  ASSERT_TRUE(check_update(*updates, false));
  // An equal version is not newer.
  EXPECT_EQ((*update_info(*updates))["newer"], false);
}

// As root in a mount namespace, with a stub xdg-open that notes its
// arguments.
TEST_F(UpdatesTest, TheDownloadPageOpensInTheBrowser) {
  ORVANE_IN_PRIVATE_MOUNTS();
  const fs::path noted = folder_ / "opened";
  // The stub writes under another name and then renames, so the noted file appears complete;
  // waiting for it to exist is enough before reading it.
  if (!overlay_usr_bin(
          folder_ / "scratch",
          {{"xdg-open", "#!/bin/sh\necho \"$#:$1\" > " + noted.string() + ".new && mv " +
                            noted.string() + ".new " + noted.string() + "\n"}})) {
    ORVANE_SKIP_IN_COPY("this machine refuses an overlay on /usr/bin");
  }
  const auto updates = state({});
  EXPECT_EQ(update_download_page(*updates), Result<Json>(Json()));
  // The opener runs detached, and the command may answer before the stub has written its note.
  ASSERT_TRUE(eventually([&] { return fs::exists(noted); }));
  // The part before the colon is the number of arguments: the address goes over as a single one.
  EXPECT_EQ(read_text(noted), "1:https://update.test/#download\n");
}

TEST_F(UpdatesTest, CancelAnswersNullWithNothingRunning) {
  const auto updates = state({});
  EXPECT_TRUE(cancel_update(*updates).is_null());
  // The flag is raised even though no installation is there to see it.
  EXPECT_TRUE(updates->cancel->load());
}

TEST(Preferences, ReadsTheFileStrictly) {
  struct Case {
    std::string text;
    std::optional<Preferences> read;
  };
  // The accepted cases show that the order of keys is free, unknown keys are passed over and white
  // space may follow. The refused ones are a missing key, a number for the flag, a negative time,
  // text after the object and an array in its place.
  const Case cases[] = {
      {R"({"automatic":true,"last_check":17})", Preferences{true, 17}},
      {"{\"last_check\":3,\"other\":[1],\"automatic\":false} \t\r\n",
       Preferences{false, 3}},
      {R"({"automatic":true})", std::nullopt},
      {R"({"automatic":1,"last_check":17})", std::nullopt},
      {R"({"automatic":true,"last_check":-1})", std::nullopt},
      {R"({"automatic":true,"last_check":17} x)", std::nullopt},
      {R"([true,17])", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = read_preferences(c.text);
    if (c.read) {
      ASSERT_TRUE(read) << c.text << ": " << read.error().text();
      EXPECT_EQ(*read, *c.read) << c.text;
    } else {
      EXPECT_FALSE(read) << c.text;
    }
  }
  // The writing side: the text must be compact and keep this order of keys.
  EXPECT_EQ(preferences_text({true, 1'700'000'000}),
            R"({"automatic":true,"last_check":1700000000})");
}

class StartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        file::testing::fresh_folder("orvane-updates-start", file::testing::test_name());
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Both folders, or only the configuration folder.
  Updates::Start start(bool with_cache = true) const {
    Updates::Start answer;
    answer.config_folder = folder_ / "config";
    if (with_cache) answer.cache_folder = folder_ / "cache";
    return answer;
  }

  fs::path folder_;
};

TEST_F(StartTest, ADamagedOrHalfFileGivesTheDefaults) {
  fs::create_directories(folder_ / "config");
  // create only stores the policy and makes no check, so no server is needed here.
  const Policy policy(http::Endpoints{}, "");
  // The first text is valid JSON and turns the flag on, yet lacks last_check: a half record must
  // not leave its one good value behind.
  for (const std::string text : {R"({"automatic":true})", "{", ""}) {
    write_text(folder_ / "config" / "updates.json", text);
    const auto updates = Updates::create(policy, start());
    EXPECT_EQ(*updates->preferences.lock().value(), Preferences{}) << text;
  }
  write_text(folder_ / "config" / "updates.json", R"({"automatic":true,"last_check":9})");
  const auto read = Updates::create(policy, start());
  EXPECT_EQ(*read->preferences.lock().value(), (Preferences{true, 9}));
  EXPECT_EQ(read->preferences_file, folder_ / "config" / "updates.json");
  EXPECT_EQ(read->cache, folder_ / "cache" / "updates");
  // Without a cache folder the file is not read, and nothing else is done.
  const auto incomplete = Updates::create(policy, start(false));
  // The file still holds true and 9 from above, so the defaults show that it was not read.
  EXPECT_EQ(*incomplete->preferences.lock().value(), Preferences{});
  EXPECT_TRUE(incomplete->cache.empty());
  EXPECT_EQ(incomplete->kind, InstallKind{});
}

TEST_F(StartTest, TheInstallKind) {
  const fs::path image = folder_ / "Orvane.AppImage";
  write_text(image, "image");
  fs::create_symlink(image, folder_ / "link.AppImage");
  const fs::path program = folder_ / "tavrell-orvane";
  write_text(program, "program");
  // Writes an executable shell script that plays dpkg-query and returns its path.
  const auto query = [&](std::string_view name, std::string_view script) {
    const fs::path path = folder_ / name;
    write_text(path, "#!/bin/sh\n" + std::string(script) + "\n", fs::perms::owner_all);
    return path;
  };
  // printf ends without a line break and echo adds one; that single byte decides between Deb and
  // Other.
  const fs::path installed = query("installed", "printf 'install ok installed'");
  const fs::path with_line = query("with-line", "echo 'install ok installed'");
  const fs::path removed = query("removed", "printf 'deinstall ok config-files'");
  // The right text with exit status 1, so that only the status can turn it down.
  const fs::path failing = query("failing", "printf 'install ok installed'; exit 1");
  // The arguments are dpkg-query's.
  const fs::path arguments = query(
      "arguments",
      R"([ "$1 $2 $3" = '-W -f=${Status} tavrell-orvane' ] && printf 'install ok installed')");

  struct Case {
    std::string name;
    std::optional<std::string> appimage;
    fs::path executable;
    fs::path dpkg_query;
    InstallKind kind;
  };
  const InstallKind deb{InstallKind::Type::Deb, {}};
  const InstallKind other{};
  // The cases with an unfit APPIMAGE also carry a program and a query that would pass as Deb, so
  // Other proves that detect_kind does not fall back on the package.
  const Case cases[] = {
      {"an AppImage",
       image.string(),
       program,
       installed,
       {InstallKind::Type::AppImage, image}},
      {"a relative APPIMAGE", "Orvane.AppImage", program, installed, other},
      {"APPIMAGE naming a folder", folder_.string(), program, installed, other},
      {"APPIMAGE naming a link", (folder_ / "link.AppImage").string(), program, installed,
       other},
      {"APPIMAGE naming nothing", (folder_ / "gone").string(), program, installed, other},
      {"the Debian package", std::nullopt, program, installed, deb},
      {"dpkg-query's arguments", std::nullopt, program, arguments, deb},
      {"another program path", std::nullopt, folder_ / "elsewhere", installed, other},
      {"an unknown program path", std::nullopt, {}, installed, other},
      {"a status with a line break", std::nullopt, program, with_line, other},
      {"a removed package", std::nullopt, program, removed, other},
      {"dpkg-query failing", std::nullopt, program, failing, other},
      {"no dpkg-query", std::nullopt, program, folder_ / "missing", other},
  };
  for (const Case& c : cases) {
    // deb_program points at the test's own file, so the result does not depend on what this
    // machine has installed. That file is only compared by path, not run.
    const Installation installation{.appimage = c.appimage,
                                    .executable = c.executable,
                                    .deb_program = program,
                                    .dpkg_query = c.dpkg_query};
    EXPECT_EQ(detect_kind(installation), c.kind) << c.name;
  }
}

TEST_F(StartTest, StaleFilesOfEndedProcessesAreRemoved) {
  // A process id that no longer exists: a child that has been waited for.
  const pid_t child = ::fork();
  // _exit ends the child at once, without running the parent's exit handlers or the rest of the
  // tests a second time.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  // Until it is waited for, an ended child still exists as a zombie, and kill with signal 0 would
  // find it.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string gone = std::to_string(child);
  const std::string alive = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool removed;
  };
  // Of the names that stay, "package--1" has nothing between its dashes, 0 is not a positive id,
  // 99999999999 is above the 32-bit limit of 2,147,483,647, and the one with this process's id
  // belongs to a running program.
  const Case cases[] = {
      {"package-" + gone + "-a1b2c3.deb", true},
      {"package-+" + gone + "-x", true},
      {"package-" + gone, true},
      {"package-" + alive + "-a1b2c3.deb", false},
      {"package-abc-1", false},
      {"package-0-1", false},
      {"package--1", false},
      {"package-", false},
      {"package-99999999999-1", false},
      {"other-" + gone + "-1", false},
  };
  for (const Case& c : cases) write_text(folder_ / c.name, "x");
  clean_stale(folder_, package_prefix);
  for (const Case& c : cases)
    EXPECT_EQ(!fs::exists(folder_ / c.name), c.removed) << c.name;
  // A folder that cannot be opened makes clean_stale return quietly.
  clean_stale(folder_ / "missing", package_prefix);
}

}  // namespace
