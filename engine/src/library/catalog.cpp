#include "library/catalog.h"

namespace library {
namespace {

template <class T>
Json array_of(const std::vector<T>& records) {
  Json array = Json::array();
  array.get_ref<Json::array_t&>().reserve(records.size());
  for (const T& record : records) array.push_back(to_json(record));
  return array;
}

}  // namespace

// The catalogue of a large library holds many thousands of books and is
// answered to every window twice a second: each object is built at its
// final size, its members in their order.
Json to_json(const Available& book) {
  Json object = Json::object();
  auto& members = object.get_ref<Json::object_t&>();
  members.reserve(3);
  members.emplace_back("code", book.code);
  members.emplace_back("name", book.name);
  members.emplace_back("chapters", book.chapters);
  return object;
}

Json to_json(const Installed& installed) {
  Json object = Json::object();
  object["key"] = installed.key;
  object["metadata"] = module::to_json(installed.metadata);
  object["books"] = array_of(installed.books);
  return object;
}

Json to_json(const BuiltIn& built_in) {
  Json object = Json::object();
  object["id"] = built_in.id;
  object["title"] = built_in.title;
  object["hidden"] = built_in.hidden;
  object["source"] = built_in.source;
  object["licence"] = built_in.licence;
  return object;
}

Json to_json(const Refusal& refusal) {
  Json object = Json::object();
  object["path"] = refusal.path;
  object["message"] = refusal.message;
  return object;
}

Json to_json(const Catalog& catalog) {
  Json object = Json::object();
  object["built_in"] = array_of(catalog.built_in);
  object["modules"] = array_of(catalog.modules);
  object["refused"] = array_of(catalog.refused);
  return object;
}

}  // namespace library
