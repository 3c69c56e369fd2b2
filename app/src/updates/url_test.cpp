#include "updates/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Addresses read as the URL Standard reads them, and written back.
TEST(ParseUrl, ReadsAndWritesSpecialAddresses) {
  struct Case {
    std::string input;
    std::optional<std::string> text;  // none: refused
  };
  const Case cases[] = {
      {"https://EXAMPLE.com/a/../b/./c", "https://example.com/b/c"},
      {"  https://example.com/\t\n  ", "https://example.com/"},
      {"https://exa\nmple.com/x", "https://example.com/x"},
      {"HTTPS://example.com", "https://example.com/"},
      {"https:example.com", "https://example.com/"},
      {"https:///\\example.com\\a\\b", "https://example.com/a/b"},
      {"https://example.com:443/", "https://example.com/"},
      {"https://example.com:0443", "https://example.com/"},
      {"https://example.com:/x", "https://example.com/x"},
      {"https://example.com:8443/", "https://example.com:8443/"},
      {"http://example.com:80/", "http://example.com/"},
      {"https://example.com:65536/", std::nullopt},
      {"https://example.com:44a/", std::nullopt},
      {"https://example.com?q", "https://example.com/?q"},
      {"https://example.com/a b?c d'#e f", "https://example.com/a%20b?c%20d%27#e%20f"},
      {"https://example.com/%2e%2E/x/%2e/y", "https://example.com/x/y"},
      {"https://example.com/a/..", "https://example.com/"},
      {"https://example.com/é", "https://example.com/%C3%A9"},
      {"https://user:pass@example.com/", "https://user:pass@example.com/"},
      {"https://a@b@example.com/", "https://a%40b@example.com/"},
      {"https://@example.com/", "https://example.com/"},
      {"https://user@/", std::nullopt},
      {"https://ex%41mple.com/", "https://example.com/"},
      {"https://exa mple.com/", std::nullopt},
      {"https://exa%20mple.com/", std::nullopt},
      {"https://bücher.example/", "https://xn--bcher-kva.example/"},
      {"https://ＥＸＡＭＰＬＥ.com/", "https://example.com/"},
      {"https://0x7f.1/", "https://127.0.0.1/"},
      {"https://2130706433/", "https://127.0.0.1/"},
      {"https://1.2.3.09/", std::nullopt},
      {"https://1.2.3.4.5/", std::nullopt},
      {"https://256.0.0.1/", std::nullopt},
      {"https://[::1]/", "https://[::1]/"},
      {"https://[0:0:0:0:0:0:13.1.68.3]/", "https://[::d01:4403]/"},
      {"https://[1:0:0:2:0:0:0:3]/", "https://[1:0:0:2::3]/"},
      {"https://[::1/", std::nullopt},
      {"https://[1::2::3]/", std::nullopt},
      {"https://example.com./", "https://example.com./"},
      {"https:", std::nullopt},
      {"https://", std::nullopt},
      {"//example.com/", std::nullopt},
      {"example.com", std::nullopt},
      {"1https://example.com", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto url = updates::parse_url(c.input);
    if (c.text) {
      ASSERT_TRUE(url) << c.input << ": " << url.error().text();
      EXPECT_EQ(url->text(), *c.text) << c.input;
    } else {
      EXPECT_FALSE(url) << c.input << " read as " << url->text();
    }
  }
}

TEST(ParseUrl, OtherSchemesAreKnownByTheirSchemeOnly) {
  for (const std::string input :
       {"blob:https://example.com/x", "mailto:someone@example.com", "file:///etc/passwd",
        "data:text/plain,hi", "javascript:alert(1)"}) {
    const auto url = updates::parse_url(input);
    ASSERT_TRUE(url) << input;
    EXPECT_FALSE(url->special) << input;
    EXPECT_TRUE(url->host.empty()) << input;
    EXPECT_EQ(url->text(), url->scheme + ":") << input;
  }
}

TEST(ParseUrl, OriginsCompareSchemeHostAndPort) {
  const auto url = [](std::string_view text) { return updates::parse_url(text).value(); };
  EXPECT_TRUE(url("https://a.test/x").same_origin(url("https://A.test:443/y?z")));
  EXPECT_FALSE(url("https://a.test/").same_origin(url("http://a.test/")));
  EXPECT_FALSE(url("https://a.test/").same_origin(url("https://a.test:8443/")));
  EXPECT_FALSE(url("https://a.test/").same_origin(url("https://b.a.test/")));
  EXPECT_FALSE(url("blob:https://a.test/x").same_origin(url("https://a.test/")));
}

}  // namespace
