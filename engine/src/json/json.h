// The program's JSON value type. Objects keep their members in the order
// they were inserted: records are written in their declared field order, and
// maps built member by member insert their members in byte order of names.
#pragma once

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
