/*
 * Runs Policy against a local server that serves prepared release files, with keys made for each
 * test. Some tests go through check(), which covers fetching, caps and the outer signature; others
 * call parse(), url() or verify() directly to try one rule at a time. Most refusals are compared
 * by their exact sentence, which also pins the order of the checks when an input breaks more than
 * one rule. Helpers sign each package, so a case can alter a single fact and keep the rest valid.
 */
#include "updates/policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "file/testing_internal.h"
#include "http/testing_internal.h"
#include "text/base64.h"
#include "updates/messages.h"
#include "updates/testing_internal.h"

namespace {

using namespace updates;
using namespace updates::testing;

// Holds one folder, one signer and one server per test. The optionals let SetUp build the last two
// once the folder exists, and let a test replace the server halfway.
class PolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = file::testing::fresh_folder("orvane-policy", file::testing::test_name());
    signer_.emplace(folder_ / "signer");
    stand_in_.emplace(folder_);
  }

  void TearDown() override {
    // The server was given this folder, so it is ended before the folder is removed.
    stand_in_.reset();
    fs::remove_all(folder_);
  }

  // Built anew on each call from the current server. A Policy copies its endpoints, so one made
  // before stand_in_ is replaced would still hold the old ones.
  Policy policy() const { return Policy(stand_in_->endpoints(), signer_->key()); }

  // Both packages of a release of `version`, signed.
  Json packages(std::string_view version = "1.0.5") const {
    return Json{{"AppImage", package_of(*signer_, version, "AppImage", "app", "image")},
                {"deb", package_of(*signer_, version, "deb", "app.deb", "package")}};
  }

  // Replaces what the server answers, so a test can call it once per case.
  void serve(const Json& routes) { stand_in_->serve(Json{{"routes", routes}}); }

  Result<Release> check() { return policy().check(); }

  std::vector<std::string> requested() const { return stand_in_->requested(); }

  fs::path folder_;
  std::optional<Signer> signer_;
  std::optional<http::testing::StandIn> stand_in_;
};

TEST_F(PolicyTest, ACheckAnswersTheSignedRelease) {
  const Json document = release_document("1.0.5", packages());
  serve(signed_release_routes(*signer_, document));
  const auto release = check();
  ASSERT_TRUE(release) << release.error().text();
  EXPECT_EQ(release->version, "1.0.5");
  EXPECT_EQ(release->date, "2025-01-31");
  EXPECT_EQ(release->download_page, "https://update.test/#download");
  EXPECT_FALSE(release->missing_for_this_system);
  ASSERT_EQ(release->packages.size(), 2u);
  EXPECT_EQ(release->packages.at("deb").url, "https://update.test/packages/app.deb");
  EXPECT_EQ(release->packages.at("deb").size, 7u);
  // The interface's form, keys in order, the packages in byte order.
  Json expected_packages = Json::object();
  // Expected values are taken from the document that was served, because the signatures differ
  // with each test's key.
  for (const std::string kind : {"AppImage", "deb"}) {
    const Json& entry = document["packages"][kind];
    expected_packages[kind] = Json{{"url", entry["url"]},
                                   {"size", entry["size"]},
                                   {"sha256", entry["sha256"]},
                                   {"signature", entry["signature"]}};
  }
  // Comparing the dumped text, not the Json values, also pins the order of the keys.
  EXPECT_EQ(to_json(*release).dump(),
            (Json{{"version", "1.0.5"},
                  {"date", "2025-01-31"},
                  {"notes", "Fixes and improvements"},
                  {"download_page", "https://update.test/#download"},
                  {"packages", expected_packages},
                  {"missing_for_this_system", false}})
                .dump());
  // Both files, plain GETs, no user agent.
  EXPECT_EQ(requested(),
            (std::vector<std::string>{"update.test/update/latest.json",
                                      "update.test/update/latest.json.sig"}));
  // The policy leaves the user agent unset, and this checks that the client adds none of its own.
  for (const Json& request : stand_in_->requests()) {
    EXPECT_EQ(request["method"], "GET");
    for (const Json& header : request["headers"]) EXPECT_NE(header[0], "User-Agent");
  }
}

// What the server sends, and the sentence the check answers; nothing is
// answered but the sentence.
TEST_F(PolicyTest, AReleaseThatCannotBeTrustedAnswersItsSentence) {
  const Json good = release_document("1.0.5", packages());
  const std::string text = good.dump();
  // Text is dumped once and signed as that string, since the signature covers bytes: another dump
  // with different spacing would not match.
  const std::string signature = signer_->sign(text);
  const Signer stranger(folder_ / "stranger");
  Json elsewhere = packages();
  // Signed correctly for its own address, so the foreign origin is the only thing wrong with it.
  elsewhere["deb"] = package_entry(*signer_, "1.0.5", "deb", "https://books.test/app.deb",
                                   7, sha256("package"));
  struct Case {
    std::string name;
    Json routes;
    std::string_view sentence;
  };
  std::string tampered = text;
  // The result is still valid JSON of the same length with acceptable notes, so only the signature
  // can reveal the change.
  tampered.replace(tampered.find("Fixes"), 5, "Fixed");
  // This is paired with a signature of another text. Getting bad_signature and not
  // invalid_information shows that the JSON is not parsed before the signature holds.
  const std::string broken = "{\"version\": ";
  Json redirect = release_routes(text, signature);
  // Route 0 is the release file and route 1 its signature, here and in the cases below.
  redirect[0]["status"] = 302;
  redirect[0]["location"] = "https://update.test/elsewhere.json";
  Json failing = release_routes(text, signature);
  failing[0]["status"] = 500;
  Json no_signature = release_routes(text, signature);
  no_signature.erase(1);
  const std::string elsewhere_text = release_document("1.0.5", elsewhere).dump();
  // In the case without padding, the 88 characters of the signature end in "==", and cutting at
  // the first "=" leaves 86. The decoder insists on the padding, so the signature is refused
  // although no data is lost.
  const Case cases[] = {
      {"tampered", release_routes(tampered, signature), bad_signature},
      {"signed by another key", release_routes(text, stranger.sign(text)), bad_signature},
      {"a bad signature over broken JSON", release_routes(broken, signature),
       bad_signature},
      {"a package on another origin",
       release_routes(elsewhere_text, signer_->sign(elsewhere_text)),
       address_not_allowed},
      {"the signature without its padding",
       release_routes(text, signature.substr(0, signature.find('='))), bad_signature},
      {"the release file redirected", redirect, cannot_reach},
      {"the release file failing", failing, cannot_reach},
      {"no signature file", no_signature, bad_signature},
      {"no release file", Json::array(), cannot_reach},
  };
  for (const Case& c : cases) {
    serve(c.routes);
    const auto release = check();
    ASSERT_FALSE(release) << c.name;
    EXPECT_EQ(release.error().text(), c.sentence) << c.name;
  }
}

TEST_F(PolicyTest, TheReleaseFileIsCappedBeforeTheSignatureIsAskedFor) {
  const std::string text = release_document("1.0.5", packages()).dump();
  // Guards the subtraction below, which is unsigned and would wrap to a huge count if the document
  // were longer than the cap.
  ASSERT_LT(text.size(), 65'536u);
  // White space may follow the object: exactly 65,536 bytes are read.
  const std::string largest = text + std::string(65'536 - text.size(), ' ');
  serve(release_routes(largest, signer_->sign(largest)));
  EXPECT_TRUE(check());

  // One space past the cap and signed as a whole, so the size is the only reason to refuse it.
  const std::string larger = largest + " ";
  // A new server starts with an empty request list; otherwise requested() would still hold the two
  // requests of the first check.
  stand_in_.emplace(folder_);
  serve(release_routes(larger, signer_->sign(larger)));
  const auto refused = check();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), invalid_information);
  // The signature file is absent from the list, which shows that the size was refused before a
  // second request was made.
  EXPECT_EQ(requested(), std::vector<std::string>{"update.test/update/latest.json"});
}

TEST_F(PolicyTest, TheSignatureMayStandBetweenWhiteSpace) {
  const std::string text = release_document("1.0.5", packages()).dump();
  // U+00A0 takes two bytes in UTF-8, so this also needs a trim that knows Unicode white space and
  // not just the ASCII kind.
  serve(release_routes(text, " \n\t" + signer_->sign(text) + "\r\n \u00a0"));
  EXPECT_TRUE(check());
}

// Policy::parse of release files signed correctly, package by package.
TEST_F(PolicyTest, EveryRuleOfTheReleaseFile) {
  const Policy checker = policy();
  // Each case starts from a fresh valid document and changes one thing. The whole text is not
  // signed, because parse() does not look at the outer signature.
  const auto with = [&](const std::function<void(Json&)>& change) {
    Json document = release_document("1.0.5", packages());
    change(document);
    return document.dump();
  };
  // Signs whatever values it is given, so an odd size, digest or address fails on its own rule and
  // not on the signature. A version or kind that differs from where the entry is placed gives a
  // signature for the wrong message.
  const auto package = [&](std::string_view version, std::string_view kind,
                           std::string url, std::uint64_t size, std::string sha) {
    return package_entry(*signer_, version, kind, std::move(url), size, std::move(sha));
  };
  const std::string digest = sha256("package");
  std::string upper_digest = digest;
  std::ranges::transform(upper_digest, upper_digest.begin(),
                         [](char c) { return static_cast<char>(std::toupper(c)); });
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string_view> sentence;  // none: accepted
  };
  // Limits are tried on both sides: 16,000 and 16,001 bytes of notes, and sizes 0, 2,000,000,000
  // and 2,000,000,001. The date of ten letters passes because only its length is checked.
  const Case cases[] = {
      {"as published", with([](Json&) {}), std::nullopt},
      {"a download page with one more /",
       with([](Json& d) { d["download_page"] = "https://update.test/#download/"; }),
       invalid_information},
      {"notes of 16,000 bytes",
       with([](Json& d) { d["notes"] = std::string(16'000, 'n'); }), std::nullopt},
      {"notes of 16,001 bytes",
       with([](Json& d) { d["notes"] = std::string(16'001, 'n'); }), invalid_information},
      {"a date of ten letters", with([](Json& d) { d["date"] = "abcdefghij"; }),
       std::nullopt},
      {"a date of nine bytes", with([](Json& d) { d["date"] = "2025-1-31"; }),
       invalid_information},
      {"a pre-release version", with([](Json& d) { d["version"] = "1.0.5-beta"; }),
       invalid_information},
      {"a version with a leading v", with([](Json& d) { d["version"] = "v1.0.5"; }),
       invalid_information},
      {"a version of another type", with([](Json& d) { d["version"] = 105; }),
       invalid_information},
      {"no notes", with([](Json& d) { d.erase("notes"); }), invalid_information},
      {"size 0", with([&](Json& d) {
         d["packages"]["deb"] =
             package("1.0.5", "deb", "https://update.test/p", 0, digest);
       }),
       invalid_information},
      {"size 2,000,000,001", with([&](Json& d) {
         d["packages"]["deb"] =
             package("1.0.5", "deb", "https://update.test/p", 2'000'000'001, digest);
       }),
       invalid_information},
      {"size 2,000,000,000", with([&](Json& d) {
         d["packages"]["deb"] =
             package("1.0.5", "deb", "https://update.test/p", 2'000'000'000, digest);
       }),
       std::nullopt},
      {"an upper-case digest, signed as written", with([&](Json& d) {
         // Accepted because the digest may be in either case and goes into the signed message
         // unchanged; lowering it before verification would break this signature.
         d["packages"]["deb"] =
             package("1.0.5", "deb", "https://update.test/p", 7, upper_digest);
       }),
       std::nullopt},
      {"a digest of 63 digits", with([&](Json& d) {
         d["packages"]["deb"] =
             package("1.0.5", "deb", "https://update.test/p", 7, digest.substr(1));
       }),
       invalid_information},
      {"a package signed for another version", with([&](Json& d) {
         // The entry sits in a release of 1.0.5, so parse() rebuilds the message with that version
         // and the signature for 1.0.6 no longer fits.
         d["packages"]["deb"] =
             package("1.0.6", "deb", "https://update.test/p", 7, digest);
       }),
       bad_signature},
      {"a package signed as the other kind", with([&](Json& d) {
         d["packages"]["deb"] =
             package("1.0.5", "AppImage", "https://update.test/p", 7, digest);
       }),
       bad_signature},
      {"a package without its signature",
       with([](Json& d) { d["packages"]["deb"].erase("signature"); }), bad_signature},
      {"a package address over http", with([&](Json& d) {
         d["packages"]["deb"] =
             package("1.0.5", "deb", "http://update.test/p", 7, digest);
       }),
       address_not_allowed},
      {"a package address with a user name", with([&](Json& d) {
         d["packages"]["deb"] =
             package("1.0.5", "deb", "https://me@update.test/p", 7, digest);
       }),
       address_not_allowed},
      {"a package address ending in #", with([&](Json& d) {
         // The fragment is empty but present, which is enough to be refused.
         d["packages"]["deb"] =
             package("1.0.5", "deb", "https://update.test/p#", 7, digest);
       }),
       address_not_allowed},
      {"a package address inside a blob: address", with([&](Json& d) {
         // The scheme of this address is "blob", although the https origin stands inside it.
         d["packages"]["deb"] =
             package("1.0.5", "deb", "blob:https://update.test/p", 7, digest);
       }),
       address_not_allowed},
      {"a package address that does not parse", with([&](Json& d) {
         // The bracket opens an IPv6 host that is never closed, so parsing fails and the answer is
         // invalid_information, not address_not_allowed.
         d["packages"]["deb"] =
             package("1.0.5", "deb", "https://[update.test/p", 7, digest);
       }),
       invalid_information},
      {"a package address with port 443 and a query", with([&](Json& d) {
         // Port 443 is the default for https, so naming it keeps the same origin, and no rule
         // limits the query.
         d["packages"]["deb"] =
             package("1.0.5", "deb", "https://update.test:443/p?v=2", 7, digest);
       }),
       std::nullopt},
      {"a refused deb address before a failing AppImage signature", with([&](Json& d) {
         // Both packages are wrong here. The deb package is checked first, so its address decides
         // the sentence even though "AppImage" sorts before "deb".
         d["packages"]["deb"] =
             package("1.0.5", "deb", "https://books.test/p", 7, digest);
         d["packages"]["AppImage"]["signature"] = signer_->sign("something else");
       }),
       address_not_allowed},
      {"packages of other systems, whatever they hold", with([](Json& d) {
         // Neither value could be read as a package, which shows that entries of other kinds are
         // skipped before their type is looked at.
         d["packages"]["msi"] = 5;
         d["packages"]["dmg"] = Json{{"url", nullptr}};
       }),
       std::nullopt},
      {"packages that are not an object",
       with([](Json& d) { d["packages"] = Json::array(); }), invalid_information},
      {"other keys, missing_for_this_system among them", with([](Json& d) {
         // A string where the Release member is a bool: it would fail if this key were read from
         // the file.
         d["missing_for_this_system"] = "yes";
         d["extra"] = Json{{"a", 1}};
       }),
       std::nullopt},
      {"the record as an array", with([](Json& d) {
         // Copied out first, because the next statement replaces the whole document. The package
         // is also written as an array, and the absent AppImage is no reason to refuse.
         Json deb = d["packages"]["deb"];
         d = Json::array({d["version"], d["date"], d["notes"], d["download_page"],
                          Json{{"deb", Json::array({deb["url"], deb["size"],
                                                    deb["sha256"], deb["signature"]})}}});
       }),
       std::nullopt},
      {"an array of four values", with([](Json& d) {
         d = Json::array({d["version"], d["date"], d["notes"], d["download_page"]});
       }),
       invalid_information},
      {"JSON text after the object", with([](Json&) {}) + " {}", invalid_information},
  };
  for (const Case& c : cases) {
    const auto release = checker.parse(c.text);
    // The message after << is evaluated only when the expectation fails, so error() is not called
    // on a release that holds a value.
    if (!c.sentence) {
      EXPECT_TRUE(release) << c.name << ": " << release.error().text();
    } else {
      ASSERT_FALSE(release) << c.name;
      EXPECT_EQ(release.error().text(), *c.sentence) << c.name;
    }
  }
}

TEST_F(PolicyTest, KeysGivenTwice) {
  const Policy checker = policy();
  const std::string text = release_document("1.0.5", packages()).dump();
  // A read key twice is refused; an ignored one is not.
  std::string twice = text;
  // Position 1 is just after the opening brace, so the document now has two version keys with
  // different values.
  twice.insert(1, R"("version":"1.0.6",)");
  EXPECT_FALSE(checker.parse(twice));
  std::string deb_twice = text;
  // The searched text is 12 characters long, so the new key lands directly after the brace of the
  // packages object, ahead of the real deb entry.
  deb_twice.insert(deb_twice.find("\"packages\":{") + 12, R"("deb":{},)");
  EXPECT_FALSE(checker.parse(deb_twice));
  std::string ignored_twice = text;
  // The same insertion with a key that is not read, which must leave the release acceptable.
  ignored_twice.insert(1, R"("extra":1,"extra":2,)");
  EXPECT_TRUE(checker.parse(ignored_twice));
}

TEST_F(PolicyTest, OnlyOnePackageLeavesTheReleaseMissingForThisSystem) {
  Json only_deb = packages();
  only_deb.erase("AppImage");
  // The document is built from the remaining package, whose own signature is still valid: a
  // signature covers one package and says nothing of the others.
  const auto release = policy().parse(release_document("1.0.5", only_deb).dump());
  ASSERT_TRUE(release) << release.error().text();
  EXPECT_TRUE(release->missing_for_this_system);
  EXPECT_EQ(release->packages.size(), 1u);
  EXPECT_TRUE(release->packages.contains("deb"));
}

TEST_F(PolicyTest, AnUpperCaseDigestStandsAsWrittenInThePackageMessage) {
  // The signature is left empty because it is not part of the message, and 42 must appear as plain
  // decimal digits.
  const Package package{"https://update.test/p", 42, std::string(64, 'A'), ""};
  EXPECT_EQ(package_message("1.0.5", "deb", package),
            "Tavrell Orvane update\n1.0.5\ndeb\nhttps://update.test/p\n42\n" +
                std::string(64, 'A') + "\n");
}

TEST_F(PolicyTest, AddressesOnTheUpdateOrigin) {
  const Policy checker = policy();
  struct Case {
    std::string address;
    std::optional<std::string_view> sentence;
  };
  // Host names compare without regard to case, and :443 equals no port at all. The host
  // update.test.evil.test only begins like the right one, so a comparison by prefix would wrongly
  // let it pass. The last two do not parse as absolute addresses and therefore get the other
  // sentence.
  const Case cases[] = {
      {"https://update.test/packages/app.deb", std::nullopt},
      {"https://UPDATE.test:443/a?b=c", std::nullopt},
      {"http://update.test/a", address_not_allowed},
      {"https://update.test:8443/a", address_not_allowed},
      {"https://me@update.test/a", address_not_allowed},
      {"https://:secret@update.test/a", address_not_allowed},
      {"https://update.test/a#", address_not_allowed},
      {"https://update.test.evil.test/a", address_not_allowed},
      {"blob:https://update.test/a", address_not_allowed},
      {"/update/latest.json", invalid_information},
      {"https://upd ate.test/", invalid_information},
  };
  for (const Case& c : cases) {
    const auto url = checker.url(c.address);
    if (!c.sentence) {
      EXPECT_TRUE(url) << c.address;
    } else {
      ASSERT_FALSE(url) << c.address;
      EXPECT_EQ(url.error().text(), *c.sentence) << c.address;
    }
  }
}

TEST_F(PolicyTest, VerifyAcceptsOnlyTheKeysSignature) {
  const Policy checker = policy();
  const std::string signature = signer_->sign("message");
  EXPECT_TRUE(checker.verify("message", signature));
  EXPECT_FALSE(checker.verify("massage", signature));
  EXPECT_FALSE(checker.verify("message", ""));
  // Valid Base64 that decodes to 63 bytes, one short of an Ed25519 signature, so it is the length
  // check that refuses it.
  EXPECT_FALSE(checker.verify("message", text::base64_encode(std::string(63, 'x'))));
  // White space is allowed around the signature but not within it: a single space after the tenth
  // character is enough to fail.
  EXPECT_FALSE(
      checker.verify("message", signature.substr(0, 10) + " " + signature.substr(10)));
  // A policy without a usable key verifies nothing.
  EXPECT_FALSE(Policy(stand_in_->endpoints(), "").verify("message", signature));
}

}  // namespace
