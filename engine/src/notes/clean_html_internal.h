// The seam of clean_html that its tests use to reach the memory limit of the
// parser without building gigabytes of markup.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace notes::html {

// clean_html with the parser allowed `parse_budget_bytes` of memory for each
// parse. clean_html gives it a fixed allowance plus a multiple of the input.
// `shorten` false makes the parser read every character of the text itself,
// as the shortcut for long runs of text must give the same result.
std::string clean_html_within(std::string_view html, std::size_t parse_budget_bytes,
                              bool shorten = true);

}  // namespace notes::html
