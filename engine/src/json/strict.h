// The strict JSON reader that every reader of outside JSON text shares
// (settings file, IPC arguments, notes, bundles). It is stricter than the
// JSON library's own parser in four ways:
//   - a leading UTF-8 byte-order mark is refused, not skipped;
//   - nesting deeper than `max_depth` arrays and objects is refused;
//   - a key given twice in one object is refused before any value is built,
//     unless the caller's policy lets that key repeat (the last value then
//     replaces the first);
//   - only space, tab, line feed and carriage return may stand around the
//     value, and nothing may follow it.
// Numbers keep their kind as written: a non-negative integer is stored as
// an unsigned integer, a negative one as a signed integer, anything with a
// fraction or an exponent as a float; compare values with json::equal
// (json/value.h), which keeps the kinds apart. Objects keep their members
// in the order read.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "json/json.h"

namespace json {

// Deepest nesting of arrays and objects the reader accepts; the outermost
// array or object is level 1.
inline constexpr std::size_t max_depth = 128;

// Decides whether `key`, met a second time in the object at `object` (a
// JSON pointer from the root; empty for the root itself), may replace its
// first value (true) or makes the text unreadable (false).
using RepeatPolicy =
    std::function<bool(const Json::json_pointer& object, std::string_view key)>;

// Reads `text` as one JSON value under the rules above. With no policy every
// repeated key is refused with "duplicate field `{key}`". Other failures are
// one sentence of the JSON library naming the line and column, or
// "a byte-order mark is not allowed before JSON text", or
// "recursion limit exceeded". Safe to call from any thread.
[[nodiscard]] Result<Json> parse_strict(std::string_view text,
                                        const RepeatPolicy& repeat_allowed = {});

// `text` with every escape of a lone UTF-16 surrogate ("\ud835" not
// followed by an escaped low surrogate, or a low one on its own) replaced by
// "\uFFFD", which the reader takes as U+FFFD; none when there is no such
// escape. A JavaScript string can hold a lone surrogate, and the page's
// JSON writer writes it so; the reader refuses it. Only escapes are looked
// at (raw text is UTF-8 and holds no surrogates), and the replacement has
// the escape's length, so every other byte stays where it was.
std::optional<std::string> replace_lone_surrogates(std::string_view text);

}  // namespace json
