// The signed release information: what the update server publishes, and
// the two facts that make it trustworthy (Policy).
//
// The server publishes the newest release as a small JSON file,
// {base}/update/latest.json, beside its detached Ed25519 signature,
// {base}/update/latest.json.sig (Base64 text). Policy::check fetches both,
// verifies the signature over the release file's bytes exactly as
// received, and only then reads the JSON. Each package of a release is
// signed again over its package message (package_message), which binds the
// version, the package kind, the address, the size and the digest, so that
// a download can be checked against a signed statement before and after
// it is fetched.
//
// A release file is one JSON object (or an array of its values in order;
// white space may follow it, nothing else):
//   version        a semantic version without pre-release or build part
//   date           exactly 10 bytes, not examined further
//   notes          at most 16,000 bytes
//   download_page  exactly {base}/#download
//   packages       an object; only "deb" and "AppImage" are read, each a
//                  Package {url, size, sha256, signature?} (or an array of
//                  those values); entries under other keys are dropped
//                  unread
// Other keys are ignored; a key of the records above given twice makes the
// file invalid. Every failure is one of the self-update's sentences
// (messages.h).
//
// Thread safety: a Policy never changes and is read by any number of
// threads at once; each check builds its own HTTP client.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "error/error.h"
#include "http/endpoints.h"
#include "json/json.h"
#include "updates/url.h"

namespace updates {

struct Package {
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;     // as written in the release file, either case
  std::string signature;  // Base64; empty when the file gave none

  bool operator==(const Package&) const = default;
};

// The two package kinds a release may carry for this program.
inline constexpr std::string_view deb_kind = "deb";
inline constexpr std::string_view appimage_kind = "AppImage";

struct Release {
  std::string version;
  std::string date;
  std::string notes;
  std::string download_page;
  std::map<std::string, Package> packages;  // "AppImage" and "deb" only
  // True when the release file lacks either package.
  bool missing_for_this_system = false;

  bool operator==(const Release&) const = default;
};

// The release as the interface receives it: {version, date, notes,
// download_page, packages, missing_for_this_system}, packages by kind in
// byte order, each {url, size, sha256, signature}.
Json to_json(const Release& release);

// The first line of every package message; the release signer writes it
// too.
inline constexpr std::string_view package_message_heading = "Tavrell Orvane update";

// The six lines the package's signature covers, each ended by a line feed:
// the heading, the release's version, the package kind, the package's url,
// its size in decimal and its sha256, each exactly as in the release file.
std::string package_message(std::string_view version, std::string_view kind,
                            const Package& package);

class Policy {
 public:
  // The update server of `endpoints` (its `updates` origin, reached with
  // its trust and loopback rules) and the signer's public key: 32 raw
  // bytes (with any other length nothing verifies).
  Policy(const http::Endpoints& endpoints, std::string key);

  // The program's own key, a build setting (ORVANE_UPDATES_KEY, the
  // Base64 of the 32 bytes); empty when the build gave none or an
  // unreadable one, so that nothing verifies.
  static std::string built_in_key();

  // The update server's origin, "https://" and a host name.
  const std::string& base() const { return base_; }
  // {base}/update/latest.json, {base}/update/latest.json.sig and
  // {base}/#download.
  std::string release_address() const { return base_ + "/update/latest.json"; }
  std::string signature_address() const { return base_ + "/update/latest.json.sig"; }
  std::string download_page() const { return base_ + "/#download"; }

  const http::Endpoints& endpoints() const { return endpoints_; }

  // Fetches and verifies the release file. Blocks.
  [[nodiscard]] Result<Release> check() const;

  // Whether `signature` (Base64, white space around it allowed) is the
  // key's Ed25519 signature of `message`.
  [[nodiscard]] Result<void> verify(std::string_view message,
                                    std::string_view signature) const;

  // `address` parsed, when it is an "https" address on the update server's
  // origin without user name, password or fragment.
  [[nodiscard]] Result<Url> url(std::string_view address) const;

  // The release file's bytes read and checked: every rule above, each
  // package's address and signature.
  [[nodiscard]] Result<Release> parse(std::string_view bytes) const;

 private:
  http::Endpoints endpoints_;
  std::string base_;
  std::string key_;
};

}  // namespace updates
