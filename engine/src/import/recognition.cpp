#include <string>

#include "import/formats.h"
#include "import/recognition_internal.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace import {
namespace {

struct ExtensionRule {
  std::string_view extension;  // in lower case
  Format format;
};

constexpr ExtensionRule extension_rules[] = {
    {"ot", Format::TheWord},         {"nt", Format::TheWord},
    {"ont", Format::TheWord},        {"twm", Format::TheWord},
    {"otx", Format::LockedTheWord},  {"ntx", Format::LockedTheWord},
    {"ontx", Format::LockedTheWord}, {"mybible", Format::MySword},
};

bool has_columns(std::string_view head) {
  return head.find("#columns") != std::string_view::npos;
}

struct ContentRule {
  bool (*matches)(std::string_view head);
  Format format;
};

constexpr ContentRule content_rules[] = {
    {is_sqlite, Format::ESword},
    {zefania::is_zefania, Format::Zefania},
    {has_columns, Format::Unbound},
};

}  // namespace

bool is_sqlite(std::string_view head) {
  constexpr std::string_view magic{"SQLite format 3\0", 16};
  return head.starts_with(magic);
}

Format recognise(std::optional<std::string_view> extension, std::string_view head) {
  if (extension && text::is_valid_utf8(*extension)) {
    const std::string lower = text::ascii_lower(*extension);
    for (const ExtensionRule& rule : extension_rules)
      if (rule.extension == lower) return rule.format;
  }
  for (const ContentRule& rule : content_rules)
    if (rule.matches(head)) return rule.format;
  return Format::Text;
}

}  // namespace import
