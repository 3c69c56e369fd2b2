/*
 * Downloads the release file and its detached signature, verifies the raw bytes, and only then
 * turns them into a Release. check() drives this: url() approves each address, fetch() reads a
 * capped body, verify() tests the signature and parse() reads the JSON through the field tables
 * below. parse() then calls url() and verify() again for each package it finds, this time over the
 * package_message text. The first failure ends the whole check, so the order of the steps decides
 * which sentence the user sees.
 */
#include "updates/policy.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <chrono>
#include <memory>

#include "digest/digest.h"
#include "http/client.h"
#include "json/record.h"
#include "json/strict.h"
#include "text/base64.h"
#include "text/unicode.h"
#include "updates/messages.h"
#include "updates/version.h"

namespace updates {
namespace {

using namespace std::chrono_literals;

// Inclusive: a body of exactly 65,536 bytes is accepted, and one byte more makes check() refuse
// it.
constexpr std::size_t release_cap = 65'536;
// An Ed25519 signature is 88 characters of padded Base64, which leaves 936 bytes for white space
// around it. Unlike the release file, a longer body is not refused for its length: its first 1,024
// bytes go on to verification.
constexpr std::size_t signature_cap = 1'024;
constexpr std::size_t notes_limit = 16'000;
constexpr std::size_t date_length = 10;
constexpr std::uint64_t largest_package = 2'000'000'000;
constexpr std::size_t ed25519_key_size = 32;
constexpr std::size_t ed25519_signature_size = 64;

// Package -------------------------------------------------------------------

constexpr json::Field<Package> package_fields[] = {
    {"url", json::into<&Package::url>},
    {"size", json::into<&Package::size>},
    {"sha256", json::into<&Package::sha256>},
    {"signature", json::into<&Package::signature>, json::optional},
};
// The array form may leave out the signature, as the object form may.
constexpr json::RecordForm package_form{
    .type = "struct Package", .fields = package_fields, .array = json::Array::Leading};

// An array of three values passes this test and leaves the signature empty. Reading then succeeds,
// but parse() refuses the release with bad_signature, since an empty signature never verifies.
Result<Package> read_package(const Json& value) {
  if (value.is_array() && value.size() < 3) {
    return fail(json::invalid_length(value.size(), "struct Package with 4 elements"));
  }
  return json::read_record<package_form>(value);
}

// Only the two kinds of this program are read; any other entry is dropped
// unread.
Result<std::map<std::string, Package>> read_packages(const Json& value) {
  if (!value.is_object()) return fail(json::invalid_type(value, "a map"));
  std::map<std::string, Package> packages;
  for (const auto& [kind, entry] : value.items()) {
    if (kind != deb_kind && kind != appimage_kind) continue;
    // One unreadable entry of a known kind fails the whole map. A kind that is absent is no error
    // here; parse() notices the gap and sets missing_for_this_system.
    packages[kind] = TRY(read_package(entry));
  }
  return packages;
}

// The order counts for the array form: packages is the fifth value, index 4, which repeat_allowed
// spells as "/4", so moving a field means changing both. missing_for_this_system is left out on
// purpose of the rules: a key of that name in the file is ignored, and parse() sets the member
// itself.
constexpr json::Field<Release> release_fields[] = {
    {"version", json::into<&Release::version>},
    {"date", json::into<&Release::date>},
    {"notes", json::into<&Release::notes>},
    {"download_page", json::into<&Release::download_page>},
    {"packages", json::into<&Release::packages, read_packages>},
};
constexpr json::RecordForm release_form{.type = "struct Release",
                                        .fields = release_fields,
                                        .array = json::Array::ExactValuesFirst};

// A key may repeat only where it is not read: a key of a record given twice
// makes the file invalid, one of an ignored value does not.
bool repeat_allowed(const Json::json_pointer& object, std::string_view key) {
  // The pointer names the object that holds the key: "" for the document itself, "/packages/deb"
  // for a package. Which names are read, and so may not repeat, depends on that place.
  const std::string where = object.to_string();
  const auto among = [key](std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
      if (key == name) return true;
    }
    return false;
  };
  if (where.empty()) {
    return !among({"version", "date", "notes", "download_page", "packages"});
  }
  // The packages object (by name, or as the fifth value of the array form)
  // and the two packages in it.
  if (where == "/packages" || where == "/4") return !among({"deb", "AppImage"});
  // Matches "/packages/deb" and "/packages/AppImage", and "/4/deb" and "/4/AppImage" for the array
  // form.
  for (const std::string_view parent : {"/packages/", "/4/"}) {
    for (const std::string_view kind : {deb_kind, appimage_kind}) {
      if (where == std::string(parent) + std::string(kind)) {
        return !among({"url", "size", "sha256", "signature"});
      }
    }
  }
  // Everywhere else, such as inside "/extra" or "/packages/msi", nothing is read, so repeats do no
  // harm to the result.
  return true;
}

Json package_json(const Package& package) {
  Json answer = Json::object();
  answer["url"] = package.url;
  answer["size"] = package.size;
  answer["sha256"] = package.sha256;
  answer["signature"] = package.signature;
  return answer;
}

// Ed25519 ---------------------------------------------------------------------

bool ed25519_verifies(std::string_view key, std::string_view message,
                      std::string_view signature) {
  // An empty key, which built_in_key() returns for an unusable setting, ends here as false before
  // OpenSSL is called.
  if (key.size() != ed25519_key_size || signature.size() != ed25519_signature_size) {
    return false;
  }
  struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  struct FreeContext {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_PKEY, FreeKey> public_key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
      key.size()));
  if (!public_key) return false;
  std::unique_ptr<EVP_MD_CTX, FreeContext> context(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses the setup
  // when a digest is named.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr,
                                       public_key.get()) != 1) {
    return false;
  }
  // One call over the whole message (Ed25519 signs it whole); only 1 is a
  // valid signature.
  return EVP_DigestVerify(
             context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
             signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
             message.size()) == 1;
}

// Fetching ------------------------------------------------------------------

// A body read into memory up to `cap` bytes; `over` says whether more came.
struct Capped {
  std::string bytes;
  bool over = false;
};

// Done also covers a body cut at the cap, so a caller that cares must look at Capped::over as
// well.
enum class Fetched { Done, NotSent, BadStatus, ReadFailed };

// GETs `address` and keeps at most `cap` bytes of the body; once the cap
// is passed nothing more is read.
Fetched fetch(http::Client& client, const std::string& address, std::size_t cap,
              Capped& body) {
  // Both callbacks stop the transfer by returning a failure, and either one arrives below as
  // Refused. This flag and body.over tell the two apart.
  bool bad_status = false;
  const http::Receiver receiver{
      .head = [&](const http::Head& head) -> Result<void> {
        if (head.status < 200 || head.status > 299) {
          bad_status = true;
          return fail("The server answered with another status");
        }
        return {};
      },
      .body = [&](std::string_view block) -> Result<void> {
        // Cannot wrap below zero, because no more than the remaining room is ever appended. With a
        // cap of 1,024 and 1,000 bytes held, a block of 50 adds 24 and sets `over`; a block of 24
        // fills the body and leaves `over` false. The caller passes an empty body.
        const std::size_t room = cap - body.bytes.size();
        body.bytes.append(block.substr(0, room));
        if (block.size() > room) {
          body.over = true;
          return fail("Enough was read");
        }
        return {};
      },
  };
  const auto outcome = client.send(http::Request{.url = address}, receiver);
  if (outcome) return Fetched::Done;
  switch (outcome.error().kind) {
    case http::Failure::Kind::Refused:
      if (bad_status) return Fetched::BadStatus;
      return body.over ? Fetched::Done : Fetched::ReadFailed;
    case http::Failure::Kind::NoResponse:
      return Fetched::NotSent;
    default:
      return Fetched::ReadFailed;
  }
}

}  // namespace

Json to_json(const Release& release) {
  Json packages = Json::object();
  for (const auto& [kind, package] : release.packages)
    packages[kind] = package_json(package);
  Json answer = Json::object();
  answer["version"] = release.version;
  answer["date"] = release.date;
  answer["notes"] = release.notes;
  answer["download_page"] = release.download_page;
  answer["packages"] = std::move(packages);
  answer["missing_for_this_system"] = release.missing_for_this_system;
  return answer;
}

std::string package_message(std::string_view version, std::string_view kind,
                            const Package& package) {
  // Published signatures cover exactly these bytes. Changing the order, a separator or the final
  // line feed would make verify() refuse every package signed in the present layout.
  return fmt::format("{}\n{}\n{}\n{}\n{}\n{}\n", package_message_heading, version, kind,
                     package.url, package.size, package.sha256);
}

Policy::Policy(const http::Endpoints& endpoints, std::string key)
    : endpoints_(endpoints), base_(endpoints.updates), key_(std::move(key)) {}

std::string Policy::built_in_key() {
  const auto key = text::base64_decode(ORVANE_UPDATES_KEY);
  if (!key || key->size() != ed25519_key_size) return {};
  return *key;
}

Result<Release> Policy::check() const {
  // With no redirects followed, the bytes come from the address that url() approved. The total
  // time is left unset so that a slow transfer is bounded only by the connect and idle limits.
  auto client = http::Client::make(endpoints_, http::Settings{
                                                   .redirects = 0,
                                                   .connect = 10s,
                                                   .idle = 300s,
                                                   .total = std::nullopt,
                                                   .user_agent = std::nullopt,
                                               });
  if (!client) return refuse(cannot_reach);

  // The policy's own addresses pass the same rules as those in the file, so a base that is not
  // https is refused before anything is sent.
  const Url release_url = TRY(url(release_address()));
  Capped release;
  switch (fetch(*client, release_url.text(), release_cap, release)) {
    case Fetched::Done:
      break;
    case Fetched::NotSent:
    case Fetched::BadStatus:
    case Fetched::ReadFailed:
      return refuse(cannot_reach);
  }
  // Checked before the signature is requested: a file that was cut cannot be used, so the second
  // request is spared.
  if (release.over) return refuse(invalid_information);

  const Url signature_url = TRY(url(signature_address()));
  Capped signature;
  switch (fetch(*client, signature_url.text(), signature_cap, signature)) {
    case Fetched::Done:
      break;
    // A missing signature file counts as a bad signature, while the same status for the release
    // file means cannot_reach.
    case Fetched::BadStatus:
      return refuse(bad_signature);
    case Fetched::NotSent:
    case Fetched::ReadFailed:
      return refuse(cannot_reach);
  }
  // A longer signature body is cut at the cap, where the text may then
  // break off inside a character.
  if (!text::is_valid_utf8(signature.bytes)) return refuse(cannot_reach);

  // verify() and parse() get the same untouched bytes. Parsing first, or verifying a re-serialised
  // document, would break the rule that only signed bytes are read.
  TRY(verify(release.bytes, signature.bytes));
  return parse(release.bytes);
}

Result<void> Policy::verify(std::string_view message, std::string_view signature) const {
  // The trim needs valid UTF-8; a signature that is not cannot decode.
  if (!text::is_valid_utf8(signature)) return refuse(bad_signature);
  // Only white space at the ends is removed; a space inside the Base64 text makes the signature
  // fail. The decoded length is checked in ed25519_verifies.
  const auto decoded = text::base64_decode(text::trim(signature));
  if (!decoded || !ed25519_verifies(key_, message, *decoded))
    return refuse(bad_signature);
  return {};
}

Result<Url> Policy::url(std::string_view address) const {
  // There is no base to resolve against, so a relative address such as "/update/latest.json" fails
  // here with invalid_information.
  const auto parsed = parse_url(address);
  if (!parsed) return refuse(invalid_information);
  const auto base = parse_url(base_);
  if (!base) return refuse(invalid_information);
  // Only "https": an address of another scheme may carry this origin inside
  // it (a blob: address does) without being one.
  if (parsed->scheme != "https" || !parsed->same_origin(*base)) {
    return refuse(address_not_allowed);
  }
  if (!parsed->username.empty() || !parsed->password.empty() || parsed->fragment) {
    return refuse(address_not_allowed);
  }
  return *parsed;
}

Result<Release> Policy::parse(std::string_view bytes) const {
  const auto document = json::parse_strict(bytes, repeat_allowed);
  if (!document) return refuse(invalid_information);
  auto read = json::read_record<release_form>(*document);
  if (!read) return refuse(invalid_information);
  Release release = std::move(*read);
  // Called only for its failure; the text itself stays in the release, because package_message
  // needs it exactly as written.
  TRY(version(release.version));
  if (release.download_page != download_page() || release.notes.size() > notes_limit ||
      release.date.size() != date_length) {
    return refuse(invalid_information);
  }
  // The deb package is always checked first, so when both packages are wrong its sentence is the
  // one answered. A missing kind only sets the flag, and a release with neither package is still
  // accepted.
  for (const std::string_view kind : {deb_kind, appimage_kind}) {
    const auto found = release.packages.find(std::string(kind));
    if (found == release.packages.end()) {
      release.missing_for_this_system = true;
      continue;
    }
    const Package& package = found->second;
    TRY(url(package.url));
    if (package.size < 1 || package.size > largest_package ||
        !digest::is_sha256_text(package.sha256)) {
      return refuse(invalid_information);
    }
    // The kind comes from the loop and the version from the release, not from the package entry. A
    // signature made for 1.0.6, or for the AppImage, therefore fails on the deb package of 1.0.5.
    TRY(verify(package_message(release.version, kind, package), package.signature));
  }
  return release;
}

}  // namespace updates
