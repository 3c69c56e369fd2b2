#include "platform/spelling.h"

#include <enchant.h>
#include <glib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "text/ascii.h"

namespace platform {
namespace {

// A locale or dictionary name reduced to its language and territory,
// lower-cased with "_" between them: "en_GB.UTF-8@euro" → "en_gb"; nothing
// for the C locale or an empty name.
std::optional<std::string> normal_tag(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string tag = text::ascii_lower(name);
  std::replace(tag.begin(), tag.end(), '-', '_');
  return tag;
}

std::string_view language_of(std::string_view tag) {
  return tag.substr(0, tag.find('_'));
}

}  // namespace

std::vector<std::string> choose_spelling_languages(
    std::span<const std::string> locale_names, std::span<const std::string> installed) {
  struct Dictionary {
    std::string tag;  // normal form
    const std::string* given;
  };
  std::vector<Dictionary> dictionaries;
  for (const std::string& name : installed) {
    if (auto tag = normal_tag(name)) dictionaries.push_back({std::move(*tag), &name});
  }
  std::stable_sort(
      dictionaries.begin(), dictionaries.end(),
      [](const Dictionary& a, const Dictionary& b) { return *a.given < *b.given; });
  const auto find = [&](auto&& matches) -> const Dictionary* {
    const auto found = std::find_if(dictionaries.begin(), dictionaries.end(), matches);
    return found == dictionaries.end() ? nullptr : &*found;
  };

  // The locale's languages in order, each with its names in order.
  std::vector<std::pair<std::string, std::vector<std::string>>> languages;
  for (const std::string& name : locale_names) {
    auto tag = normal_tag(name);
    if (!tag) continue;
    const std::string language(language_of(*tag));
    auto entry = std::find_if(languages.begin(), languages.end(),
                              [&](const auto& known) { return known.first == language; });
    if (entry == languages.end()) {
      languages.emplace_back(language, std::vector<std::string>{});
      entry = std::prev(languages.end());
    }
    if (std::find(entry->second.begin(), entry->second.end(), *tag) ==
        entry->second.end())
      entry->second.push_back(std::move(*tag));
  }

  std::vector<std::string> chosen;
  for (const auto& [language, names] : languages) {
    const Dictionary* pick = nullptr;
    for (const std::string& name : names) {
      if ((pick = find([&](const Dictionary& d) { return d.tag == name; }))) break;
    }
    if (!pick) pick = find([&](const Dictionary& d) { return d.tag == language; });
    if (!pick) {
      pick = find([&](const Dictionary& d) { return language_of(d.tag) == language; });
    }
    if (pick && std::find(chosen.begin(), chosen.end(), *pick->given) == chosen.end())
      chosen.push_back(*pick->given);
  }
  if (chosen.empty() && !dictionaries.empty())
    chosen.push_back(*dictionaries.front().given);
  return chosen;
}

std::vector<std::string> installed_dictionaries() {
  std::vector<std::string> tags;
  const std::unique_ptr<EnchantBroker, decltype(&enchant_broker_free)> broker(
      enchant_broker_init(), &enchant_broker_free);
  if (!broker) return tags;
  enchant_broker_list_dicts(
      broker.get(),
      [](const char* tag, const char*, const char*, const char*, void* data) {
        auto& tags = *static_cast<std::vector<std::string>*>(data);
        if (tag && std::find(tags.begin(), tags.end(), tag) == tags.end())
          tags.emplace_back(tag);
      },
      &tags);
  return tags;
}

std::vector<std::string> locale_language_names() {
  std::vector<std::string> names;
  for (const char* const* name = g_get_language_names(); name && *name; ++name)
    names.emplace_back(*name);
  return names;
}

}  // namespace platform
