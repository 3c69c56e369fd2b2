/*
 * Runs JSON texts through five forms over one field table, so that rows differ only in their array
 * rule, treatment of other keys and context. A row's text is parsed by json::parse_strict, and
 * read turns the row's Form tag into a call of json::read_record with the matching form; the
 * outcome is compared with a whole Sample or an exact sentence. The later tests call the readers
 * directly for what a row cannot show: kept keys, repeated keys, reading into a filled record,
 * as<> by type, and the wording for unknown fields.
 */
#include "json/record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/strict.h"

namespace {

// The three fields in the table cover a required member, one with a default and one that may be
// null. No table entry names others, so only keep fills it.
struct Sample {
  std::string name;
  std::uint32_t count = 7;  // a default that a missing field keeps
  std::optional<std::string> note;
  std::map<std::string, Json> others;

  // Compares others as well, so a key kept by mistake makes a row fail.
  bool operator==(const Sample&) const = default;
};

// A reader of its own, as records give for types of other modules.
Result<std::string> upper_code(const Json& value) {
  // A value that is not a string leaves here with the string reader's own failure, so 5 is told as
  // an invalid type, not as "Not a code".
  std::string code = TRY(json::string(value));
  // One to three bytes pass: "GEN" is read, while "GENESIS" with seven is refused.
  if (code.empty() || code.size() > 3) return fail("Not a code");
  return code;
}

// The order matters: it is the order of array values and of the names in the unknown-field
// sentence. upper_code answers a plain string although note is optional; json::into handles null
// itself and calls upper_code only for other values.
constexpr json::Field<Sample> fields[] = {
    {"name", json::into<&Sample::name>},
    {"count", json::into<&Sample::count>, json::optional},
    {"note", json::into<&Sample::note, upper_code>, json::optional},
};

void keep(const std::string& key, const Json& value, Sample& sample) {
  // A key handed over twice would keep its last value, since nothing on this path looks for
  // repeats among keys that name no field.
  sample.others.insert_or_assign(key, value);
}

// Takes the defaults, Array::Exact and OtherKeys::Ignored. The forms are template arguments taken
// by reference, so they are constants of the namespace and not locals of a test.
constexpr json::RecordForm exact{.type = "struct Sample", .fields = fields};
// Differs from exact when an array has two faults: [5,2] fails here on the 5, because both values
// are read before the length 2 is held against the 3 fields.
constexpr json::RecordForm values_first{
    .type = "struct Sample", .fields = fields, .array = json::Array::ExactValuesFirst};
constexpr json::RecordForm leading{
    .type = "struct Sample", .fields = fields, .array = json::Array::Leading};
// The context reaches only failures that pass through read_field, as in "sample `count`: …".
// Length, unknown-key and missing-field failures are made outside it and stay bare.
constexpr json::RecordForm strict_leading{.type = "struct Sample",
                                          .fields = fields,
                                          .array = json::Array::LeadingAtMost,
                                          .other_keys = json::OtherKeys::Refused,
                                          .context = "sample"};
// OtherKeys::Kept needs keep to be set; without it the static_assert in read_members stops the
// build.
constexpr json::RecordForm object_only{.type = "struct Sample",
                                       .fields = fields,
                                       .array = json::Array::Refused,
                                       .other_keys = json::OtherKeys::Kept,
                                       .keep = keep};

// A form is a template argument and cannot be stored in a table row, so a row carries this tag
// instead. A new form needs an enumerator here and a case in read.
enum class Form { Exact, ValuesFirst, Leading, StrictLeading, ObjectOnly };

Result<Sample> read(Form form, const Json& value) {
  switch (form) {
    case Form::Exact:
      return json::read_record<exact>(value);
    case Form::ValuesFirst:
      return json::read_record<values_first>(value);
    case Form::Leading:
      return json::read_record<leading>(value);
    case Form::StrictLeading:
      return json::read_record<strict_leading>(value);
    case Form::ObjectOnly:
      return json::read_record<object_only>(value);
  }
  // The cases cover every enumerator; this answers for a Form value outside them.
  return fail("no such form");
}

// Leaves others empty, so an expected record matches only a result that kept no other keys.
Sample sample(std::string name, std::uint32_t count, std::optional<std::string> note) {
  return Sample{std::move(name), count, std::move(note), {}};
}

TEST(JsonRecord, ReadsBothFormsOrRefusesWithTheReadersSentence) {
  struct Row {
    Form form;
    std::string_view input;
    std::string_view message;  // empty: read as `expected`
    // Compared only when message is empty, so failing rows leave it out.
    Sample expected = {};
  };
  const std::initializer_list<Row> rows{
      // The object form: any order, missing optional fields keep their
      // values, null for nothing, unknown keys ignored.
      {Form::Exact, R"({"note":"GEN","x":1,"name":"a","count":2})", "",
       sample("a", 2, "GEN")},
      {Form::Exact, R"({"name":"a"})", "", sample("a", 7, {})},
      {Form::Exact, R"({"name":"a","note":null})", "", sample("a", 7, {})},
      {Form::Exact, R"({"count":2})", "missing field `name`"},
      // A value is read when it is met: a bad one is told before a missing
      // field.
      {Form::Exact, R"({"count":"2"})", "invalid type: string \"2\", expected u32"},
      {Form::Exact, R"({"name":"a","note":"GENESIS"})", "Not a code"},
      {Form::Exact, R"({"name":"a","note":5})",
       "invalid type: integer `5`, expected a string"},
      {Form::Exact, "7", "invalid type: integer `7`, expected struct Sample"},
      {Form::Exact, "null", "invalid type: null, expected struct Sample"},
      // Exact: the length is checked before any value.
      {Form::Exact, R"(["a",2,"GEN"])", "", sample("a", 2, "GEN")},
      {Form::Exact, R"(["a",2,null])", "", sample("a", 2, {})},
      {Form::Exact, R"([5,2])",
       "invalid length 2, expected struct Sample with 3 elements"},
      {Form::Exact, R"(["a",2,null,4])",
       "invalid length 4, expected struct Sample with 3 elements"},
      {Form::Exact, R"([])", "invalid length 0, expected struct Sample with 3 elements"},
      // ExactValuesFirst: the values given are read before the length.
      {Form::ValuesFirst, R"(["a",2,"GEN"])", "", sample("a", 2, "GEN")},
      {Form::ValuesFirst, R"([5,2])", "invalid type: integer `5`, expected a string"},
      {Form::ValuesFirst, R"(["a",2])",
       "invalid length 2, expected struct Sample with 3 elements"},
      {Form::ValuesFirst, R"(["a",2,null,4])",
       "invalid length 4, expected fewer elements in array"},
      {Form::ValuesFirst, R"(["a",2,5,4])",
       "invalid type: integer `5`, expected a string"},
      // Leading: trailing fields keep their values, required or not.
      {Form::Leading, R"([])", "", sample("", 7, {})},
      {Form::Leading, R"(["a"])", "", sample("a", 7, {})},
      {Form::Leading, R"([5,2,null,4])",
       "invalid length 4, expected fewer elements in array"},
      // LeadingAtMost, refused keys and a context around field failures.
      {Form::StrictLeading, R"(["a",2])", "", sample("a", 2, {})},
      {Form::StrictLeading, R"(["a",2,null,4])",
       "invalid length 4, expected at most 3 elements"},
      {Form::StrictLeading, R"(["a",-1])",
       "sample `count`: invalid value: integer `-1`, expected u32"},
      {Form::StrictLeading, R"({"count":true})",
       "sample `count`: invalid type: boolean `true`, expected u32"},
      {Form::StrictLeading, R"({"name":"a","colour":1,"count":true})",
       "unknown field `colour`, expected one of `name`, `count`, `note`"},
      {Form::StrictLeading, R"({"count":1})", "missing field `name`"},
      // No array form; other keys kept.
      {Form::ObjectOnly, R"(["a",2,null])",
       "invalid type: sequence, expected struct Sample"},
      {Form::ObjectOnly, R"("a")", "invalid type: string \"a\", expected struct Sample"},
  };
  // The ASSERT lines guard the accesses after them, and a failed one leaves the whole test, so
  // later rows are then not run. The trace adds the row's input to a failure's report.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    const Result<Sample> read_sample =
        read(row.form, json::parse_strict(row.input).value());
    if (row.message.empty()) {
      ASSERT_TRUE(read_sample.has_value()) << read_sample.error().text();
      EXPECT_EQ(*read_sample, row.expected);
    } else {
      ASSERT_FALSE(read_sample.has_value());
      EXPECT_EQ(read_sample.error().text(), row.message);
    }
  }
}

TEST(JsonRecord, KeepsOtherKeysAndRefusesRepeatedFields) {
  // note is absent and optional, so the reading succeeds; "z" and "b" name no field and go to keep
  // in turn.
  const auto read_sample = json::read_record<object_only>(
      json::parse_strict(R"({"z":[1],"name":"a","b":null})").value());
  ASSERT_TRUE(read_sample.has_value()) << read_sample.error().text();
  EXPECT_EQ(read_sample->name, "a");
  // "name" is not counted, since a key that names a field goes to its reader and not to keep.
  ASSERT_EQ(read_sample->others.size(), 2u);
  EXPECT_EQ(read_sample->others.at("z"), Json::array({1}));
  EXPECT_TRUE(read_sample->others.at("b").is_null());

  // Only a value built in code can hold a key twice (the strict text reader
  // refuses it first, with the same sentence).
  Json twice = Json::object();
  using Members = Json::object_t::Container;
  // Appending through the base container skips any search for an equal key, which is how "name"
  // gets in twice.
  auto& members = static_cast<Members&>(twice.get_ref<Json::object_t&>());
  members.emplace_back("name", "a");
  members.emplace_back("name", "b");
  // The first "name" is read into the record before the second one fails, as seen is checked
  // member by member.
  EXPECT_EQ(json::read_record<exact>(twice).error().text(), "duplicate field `name`");
  EXPECT_EQ(json::parse_strict(R"({"name":"a","name":"b"})").error().text(),
            "duplicate field `name`");
}

TEST(JsonRecord, ReadingIntoARecordKeepsWhatIsNotGiven) {
  // The old values differ from a fresh Sample's 7 and empty note, so a reader that reset the
  // record first would be caught.
  Sample record = sample("old", 3, "EXO");
  ASSERT_TRUE(
      json::read_record<exact>(json::parse_strict(R"({"name":"new"})").value(), record));
  EXPECT_EQ(record, sample("new", 3, "EXO"));
}

TEST(JsonRecord, ValuesByTheirType) {
  using Lists = std::vector<std::vector<std::string>>;
  // as<> calls itself for the element type: the outer vector, then each inner one, then the
  // strings. An empty inner array gives an empty vector, not a failure.
  EXPECT_EQ(json::as<Lists>(json::parse_strict(R"([["a","b"],[]])").value()).value(),
            (Lists{{"a", "b"}, {}}));
  // The sentence comes from the inner as<> for "b" and passes through the outer one unchanged; the
  // list already read from ["a"] is dropped.
  EXPECT_EQ(json::as<Lists>(json::parse_strict(R"([["a"],"b"])").value()).error().text(),
            "invalid type: string \"b\", expected a sequence");
  EXPECT_EQ(json::as<std::vector<std::string>>(Json(nullptr)).error().text(),
            "invalid type: null, expected a sequence");
  // Null is answered before the u64 reader is asked, which would refuse it.
  EXPECT_EQ(json::as<std::optional<std::uint64_t>>(Json(nullptr)).value(), std::nullopt);
  EXPECT_EQ(json::as<std::optional<std::uint64_t>>(Json(5u)).value(), 5u);
  EXPECT_EQ(json::as<std::filesystem::path>(Json("/a/b")).value(),
            std::filesystem::path("/a/b"));
  EXPECT_EQ(json::as<Json>(Json::array({1, "x"})).value(), Json::array({1, "x"}));
  // Digits inside a string are not converted to a number.
  EXPECT_EQ(json::as<double>(Json("1")).error().text(),
            "invalid type: string \"1\", expected f64");
}

TEST(JsonRecord, UnknownFieldNamesTheFields) {
  constexpr std::array<std::string_view, 2> two{"title", "rows"};
  // A form's table cannot be empty, as C++ has no arrays of size zero, so read_members never
  // passes an empty list and this wording is reached by a direct call. The wording for three names
  // is covered by the `colour` row above.
  EXPECT_EQ(json::unknown_field("x", std::span(two).first(0)),
            "unknown field `x`, there are no fields");
  EXPECT_EQ(json::unknown_field("x", std::span(two).first(1)),
            "unknown field `x`, expected `title`");
  EXPECT_EQ(json::unknown_field("x", two),
            "unknown field `x`, expected `title` or `rows`");
}

}  // namespace
