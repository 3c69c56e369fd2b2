#include "module/resource.h"

#include <fmt/format.h>

#include <array>

#include "json/reading.h"
#include "json/strict.h"
#include "module/checks_internal.h"
#include "reference/passage.h"
#include "special/picture.h"

namespace module {
namespace {

constexpr std::string_view expected_struct = "struct Resource";
constexpr std::string_view expected_length = "struct Resource with 5 elements";
constexpr std::array<std::string_view, 5> fields{"key", "title", "markup", "picture",
                                                 "passages"};

Result<std::vector<std::string>> read_passages(const Json& value) {
  if (!value.is_array()) return fail(json::invalid_type(value, "a sequence"));
  std::vector<std::string> passages;
  passages.reserve(value.size());
  for (const Json& passage : value) passages.push_back(TRY(json::string(passage)));
  return passages;
}

Result<void> read_field(std::size_t index, const Json& value, Resource& resource) {
  switch (index) {
    case 0:
      resource.key = TRY(json::string(value));
      break;
    case 1:
      resource.title = TRY(json::string(value));
      break;
    case 2:
      resource.markup = TRY(json::string(value));
      break;
    case 3:
      if (value.is_null()) {
        resource.picture.reset();
      } else {
        resource.picture = TRY(json::string(value));
      }
      break;
    default:
      resource.passages = TRY(read_passages(value));
      break;
  }
  return {};
}

}  // namespace

Result<void> Resource::validate() const {
  if (key.empty()) return fail("Missing reading entry name");
  TRY(check_markup(markup));
  if (picture) TRY(special::check_picture(*picture));
  for (const std::string& passage : passages) TRY(reference::parse(passage));
  return {};
}

Json to_json(const Resource& resource) {
  Json out = Json::object();
  out["key"] = resource.key;
  out["title"] = resource.title;
  out["markup"] = resource.markup;
  out["picture"] = resource.picture ? Json(*resource.picture) : Json(nullptr);
  Json passages = Json::array();
  for (const std::string& passage : resource.passages) passages.push_back(passage);
  out["passages"] = std::move(passages);
  return out;
}

Result<Resource> resource_from_json(std::string_view text) {
  const Json value = TRY(json::parse_strict(text));
  Resource resource;
  if (value.is_array()) {
    if (value.size() != fields.size()) {
      return fail(
          fmt::format("invalid length {}, expected {}", value.size(), expected_length));
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      TRY(read_field(i, value[i], resource));
    return resource;
  }
  if (!value.is_object()) return fail(json::invalid_type(value, expected_struct));
  // The strict reader has refused repeated keys already.
  std::array<bool, fields.size()> seen{};
  for (const auto& [name, member] : value.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (name != fields[i]) continue;
      seen[i] = true;
      TRY(read_field(i, member, resource));
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && fields[i] != "picture") {
      return fail(fmt::format("missing field `{}`", fields[i]));
    }
  }
  return resource;
}

}  // namespace module
