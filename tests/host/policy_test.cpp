/*
 * Checks the policy text and the page rewriting against the program's real policy and its stored
 * index page, so a change to either that the rewriting cannot follow fails here.
 */
#include "policy.h"

#include <gtest/gtest.h>

#include "context/context.h"
#include "context/interface_files.h"

namespace test_host {
namespace {

TEST(HostPolicy, IsTheProgramsPolicyWithTheSocketAsConnectSource) {
  std::string expected = context::content_security_policy();
  const std::string bridge = "connect-src ipc:;";
  // Stops the test before the replace below, which would throw if find gave npos.
  ASSERT_NE(expected.find(bridge), std::string::npos);
  expected.replace(expected.find(bridge), bridge.size(),
                   "connect-src ws://127.0.0.1:4242;");
  EXPECT_EQ(host_policy("ws://127.0.0.1:4242"), expected);
}

TEST(HostPolicy, RewritesThePolicyElementOfTheStoredPage) {
  const auto page = context::get("/index.html");
  ASSERT_TRUE(page);
  const std::string policy = host_policy("ws://127.0.0.1:4242");
  const auto served = with_policy(*page, policy);
  ASSERT_TRUE(served) << served.error().text();
  EXPECT_NE(served->find("content=\"" + policy + "\""), std::string::npos);
  EXPECT_EQ(served->find("connect-src ipc:"), std::string::npos);

  const std::string other = "<p>no policy here</p>";
  EXPECT_EQ(with_policy(other, policy), other);
  // An element with a different policy must be an error, while the page above, which has no such
  // element, comes back as it went in.
  const auto foreign = with_policy(
      R"(<meta http-equiv="Content-Security-Policy" content="default-src *" />)", policy);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().text(),
            "The page's policy element does not carry the program's policy");
}

}  // namespace
}  // namespace test_host
