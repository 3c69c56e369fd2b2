/*
 * Judges an array's length by the form's rule and words the failures of lengths and field
 * contexts. read_values calls check_length before and after it reads the values, and a rule that
 * can fail does so in just one of the two calls.
 */
#include "json/record.h"

#include <fmt/format.h>

namespace json::detail {

Result<void> check_length(Array array, bool values_read, std::size_t given,
                          std::size_t fields, std::string_view type) {
  const auto with_elements = [&] {
    return fmt::format("{} with {} elements", type, fields);
  };
  switch (array) {
    case Array::Exact:
      if (!values_read && given != fields) {
        return fail(invalid_length(given, with_elements()));
      }
      break;
    case Array::ExactValuesFirst:
      // By now read_values has read the smaller of given and fields, so a bad value has already
      // ended the reading.
      if (values_read && given < fields)
        return fail(invalid_length(given, with_elements()));
      if (values_read && given > fields) {
        return fail(invalid_length(given, "fewer elements in array"));
      }
      break;
    case Array::Leading:
      if (!values_read && given > fields) {
        return fail(invalid_length(given, "fewer elements in array"));
      }
      break;
    case Array::LeadingAtMost:
      if (!values_read && given > fields) {
        return fail(invalid_length(given, fmt::format("at most {} elements", fields)));
      }
      break;
    case Array::Refused:
      break;
  }
  return {};
}

std::string field_context(std::string_view context, std::string_view name) {
  return fmt::format("{} `{}`", context, name);
}

}  // namespace json::detail
