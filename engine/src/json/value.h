// Comparing and ordering JSON values as the program's stored JSON needs:
// numbers keep their kind, so the integer 1 and the fraction 1.0 differ,
// which the JSON library's own == does not keep apart.
#pragma once

#include "json/json.h"

namespace json {

// Structural equality that keeps number kinds apart: both values null, both
// the same boolean, both integers of equal value (whether stored signed or
// unsigned), both fractions that compare equal as doubles (so a NaN equals
// nothing and 0.0 equals -0.0), equal texts, arrays element by element, or
// objects with the same keys whose values are equal, in any member order.
bool equal(const Json& a, const Json& b);

// Reorders the members of every object inside `value`, at any depth, into
// ascending byte order of their keys. Arrays keep their order.
void sort_keys(Json& value);

// A copy of `value` with sort_keys applied.
Json sorted(const Json& value);

}  // namespace json
