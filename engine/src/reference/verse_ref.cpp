/*
 * Converts a verse reference to and from JSON, writing the keys by hand and reading through a
 * table of fields.
 */
#include "reference/verse_ref.h"

#include "json/record.h"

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

// The array form has no keys, so the order of these rows decides which value goes to which member.
constexpr json::Field<VerseRef> verse_ref_fields[] = {
    {"book", json::into<&VerseRef::book>},
    {"chapter", json::into<&VerseRef::chapter>},
    {"verse", json::into<&VerseRef::verse>},
    {"part", json::into<&VerseRef::part>},
};
constexpr json::RecordForm verse_ref_form{.type = "struct VerseRef",
                                          .fields = verse_ref_fields};

}  // namespace

Result<VerseRef> verse_ref_from_json(const Json& value) {
  return json::read_record<verse_ref_form>(value);
}

}  // namespace reference
