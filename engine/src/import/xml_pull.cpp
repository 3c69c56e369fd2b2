/*
 * Cuts a stream of UTF-8 text into XML events, one for each successful call of Reader::next(),
 * which looks at the first unread byte and hands over to the method for that kind of markup or
 * text. These methods share buffer_ and the read point at_: they search, call fill() when the
 * buffer runs out, and move at_ past what they report. Event views point into buffer_ or closed_,
 * so next() drops used text only as it starts. Attribute lists and references come out raw;
 * Attributes, resolve() and normalise() work on them afterwards.
 */
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "import/xml_pull_internal.h"
#include "text/ascii.h"
#include "text/number.h"
#include "text/unicode.h"

namespace import::xml {
namespace {

// Text and CDATA longer than this come in pieces.
constexpr std::size_t piece_bytes = 64 * 1024;
// Consumed text is dropped from the buffer once this much has gathered.
constexpr std::size_t compact_bytes = 64 * 1024;
// The longest name a reference may have.
constexpr std::size_t max_reference = 64;

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The longest prefix of `text` of at most `limit` bytes that does not cut a
// UTF-8 sequence.
std::size_t whole_characters(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  // Steps back while the byte at the cut continues a sequence. With limit 4 and "abcé", where é is
  // C3 at 3 and A9 at 4, the cut falls to 3 and é is left for the next piece.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

Result<std::uint32_t> parse_hex(std::string_view digits) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return fail(std::string(text::number_empty));
  std::uint64_t value = 0;
  for (const char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return fail(std::string(text::number_invalid_digit));
    }
    value = value * 16 + static_cast<std::uint64_t>(digit);
    // Checked after each digit, so value is at most UINT32_MAX before the next one and multiplying
    // by 16 cannot overflow 64 bits, however many digits follow. "41" gives 4, then 4 * 16 + 1 =
    // 65.
    if (value > UINT32_MAX) return fail(std::string(text::number_too_large));
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

Result<char32_t> resolve(std::string_view name) {
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "amp") return U'&';
  if (name == "quot") return U'"';
  if (name == "apos") return U'\'';
  if (!name.starts_with('#')) return fail(fmt::format("undefined entity &{};", name));
  const bool hex = name.starts_with("#x") || name.starts_with("#X");
  auto value = hex ? parse_hex(name.substr(2)) : text::parse_u32(name.substr(1));
  if (!value) {
    return fail(std::move(value).error().context(
        fmt::format("invalid character reference &{};", name)));
  }
  // Surrogates and values above 10FFFF have no UTF-8 form, so they are refused before anything
  // tries to encode them.
  if ((*value >= 0xD800 && *value <= 0xDFFF) || *value > 0x10FFFF)
    return fail(fmt::format("character reference &{}; is not a character", name));
  return static_cast<char32_t>(*value);
}

// Works in one pass, so a character that comes from a reference is not looked at again: "&lt;"
// gives "<" without failing, and "&#10;" stays a line feed while a bare one becomes a space.
Result<std::string> normalise(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '&') {
      const std::size_t end = raw.find(';', i + 1);
      if (end == std::string_view::npos) return fail("\"&\" begins no reference");
      text::append_utf8(out, TRY(resolve(raw.substr(i + 1, end - i - 1))));
      i = end;
    } else if (c == '<') {
      return fail("\"<\" inside an attribute value");
    } else {
      out += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
    }
  }
  return out;
}

// Takes one attribute off the front of rest_. The name, the value and the entries of seen_ are all
// views of the list, so a list taken from a Start event must be read to its end before the next
// Reader::next().
Result<std::optional<Attribute>> Attributes::next() {
  std::size_t i = 0;
  while (i < rest_.size() && is_xml_space(rest_[i])) ++i;
  if (i == rest_.size()) return std::nullopt;
  const std::size_t name_start = i;
  while (i < rest_.size() && !is_xml_space(rest_[i]) && rest_[i] != '=') ++i;
  const std::string_view name = rest_.substr(name_start, i - name_start);
  if (name.empty()) return fail("an attribute has no name");
  while (i < rest_.size() && is_xml_space(rest_[i])) ++i;
  if (i == rest_.size() || rest_[i] != '=')
    return fail(fmt::format("attribute {} has no value", name));
  ++i;
  while (i < rest_.size() && is_xml_space(rest_[i])) ++i;
  if (i == rest_.size() || (rest_[i] != '"' && rest_[i] != '\''))
    return fail(fmt::format("the value of {} is not quoted", name));
  const char quote = rest_[i];
  const std::size_t close = rest_.find(quote, i + 1);
  if (close == std::string_view::npos)
    return fail(fmt::format("the value of {} is not closed", name));
  if (std::ranges::find(seen_, name) != seen_.end())
    return fail(fmt::format("attribute {} is given twice", name));
  seen_.push_back(name);
  const Attribute attribute{name, rest_.substr(i + 1, close - i - 1)};
  rest_.remove_prefix(close + 1);
  if (!rest_.empty() && !is_xml_space(rest_.front()))
    return fail(fmt::format("no space after the value of {}", name));
  return attribute;
}

Reader::Reader(Input& input) : input_(input) {}

// Fails at the read point and keeps the error in failed_, which next() returns from then on. Call
// it before moving at_, or the position points past the construct at fault.
std::unexpected<Error> Reader::error(std::string sentence) {
  position_ = base_ + at_;
  failed_ = Error(std::move(sentence));
  return fail(*failed_);
}

// Returns only once the buffer has grown, the input has ended or reading has failed; a read that
// answers true but adds nothing is repeated. Growth may move the buffer's memory, so views made
// before this call must be made anew, while indices still hold.
Result<bool> Reader::fill() {
  const std::size_t before = buffer_.size();
  while (!finished_ && buffer_.size() == before) {
    const auto more = input_.read(buffer_);
    if (!more) {
      position_ = base_ + buffer_.size();
      failed_ = more.error();
      return fail(more.error());
    }
    if (!*more) finished_ = true;
  }
  return buffer_.size() > before;
}

Result<bool> Reader::ensure(std::size_t bytes) {
  while (buffer_.size() - at_ < bytes)
    if (!TRY(fill())) return false;
  return true;
}

Result<Event> Reader::next() {
  if (failed_) return fail(*failed_);
  // Done before a new event is made, because the last event's views ended with this call. base_
  // gains what at_ loses, so their sum stays the same.
  if (at_ >= compact_bytes) {
    buffer_.erase(0, at_);
    base_ += at_;
    at_ = 0;
  }
  position_ = base_ + at_;
  if (end_pending_) {
    end_pending_ = false;
    // The name stays in closed_ until the next call.
    closed_ = std::move(open_.back());
    open_.pop_back();
    return Event{Event::Kind::End, closed_, {}};
  }
  if (in_cdata_) return cdata();
  if (!TRY(ensure(1))) return Event{};
  if (buffer_[at_] == '<') return markup();
  if (buffer_[at_] == '&') return reference();
  return text();
}

Result<Event> Reader::text() {
  std::size_t from = at_;  // where "<" and "&" were not found yet
  while (true) {
    const std::size_t stop = buffer_.find_first_of("<&", from);
    const std::string_view rest = std::string_view(buffer_).substr(at_);
    std::size_t length;
    if (stop != std::string::npos) {
      length = stop - at_;
    } else if (finished_ || rest.size() >= piece_bytes) {
      length = whole_characters(rest, piece_bytes);
    } else {
      from = buffer_.size();
      // The answer can be ignored: at the end of the input finished_ is set, and the next round
      // gives out what is left.
      TRY(fill());
      continue;
    }
    const Event event{Event::Kind::Text, {}, rest.substr(0, length)};
    at_ += length;
    return event;
  }
}

Result<Event> Reader::reference() {
  while (true) {
    const std::string_view rest = std::string_view(buffer_).substr(at_ + 1);
    const std::size_t end = rest.find_first_of(";<& \t\r\n");
    // Waits for a byte that ends the name, but no longer than max_reference allows, so a stray "&"
    // does not pull in the rest of the input.
    if (end != std::string_view::npos || rest.size() > max_reference) {
      if (end == std::string_view::npos || end > max_reference || rest[end] != ';' ||
          end == 0)
        return error("\"&\" begins no reference");
      const Event event{Event::Kind::Reference, rest.substr(0, end), {}};
      at_ += end + 2;
      return event;
    }
    if (!TRY(fill())) return error("\"&\" begins no reference");
  }
}

Result<Event> Reader::markup() {
  if (!TRY(ensure(2))) return error("the input ends inside a tag");
  const char second = buffer_[at_ + 1];
  if (second == '/') return end_tag();
  if (second == '?') return instruction();
  if (second != '!') return start_tag();
  // Nine bytes are the length of "<![CDATA[" and of "<!DOCTYPE". Near the end of the input fewer
  // may remain, and four are still enough to tell "<!--".
  if (!TRY(ensure(9)) && buffer_.size() - at_ < 4)
    return error("the input ends inside a declaration");
  const std::string_view rest = std::string_view(buffer_).substr(at_);
  if (rest.starts_with("<!--")) return skip_comment();
  if (rest.starts_with("<![CDATA[")) {
    at_ += 9;
    in_cdata_ = true;
    return cdata();
  }
  // at_ does not move here, so another call of next() would report the same Doctype again.
  if (rest.size() >= 9 && text::equal_ignoring_ascii_case(rest.substr(2, 7), "DOCTYPE"))
    return Event{Event::Kind::Doctype, {}, {}};
  return error("malformed markup declaration");
}

Result<Event> Reader::start_tag() {
  // Find the ">" that ends the tag, outside quoted values.
  std::size_t i = at_ + 1;
  // The quote that is open, or zero outside a value. It lasts across fills, so a value may span
  // several reads; in <a b='>' c="1"> the first ">" is passed over.
  char quote = 0;
  while (true) {
    if (i >= buffer_.size()) {
      if (!TRY(fill())) return error("the input ends inside a tag");
      continue;
    }
    if (quote) {
      const std::size_t close = buffer_.find(quote, i);
      if (close == std::string::npos) {
        i = buffer_.size();
        continue;
      }
      quote = 0;
      i = close + 1;
      continue;
    }
    const std::size_t stop = buffer_.find_first_of("\"'>", i);
    if (stop == std::string::npos) {
      i = buffer_.size();
      continue;
    }
    if (buffer_[stop] == '>') {
      i = stop;
      break;
    }
    quote = buffer_[stop];
    i = stop + 1;
  }
  // Views are made only now, as each fill() above may have moved the text.
  std::string_view tag = std::string_view(buffer_).substr(at_ + 1, i - at_ - 1);
  const bool empty = tag.ends_with('/');
  if (empty) tag.remove_suffix(1);
  std::size_t name_end = 0;
  while (name_end < tag.size() && !is_xml_space(tag[name_end])) ++name_end;
  const std::string_view name = tag.substr(0, name_end);
  if (name.empty() || name.find_first_of("<&\"'=") != std::string_view::npos)
    return error("a tag has no valid name");
  at_ = i + 1;
  open_.emplace_back(name);
  end_pending_ = empty;
  return Event{Event::Kind::Start, name, tag.substr(name_end)};
}

Result<Event> Reader::end_tag() {
  std::size_t close;
  std::size_t from = at_;
  while ((close = buffer_.find('>', from)) == std::string::npos) {
    from = buffer_.size();
    if (!TRY(fill())) return error("the input ends inside a tag");
  }
  const std::string_view tag = std::string_view(buffer_).substr(at_ + 2, close - at_ - 2);
  std::size_t name_end = 0;
  while (name_end < tag.size() && !is_xml_space(tag[name_end])) ++name_end;
  const std::string_view name = tag.substr(0, name_end);
  if (name.empty() ||
      !std::ranges::all_of(tag.substr(name_end), [](char c) { return is_xml_space(c); }))
    return error("malformed end tag");
  if (open_.empty()) return error(fmt::format("end tag </{}> has no start tag", name));
  if (open_.back() != name)
    return error(fmt::format("end tag </{}> does not match <{}>", name, open_.back()));
  at_ = close + 1;
  // Moved out before pop_back() destroys it, since the event's name is a view of closed_.
  closed_ = std::move(open_.back());
  open_.pop_back();
  return Event{Event::Kind::End, closed_, {}};
}

Result<Event> Reader::instruction() {
  // The target decides: the XML declaration is kept whole, any other
  // instruction is skipped without being kept.
  std::size_t target_end = at_ + 2;
  while (true) {
    while (target_end < buffer_.size() && !is_xml_space(buffer_[target_end]) &&
           buffer_[target_end] != '?')
      ++target_end;
    // The whole target must be seen before it is compared, or "<?xml" could pass for the
    // declaration while "-stylesheet" is still to come.
    if (target_end < buffer_.size() || !TRY(fill())) break;
  }
  const bool declaration =
      std::string_view(buffer_).substr(at_ + 2, target_end - at_ - 2) == "xml";
  std::size_t from = target_end;
  while (true) {
    const std::size_t close = buffer_.find("?>", from);
    if (close != std::string::npos) {
      const Event event{declaration ? Event::Kind::Declaration : Event::Kind::Instruction,
                        {},
                        std::string_view(buffer_).substr(target_end, close - target_end)};
      at_ = close + 2;
      return event;
    }
    if (!declaration && buffer_.size() - at_ > piece_bytes) {
      // Keep the instruction's start (for positions) and its last byte.
      buffer_.erase(at_ + 2, buffer_.size() - 1 - (at_ + 2));
      target_end = at_ + 2;
    }
    // The last byte may be the "?" of a "?>" split between two reads, so the search takes it
    // again.
    from = buffer_.size() > 0 ? buffer_.size() - 1 : 0;
    if (!TRY(fill())) return error("the input ends inside a processing instruction");
  }
}

Result<Event> Reader::skip_comment() {
  std::size_t from = at_ + 4;
  while (true) {
    const std::size_t close = buffer_.find("-->", from);
    if (close != std::string::npos) {
      at_ = close + 3;
      return Event{Event::Kind::Comment, {}, {}};
    }
    if (buffer_.size() - at_ > piece_bytes) {
      // Keep "<!--" and the last two bytes, which may begin "-->".
      buffer_.erase(at_ + 4, buffer_.size() - 2 - (at_ + 4));
    }
    // Goes back two bytes for a "-->" split between reads, but not into the opening "<!--", whose
    // own dashes must not help to close the comment.
    from = std::max(at_ + 4, buffer_.size() - 2);
    if (!TRY(fill())) return error("the input ends inside a comment");
  }
}

// Entered from markup() with at_ just after "<![CDATA[", then from next() while in_cdata_ is set.
// An unclosed section is therefore reported after its opening, not at it.
Result<Event> Reader::cdata() {
  std::size_t from = at_;
  while (true) {
    const std::size_t close = buffer_.find("]]>", from);
    const std::string_view rest = std::string_view(buffer_).substr(at_);
    if (close != std::string::npos) {
      const Event event{Event::Kind::CData, {}, rest.substr(0, close - at_)};
      at_ = close + 3;
      in_cdata_ = false;
      return event;
    }
    // The last two bytes are held back because they may begin "]]>", which must not be given out
    // as characters. When they do, the final piece can be empty.
    if (rest.size() >= piece_bytes + 2) {
      const std::size_t length =
          whole_characters(rest.substr(0, rest.size() - 2), piece_bytes);
      at_ += length;
      return Event{Event::Kind::CData, {}, rest.substr(0, length)};
    }
    from = buffer_.size() >= 2 ? std::max(at_, buffer_.size() - 2) : at_;
    if (!TRY(fill())) return error("the input ends inside a CDATA section");
  }
}

}  // namespace import::xml
