// Reading a record (a plain struct) from its JSON form by a table of its
// fields: the one reader behind every record the program reads from JSON
// (verse references, notes, resources, search and study requests, settings).
//
// A record is described once, next to its struct:
//
//   constexpr json::Field<VerseRef> verse_ref_fields[] = {
//       {"book", json::into<&VerseRef::book>},
//       {"chapter", json::into<&VerseRef::chapter>},
//       {"verse", json::into<&VerseRef::verse>},
//       {"part", json::into<&VerseRef::part>},
//   };
//   constexpr json::RecordForm verse_ref_form{.type = "struct VerseRef",
//                                             .fields = verse_ref_fields};
//   ...
//   return json::read_record<verse_ref_form>(value);
//
// The form is a template argument, so each record gets a reader of its own
// in which every field's reader is called directly.
//
// The form accepts either
//   - an object: its members are visited in their order; a member whose key
//     names a field is read by that field's reader at once; a key met twice
//     fails; a key that names no field is ignored, refused or handed on
//     (RecordForm::other_keys); after the last member the first required
//     field that was not given, in table order, fails;
//   - or, unless the form refuses it, an array of the values in table order
//     (RecordForm::array says how many it must hold).
// Anything else fails as "invalid type: {what it is}, expected {type}".
//
// The failures, each one sentence of the JSON reader's ("{type}" is
// RecordForm::type, "{N}" the number of fields, "{n}" the array's length):
//   "missing field `{name}`"               a required field not given
//   "duplicate field `{key}`"              a field's key given twice
//   "unknown field `{key}`, expected …"    a key that names no field, when
//                                          other keys are refused
//   "invalid length {n}, expected …"       an array of a length the form
//                                          does not take (see Array)
//   "invalid type: …, expected {type}"     neither an object nor an array
//                                          the form takes
//   and the field reader's own failure for a value it cannot read
//   ("invalid type: string \"3\", expected u32"), wrapped, when the form has
//   a context, in the sentence "{context} `{name}`".
// The first fault ends the reading. The strict text reader (json/strict.h)
// already refuses a key given twice with the same sentence, so the
// duplicate check only matters for values built in code.
//
// Forms and field tables are constant data; reading is safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error/error.h"
#include "json/json.h"
#include "json/reading.h"

namespace json {

// Whether a field's key may be left out of the object form. A missing
// optional field keeps the value the record held before reading (for
// read_record<form>(value), that of a value-initialised record).
enum class Presence { Required, Optional };
inline constexpr Presence required = Presence::Required;
inline constexpr Presence optional = Presence::Optional;

// One field: its key, the reader that puts a JSON value into the record,
// and whether the key may be missing. A reader fails with one sentence
// (usually the typed reader's own, json/reading.h) and leaves the record as
// it was or partly set; json::into<&Record::member> gives the reader of a
// member from its type.
template <class Record>
struct Field {
  std::string_view name;
  Result<void> (*read)(const Json& value, Record& record);
  Presence presence = Presence::Required;
};

// How the array form is read. Its values are the fields in table order,
// each read by the field's reader.
enum class Array {
  // No array form: an array fails as "invalid type: sequence, expected
  // {type}".
  Refused,
  // Exactly one value per field. Another length fails before any value is
  // read: "invalid length {n}, expected {type} with {N} elements".
  Exact,
  // Exactly one value per field, but the values given (at most N) are read
  // first, so a bad value is told before a wrong length. Then a shorter
  // array fails with "invalid length {n}, expected {type} with {N}
  // elements", a longer one with "invalid length {n}, expected fewer
  // elements in array".
  ExactValuesFirst,
  // At most one value per field: the fields after the last value keep their
  // values, whether required or not. A longer array fails before any value
  // is read: "invalid length {n}, expected fewer elements in array".
  Leading,
  // As Leading, but a longer array fails with "invalid length {n}, expected
  // at most {N} elements".
  LeadingAtMost,
};

// What becomes of an object's key that names no field.
enum class OtherKeys {
  Ignored,
  // Fails with "unknown field `{key}`, expected `a`" for a record of one
  // field, "… expected `a` or `b`" for two, "… expected one of `a`, `b`, `c`"
  // for more, the fields in table order.
  Refused,
  // Handed with its value to RecordForm::keep (which must be set).
  Kept,
};

// A record's JSON form: what its failures call it, its fields in declared
// order (which is also the array form's order) and how the two forms are
// read. Forms and their field tables are constexpr objects of the record's
// own file (a form is a template argument of read_record).
template <class Record, std::size_t N>
struct RecordForm {
  using record_type = Record;

  std::string_view type;  // the expected type of failures, "struct VerseRef"
  const Field<Record> (&fields)[N];
  Array array = Array::Exact;
  OtherKeys other_keys = OtherKeys::Ignored;
  // With OtherKeys::Kept: takes a key that names no field, and its value.
  void (*keep)(const std::string& key, const Json& value, Record& record) = nullptr;
  // When not empty, a field reader's failure is wrapped in the sentence
  // "{context} `{name}`", for example "appearance `size`".
  std::string_view context = {};
};

// The record type a form reads.
template <const auto& form>
using RecordOf = typename std::remove_cvref_t<decltype(form)>::record_type;

// Reads `value` under `form` into `record`, which keeps every field the
// value does not give. On failure `record` holds whatever was read before
// the fault.
template <const auto& form>
[[nodiscard]] Result<void> read_record(const Json& value, RecordOf<form>& record);

// The same into a value-initialised record, which is answered.
template <const auto& form>
[[nodiscard]] Result<RecordOf<form>> read_record(const Json& value);

// Reads a value of type T with the typed readers of json/reading.h:
// std::string, bool, std::uint32_t, std::uint64_t and double as there;
// Json as a copy of the value, whatever it is; std::filesystem::path from a
// string; std::optional<U> as nothing for null, else as U; std::vector<U>
// from an array, each element as U, anything else failing with
// "invalid type: {what it is}, expected a sequence".
template <class T>
[[nodiscard]] Result<T> as(const Json& value);

namespace detail {
// The record and value types of a pointer to a data member.
template <auto member>
struct MemberOf;
template <class Record, class Value, Value Record::*member>
struct MemberOf<member> {
  using record = Record;
  using value = Value;
};
}  // namespace detail

// The field reader that sets `member` (a pointer to a data member of the
// record) from the value: with as<> of the member's type, or, when `reader`
// is given (a function Result<U>(const Json&)), with that reader; a member
// of type std::optional<U> is then set to nothing for null and to the
// reader's answer otherwise. For example
//   {"passage", json::into<&Item::passage, reference::verse_ref_from_json>}.
template <auto member, auto reader = nullptr>
[[nodiscard]] Result<void> into(const Json& value,
                                typename detail::MemberOf<member>::record& record);

// ---- Implementation ----

namespace detail {

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class T>
inline constexpr bool is_vector = false;
template <class T>
inline constexpr bool is_vector<std::vector<T>> = true;

template <class T>
inline constexpr bool no_reader = false;

// The length failure of an array of `given` values for a form of `fields`
// fields, checked before the values are read (`values_read` false) or
// after.
[[nodiscard]] Result<void> check_length(Array array, bool values_read, std::size_t given,
                                        std::size_t fields, std::string_view type);

// "{context} `{name}`".
std::string field_context(std::string_view context, std::string_view name);

// Field `i` of the form read from `value`, its failure wrapped in the
// form's context.
template <const auto& form, std::size_t i>
Result<void> read_field(const Json& value, RecordOf<form>& record) {
  constexpr const auto& field = form.fields[i];
  if constexpr (form.context.empty()) {
    return field.read(value, record);
  } else {
    Result<void> read = field.read(value, record);
    if (!read) read.error().context(field_context(form.context, field.name));
    return read;
  }
}

// Field `index` (below the number of fields) read from `value`: a chain of
// comparisons that ends in one direct call, the answer built in place.
template <const auto& form, std::size_t i = 0>
Result<void> read_field_at(std::size_t index, const Json& value, RecordOf<form>& record) {
  if constexpr (i + 1 < std::size(form.fields)) {
    if (index != i) return read_field_at<form, i + 1>(index, value, record);
  }
  return read_field<form, i>(value, record);
}

// The index of the field named `key`, or the number of fields for none.
// The names are constants, so each comparison is a length test and a
// comparison of a known number of bytes.
template <const auto& form, std::size_t... i>
std::size_t field_index(std::string_view key, std::index_sequence<i...>) {
  std::size_t index = sizeof...(i);
  const auto names_field = [key]<std::size_t j>() {
    constexpr std::string_view name = form.fields[j].name;
    return key.size() == name.size() &&
           std::char_traits<char>::compare(key.data(), name.data(), name.size()) == 0;
  };
  (void)((names_field.template operator()<i>() && (index = i, true)) || ...);
  return index;
}

template <const auto& form>
Result<void> read_values(const Json::array_t& values, RecordOf<form>& record) {
  constexpr std::size_t count = std::size(form.fields);
  const std::size_t given = values.size();
  TRY(check_length(form.array, false, given, count, form.type));
  const std::size_t read = given < count ? given : count;
  for (std::size_t i = 0; i < read; ++i) {
    TRY(read_field_at<form>(i, values[i], record));
  }
  return check_length(form.array, true, given, count, form.type);
}

template <const auto& form>
Result<void> read_members(const Json::object_t& members, RecordOf<form>& record) {
  constexpr std::size_t count = std::size(form.fields);
  constexpr auto indices = std::make_index_sequence<count>();
  std::array<bool, count> seen{};
  for (const auto& [key, member] : members) {
    const std::size_t index = field_index<form>(key, indices);
    if (index == count) {
      if constexpr (form.other_keys == OtherKeys::Refused) {
        std::array<std::string_view, count> names;
        for (std::size_t i = 0; i < count; ++i) names[i] = form.fields[i].name;
        return fail(unknown_field(key, names));
      } else if constexpr (form.other_keys == OtherKeys::Kept) {
        static_assert(form.keep != nullptr, "a form that keeps other keys needs `keep`");
        form.keep(key, member, record);
      }
      continue;
    }
    if (seen[index]) return fail(duplicate_field(key));
    seen[index] = true;
    TRY(read_field_at<form>(index, member, record));
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!seen[i] && form.fields[i].presence == Presence::Required) {
      return fail(missing_field(form.fields[i].name));
    }
  }
  return {};
}

}  // namespace detail

template <const auto& form>
Result<void> read_record(const Json& value, RecordOf<form>& record) {
  if (value.is_object()) {
    return detail::read_members<form>(value.get_ref<const Json::object_t&>(), record);
  }
  if constexpr (form.array != Array::Refused) {
    if (value.is_array()) {
      return detail::read_values<form>(value.get_ref<const Json::array_t&>(), record);
    }
  }
  return fail(invalid_type(value, form.type));
}

template <const auto& form>
Result<RecordOf<form>> read_record(const Json& value) {
  RecordOf<form> record{};
  TRY(read_record<form>(value, record));
  return record;
}

template <class T>
Result<T> as(const Json& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return string(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return boolean(value);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return u32(value);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return u64(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return f64(value);
  } else if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    return std::filesystem::path(TRY(string(value)));
  } else if constexpr (detail::is_optional<T>) {
    if (value.is_null()) return T();
    return T(TRY(as<typename T::value_type>(value)));
  } else if constexpr (detail::is_vector<T>) {
    if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
    T out;
    out.reserve(value.size());
    for (const Json& element : value) {
      out.push_back(TRY(as<typename T::value_type>(element)));
    }
    return out;
  } else {
    static_assert(detail::no_reader<T>,
                  "no reader for this type: give the field its own");
  }
}

template <auto member, auto reader>
Result<void> into(const Json& value, typename detail::MemberOf<member>::record& record) {
  using Value = typename detail::MemberOf<member>::value;
  Value& slot = record.*member;
  if constexpr (std::is_null_pointer_v<decltype(reader)> && std::is_same_v<Value, Json>) {
    slot = value;  // a copy straight into the member
  } else if constexpr (std::is_null_pointer_v<decltype(reader)>) {
    slot = TRY(as<Value>(value));
  } else if constexpr (detail::is_optional<Value>) {
    if (value.is_null()) {
      slot.reset();
    } else {
      slot = TRY(reader(value));
    }
  } else {
    slot = TRY(reader(value));
  }
  return {};
}

}  // namespace json
