// install_update from the stored release to the installed program: the
// download from the stand-in, the checks, the AppImage replacement and the
// Debian package installer behind a stub administrator prompt.
#include "updates/install.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "file/testing_internal.h"
#include "http/testing_internal.h"
#include "updates/download.h"
#include "updates/messages.h"
#include "updates/testing_internal.h"

namespace {

using namespace updates;
using namespace updates::testing;

// Keeps the set-id and sticky bits as well as the nine permission bits, so a comparison with
// owner_all also proves that group and others have no access.
fs::perms mode_of(const fs::path& path) {
  return fs::status(path).permissions() & fs::perms::mask;
}

// `size` bytes of the stand-in's body_size pattern: 0, 1, ..., 250, 0, ...
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // 251 divides no power of two, so blocks do not repeat each other: the byte at offset 65,536 is
  // 25, not 0. A block that is lost, doubled or swapped therefore changes the content.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// Takes ASCII text, since std::toupper is not defined for negative values. Its callers pass hex
// digests, to show that the digest comparison ignores case.
std::string upper(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The progress messages of one installation.
class Messages {
 public:
  // The sender keeps a pointer to this object, which has to outlive it. The lock is needed because
  // a test may read the messages while its install thread still adds to them.
  ProgressSender sender() {
    return [this](const Progress& progress) {
      std::scoped_lock lock(mutex_);
      messages_.push_back(progress);
    };
  }
  // Returns a copy made under the lock, so the caller can walk through it while more messages
  // arrive.
  std::vector<Progress> all() const {
    std::scoped_lock lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Progress> messages_;
};

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = file::testing::fresh_folder("orvane-install", file::testing::test_name());
    signer_.emplace(folder_ / "signer");
    stand_in_.emplace(folder_);
    fs::create_directories(folder_ / "app");
    image_ = folder_ / "app" / "Orvane.AppImage";
    // Mode 0700 here differs from the 0755 of an installed image, so a later check of the mode
    // shows that the replacement set it.
    write_text(image_, "old image", fs::perms::owner_all);
  }

  void TearDown() override {
    // The server goes first, before the folder it was given is deleted.
    stand_in_.reset();
    // A read-only mount of a test in a mount namespace.
    (void)::umount2((folder_ / "app").c_str(), MNT_DETACH);
    leave_scratch(folder_ / "scratch");
    std::error_code ignored;
    // AReadOnlyAppImageFolderIsRefused leaves the folder without write permission; the image in it
    // could not be deleted until the owner has that back.
    fs::permissions(folder_ / "app", fs::perms::owner_all, ignored);
    fs::remove_all(folder_, ignored);
  }

  // Built anew at each call from the same endpoints and key, so a release that offer parses with
  // one policy also fits the policy inside state's Updates.
  Policy policy() const { return Policy(stand_in_->endpoints(), signer_->key()); }

  // Only names the configuration file and the cache folder, without making them. Every call gives
  // new flags and no stored release.
  std::unique_ptr<Updates> state(InstallKind kind) const {
    return std::make_unique<Updates>(policy(), folder_ / "config" / "updates.json",
                                     folder_ / "cache", std::move(kind), Preferences{});
  }
  InstallKind appimage() const { return {InstallKind::Type::AppImage, image_}; }

  // Stores a release of `version` whose package of `kind` is `bytes` as
  // signed (its digest as `digest` when given), served as `route` says.
  void offer(Updates& updates, std::string_view kind, std::string_view bytes,
             Json route = Json::object(), std::string_view version = "1.0.5",
             std::optional<std::string> digest = std::nullopt,
             std::optional<std::uint64_t> size = std::nullopt) {
    // The release names both kinds, because one that lacks a kind can be refused as not meant for
    // this system. Only the entry of `kind` describes `bytes`; the other is filler. `size` and
    // `digest` replace the signed values alone, so a test can sign one thing and serve another.
    Json packages = Json::object();
    for (const std::string_view each : {deb_kind, appimage_kind}) {
      const std::string name = each == deb_kind ? "app.deb" : "app";
      packages[std::string(each)] =
          each == kind
              ? package_entry(*signer_, version, each,
                              std::string(origin) + "/packages/" + name,
                              size.value_or(bytes.size()), digest.value_or(sha256(bytes)))
              : package_of(*signer_, version, each, name, "other");
    }
    // ASSERT_TRUE leaves only this helper, not the test that called it, and needs a function that
    // returns void.
    const auto release = policy().parse(release_document(version, packages).dump());
    ASSERT_TRUE(release) << release.error().text();
    **updates.release.lock() = *release;
    route["host"] = "update.test";
    route["path"] = kind == deb_kind ? "/packages/app.deb" : "/packages/app";
    // A route that brings its own source of the body keeps it; otherwise the server sends `bytes`
    // as they are.
    if (!route.contains("body_size") && !route.contains("body_file"))
      route["body"] = bytes;
    stand_in_->serve(Json{{"routes", Json::array({route})}});
  }

  // A missing folder counts as empty, since a command refused before its download may not have
  // made one.
  bool cache_is_empty() const {
    return !fs::exists(folder_ / "cache") || fs::is_empty(folder_ / "cache");
  }

  // The files in the image's folder.
  std::vector<std::string> app_folder() const {
    // The iterator lists names with a leading dot too, so a temporary copy left beside the image
    // would show up. Its order is unspecified, which does not matter while one name is expected.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_ / "app"))
      names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path folder_, image_;
  std::optional<Signer> signer_;
  std::optional<http::testing::StandIn> stand_in_;
};

TEST_F(InstallTest, AnAppImageIsReplacedByTheVerifiedPackage) {
  const auto updates = state(appimage());
  // An existing cache folder readable by all becomes private.
  fs::create_directories(folder_ / "cache");
  fs::permissions(folder_ / "cache", fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
  const std::string bytes = pattern(200'000);
  // A digest in upper case, as the release signer wrote it.
  offer(*updates, appimage_kind, bytes, {{"body_size", bytes.size()}}, "1.0.5",
        upper(sha256(bytes)));
  Messages messages;
  const auto answer = install_update(*updates, messages.sender());
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(read_text(image_), bytes);
  // 0755, set by replace_image, where the old image had 0700.
  EXPECT_EQ(mode_of(image_), fs::perms::owner_all | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
  // One name means that the temporary copy became the image and did not stay beside it.
  EXPECT_EQ(app_folder(), std::vector<std::string>{"Orvane.AppImage"});
  EXPECT_EQ(mode_of(folder_ / "cache"), fs::perms::owner_all);
  EXPECT_TRUE(cache_is_empty());
  EXPECT_TRUE(updates->restart_pending.load());
  EXPECT_FALSE(updates->busy.load());
  EXPECT_FALSE(INSTALLING.load());

  // "Downloading" with a growing count up to the size, then one "Installing".
  const std::vector<Progress> all = messages.all();
  // An assertion and not an expectation, because the lines below index the last two messages.
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all.back(), (Progress{"Installing", 0, 0}));
  // Stops before the last message, which is the "Installing" one.
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    EXPECT_EQ(all[i].stage, "Downloading");
    EXPECT_EQ(all[i].total, bytes.size());
    if (i > 0) {
      // Strictly greater, so a count that is reported twice fails as well, the final one included.
      EXPECT_GT(all[i].received, all[i - 1].received);
    }
  }
  EXPECT_EQ(all[all.size() - 2].received, bytes.size());
  EXPECT_EQ(to_json(all.back()).dump(),
            R"({"stage":"Installing","received":0,"total":0})");

  // No user agent, and only the package was asked for.
  const auto requests = stand_in_->requests();
  // Has to hold before requests[0] is read.
  ASSERT_EQ(requests.size(), 1u);
  for (const Json& header : requests[0]["headers"]) EXPECT_NE(header[0], "User-Agent");
}

// Every way the command ends before anything is installed: its sentence,
// the running copy untouched, no file left, the flags clear.
TEST_F(InstallTest, WhatIsRefusedChangesNothing) {
  const std::string bytes = "new image";
  // One refusal: `prepare` changes a new Updates before the command runs, `sentence` is the
  // expected answer, and `downloads` says whether the refusal comes only after the server was
  // asked.
  struct Case {
    std::string name;
    InstallKind kind;
    std::function<void(Updates&)> prepare;
    std::string_view sentence;
    bool downloads;
  };
  const Case cases[] = {
      {"no check yet", appimage(), [](Updates&) {}, check_first, false},
      {"the running version", appimage(),
       [&](Updates& u) { offer(u, appimage_kind, bytes, {}, "1.0.4"); }, not_newer,
       false},
      {"a copy installed otherwise",
       {},
       [&](Updates& u) { offer(u, appimage_kind, bytes); },
       use_download_page,
       false},
      {"a release without the other package", appimage(),
       [&](Updates& u) {
         offer(u, appimage_kind, bytes);
         // One guard covers both changes, which are made after parsing, so the command itself has
         // to notice that the package is gone.
         auto held = u.release.lock();
         (*held)->value().packages.erase(std::string(deb_kind));
         (*held)->value().missing_for_this_system = true;
       },
       not_for_this_system, false},
      {"a package signature that fails", appimage(),
       [&](Updates& u) {
         // Raises the signed size from 9 to 10 after parsing. The signature no longer fits the
         // entry, and the command has to find that out before it asks the server.
         offer(u, appimage_kind, bytes);
         (*u.release.lock())->value().packages.at("AppImage").size += 1;
       },
       bad_signature, false},
      {"one byte more than signed", appimage(),
       [&](Updates& u) {
         // Ten bytes are served where nine are signed, which is a size mismatch although the first
         // nine are right.
         offer(u, appimage_kind, bytes + "!", {}, "1.0.5", sha256(bytes), bytes.size());
       },
       size_mismatch, true},
      {"one byte less than signed", appimage(),
       [&](Updates& u) {
         // Eight bytes are served where nine are signed. A short body is answered with the
         // checksum sentence, not with the size sentence.
         offer(u, appimage_kind, bytes.substr(1), {}, "1.0.5", sha256(bytes),
               bytes.size());
       },
       checksum_mismatch, true},
      {"another digest", appimage(),
       [&](Updates& u) { offer(u, appimage_kind, bytes, {}, "1.0.5", sha256("other")); },
       checksum_mismatch, true},
      {"a redirect", appimage(),
       [&](Updates& u) {
         // The target is on the same host and names the package's own path, and the redirect is
         // refused all the same.
         offer(u, appimage_kind, bytes,
               {{"status", 302}, {"location", "https://update.test/packages/app"}});
       },
       cannot_reach, true},
      {"a server error", appimage(),
       [&](Updates& u) {
         // The body is the right package, so only the status can be the reason for the refusal.
         offer(u, appimage_kind, bytes, {{"status", 500}});
       },
       cannot_reach, true},
      {"a progress window that throws", appimage(),
       [&](Updates& u) { offer(u, appimage_kind, bytes); }, could_not_finish, true},
  };
  for (const Case& c : cases) {
    // The flags and the release are new for each case, but the image and its folder are shared: a
    // case that changed them would make the later ones fail too.
    const auto updates = state(c.kind);
    c.prepare(*updates);
    const std::size_t before = stand_in_->requests().size();
    // The exception comes from the "Installing" message, once the package
    // is downloaded and verified.
    const ProgressSender sender = [&c](const Progress& progress) {
      // The expected sentence picks out the one case that throws; in the others this sender does
      // nothing.
      if (c.sentence == could_not_finish && progress.stage == "Installing") {
        throw std::runtime_error("gone");
      }
    };
    // In the throwing case the exception does not reach the test: the command turns it into
    // could_not_finish.
    const auto answer = install_update(*updates, sender);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().text(), c.sentence) << c.name;
    EXPECT_EQ(stand_in_->requests().size() > before, c.downloads) << c.name;
    EXPECT_EQ(read_text(image_), "old image") << c.name;
    EXPECT_EQ(app_folder(), std::vector<std::string>{"Orvane.AppImage"}) << c.name;
    EXPECT_TRUE(cache_is_empty()) << c.name;
    EXPECT_FALSE(updates->busy.load()) << c.name;
    EXPECT_FALSE(updates->restart_pending.load()) << c.name;
    EXPECT_FALSE(INSTALLING.load()) << c.name;
  }
}

TEST_F(InstallTest, ACancelDuringTheTransferStopsIt) {
  const auto updates = state(appimage());
  // At 4,096 bytes every 20 ms the body needs 977 pieces, about 19.5 seconds, so the cancel below
  // comes long before the end.
  const std::size_t size = 4'000'000;
  offer(*updates, appimage_kind, pattern(size),
        {{"body_size", size}, {"drip", {{"bytes", 4096}, {"every_ms", 20}}}});
  // A cancel asked for before the command does not count.
  (void)cancel_update(*updates);
  Messages messages;
  // Empty until the thread writes it, and read only after the join, so it needs no lock.
  std::optional<Result<Json>> answer;
  std::thread install([&] { answer = install_update(*updates, messages.sender()); });
  // The first message proves that the transfer has begun; a cancel sent earlier could fall before
  // the command and would not count.
  ASSERT_TRUE(eventually([&] { return !messages.all().empty(); }));
  (void)cancel_update(*updates);
  install.join();
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error().text(), update_cancelled);
  EXPECT_TRUE(cache_is_empty());
  for (const Progress& progress : messages.all())
    EXPECT_EQ(progress.stage, "Downloading");
  // Fewer bytes than the whole show that the transfer was cut short, not cancelled after its end.
  EXPECT_LT(messages.all().back().received, size);
  EXPECT_EQ(read_text(image_), "old image");
  EXPECT_FALSE(updates->busy.load());
}

TEST_F(InstallTest, ASecondInstallWaitsForNothing) {
  const auto updates = state(appimage());
  // The response is held back until this file exists, which keeps the first installation in
  // progress for as long as the test needs.
  const fs::path go = folder_ / "go";
  offer(*updates, appimage_kind, "new image", {{"hold_until", go.string()}});
  std::optional<Result<Json>> first;
  std::thread install([&] { first = install_update(*updates, {}); });
  // Once the request has arrived, the first command is known to be running and waiting for its
  // response.
  ASSERT_TRUE(eventually([&] { return !stand_in_->requests().empty(); }));
  // Runs on the test's own thread while the first is still held. If it waited for the first, the
  // test would hang, because the file that releases it is written only afterwards.
  const auto second = install_update(*updates, {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), already_in_progress);
  write_text(go, "");
  install.join();
  EXPECT_TRUE(*first);
  // The refused second command did not disturb the first. Both ran with an empty sender, which is
  // allowed.
  EXPECT_EQ(read_text(image_), "new image");
}

TEST_F(InstallTest, ReplacingTheImage) {
  const fs::path download = folder_ / "download";
  write_text(download, "new image");
  CancelFlag clear{false};
  // A link where the image was.
  const fs::path link = folder_ / "app" / "link.AppImage";
  // The link leads to an existing regular file, so a check that followed links would accept it.
  fs::create_symlink(image_, link);
  auto refused = replace_image(download, link, clear);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), image_moved);
  refused = replace_image(download, folder_ / "app" / "gone.AppImage", clear);
  EXPECT_EQ(refused.error().text(), image_moved);
  // Removed so that the folder checks below can expect the image alone.
  fs::remove(link);
  // A cancel before the rename.
  CancelFlag set{true};
  // The flag is looked at after the copy is made, so this call creates a temporary file and has to
  // remove it again.
  refused = replace_image(download, image_, set);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), update_cancelled);
  EXPECT_EQ(read_text(image_), "old image");
  EXPECT_EQ(app_folder(), std::vector<std::string>{"Orvane.AppImage"});
  // A download that went away.
  refused = replace_image(folder_ / "missing", image_, clear);
  EXPECT_EQ(refused.error().text(), invalid_information);
  // The missing download is noticed only when it is opened, after the temporary file was created;
  // that file has to be gone as well.
  EXPECT_EQ(app_folder(), std::vector<std::string>{"Orvane.AppImage"});
}

TEST_F(InstallTest, AReadOnlyAppImageFolderIsRefused) {
  if (::geteuid() == 0) {
    // Root writes into any folder: the folder is a read-only mount instead.
    ORVANE_IN_PRIVATE_MOUNTS();
    // The new mount hides the image that SetUp wrote, so it is written again before the mount
    // becomes read-only.
    ASSERT_TRUE(mount_tmpfs(folder_ / "app"));
    write_text(image_, "old image", fs::perms::owner_all);
    ASSERT_EQ(::mount("none", (folder_ / "app").c_str(), nullptr, MS_REMOUNT | MS_RDONLY,
                      nullptr),
              0);
  } else {
    // Mode 0500: the image can still be read and the folder listed, but no file can be created in
    // it.
    fs::permissions(folder_ / "app", fs::perms::owner_read | fs::perms::owner_exec);
  }
  const auto updates = state(appimage());
  offer(*updates, appimage_kind, "new image");
  const auto answer = install_update(*updates, {});
  ASSERT_FALSE(answer);
  // The download succeeds, and the refusal comes when replace_image tries to create its temporary
  // file.
  EXPECT_EQ(answer.error().text(), folder_not_writable);
  EXPECT_EQ(read_text(image_), "old image");
  EXPECT_EQ(app_folder(), std::vector<std::string>{"Orvane.AppImage"});
  EXPECT_TRUE(cache_is_empty());
  EXPECT_FALSE(INSTALLING.load());
}

TEST(ProgressThrottle, PassesTheFirstEachStageChangeAndEachStagesLastOnly) {
  using std::chrono::milliseconds;
  // A clock moved by hand: the sender reads it through the reference, so the test neither sleeps
  // nor depends on the machine's speed.
  std::chrono::steady_clock::time_point at{};
  std::vector<Progress> sent;
  const ProgressSender send = at_most_every(
      milliseconds(50), [&sent](const Progress& message) { sent.push_back(message); },
      [&at] { return at; });
  // Moves the clock first and then sends, so `ms` is the time since the previous message, whether
  // that one was passed on or dropped.
  const auto after = [&](int ms, Progress message) {
    at += milliseconds(ms);
    send(message);
  };
  // The messages fall at 0, 10, 49, 50, 55, 56 and 57 ms. Those at 10 and 49 are dropped; the one
  // at 50 goes, since an interval that has just been reached is enough. The three after it come
  // too early, but go as a stage's last or as a new stage.
  after(0, {"Downloading", 10, 100});  // the first
  after(10, {"Downloading", 20, 100});
  after(39, {"Downloading", 30, 100});
  after(1, {"Downloading", 40, 100});   // 50 ms after the first
  after(5, {"Downloading", 100, 100});  // the stage's last
  after(1, {"Installing", 0, 0});       // a new stage
  after(1, {"Installing", 0, 0});       // its last, again
  const std::vector<Progress> expected{{"Downloading", 10, 100},
                                       {"Downloading", 40, 100},
                                       {"Downloading", 100, 100},
                                       {"Installing", 0, 0},
                                       {"Installing", 0, 0}};
  EXPECT_EQ(sent, expected);
}

TEST(DebStatus, TellsApprovalFromTheInstallersFailure) {
  struct Case {
    bool exited;
    int code;
    std::optional<std::string_view> sentence;
  };
  // The last row has code 0 without an exit, so a check of the code alone would take a killed
  // installer for a success.
  const Case cases[] = {
      {true, 0, std::nullopt},       {true, 126, approval_refused},
      {true, 127, approval_refused}, {true, 1, installer_failed},
      {true, 2, installer_failed},   {false, 0, installer_failed},
  };
  for (const Case& c : cases) {
    const auto status = deb_status(c.exited, c.code);
    if (!c.sentence) {
      EXPECT_TRUE(status) << c.code;
    } else {
      ASSERT_FALSE(status) << c.code;
      EXPECT_EQ(status.error().text(), *c.sentence) << c.exited << " " << c.code;
    }
  }
  EXPECT_EQ(deb_command("/proc/1/fd/3"),
            (std::vector<std::string>{"/usr/bin/dpkg", "--install", "/proc/1/fd/3"}));
  // The number in the path is this process's own, whichever process opens it later.
  EXPECT_EQ(sealed_path(7), "/proc/" + std::to_string(::getpid()) + "/fd/7");
}

// The Debian road, as root in a mount namespace: /usr/bin/pkexec is a stub
// that tries to write through the path it is given and then, as told, runs
// the real dpkg into a test root or ends as a dismissed prompt, a failing
// installer or a killed one would.
TEST_F(InstallTest, TheDebianPackageIsInstalledFromTheSealedCopy) {
  ORVANE_IN_PRIVATE_MOUNTS();
  const fs::path root = folder_ / "root";
  // The folders and the empty status file make a package database with nothing installed, so the
  // real dpkg works here and not on the machine's own.
  for (const char* sub : {"var/lib/dpkg/info", "var/lib/dpkg/updates"})
    fs::create_directories(root / sub);
  write_text(root / "var/lib/dpkg/status", "");
  // The package: /usr/bin/tavrell-orvane of version 1.0.5.
  const fs::path tree = folder_ / "package";
  fs::create_directories(tree / "DEBIAN");
  fs::create_directories(tree / "usr/bin");
  // Modes are set explicitly because dpkg-deb takes them into the package, and the test's umask
  // should not decide them.
  write_text(
      tree / "DEBIAN/control",
      "Package: tavrell-orvane\nVersion: 1.0.5\nArchitecture: all\n"
      "Maintainer: Tests <tests@update.test>\nDescription: the update under test\n",
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
          fs::perms::others_read);
  write_text(tree / "usr/bin/tavrell-orvane", "#!/bin/sh\necho 1.0.5\n",
             fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                 fs::perms::others_read | fs::perms::others_exec);
  const fs::path deb = folder_ / "tavrell-orvane.deb";
  // The option records root as the owner of the packed files, whoever owns the tree.
  ASSERT_EQ(
      run({"dpkg-deb", "--root-owner-group", "--build", tree.string(), deb.string()}), 0);
  const fs::path mode = folder_ / "mode";
  const fs::path written = folder_ / "written";
  // Here $1 is the dpkg path, $2 is --install and $3 is the sealed path. The stub reads the mode
  // file each time it runs, so one overlay serves every case. exec makes dpkg's exit status the
  // stub's own, and the kill gives an end without an exit status.
  const std::string stub =
      "#!/bin/sh\n"
      "PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"
      "if printf x >> \"$3\" 2>/dev/null; then echo yes; else echo no; fi > " +
      written.string() +
      "\n"
      "case \"$(cat " +
      mode.string() +
      ")\" in\n"
      "  install) exec \"$1\" --root=" +
      root.string() +
      " \"$2\" \"$3\" >/dev/null ;;\n"
      "  signal) kill -KILL $$ ;;\n"
      "  *) exit \"$(cat " +
      mode.string() +
      ")\" ;;\n"
      "esac\n";
  if (!overlay_usr_bin(folder_ / "scratch", {{"pkexec", stub}})) {
    ORVANE_SKIP_IN_COPY("this machine refuses an overlay on /usr/bin");
  }
  // Signed from the same file that the server sends, so every case gets past the download and both
  // checks and reaches the prompt.
  const std::string bytes = read_text(deb);
  struct Case {
    std::string mode;
    std::optional<std::string_view> sentence;
  };
  // The successful case has to be last: the others expect no program in the test root, which is
  // never emptied in between.
  const Case cases[] = {
      {"126", approval_refused},    {"127", approval_refused}, {"1", installer_failed},
      {"signal", installer_failed}, {"install", std::nullopt},
  };
  for (const Case& c : cases) {
    write_text(mode, c.mode);
    const auto updates = state({InstallKind::Type::Deb, {}});
    offer(*updates, deb_kind, bytes, {{"body_file", deb.string()}});
    const auto answer = install_update(*updates, {});
    // The answer to the stub's attempt to append to $3: the package cannot be changed through the
    // path, even by root.
    EXPECT_EQ(read_text(written), "no\n") << c.mode;
    EXPECT_TRUE(cache_is_empty()) << c.mode;
    EXPECT_FALSE(INSTALLING.load()) << c.mode;
    if (c.sentence) {
      ASSERT_FALSE(answer) << c.mode;
      EXPECT_EQ(answer.error().text(), *c.sentence) << c.mode;
      EXPECT_FALSE(updates->restart_pending.load()) << c.mode;
      // After a failed installation nothing is pending, so a restart is refused before any program
      // is looked for.
      const auto restart = restart_update(*updates);
      ASSERT_FALSE(restart);
      EXPECT_EQ(restart.error().text(), install_first);
      EXPECT_FALSE(fs::exists(root / "usr/bin/tavrell-orvane")) << c.mode;
    } else {
      ASSERT_TRUE(answer) << answer.error().text();
      EXPECT_TRUE(updates->restart_pending.load());
      EXPECT_EQ(read_text(root / "usr/bin/tavrell-orvane"), "#!/bin/sh\necho 1.0.5\n");
    }
  }
}

TEST_F(InstallTest, TheSealedCopyIsCheckedAgain) {
  const fs::path path = folder_ / "download";
  write_text(path, "package bytes");
  // Opened for reading and writing, as a real download is. The object removes the file when the
  // test ends.
  DownloadFile file(path, ::open(path.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_GE(file.fd.get(), 0);
  // "package bytes" has 13 characters, and the digest is in upper case, so the comparison has to
  // ignore case.
  const Package good{"https://update.test/p", 13, upper(sha256("package bytes")), ""};
  const auto sealed = sealed_deb(file, good);
  ASSERT_TRUE(sealed) << sealed.error().text();
  // Sealed: no write, no growth, no shrinking.
  EXPECT_LT(::write(sealed->get(), "x", 1), 0);
  EXPECT_NE(::ftruncate(sealed->get(), 1), 0);
  const int seals = ::fcntl(sealed->get(), F_GET_SEALS);
  EXPECT_EQ(seals & (F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE),
            F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);
  // Size 12 copies 13 bytes and counts 13; size 14 allows 15 but finds 13. Both fail on the count,
  // while the third has the right count and fails on the digest.
  for (const Package& bad :
       {Package{good.url, 12, good.sha256, ""}, Package{good.url, 14, good.sha256, ""},
        Package{good.url, 13, sha256("other"), ""}}) {
    // The same descriptor is used again after earlier calls have read it to its end, which works
    // because sealed_deb rewinds it first.
    const auto refused = sealed_deb(file, bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), checksum_mismatch);
  }
}

}  // namespace
