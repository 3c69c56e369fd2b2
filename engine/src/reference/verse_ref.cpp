#include "reference/verse_ref.h"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "json/reading.h"

namespace reference {

Json to_json(const VerseRef& ref) {
  Json out = Json::object();
  out["book"] = ref.book;
  out["chapter"] = ref.chapter;
  out["verse"] = ref.verse;
  out["part"] = ref.part;
  return out;
}

namespace {

constexpr std::string_view expected_struct = "struct VerseRef";
constexpr std::string_view expected_length = "struct VerseRef with 4 elements";

Result<void> read_field(std::size_t index, const Json& value, VerseRef& ref) {
  switch (index) {
    case 0:
      ref.book = TRY(json::string(value));
      break;
    case 1:
      ref.chapter = TRY(json::u32(value));
      break;
    case 2:
      ref.verse = TRY(json::u32(value));
      break;
    default:
      ref.part = TRY(json::string(value));
      break;
  }
  return {};
}

}  // namespace

Result<VerseRef> verse_ref_from_json(const Json& value) {
  static constexpr std::array<std::string_view, 4> fields{"book", "chapter", "verse",
                                                          "part"};
  VerseRef ref;
  if (value.is_array()) {
    if (value.size() != 4) {
      return fail(fmt::format("invalid length {}, expected {}", value.size(),
                              expected_length));
    }
    for (std::size_t i = 0; i < 4; ++i) TRY(read_field(i, value[i], ref));
    return ref;
  }
  if (!value.is_object()) {
    return fail(json::invalid_type(value, expected_struct));
  }
  std::array<bool, 4> seen{};
  for (const auto& [key, member] : value.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (key != fields[i]) continue;
      if (seen[i]) return fail(fmt::format("duplicate field `{}`", key));
      seen[i] = true;
      TRY(read_field(i, member, ref));
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i]) return fail(fmt::format("missing field `{}`", fields[i]));
  }
  return ref;
}

}  // namespace reference
