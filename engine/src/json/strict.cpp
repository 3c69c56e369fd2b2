#include "json/strict.h"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/reading.h"

namespace json {
namespace {

using Members = Json::object_t::Container;  // the object's member vector

// Objects up to this size are searched for a repeated key member by member;
// larger ones get a hash index so that a huge object stays linear to read.
constexpr std::size_t linear_search_limit = 32;

// The library's message without its "[json.exception.parse_error.101] "
// prefix, which says nothing to a reader of the sentence.
std::string library_sentence(const std::exception& ex) {
  std::string_view what = ex.what();
  if (what.starts_with('[')) {
    const auto end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// Builds the value from the parser's events, checking depth and repeated
// keys as it goes. Every open array or object is the last member of its
// parent (or the replaced member of a repeated key), so pointers to open
// containers stay valid while their parents wait for them to close.
class Builder final : public nlohmann::json_sax<Json> {
 public:
  explicit Builder(const RepeatPolicy& repeat_allowed)
      : repeat_allowed_(repeat_allowed) {}

  Json take() { return std::move(root_); }
  std::optional<Error>& error() { return error_; }

  bool null() override { return put(Json()); }
  bool boolean(bool value) override { return put(Json(value)); }
  bool number_integer(number_integer_t value) override { return put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override {
    return put(Json(value));
  }
  bool string(string_t& value) override { return put(Json(std::move(value))); }
  bool binary(binary_t&) override { return refuse("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    Members& members = frame.container->get_ref<Json::object_t&>();
    if (const auto found = find(frame, members, name)) {
      if (!repeat_allowed_ || !repeat_allowed_(pointer_to_top(), name)) {
        return refuse(duplicate_field(name));
      }
      frame.current = *found;
      slot_ = &members[*found].second;
      *slot_ = Json();
      return true;
    }
    members.emplace_back(std::move(name), Json());
    frame.current = members.size() - 1;
    if (frame.index) {
      frame.index->emplace(members.back().first, frame.current);
    } else if (members.size() > linear_search_limit) {
      frame.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
      for (std::size_t i = 0; i < members.size(); ++i) {
        frame.index->emplace(members[i].first, i);
      }
    }
    slot_ = &members.back().second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    if (!error_) error_ = Error(library_sentence(ex));
    return false;
  }

 private:
  struct Frame {
    Json* container;
    std::size_t current = 0;  // index of the member or element being filled
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
  };

  bool refuse(std::string sentence) {
    error_ = Error(std::move(sentence));
    return false;
  }

  // Where the next value goes: the root, a new array element, or the member
  // whose key was just read.
  Json* place() {
    if (frames_.empty()) return &root_;
    Frame& frame = frames_.back();
    if (frame.container->is_array()) {
      auto& elements = frame.container->get_ref<Json::array_t&>();
      elements.emplace_back();
      frame.current = elements.size() - 1;
      return &elements.back();
    }
    return slot_;
  }

  bool put(Json value) {
    *place() = std::move(value);
    return true;
  }

  bool open(Json empty) {
    if (frames_.size() >= max_depth) return refuse("recursion limit exceeded");
    Json* container = place();
    *container = std::move(empty);
    frames_.push_back(Frame{container, 0, nullptr});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  static std::optional<std::size_t> find(const Frame& frame, const Members& members,
                                         const std::string& name) {
    if (frame.index) {
      const auto it = frame.index->find(name);
      if (it == frame.index->end()) return std::nullopt;
      return it->second;
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].first == name) return i;
    }
    return std::nullopt;
  }

  // The pointer to the innermost open object, built only when a key repeats.
  Json::json_pointer pointer_to_top() const {
    Json::json_pointer pointer;
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      const Frame& frame = frames_[i];
      if (frame.container->is_array()) {
        pointer /= frame.current;
      } else {
        const Members& members = frame.container->get_ref<const Json::object_t&>();
        pointer /= members[frame.current].first;
      }
    }
    return pointer;
  }

  const RepeatPolicy& repeat_allowed_;
  Json root_;
  std::vector<Frame> frames_;
  Json* slot_ = nullptr;  // the member that the next value of an object fills
  std::optional<Error> error_;
};

}  // namespace

Result<Json> parse_strict(std::string_view text, const RepeatPolicy& repeat_allowed) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    return fail("a byte-order mark is not allowed before JSON text");
  }
  Builder builder(repeat_allowed);
  try {
    if (Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                        /*strict=*/true, /*ignore_comments=*/false)) {
      return builder.take();
    }
  } catch (const std::exception& ex) {
    // The parser reports through parse_error; only allocation can throw.
    return fail(library_sentence(ex));
  }
  if (builder.error()) return fail(std::move(*builder.error()));
  return fail("the JSON text could not be read");
}

namespace {

// The four hexadecimal digits at `at`, as a number; none unless all four
// are there.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

bool is_high_surrogate(unsigned code) { return code >= 0xD800 && code <= 0xDBFF; }
bool is_low_surrogate(unsigned code) { return code >= 0xDC00 && code <= 0xDFFF; }

}  // namespace

std::optional<std::string> replace_lone_surrogates(std::string_view text) {
  std::optional<std::string> out;
  std::size_t at = 0;
  // Escapes are read from left to right, two bytes at least each, so a
  // backslash that is itself escaped ("\\u...") is never taken for one.
  while (at < text.size()) {
    if (text[at] != '\\') {
      ++at;
      continue;
    }
    if (at + 1 >= text.size() || text[at + 1] != 'u') {
      at += 2;
      continue;
    }
    const std::optional<unsigned> code = hex4(text, at + 2);
    if (!code) {
      at += 2;
      continue;
    }
    if (is_high_surrogate(*code) && at + 12 <= text.size() && text[at + 6] == '\\' &&
        text[at + 7] == 'u') {
      if (const auto low = hex4(text, at + 8); low && is_low_surrogate(*low)) {
        at += 12;  // a pair: one character
        continue;
      }
    }
    if (is_high_surrogate(*code) || is_low_surrogate(*code)) {
      if (!out) out.emplace(text);
      out->replace(at, 6, "\\uFFFD");
    }
    at += 6;
  }
  return out;
}

}  // namespace json
