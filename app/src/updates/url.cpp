/*
 * Parses an absolute URL into its parts in the manner of the URL Standard, and writes the parts
 * back as normalised text. parse_url walks one cursor over a cleaned copy of the input, from
 * scheme to fragment, and each step starts where the previous one stopped. The host goes through
 * parse_host, which picks IPv6, IPv4 or a domain name and returns one canonical spelling, so that
 * same_origin can compare hosts as plain strings. Schemes without a known default port keep
 * nothing but the scheme. Failures come back as errors with one short reason, and no state is
 * shared between calls.
 */
#include "updates/url.h"

#include <fmt/format.h>
#include <unicode/uidna.h>

#include <array>
#include <memory>

#include "text/ascii.h"
#include "text/unicode.h"

namespace updates {
namespace {

// The UTS #46 errors that the URL Standard does not count: it asks for
// CheckHyphens and VerifyDnsLength off, which ICU cannot turn off.
constexpr std::uint32_t ignored_idna_errors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::unexpected<Error> invalid(std::string_view reason) {
  return fail(fmt::format("Invalid URL: {}", reason));
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The character must already have passed is_hex. Setting bit 0x20 turns an upper-case letter into
// its lower-case form: "F" (0x46) becomes "f" (0x66) and gives 15.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Also the test for a special scheme: parse_url treats a scheme as special exactly when it has a
// port here. "file" has none, so it is handled like an unknown scheme.
std::optional<std::uint16_t> default_port_of(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The percent-encode sets, over bytes: every byte beyond ASCII is encoded
// (it is part of a code point above U+007E), and so are the C0 controls.
enum class Set { Fragment, SpecialQuery, Path, Userinfo };

// "%" is in none of the sets, so an escape already present, such as "%20", passes through
// unchanged and is not encoded twice.
bool encoded_in(Set set, unsigned char c) {
  if (c < 0x20 || c > 0x7E) return true;
  const auto one_of = [c](std::string_view characters) {
    return characters.find(static_cast<char>(c)) != std::string_view::npos;
  };
  switch (set) {
    case Set::Fragment:
      return one_of(" \"<>`");
    case Set::SpecialQuery:
      return one_of(" \"#<>'");
    case Set::Path:
      return one_of(" \"#<>?^`{}");
    case Set::Userinfo:
      return one_of(" \"#<>?^`{}/:;=@[\\]|");
  }
  return false;
}

void append_encoded(std::string& out, char c, Set set) {
  const auto byte = static_cast<unsigned char>(c);
  if (!encoded_in(set, byte)) {
    out += c;
    return;
  }
  constexpr char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

// Decodes a single time, and leaves a "%" without two hexadecimal digits after it as it stands.
// The result may hold arbitrary bytes, which is why parse_host checks it for UTF-8 afterwards.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) &&
        is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Applied after decoding and IDNA, so an escaped delimiter is caught too: "a%2Fb" has become "a/b"
// by then. "%" itself is in the list, so "%2541", decoded once to "%41", is refused instead of
// being decoded again.
bool forbidden_domain_code_point(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  return std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// IDNA's ToASCII with the URL Standard's settings.
Result<std::string> idna_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  // Ties the ICU handle to the scope, so that every return below closes it. unique_ptr does not
  // call this for a null handle, as after a failed open.
  struct Close {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
  };
  std::unique_ptr<UIDNA, Close> idna(uidna_openUTS46(
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
          UIDNA_NONTRANSITIONAL_TO_UNICODE,
      &status));
  if (U_FAILURE(status)) return invalid("the host cannot be converted");
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  status = U_ZERO_ERROR;
  std::int32_t length = uidna_nameToASCII_UTF8(
      idna.get(), domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
      static_cast<std::int32_t>(out.size()), &info, &status);
  // On overflow ICU still returns the length it needs, so one retry with exactly that size is
  // enough. The status has to be reset first, because ICU functions return at once when handed a
  // failure. The exact size leaves no room for a closing NUL, which ICU reports as a warning that
  // U_FAILURE does not count.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(length), '\0');
    info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    length = uidna_nameToASCII_UTF8(
        idna.get(), domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
        static_cast<std::int32_t>(out.size()), &info, &status);
  }
  // Problems of the input's content arrive in info.errors and not in the status, so both must be
  // looked at.
  if (U_FAILURE(status) || (info.errors & ~ignored_idna_errors) != 0) {
    return invalid("the host is not a valid domain");
  }
  out.resize(static_cast<std::size_t>(length));
  // A non-empty domain can still map to nothing: a lone soft hyphen (U+00AD) is removed by the
  // mapping.
  if (out.empty()) return invalid("the host is empty");
  return out;
}

// The domain to ASCII: ASCII text without a "xn--" label is only
// lower-cased; anything else goes through IDNA.
Result<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (const char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    bool punycode = false;
    std::size_t start = 0;
    while (start <= domain.size()) {
      const std::size_t dot = domain.find('.', start);
      const std::string_view label = std::string_view(domain).substr(
          start, dot == std::string::npos ? std::string::npos : dot - start);
      punycode = punycode ||
                 (label.size() >= 4 && text::ascii_lower(label.substr(0, 4)) == "xn--");
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    if (!punycode) return text::ascii_lower(domain);
  }
  return idna_to_ascii(domain);
}

// One IPv4 number: decimal, octal after a "0", hexadecimal after "0x";
// none when it is not one. Values beyond 32 bits are kept as "too large".
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    // A bare "0x" leaves no digits; the loop below does not run and the value is 0. A single "0"
    // is too short for either prefix and is read as decimal.
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    unsigned digit = 0;
    if (radix == 16 && is_hex(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (radix == 10 && is_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    // Capping after every digit keeps the next multiplication far from 64-bit overflow, however
    // long the part is. The cap, 2^40 - 1, is above every limit that parse_ipv4 tests, so a capped
    // value is still refused there.
    if (value > 0xFFFFFFFFFFull) value = 0xFFFFFFFFFFull;  // far beyond 32 bits
  }
  return value;
}

// Returns at least one part, an empty one for empty text, so callers may use back() without a
// check.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a host must be an IPv4 address, looking at its last part after dropping one
// trailing dot. An all-digit part counts even when it is no valid number: "a.09" is sent to
// parse_ipv4 and fails there, instead of passing as a domain name.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (const char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return invalid("too many parts in the IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto number = ipv4_number(part);
    if (!number) return invalid("a part of the IPv4 address is not a number");
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return invalid("a part of the IPv4 address is too large");
  }
  const std::size_t n = numbers.size();
  // The last part fills all the bytes that the earlier parts leave. With n parts that is 5 - n
  // bytes: below 256 for four parts, below 2^24 for two, below 2^32 for one.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - n)))) {
    return invalid("the IPv4 address is too large");
  }
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < n; ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 255, (address >> 16) & 255,
                     (address >> 8) & 255, address & 255);
}

// Takes the text between the brackets and returns it with brackets, in the shortest form. `piece`
// is the next of the eight 16-bit pieces to fill; `compress` is the index just after the "::", and
// a second "::" is refused.
Result<std::string> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> pieces{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t at = 0;
  // Reads past the end as NUL, so the look-ahead below needs no bounds checks of its own.
  const auto c = [&](std::size_t i) -> char {
    return i < input.size() ? input[i] : '\0';
  };
  const auto bad = [] { return invalid("the IPv6 address is malformed"); };
  if (c(at) == ':') {
    if (c(at + 1) != ':') return bad();
    at += 2;
    compress = ++piece;
  }
  while (at < input.size()) {
    if (piece == 8) return bad();
    if (c(at) == ':') {
      if (compress) return bad();
      ++at;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at < input.size() && is_hex(c(at))) {
      value = value * 16 + static_cast<unsigned>(hex_value(c(at)));
      ++at;
      ++length;
    }
    if (c(at) == '.') {
      if (length == 0) return bad();
      at -= length;
      if (piece > 6) return bad();
      std::size_t numbers_seen = 0;
      while (at < input.size()) {
        std::optional<unsigned> number;
        if (numbers_seen > 0) {
          if (c(at) == '.' && numbers_seen < 4) {
            ++at;
          } else {
            return bad();
          }
        }
        if (!is_digit(c(at))) return bad();
        while (is_digit(c(at))) {
          const auto digit = static_cast<unsigned>(c(at) - '0');
          if (!number) {
            number = digit;
          } else if (*number == 0) {
            // A digit after a leading zero is refused: "0" is accepted, "01" is not.
            return bad();
          } else {
            number = *number * 10 + digit;
          }
          if (*number > 255) return bad();
          ++at;
        }
        pieces[piece] = static_cast<std::uint16_t>(pieces[piece] * 0x100 + *number);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return bad();
      break;
    }
    if (c(at) == ':') {
      ++at;
      // A single colon must be followed by something. "1:" fails here, while in "1::" the second
      // colon is still ahead and is handled at the top of the loop.
      if (at >= input.size()) return bad();
    } else if (at < input.size()) {
      return bad();
    }
    pieces[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces read after the "::" to the end, last one first, and leaves zeros in the
    // gap. For "1::2", compress is 2 and piece is 3, so one swap exchanges pieces 2 and 7, giving
    // 1:0:0:0:0:0:0:2.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(pieces[piece], pieces[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad();
  }
  // The serialisation: the first longest run of two or more zero pieces
  // becomes "::".
  std::optional<std::size_t> run_start;
  // Starting at 1 keeps a lone zero piece from being shortened, and the strict comparison below
  // keeps the first of two equally long runs.
  std::size_t run_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > run_length) {
      run_start = i;
      run_length = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && pieces[i] == 0) continue;
    ignore0 = false;
    if (run_start && *run_start == i) {
      // After an earlier piece its own ":" is already written, so one more completes the "::"; at
      // the start both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    out += fmt::format("{:x}", pieces[i]);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// The host parser of a special scheme (not "file").
Result<std::string> parse_host(std::string_view input) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return invalid("the IPv6 address is not closed");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  const std::string domain = percent_decode(input);
  if (!text::is_valid_utf8(domain)) return invalid("the host is not valid UTF-8");
  const std::string ascii = TRY(domain_to_ascii(domain));
  for (const char c : ascii) {
    if (forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return invalid("the host holds a character that a host may not hold");
    }
  }
  if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
  return ascii;
}

// Path segments keep their escapes, so the escaped spellings of a dot must be recognised here and
// in double_dot.
bool single_dot(std::string_view segment) {
  return segment == "." || text::ascii_lower(segment) == "%2e";
}

bool double_dot(std::string_view segment) {
  const std::string lower = text::ascii_lower(segment);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

bool ends_authority(char c) { return c == '/' || c == '?' || c == '#' || c == '\\'; }

}  // namespace

std::optional<std::uint16_t> Url::default_port() const { return default_port_of(scheme); }

std::string Url::text() const {
  std::string out = scheme + ":";
  if (!special) return out;
  out += "//";
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) out += ":" + password;
    out += '@';
  }
  out += host;
  if (port) out += fmt::format(":{}", *port);
  for (const std::string& segment : path) out += "/" + segment;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// User information, path, query and fragment play no part. A missing port stands for the scheme's
// default, and two URLs that are not special never match, even when they are equal.
bool Url::same_origin(const Url& other) const {
  if (!special || !other.special) return false;
  return scheme == other.scheme && host == other.host &&
         port.value_or(default_port().value_or(0)) ==
             other.port.value_or(other.default_port().value_or(0));
}

Result<Url> parse_url(std::string_view text) {
  if (!text::is_valid_utf8(text)) return invalid("the address is not valid UTF-8");
  // Leading and trailing C0 controls and spaces go; tabs and line breaks
  // anywhere go.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
    text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
    text.remove_suffix(1);
  std::string input;
  input.reserve(text.size());
  // Done before any parsing, so a line break inside the scheme or host disappears and does not
  // split it.
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }

  Url url;
  // The scheme: a letter, then letters, digits, "+", "-" and ".", then ":".
  std::size_t at = 0;
  if (input.empty() || !is_alpha(input[0])) return invalid("there is no scheme");
  while (at < input.size() &&
         (is_alpha(input[at]) || is_digit(input[at]) || input[at] == '+' ||
          input[at] == '-' || input[at] == '.')) {
    ++at;
  }
  if (at >= input.size() || input[at] != ':') return invalid("there is no scheme");
  url.scheme = text::ascii_lower(std::string_view(input).substr(0, at));
  ++at;
  url.special = default_port_of(url.scheme).has_value();
  if (!url.special) return url;

  // Slashes and back slashes before the authority.
  while (at < input.size() && (input[at] == '/' || input[at] == '\\')) ++at;
  std::size_t end = at;
  while (end < input.size() && !ends_authority(input[end])) ++end;
  std::string_view authority = std::string_view(input).substr(at, end - at);
  at = end;

  // User information: everything before the last "@".
  if (const std::size_t sign = authority.rfind('@'); sign != std::string_view::npos) {
    // With the last "@" as the border, "a@b@host" has the user name "a@b", stored as "a%40b". Only
    // the first ":" separates the password; later ones are encoded into it.
    const std::string_view userinfo = authority.substr(0, sign);
    authority = authority.substr(sign + 1);
    if (authority.empty()) return invalid("there is no host after the user information");
    bool password = false;
    for (const char c : userinfo) {
      if (c == ':' && !password) {
        password = true;
        continue;
      }
      append_encoded(password ? url.password : url.username, c, Set::Userinfo);
    }
  }

  // The host, and the port after a ":" outside brackets.
  std::size_t colon = std::string_view::npos;
  // Colons inside an IPv6 address must not be taken for the start of the port.
  bool in_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    if (authority[i] == ':' && !in_brackets) {
      colon = i;
      break;
    }
  }
  const std::string_view host = authority.substr(0, colon);
  if (host.empty()) return invalid("there is no host");
  url.host = TRY(parse_host(host));
  if (colon != std::string_view::npos) {
    const std::string_view digits = authority.substr(colon + 1);
    std::uint32_t port = 0;
    for (const char c : digits) {
      if (!is_digit(c)) return invalid("the port is not a number");
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      // Checked at each digit, so a long run of digits cannot overflow the 32-bit value.
      if (port > 65535) return invalid("the port is too large");
    }
    if (!digits.empty() && port != *url.default_port()) {
      url.port = static_cast<std::uint16_t>(port);
    }
  }

  // The path, up to "?" or "#"; "\" counts as "/".
  if (at < input.size() && (input[at] == '/' || input[at] == '\\')) ++at;
  std::string segment;
  // Each round adds a byte to the segment or closes it at a slash or at the end. "/a/../b" pushes
  // "a", drops it at ".." and ends as "/b"; ".." at the root drops nothing. A dot segment at the
  // very end adds an empty segment to keep the final slash: "/a/." becomes "/a/". With no path at
  // all one empty segment is pushed, so the text ends in "/".
  while (true) {
    const char c = at < input.size() ? input[at] : '\0';
    const bool done = at >= input.size() || c == '?' || c == '#';
    if (done || c == '/' || c == '\\') {
      const bool slash = !done;
      if (double_dot(segment)) {
        if (!url.path.empty()) url.path.pop_back();
        if (!slash) url.path.emplace_back();
      } else if (single_dot(segment)) {
        if (!slash) url.path.emplace_back();
      } else {
        url.path.push_back(segment);
      }
      segment.clear();
      if (done) break;
    } else {
      append_encoded(segment, c, Set::Path);
    }
    ++at;
  }

  if (at < input.size() && input[at] == '?') {
    ++at;
    // Set even when nothing follows the "?", so that text() can write an empty query back; the
    // fragment below works alike.
    url.query.emplace();
    while (at < input.size() && input[at] != '#')
      append_encoded(*url.query, input[at++], Set::SpecialQuery);
  }
  if (at < input.size() && input[at] == '#') {
    ++at;
    url.fragment.emplace();
    while (at < input.size()) append_encoded(*url.fragment, input[at++], Set::Fragment);
  }
  return url;
}

}  // namespace updates
