#include "json/reading.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace json {
namespace {

std::string float_text(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e16) {
    return fmt::format("{:.1f}", v);
  }
  return fmt::format("{}", v);
}

// How the reader names a value it did not expect.
std::string unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Json::value_t::string:
      return "string " + Json(value.get<std::string>()).dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "unit value";
  }
}

}  // namespace

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected(value), expected);
}

Result<std::string> string(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::uint32_t> u32(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > 0xFFFFFFFFull) {
      return fail(fmt::format("invalid value: integer `{}`, expected u32", v));
    }
    return static_cast<std::uint32_t>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < 0 || v > 0xFFFFFFFFll) {
      return fail(fmt::format("invalid value: integer `{}`, expected u32", v));
    }
    return static_cast<std::uint32_t>(v);
  }
  return fail(invalid_type(value, "u32"));
}

Result<std::uint64_t> u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < 0) return fail(fmt::format("invalid value: integer `{}`, expected u64", v));
    return static_cast<std::uint64_t>(v);
  }
  return fail(invalid_type(value, "u64"));
}

Result<bool> boolean(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

namespace {

// The member names met so far in each object being read, innermost last.
// Objects are usually small, so a plain list is searched; the search only
// switches to sorting for objects with many members, which keeps a large
// object linear-logarithmic instead of quadratic.
class MemberNames {
 public:
  void open() {
    if (depth_ == frames_.size()) frames_.emplace_back();
    frames_[depth_++].clear();
  }
  void close() {
    if (depth_ > 0) --depth_;
  }
  // Records `name` in the innermost object; false when it was there already.
  bool add(const std::string& name) {
    if (depth_ == 0) return true;
    std::vector<std::string>& names = frames_[depth_ - 1];
    if (names.size() < sorted_from) {
      for (const std::string& seen : names) {
        if (seen == name) return false;
      }
      names.push_back(name);
      if (names.size() == sorted_from) std::sort(names.begin(), names.end());
      return true;
    }
    const auto at = std::lower_bound(names.begin(), names.end(), name);
    if (at != names.end() && *at == name) return false;
    names.insert(at, name);
    return true;
  }

 private:
  static constexpr std::size_t sorted_from = 16;
  std::vector<std::vector<std::string>> frames_;  // reused between objects
  std::size_t depth_ = 0;
};

}  // namespace

Result<Json> parse_strict(std::string_view text) {
  MemberNames names;
  std::string duplicate;  // the first member name met twice, if any
  bool refused = false;
  const auto check = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        names.open();
        break;
      case Json::parse_event_t::object_end:
        names.close();
        break;
      case Json::parse_event_t::key:
        if (!refused && !names.add(parsed.get_ref<const std::string&>())) {
          refused = true;
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), check);
    if (refused) return fail(fmt::format("duplicate field `{}`", duplicate));
    return value;
  } catch (const Json::exception& e) {
    if (refused) return fail(fmt::format("duplicate field `{}`", duplicate));
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    std::string_view what = e.what();
    if (const auto end = what.find("] ");
        what.starts_with("[json.") && end != what.npos) {
      what.remove_prefix(end + 2);
    }
    return fail(std::string(what));
  }
}

}  // namespace json
