// The study context of one question: what the model may see, and what it
// has been given so far.
//
// The sharing settings are the documents library's options: its library
// folders are shared, its private folders never are, and single library
// files take no part. A path is shareable (`shareable`) when it resolves,
// lies (component by component) under a library folder both as given and
// resolved, under no private folder either way (a private folder that no
// longer resolves shares nothing), and neither the root it lies under nor
// any component below it is a symbolic link.
//
// README files ("readme" or "readme.*", any ASCII case) of the shared
// folders are the user's instructions for their folder and everything
// below it; one that cannot be shared is a refusal, which withholds its
// whole folder for the question: the other READMEs there and below, its
// documents and the modules made from them.
//
// A context belongs to one question on one thread and takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/exchange.h"
#include "documents/index.h"
#include "documents/options.h"
#include "error/error.h"
#include "json/json.h"
#include "library/catalog.h"
#include "library/library.h"
#include "notes/notes.h"

namespace assistant {

// The limits of the walk and of the instructions sent at once.
inline constexpr std::size_t folder_limit = 10'000;
inline constexpr std::uint64_t readme_limit = 160'000;
inline constexpr std::size_t instructions_limit = 96'000;
// The limits of a read and of a conversation.
inline constexpr std::size_t search_text_limit = 500;
inline constexpr std::size_t sources_per_search = 20;
inline constexpr std::size_t source_text_limit = 12'000;  // Unicode scalar values
inline constexpr std::size_t conversation_limit = 240'000;
inline constexpr int round_limit = 6;

inline constexpr std::string_view too_many_folders =
    "Too many library folders to check instructions safely";
inline constexpr std::string_view rules_changed =
    "Library sharing rules changed; ask again";
inline constexpr std::string_view refused_message =
    "Operation refused or source unavailable. Use only documented reads of shared "
    "application data and source numbers already supplied.";
inline constexpr std::string_view six_rounds =
    "Assistant reached the six-round limit; ask a narrower question";
inline constexpr std::string_view too_large =
    "The instructions and results exceed the safe context limit; narrow the library or "
    "question";

// The sharing rule. Never fails: anything that cannot be resolved or
// inspected is not shareable.
bool shareable(const std::filesystem::path& path, const documents::Options& options);

// Walks the folder tree `folder` (skipped when not shareable): each folder
// counted against folder_limit, its READMEs examined in byte order of name
// before its subfolders are walked in that order. Fails when the count
// passes the limit or a folder cannot be listed.
[[nodiscard]] Result<void> collect(const std::filesystem::path& folder,
                                   const documents::Options& options,
                                   std::vector<Instruction>& instructions,
                                   std::size_t& folders,
                                   std::vector<ReadmeRefusal>& refusals);

// The text of a note's HTML or a verse's stored markup: every element
// removed with its text kept, except script and style, which go with their
// content; comments dropped. Written as HTML text (&, < and > as entity
// references); white space untouched.
std::string plain(std::string_view html);

class ContextData;

// Runs `step` with the module library and the notes store locked (in that
// order), releasing both before it returns; fails without running it when
// a lock cannot be taken.
using Step = std::function<Result<void>(library::Library&, notes::Notes&)>;
using Access = std::function<Result<void>(const Step& step)>;

// One model call: the conversation text in, the reply text out.
using Turn = std::function<Result<std::string>(const std::string& conversation)>;
// One read operation the model asked for.
using Read = std::function<Result<Json>(ContextData& context, const Request& request)>;

class ContextData {
 public:
  // Reads the options from `index` and walks every library folder.
  [[nodiscard]] static Result<ContextData> make(documents::Index& index);

  // The module rule for a listed module.
  bool module_allowed(const library::Installed& module) const;

  // Builds the context again and fails with rules_changed when its options,
  // instructions or refusals differ from these.
  [[nodiscard]] Result<void> validate_current(documents::Index& index) const;

  // The instructions of the first message: all, or only those of the
  // library folders themselves when deferred; marked sent.
  std::vector<Instruction> initial();
  // The instructions not yet sent whose folder `path` lies under; marked sent.
  std::vector<Instruction> for_path(const std::filesystem::path& path);
  // The README paths sent, in ascending byte order.
  std::vector<std::string> readmes_sent() const;

  // Appends a numbered source (its text cut to source_text_limit) and
  // answers its JSON object.
  Json source(std::string label, Json target, std::string_view text);

  // Performs one read operation. `access` locks the module library and the
  // notes store for the steps that need them; a module's search index is
  // built with neither held. `search_folder` holds the search indexes.
  [[nodiscard]] Result<Json> read(const Request& request, documents::Index& index,
                                  const Access& access,
                                  const std::filesystem::path& search_folder);

  // Answers `question` through at most six calls of `turn`, reading with
  // `read` what the model asks for, and checking before each call that the
  // sharing rules are unchanged.
  [[nodiscard]] Result<Answer> converse(const std::string& question,
                                        documents::Index& index, const Turn& turn,
                                        const Read& read);

  std::vector<Instruction> instructions;
  std::vector<Source> sources;
  std::vector<ReadmeRefusal> refusals;
  documents::Options options;
  std::set<std::string> sent;
  bool deferred = false;

 private:
  // Whether `path` lies under the folder of some refusal.
  bool refused(const std::filesystem::path& path) const;
  // The first listed module with `key` that the module rule allows.
  [[nodiscard]] Result<library::Installed> module_for(const library::Library& library,
                                                      std::string_view key) const;
};

}  // namespace assistant
