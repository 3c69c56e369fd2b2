// Running script in the page of a real window, for the tests on Xvfb.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/gtk_platform.h"

namespace testing_pages {

// The answer of the async function body `body` run in the page of the
// window `label`, with the event loop running meanwhile for up to `limit`
// (long enough for the 30 s waits that scripts make on a loaded machine):
// "no answer" (a test failure) when it did not answer in time, "script
// failed: " and the reason when it threw.
inline Json page_script(platform::GtkPlatform& shell, const std::string& label,
                        const std::string& body,
                        std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  std::optional<Result<Json>> answer;
  shell.run_script(label, body, [&](Result<Json> result) { answer = std::move(result); });
  EXPECT_TRUE(shell.run_until([&] { return answer.has_value(); }, limit)) << body;
  if (!answer) return "no answer";
  if (!answer->has_value()) return "script failed: " + answer->error().text();
  return **answer;
}

}  // namespace testing_pages
