// The forms of the study assistant's exchange with a language model. On each
// turn the model replies with exactly one operation written as a JSON
// object (a Request); the program answers a read with numbered Sources and
// the README Instructions of the shared folders, and ends a question with
// an Answer. The system text tells the model these rules; every model call
// carries it.
//
// Every JSON text the assistant writes (its files, log lines, request
// bodies, messages to the model, results) goes through json_text: compact,
// the keys of every object in ascending byte order at every depth, and only
// the quotation mark, the backslash and the characters below U+0020 escaped.
//
// Everything here is plain data and pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/error.h"
#include "json/json.h"

namespace assistant {

// The fixed text that states the exchange's rules to the model (988 bytes).
extern const std::string_view system_text;

// `value` as the assistant writes JSON: every object's keys in ascending
// byte order at every depth, written compactly (the value itself is left
// as it is).
std::string json_text(const Json& value);

// The operations a model may ask for, one per turn; each holds its fields
// in the order of the JSON array form.
namespace request {
struct Catalog {
  bool operator==(const Catalog&) const = default;
};
struct SearchLibrary {
  std::string text;
  bool operator==(const SearchLibrary&) const = default;
};
struct ReadPage {
  std::string path;
  std::uint32_t page = 0;
  bool operator==(const ReadPage&) const = default;
};
struct SearchNotes {
  std::string text;
  bool operator==(const SearchNotes&) const = default;
};
struct ReadNote {
  std::string id;
  bool operator==(const ReadNote&) const = default;
};
struct SearchModule {
  std::string key;
  std::string text;
  bool operator==(const SearchModule&) const = default;
};
struct ReadPassage {
  std::string key;
  std::string book;
  std::uint32_t chapter = 0;
  std::uint32_t verse = 0;
  bool operator==(const ReadPassage&) const = default;
};
// The final answer, with the ids of the sources it cites.
struct Answer {
  std::string text;
  std::vector<std::string> citations;
  bool operator==(const Answer&) const = default;
};
}  // namespace request

using Request =
    std::variant<request::Catalog, request::SearchLibrary, request::ReadPage,
                 request::SearchNotes, request::ReadNote, request::SearchModule,
                 request::ReadPassage, request::Answer>;

// The operation's name as "op" gives it: "catalog", "search_library", ...
std::string_view operation_name(const Request& request);

// Reads one Request from a model's reply, already trimmed of white space
// by the caller. The text must hold exactly one JSON value and nothing but
// spaces, tabs, line feeds and carriage returns after it (so a code fence,
// a sentence around the object or a second object fail). The value is
//   - an object whose "op" (anywhere among its keys) names one of the eight
//     operations, byte for byte, and whose other keys are exactly that
//     operation's fields, each once; or
//   - an array of the "op" string followed by the fields in order.
// Texts take only strings, page, chapter and verse only integers from 0 to
// 4294967295, citations only an array of strings. The first fault fails
// the reading with the JSON reader's sentence, which no user or model sees.
[[nodiscard]] Result<Request> read_request(std::string_view text);

// One numbered piece of quoted text handed to the model, which cites it by
// its id (decimal text).
struct Source {
  std::string id;
  std::string label;
  Json target;  // what the text is: a document page, a note, a verse
  std::string text;
  bool operator==(const Source&) const = default;
};

// A README instruction file of a shared library folder, handed to the model.
struct Instruction {
  std::string folder;
  std::string path;
  std::string text;
  bool operator==(const Instruction&) const = default;
};

// A README file that was found but not handed to the model, and why.
struct ReadmeRefusal {
  std::string folder;
  std::string path;
  std::string reason;
  bool operator==(const ReadmeRefusal&) const = default;
};

// The result of a question.
struct Answer {
  std::string text;
  std::vector<Source> sources;          // the cited sources
  std::vector<std::string> readmes;     // README paths sent, ascending
  std::vector<ReadmeRefusal> warnings;  // README files not sent
  bool operator==(const Answer&) const = default;
};

// The records' JSON objects, keys in ascending byte order; a list becomes
// an array of such objects in list order.
Json to_json(const Source& source);
Json to_json(const Instruction& instruction);
Json to_json(const ReadmeRefusal& refusal);
Json to_json(const Answer& answer);
Json to_json(std::span<const Source> sources);
Json to_json(std::span<const Instruction> instructions);
Json to_json(std::span<const ReadmeRefusal> refusals);

// The byte length of the instructions' JSON text (the array of objects) as
// json_text writes it.
std::size_t measure(std::span<const Instruction> instructions);

}  // namespace assistant
