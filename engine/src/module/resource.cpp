/*
 * Checks a resource and turns it to and from JSON text. A module write runs validate before it
 * stores the compact form of to_json. resource_from_json parses strictly and then fills the struct
 * from one field table, leaving validation to its caller.
 */
#include "module/resource.h"

#include "json/record.h"
#include "json/strict.h"
#include "module/checks_internal.h"
#include "reference/passage.h"
#include "special/picture.h"

namespace module {
namespace {

// The order here is also that of the array form: ["m","t","",null,[]] gives key m, title t, empty
// markup, no picture and no passages. Moving a line changes what such arrays mean.
constexpr json::Field<Resource> resource_fields[] = {
    {"key", json::into<&Resource::key>},
    {"title", json::into<&Resource::title>},
    {"markup", json::into<&Resource::markup>},
    {"picture", json::into<&Resource::picture>, json::optional},
    {"passages", json::into<&Resource::passages>},
};
constexpr json::RecordForm resource_form{.type = "struct Resource",
                                         .fields = resource_fields};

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
  return json::read_record<resource_form>(TRY(json::parse_strict(text)));
}

}  // namespace module
