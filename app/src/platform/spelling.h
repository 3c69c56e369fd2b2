// The note editor's spelling: the languages it is checked in (the user's
// locale languages that have a dictionary installed, else whatever
// dictionary is) and the checker the editor asks, word by word, at its
// pauses.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "error/error.h"

namespace platform {

// The dictionaries to check spelling with, from the locale's language names
// in the user's order of preference (as g_get_language_names gives them,
// such as "en_GB.UTF-8", "en_GB", "en", "C") and the installed
// dictionaries' tags (such as "en_US", "de_DE"). For each language of the
// locale, in order, one dictionary: the first name of that language with an
// installed dictionary of exactly that name, else the bare language's
// dictionary, else the first installed one of that language in byte order
// ("en_GB" with only "en_US" installed checks in "en_US"). When no locale
// language has a dictionary, the first installed one in byte order; empty
// when nothing is installed. Codesets, modifiers, "C" and "POSIX" are
// ignored, "-" is read as "_", and letter case does not matter in the
// comparison; the installed tags are answered as they were given.
std::vector<std::string> choose_spelling_languages(
    std::span<const std::string> locale_names, std::span<const std::string> installed);

// The tags of the dictionaries installed for enchant, the spelling library
// WebKit checks with (empty when there are none).
std::vector<std::string> installed_dictionaries();

// The locale's language names in order of preference (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG and their shorter forms).
std::vector<std::string> locale_language_names();

// The refusal of a check of more words than `Speller::most_words` at once.
inline constexpr std::string_view too_many_words = "Too many words to check at once.";
// The refusal of a word to learn or ignore that is not one word: empty,
// longer than `Speller::longest_word` bytes, or holding white space or a
// control character (the personal word list holds one word per line).
inline constexpr std::string_view not_one_word =
    "Only a single word can be added to the dictionary.";

// Checks spelling in the dictionaries of the chosen languages, through
// enchant. The dictionaries load on a thread of the checker's own from its
// construction; every call waits until they have. Without a dictionary
// (none installed, or spelling not checked) every word is spelt right.
//
// Thread safety: every member may be called from any thread; the calls into
// enchant take turns.
class Speller {
 public:
  static constexpr std::size_t most_words = 5000;
  static constexpr std::size_t longest_word = 100;

  // `languages` runs on the loading thread and names the dictionaries to
  // load (tags as installed_dictionaries answers them); one that does not
  // load is passed over.
  explicit Speller(std::function<std::vector<std::string>()> languages);
  // The checker of the user's languages (choose_spelling_languages over the
  // locale and the installed dictionaries), or, when `checked` is false, one
  // without dictionaries.
  static std::shared_ptr<Speller> for_user(bool checked);
  ~Speller();

  Speller(const Speller&) = delete;
  Speller& operator=(const Speller&) = delete;

  // The languages whose dictionaries loaded, in the order given.
  std::vector<std::string> languages() const;

  // For each word, whether one of the dictionaries knows it (an empty word
  // is spelt right). Fails with too_many_words beyond most_words.
  [[nodiscard]] Result<std::vector<bool>> check(std::span<const std::string> words) const;

  // At most `most` suggestions for `word`, each dictionary's in its order,
  // the first dictionary's first, none twice.
  std::vector<std::string> suggest(std::string_view word, std::size_t most = 10) const;

  // Adds `word` to the user's personal word list of every dictionary, where
  // it stays across runs. Fails with not_one_word.
  [[nodiscard]] Result<void> learn(std::string_view word);

  // Takes `word` as spelt right until the program ends. Fails with
  // not_one_word.
  [[nodiscard]] Result<void> ignore(std::string_view word);

 private:
  struct Dictionaries;

  // The dictionaries, once loaded; the lock held while enchant is called.
  std::unique_lock<std::mutex> loaded() const;

  mutable std::mutex mutex_;
  mutable std::condition_variable ready_;
  std::unique_ptr<Dictionaries> dictionaries_;  // set once loaded; guarded by mutex_
  std::thread loader_;
};

}  // namespace platform
