// The dump document: a module as read, written as one line of compact JSON
// with its keys in a fixed order, streamed through a small buffer instead of
// being built as one text.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "error/error.h"
#include "reader.h"

namespace orvane_sword::dump {

// Receives the document piece by piece; a failure ends the writing.
using Sink = std::function<Result<void>(std::string_view)>;

// Writes {"metadata":{"name","fields"},"entries":[…]} for `config` and
// `entries`, followed by one line feed, through an 8,192-byte buffer into
// `sink`. Each entry's keys are reference, raw_markup, the nine analysis
// fields (plain_text, strongs, footnotes, morphology, headings, red_letter,
// words, variants, sanitized), kind and source_location. The library root
// is not written. Returns the sink's first failure.
[[nodiscard]] Result<void> write(const conf::Config& config,
                                 std::span<const Entry* const> entries, const Sink& sink);

}  // namespace orvane_sword::dump
