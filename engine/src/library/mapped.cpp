/*
 * Turns a mapping result into JSON, keeping both keys present: no places gives an empty array and
 * no message gives null.
 */
#include "library/mapped.h"

namespace library {

Json to_json(const Mapped& mapped) {
  Json object = Json::object();
  Json references = Json::array();
  for (const reference::VerseRef& ref : mapped.references) {
    references.push_back(reference::to_json(ref));
  }
  object["references"] = std::move(references);
  object["message"] = mapped.message ? Json(*mapped.message) : Json(nullptr);
  return object;
}

}  // namespace library
