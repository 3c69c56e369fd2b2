/*
 * Turns the index's records into JSON and reads pages back from it. Reading goes through one table
 * of fields, which pages_from_json applies to each element of an array. Writing builds each object
 * key by key in the order the header states, so a change of order here must be matched there.
 */
#include "documents/records.h"

#include "json/record.h"

namespace documents {
namespace {

// These names must stay equal to the keys that both writers of Page use, or written pages could no
// longer be read back.
constexpr json::Field<Page> page_fields[] = {
    {"number", json::into<&Page::number>},
    {"text", json::into<&Page::text>},
    {"machine_read", json::into<&Page::machine_read>},
};
constexpr json::RecordForm page_form{.type = "struct Page", .fields = page_fields};

}  // namespace

Result<Page> page_from_json(const Json& value) {
  return json::read_record<page_form>(value);
}

Result<std::vector<Page>> pages_from_json(const Json& value) {
  if (!value.is_array()) return fail(json::invalid_type(value, "a sequence"));
  std::vector<Page> pages;
  pages.reserve(value.size());
  // The first page that fails ends the reading with its error; no partial list is returned. An
  // empty array gives an empty list.
  for (const Json& page : value) pages.push_back(TRY(page_from_json(page)));
  return pages;
}

Json to_json(const Page& page) {
  Json object = Json::object();
  object["number"] = page.number;
  object["text"] = page.text;
  object["machine_read"] = page.machine_read;
  return object;
}

Json to_value(const Page& page) {
  Json object = Json::object();
  object["machine_read"] = page.machine_read;
  object["number"] = page.number;
  object["text"] = page.text;
  return object;
}

// The page number is under "page" here, not "number", so page_from_json does not accept a hit.
Json to_value(const Hit& hit) {
  Json object = Json::object();
  object["machine_read"] = hit.machine_read;
  object["page"] = hit.page;
  object["path"] = hit.path;
  object["text"] = hit.text;
  return object;
}

Json to_json(const Document& document) {
  Json object = Json::object();
  object["path"] = document.path;
  object["status"] = document.status;
  object["pages"] = document.pages;
  return object;
}

Json to_value(const MentionResults& results) {
  Json hits = Json::array();
  for (const Hit& hit : results.hits) hits.push_back(to_value(hit));
  Json object = Json::object();
  object["hits"] = std::move(hits);
  // The key is written in both cases. An empty message stays an empty text and is not turned into
  // null.
  object["message"] = results.message ? Json(*results.message) : Json(nullptr);
  return object;
}

}  // namespace documents
