// The documents library's command through the real dispatcher, over the
// application's own states.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "documents/index.h"
#include "documents/scan.h"
#include "shell/testing_internal.h"
#include "state/state.h"

namespace shell {
namespace {

using platform::Reply;
namespace fs = std::filesystem;

// Adds event and file helpers to the shell fixture, whose fake platform keeps the messages sent to
// each window's page.
class LibraryAction : public testing::ShellTest {
 protected:
  std::vector<Json> events(std::string_view label, std::string_view name) {
    // Workers must finish first, since they may still queue work for the window thread; running
    // the pending work then delivers it, so the page is read only when complete. The window must
    // exist.
    app_->runtime().wait_idle();
    fake_->run_pending();
    std::vector<Json> found;
    for (const Json& message : fake_->window(label)->page) {
      if (message.value("kind", "") == "event" && message.value("event", "") == name) {
        found.push_back(message);
      }
    }
    return found;
  }
  void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next line runs.
    std::ofstream(path, std::ios::binary) << text;
  }
};

TEST_F(LibraryAction, ShowingABuiltInTellsEveryWindow) {
  const fs::path documents = built_in() / "documents";
  write(documents / "guide.txt", "A guide");
  write(documents / "books.json",
        R"([{"id":"guide","file":"guide.txt","title":"Guide"}])");
  // The document and its list are on disk before the application starts, and the second window
  // exists before the command whose event it must receive.
  start();
  ASSERT_TRUE(fake_->create_window(testing::window_named("pane-notes")));

  EXPECT_EQ(
      call("library_action", Json{{"action", "builtin-visible"},
                                  {"args", Json{{"id", "guide"}, {"visible", false}}}}),
      Reply::success(Json()));
  // This call also lacks "visible", yet the answer is about the unknown id.
  EXPECT_EQ(call("library_action",
                 Json{{"action", "builtin-visible"}, {"args", Json{{"id", "other"}}}}),
            Reply::failure("Unknown built-in document"));
  // Counted after both calls, so exactly one event per window also shows that the refused call
  // sent none.
  for (const std::string label : {"main", "pane-notes"}) {
    const auto sent = events(label, "books-changed");
    ASSERT_EQ(sent.size(), 1U) << label;
    EXPECT_EQ(sent[0]["payload"], (Json{{"path", (documents / "guide.txt").string()}}));
  }
  const Reply listed =
      call("library_action", Json{{"action", "list"}, {"args", nullptr}});
  ASSERT_TRUE(listed.ok) << listed.value;
  EXPECT_EQ(listed.value["built_in"][0]["hidden"], true);

  // The dispatcher's own argument errors come before the command runs.
  EXPECT_FALSE(call("library_action", Json{{"action", "list"}}).ok);
  EXPECT_FALSE(call("library_action", Json{{"action", 1}, {"args", nullptr}}).ok);
}

TEST_F(LibraryAction, APoisonedModuleCatalogLeavesTheConvertedModuleInPlace) {
  start();
  {
    // The inner block closes this separate index before the conversion reads the stored document.
    auto index = documents::Index::open(data_folder()).value();
    ASSERT_TRUE(documents::store(index.connection(), "/doc.txt", "1:1s", "Ready",
                                 {{1, "Genesis 1\n1 In the beginning", false}}));
  }
  const Json rows = Json::array({Json{{"page", 1},
                                      {"reference", "GEN 1:1"},
                                      {"html", "<p>In the beginning</p>"},
                                      {"doubtful", false}}});
  const Json args{
      {"path", "/doc.txt"}, {"kind", "bible"}, {"title", "Mine"}, {"rows", rows}};

  const Reply converted =
      call("library_action", Json{{"action", "convert"}, {"args", args}});
  ASSERT_TRUE(converted.ok) << converted.value;
  // A successful conversion answers with the path of the module it wrote.
  EXPECT_TRUE(fs::exists(converted.value.get<std::string>()));
  // The rescan after the conversion lists it at once.
  const Json modules = call("module_catalog").value["modules"];
  EXPECT_TRUE(std::ranges::any_of(
      modules, [](const Json& module) { return module["metadata"]["title"] == "Mine"; }));

  // The state is the application's own, so poisoning its lock here affects the later command.
  const auto shared = app_->states().find<state::Modules>();
  ASSERT_TRUE(shared);
  try {
    // The guard is destroyed while the exception unwinds, which marks the lock as poisoned;
    // catching the exception does not undo that, and later attempts to lock fail.
    auto held = shared->library.lock().value();
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  // The same arguments succeeded above, so the poisoned lock alone accounts for this failure.
  EXPECT_EQ(call("library_action", Json{{"action", "convert"}, {"args", args}}),
            Reply::failure("Module catalog is unavailable"));
  // Counts the direct entries of the folder: the failure reply does not take files away from it.
  EXPECT_EQ(std::distance(fs::directory_iterator(modules_root() / "bibles"), {}), 2);
}

}  // namespace
}  // namespace shell
