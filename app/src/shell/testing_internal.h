// Helpers shared by the shell's tests: a temporary home with its data,
// configuration and resource folders, a fake desktop with one 1920 x 1080
// monitor, an Application over it, and small module files written by the
// program's own writer.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/context.h"
#include "file/testing_internal.h"
#include "http/endpoints.h"
#include "json/json.h"
#include "module/module.h"
#include "module/writer.h"
#include "platform/fake_platform.h"
#include "shell/application.h"
#include "shell/commands.h"

namespace shell::testing {

namespace fs = std::filesystem;

inline platform::Monitor monitor(std::uint32_t width, std::uint32_t height,
                                 double scale = 1.0,
                                 platform::PhysicalPosition origin = {}) {
  platform::Monitor answer;
  answer.position = origin;
  answer.size = {width, height};
  answer.work_position = origin;
  answer.work_size = {width, height};
  answer.scale = scale;
  return answer;
}

inline platform::WindowOptions window_named(std::string label) {
  platform::WindowOptions options;
  options.label = std::move(label);
  return options;
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A Bible (GEN 1:1-2, JHN 3:16) or a lexicon with one Strong's entry.
inline module::Module small_module(std::string_view id, std::string_view kind,
                                   std::string_view title) {
  module::Module m;
  m.metadata = module::Metadata::make(id, kind, title);
  m.metadata.imported_at = 1700000000;
  m.metadata.source = "Test source";
  m.metadata.licence = "Public domain";
  if (kind == "bible") {
    m.add_book("GEN", "Genesis");
    m.add_book("JHN", "John");
    const auto verse = [&](std::string_view book, std::uint32_t chapter,
                           std::uint32_t number, std::string markup) {
      module::Verse v;
      v.reference = reference::VerseRef::make(book, chapter, number);
      v.end_verse = number;
      v.markup = std::move(markup);
      m.verses.push_back(std::move(v));
    };
    verse("GEN", 1, 1, "In the beginning");
    verse("GEN", 1, 2, "And the earth");
    verse("JHN", 3, 16, "For God so loved the world");
  } else {
    m.entries.push_back(module::Entry{"G26", "G0026", "G26", "love"});
  }
  return m;
}

inline fs::path write_module(const fs::path& root, const module::Module& m) {
  const auto path = module::write(root, m);
  EXPECT_TRUE(path) << path.error().text();
  return path.value_or(fs::path());
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = file::testing::fresh_folder("orvane-shell", file::testing::test_name());
    home_ = base_ / "home";
    config_ = home_ / ".config";
    data_home_ = home_ / ".local/share";
    resources_ = base_ / "resources";
    fs::create_directories(config_);
    fs::create_directories(data_home_);
    fs::create_directories(resources_ / "built-in-books");
    // The user's folders come from the environment; no thread of an
    // application runs while a test changes it.
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
    ::unsetenv("XDG_DOWNLOAD_DIR");
    fake_ = std::make_unique<platform::FakePlatform>(context::permissions(),
                                                     base_ / "platform");
    fake_->set_folder(platform::Folder::Resource, resources_);
    fake_->set_monitors({monitor(1920, 1080)});
  }

  void TearDown() override {
    app_.reset();
    fake_.reset();
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  // Builds the application, with `extra` rows after the program's own, and
  // runs its set-up unless told not to.
  Application& start(std::vector<Command> extra = {}, bool run_setup = true) {
    Application::Options options;
    options.environment = [this](const char* name) -> std::optional<std::string> {
      const auto found = environment_.find(name);
      if (found == environment_.end()) return std::nullopt;
      return found->second;
    };
    for (Command& row : extra) options.commands.push_back(std::move(row));
    if (endpoints_) options.endpoints = *endpoints_;
    app_ = std::make_unique<Application>(*fake_, std::move(options));
    if (run_setup) {
      const auto ready = app_->setup();
      EXPECT_TRUE(ready) << ready.error().text();
    }
    return *app_;
  }

  // Calls `command` from the page of `window` and waits for the answer.
  platform::Reply call(std::string_view command, Json args = Json::object(),
                       std::string_view window = "main") {
    return fake_->wait(fake_->invoke(window, command, std::move(args)));
  }

  fs::path data_folder() const { return data_home_ / "tavrell-orvane"; }
  fs::path settings_path() const { return config_ / "tavrell-orvane/settings.json"; }
  fs::path modules_root() const { return data_folder() / "modules"; }
  fs::path built_in() const { return resources_ / "built-in-books"; }

  fs::path base_, home_, config_, data_home_, resources_;
  std::map<std::string, std::string, std::less<>>
      environment_;                           // what the application sees
  std::optional<http::Endpoints> endpoints_;  // none: the program's own
  std::unique_ptr<platform::FakePlatform> fake_;
  std::unique_ptr<Application> app_;
};

}  // namespace shell::testing
