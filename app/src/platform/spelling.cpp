/*
 * Loads enchant dictionaries on a background thread and answers spelling questions from them. The
 * thread asks a callback for the tags, requests each dictionary from one broker and publishes the
 * set in dictionaries_ under mutex_. The methods that need it go through loaded(), which waits for
 * that publication and returns the held lock, so their enchant calls run one at a time. The free
 * functions supply the callback of for_user: they read the locale names, list what is installed
 * and match the two in a normal form.
 */
#include "platform/spelling.h"

#include <enchant.h>
#include <glib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "text/ascii.h"
#include "text/unicode.h"

namespace platform {
namespace {

// A locale or dictionary name reduced to its language and territory,
// lower-cased with "_" between them: "en_GB.UTF-8@euro" → "en_gb"; nothing
// for the C locale or an empty name.
std::optional<std::string> normal_tag(std::string_view name) {
  // The cut comes before the comparison, so "C.UTF-8" becomes "C" and is refused as well. Without
  // "." or "@" the position is npos and the whole name stays.
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string tag = text::ascii_lower(name);
  std::replace(tag.begin(), tag.end(), '-', '_');
  return tag;
}

std::string_view language_of(std::string_view tag) {
  // A tag without "_" is answered whole, so "en" and "en_gb" both give "en". The result is a view
  // into the argument and must not outlive it.
  return tag.substr(0, tag.find('_'));
}

// Whether `word` can stand in a personal word list: not empty, not too
// long, valid UTF-8 without white space or control characters.
bool one_word(std::string_view word) {
  if (word.empty() || word.size() > Speller::longest_word) return false;
  // This has to precede the loop: g_utf8_next_char steps by what the lead byte announces, and on
  // malformed text it could step past the end.
  if (!text::is_valid_utf8(word)) return false;
  for (const char* at = word.data(); at < word.data() + word.size();
       at = g_utf8_next_char(at)) {
    const gunichar c = g_utf8_get_char(at);
    if (g_unichar_iscntrl(c) || text::is_white_space(c)) return false;
  }
  return true;
}

}  // namespace

struct Speller::Dictionaries {
  std::unique_ptr<EnchantBroker, decltype(&enchant_broker_free)> broker{
      nullptr, &enchant_broker_free};
  std::vector<std::pair<std::string, EnchantDict*>> loaded;  // the broker's

  // The destructor body runs before the members are destroyed, so each dictionary is given back
  // while its broker still exists. Without a broker the list is empty and nothing is freed.
  ~Dictionaries() {
    for (auto& [tag, dictionary] : loaded)
      enchant_broker_free_dict(broker.get(), dictionary);
  }
};

Speller::Speller(std::function<std::vector<std::string>()> languages) {
  // The thread uses this, so the object must stay in place until the thread ends; the destructor's
  // join sees to that.
  loader_ = std::thread([this, languages = std::move(languages)] {
    auto made = std::make_unique<Dictionaries>();
    const std::vector<std::string> tags =
        languages ? languages() : std::vector<std::string>{};
    // With no tags the broker is never created, yet the empty set is still published below.
    // Skipping that would leave every caller of loaded() waiting for good.
    if (!tags.empty()) made->broker.reset(enchant_broker_init());
    if (made->broker) {
      for (const std::string& tag : tags) {
        if (EnchantDict* dictionary =
                enchant_broker_request_dict(made->broker.get(), tag.c_str()))
          made->loaded.emplace_back(tag, dictionary);
      }
    }
    {
      std::scoped_lock lock(mutex_);
      dictionaries_ = std::move(made);
    }
    ready_.notify_all();
  });
}

std::shared_ptr<Speller> Speller::for_user(bool checked) {
  if (!checked) return std::make_shared<Speller>(nullptr);
  // Reading the locale and listing the dictionaries happens inside the callback, hence on the
  // loading thread and not in the caller.
  return std::make_shared<Speller>([] {
    return choose_spelling_languages(locale_language_names(), installed_dictionaries());
  });
}

Speller::~Speller() {
  // Destroying a checker soon after its construction therefore blocks until its dictionaries have
  // loaded.
  if (loader_.joinable()) loader_.join();
}

// The returned lock still owns mutex_, and a caller must keep it for as long as it uses
// dictionaries_ or an EnchantDict. Calling another method that takes it while holding it would
// deadlock, as the mutex is not recursive.
std::unique_lock<std::mutex> Speller::loaded() const {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return dictionaries_ != nullptr; });
  return lock;
}

std::vector<std::string> Speller::languages() const {
  const auto lock = loaded();
  std::vector<std::string> tags;
  for (const auto& [tag, dictionary] : dictionaries_->loaded) tags.push_back(tag);
  return tags;
}

Result<std::vector<bool>> Speller::check(std::span<const std::string> words) const {
  // An oversized request is refused before the wait for loading.
  if (words.size() > most_words) return fail(std::string(too_many_words));
  // Everything starts as right, so words skipped below, and all words when no dictionary loaded,
  // need no further handling.
  std::vector<bool> right(words.size(), true);
  const auto lock = loaded();
  const auto& dictionaries = dictionaries_->loaded;
  if (dictionaries.empty()) return right;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Nothing enchant can check (it takes only UTF-8) is marked.
    if (word.empty() || !text::is_valid_utf8(word)) continue;
    // 0: known; above: misspelt; below: enchant could not check it, which
    // is no reason to mark it either.
    right[i] =
        std::any_of(dictionaries.begin(), dictionaries.end(), [&](const auto& entry) {
          // One dictionary's consent is enough: with answers 1 and 0 from two dictionaries the
          // word is right, and any_of asks no further ones.
          return enchant_dict_check(entry.second, word.data(),
                                    static_cast<ssize_t>(word.size())) <= 0;
        });
  }
  return right;
}

std::vector<std::string> Speller::suggest(std::string_view word, std::size_t most) const {
  std::vector<std::string> found;
  if (word.empty() || most == 0 || !text::is_valid_utf8(word)) return found;
  const auto lock = loaded();
  for (const auto& [tag, dictionary] : dictionaries_->loaded) {
    std::size_t count = 0;
    char** list = enchant_dict_suggest(dictionary, word.data(),
                                       static_cast<ssize_t>(word.size()), &count);
    for (std::size_t i = 0; i < count && found.size() < most; ++i) {
      // A suggestion already found is dropped without using up the limit, so later ones can still
      // fill the place.
      if (list[i] && std::find(found.begin(), found.end(), list[i]) == found.end())
        found.emplace_back(list[i]);
    }
    // The list belongs to the dictionary that made it and is freed even when the limit ended the
    // copying early.
    if (list) enchant_dict_free_string_list(dictionary, list);
    if (found.size() >= most) break;
  }
  return found;
}

Result<void> Speller::learn(std::string_view word) {
  if (!one_word(word)) return fail(std::string(not_one_word));
  const auto lock = loaded();
  // With no dictionary loaded the loop does nothing and the call still succeeds.
  for (const auto& [tag, dictionary] : dictionaries_->loaded)
    enchant_dict_add(dictionary, word.data(), static_cast<ssize_t>(word.size()));
  return {};
}

Result<void> Speller::ignore(std::string_view word) {
  if (!one_word(word)) return fail(std::string(not_one_word));
  const auto lock = loaded();
  for (const auto& [tag, dictionary] : dictionaries_->loaded)
    enchant_dict_add_to_session(dictionary, word.data(),
                                static_cast<ssize_t>(word.size()));
  return {};
}

std::vector<std::string> choose_spelling_languages(
    std::span<const std::string> locale_names, std::span<const std::string> installed) {
  struct Dictionary {
    std::string tag;  // normal form
    // Points into installed, so the original spelling can be answered without a copy in each
    // entry.
    const std::string* given;
  };
  std::vector<Dictionary> dictionaries;
  for (const std::string& name : installed) {
    if (auto tag = normal_tag(name)) dictionaries.push_back({std::move(*tag), &name});
  }
  // Every later search takes the first match, so this order decides between territories: "en_US",
  // "en_AU" is searched as "en_AU", "en_US". The comparison uses the names as given, not their
  // lower-case form.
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
    // A string of its own is needed, since language_of gives a view into tag, which is moved from
    // further down.
    const std::string language(language_of(*tag));
    auto entry = std::find_if(languages.begin(), languages.end(),
                              [&](const auto& known) { return known.first == language; });
    if (entry == languages.end()) {
      languages.emplace_back(language, std::vector<std::string>{});
      // emplace_back may reallocate the vector, so the iterator is fetched anew.
      entry = std::prev(languages.end());
    }
    // "en_GB.UTF-8" and "en_GB" both reduce to "en_gb", which is searched for once.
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
      // Whole language parts are compared, so "en" does not match a tag that merely begins with
      // those letters.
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
  // enchant takes a plain function pointer, so the lambda captures nothing and reaches the vector
  // through the data argument.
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
