// Semantic versions (Semantic Versioning 2.0.0) as releases name them.
//
// A release's version is three dot-separated decimal numbers without
// leading zeros, each within 64 bits; the grammar's pre-release and build
// parts are read but refused for a release.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.h"

namespace updates {

// The version of this program.
inline constexpr std::string_view current_version = "1.0.4";

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;

  auto operator<=>(const Version&) const = default;
};

// A text read by the whole Semantic Versioning grammar.
struct SemanticVersion {
  Version core;
  std::string pre_release;  // without its "-"; empty when there is none
  std::string build;        // without its "+"; empty when there is none
};

// Reads `text` by the Semantic Versioning 2.0.0 grammar (no leading "v",
// no white space); fails with "Invalid semantic version".
[[nodiscard]] Result<SemanticVersion> parse_semantic_version(std::string_view text);

// A release's version: a semantic version without pre-release or build
// part. Fails with the invalid-information sentence.
[[nodiscard]] Result<Version> version(std::string_view text);

// Whether `candidate` is greater than `current`, comparing major, then
// minor, then patch as numbers. Fails with version()'s failure of the
// first that does not read.
[[nodiscard]] Result<bool> newer(std::string_view candidate, std::string_view current);

}  // namespace updates
