/*
 * Gathers README instructions from the library folders and decides which paths and modules may be
 * shared. ContextData::make walks each library folder through collect, which records accepted
 * texts and refusals; a refusal then withholds everything under its folder. The initial and
 * for_path methods hand instructions out and note them in `sent`, which for_path consults to avoid
 * repeats. To detect changes, validate_current gathers everything again and compares.
 */
#include "assistant/context.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "documents/paths.h"
#include "file/read.h"
#include "text/unicode.h"

namespace assistant {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view unavailable_readme =
    "Instruction file is unavailable or a symbolic link";
// The limit is spelled out in this text while the check uses readme_limit, so changing one means
// changing the other.
constexpr std::string_view oversized_readme =
    "Instruction file exceeds 160,000 bytes; shorten it before sharing";
constexpr std::string_view unreadable_readme =
    "Instruction file is not readable plain text";
constexpr std::string_view not_plain_readme = "Instruction file is not plain text";

// The canonical absolute form of `path`, all links resolved; none when it
// cannot be resolved.
std::optional<fs::path> resolve(const fs::path& path) {
  // With a null buffer realpath allocates the result with malloc, so it has to be released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return fs::path(resolved.get());
}

// Whether the entry at `path` exists and is not a symbolic link, links not
// followed.
bool plain_entry(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && !S_ISLNK(status.st_mode);
}

// The root directory counts as a component: "/a/b" has 3.
std::size_t components(const fs::path& path) {
  return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

// Follows links, unlike plain_entry, so a link that leads to a folder counts as one.
bool is_folder(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// One entry of a folder: its name and what the listing says it is.
struct Entry {
  std::string name;
  unsigned char type;  // DT_DIR, DT_REG, DT_LNK, ... or DT_UNKNOWN
  bool operator<(const Entry& other) const { return name < other.name; }
};

// The entries of `folder` in byte order of their names.
Result<std::vector<Entry>> entries(const fs::path& folder) {
  struct Close {
    void operator()(DIR* listing) const { ::closedir(listing); }
  };
  std::unique_ptr<DIR, Close> listing(::opendir(folder.c_str()));
  if (!listing) return fail(Error::from_errno(errno));
  std::vector<Entry> found;
  for (;;) {
    // readdir returns null both at the end and on failure; clearing errno first is what tells the
    // two apart.
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(Error::from_errno(errno));
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    found.push_back({std::string(name), entry->d_type});
  }
  // readdir promises no order. Sorting keeps the walk repeatable, which validate_current needs
  // when it compares two gatherings element by element.
  std::sort(found.begin(), found.end());
  return found;
}

// The README at `path` as an instruction's text, or the reason it is
// refused.
std::expected<std::string, std::string> readme_text(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return std::unexpected(Error::from_errno(errno).outermost());
  }
  // Checking the size first gives an oversized file its own message. The limit is passed to the
  // read as well, since the file may grow in between.
  if (static_cast<std::uint64_t>(status.st_size) > readme_limit) {
    return std::unexpected(std::string(oversized_readme));
  }
  auto read = file::read_regular(path, readme_limit, unreadable_readme);
  // Both the result and the value inside it must be present before the text can be reached.
  if (!read || !*read || !text::is_valid_utf8(**read)) {
    return std::unexpected(std::string(unreadable_readme));
  }
  std::string text = std::move(**read);
  const std::string_view view = text;
  // NUL and the PDF and ZIP signatures are all valid UTF-8, so the test above does not stop them.
  if (view.find('\0') != std::string_view::npos || view.starts_with("%PDF-") ||
      view.starts_with(std::string_view("PK\x03\x04", 4))) {
    return std::unexpected(std::string(not_plain_readme));
  }
  return text;
}

// `text` cut to its first `limit` Unicode scalar
// values (invalid bytes count one each).
std::string_view first_characters(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  // Steps by whole characters, so the cut does not split one: with a limit of 2, "aéb" keeps its
  // first 3 bytes.
  for (std::size_t count = 0; at < text.size() && count < limit; ++count) {
    at = text::next_char(text, at);
  }
  return text.substr(0, at);
}

}  // namespace

// Judges a path both as spelled and as resolved, then looks for links along it. Whatever cannot be
// resolved is refused, so a path that does not exist is not shareable.
bool shareable(const fs::path& path, const documents::Options& options) {
  const std::optional<fs::path> canonical = resolve(path);
  if (!canonical) return false;
  // The same library folder has to contain both forms; a path spelled under one folder that
  // resolves into another does not pass.
  const bool in_library = std::any_of(
      options.folders.begin(), options.folders.end(), [&](const fs::path& folder) {
        return documents::lies_inside(*canonical, folder) &&
               documents::lies_inside(path, folder);
      });
  if (!in_library) return false;
  for (const fs::path& private_folder : options.never_share) {
    const std::optional<fs::path> resolved = resolve(private_folder);
    // Without its resolved form a private folder cannot be compared with the canonical path, so
    // one that cannot be resolved makes every path unshareable.
    if (!resolved) return false;
    if (documents::lies_inside(path, private_folder) ||
        documents::lies_inside(*canonical, *resolved)) {
      return false;
    }
  }
  // Starts from the outermost library folder containing the path, so nested ones do not shorten
  // the link check. With "/a" and "/a/b" in the library, "/a/b/c" has "/a", "/a/b" and "/a/b/c"
  // examined.
  const fs::path* root = nullptr;
  for (const fs::path& folder : options.folders) {
    if (!documents::lies_inside(path, folder)) continue;
    if (root == nullptr || components(folder) < components(*root)) root = &folder;
  }
  if (root == nullptr || !plain_entry(*root)) return false;
  fs::path growing = *root;
  auto component = path.begin();
  std::advance(component, static_cast<std::ptrdiff_t>(components(*root)));
  for (; component != path.end(); ++component) {
    growing /= *component;
    if (!plain_entry(growing)) return false;
  }
  return true;
}

namespace {

// A walk below a shareable folder. Each entry is judged by the sharing
// rule from its folder's verdict: the folder resolved, lay under a library
// folder both ways and had no link on the way, so an entry is shareable
// exactly when it is no symbolic link itself and neither it nor its
// resolved form lies under a private folder. That costs one look at each
// entry instead of resolving every path again from the root.
struct Walk {
  const documents::Options& options;
  // Parallel to options.never_share: entry i is the resolved form of entry i there, so the two
  // must keep the same length and order.
  std::vector<fs::path> private_folders;  // resolved
  std::vector<Instruction>& instructions;
  // The caller's counter, shared between walks, so the folder limit covers the whole gathering and
  // not each library folder.
  std::size_t& folders;
  std::vector<ReadmeRefusal>& refusals;

  bool is_private(const fs::path& path, const fs::path& canonical) const {
    for (std::size_t i = 0; i < private_folders.size(); ++i) {
      if (documents::lies_inside(path, options.never_share[i]) ||
          documents::lies_inside(canonical, private_folders[i])) {
        return true;
      }
    }
    return false;
  }

  // `folder` is shareable and resolves to `canonical`.
  Result<void> walk(const fs::path& folder, const fs::path& canonical) {
    // Going over the limit fails the whole gathering instead of returning part of the
    // instructions.
    if (++folders > folder_limit) return fail(std::string(too_many_folders));
    const std::vector<Entry> listed = TRY(entries(folder));
    const std::string folder_text = documents::path_text(folder);
    // These point into `listed`, which stays unchanged until the walk of this folder ends.
    // Subfolders wait until the folder's own files are done.
    std::vector<const Entry*> subfolders;
    for (const Entry& entry : listed) {
      const fs::path path = folder / entry.name;
      unsigned char type = entry.type;
      // Some file systems leave the type out of the listing. If lstat fails too, the type stays
      // unknown and a README is refused below; DT_REG here covers whatever is neither link nor
      // folder.
      if (type == DT_UNKNOWN) {
        struct stat status {};
        type = ::lstat(path.c_str(), &status) != 0 ? DT_UNKNOWN
               : S_ISLNK(status.st_mode)           ? DT_LNK
               : S_ISDIR(status.st_mode)           ? DT_DIR
                                                   : DT_REG;
      }
      // A link is never shared; one that leads to a folder is passed over
      // as a folder would be.
      if (type == DT_DIR || (type == DT_LNK && is_folder(path))) {
        if (type == DT_DIR) subfolders.push_back(&entry);
        continue;
      }
      if (!documents::is_readme(path)) continue;
      std::expected<std::string, std::string> text =
          type == DT_LNK || type == DT_UNKNOWN || is_private(path, canonical / entry.name)
              ? std::unexpected(std::string(unavailable_readme))
              : readme_text(path);
      if (text) {
        instructions.push_back(
            {folder_text, documents::path_text(path), std::move(*text)});
      } else {
        refusals.push_back(
            {folder_text, documents::path_text(path), std::move(text).error()});
      }
    }
    for (const Entry* entry : subfolders) {
      const fs::path path = folder / entry->name;
      // Joining the name is enough to resolve it, because a subfolder recorded above is a real
      // folder and not a link.
      const fs::path resolved = canonical / entry->name;
      if (is_private(path, resolved)) continue;
      TRY(walk(path, resolved));
    }
    return {};
  }
};

}  // namespace

Result<void> collect(const fs::path& folder, const documents::Options& options,
                     std::vector<Instruction>& instructions, std::size_t& folders,
                     std::vector<ReadmeRefusal>& refusals) {
  // A folder that may not be shared is no error: it adds nothing and is not counted.
  if (!shareable(folder, options)) return {};
  Walk walk{options, {}, instructions, folders, refusals};
  for (const fs::path& private_folder : options.never_share) {
    // shareable() found every private folder resolvable.
    walk.private_folders.push_back(resolve(private_folder).value_or(private_folder));
  }
  return walk.walk(folder, resolve(folder).value_or(folder));
}

// The order of steps matters: refusals must be complete before instructions are dropped, sorting
// must precede the removal of repeats, and the size is measured on what remains.
Result<ContextData> ContextData::make(documents::Index& index) {
  ContextData context;
  context.options = TRY(index.options());
  std::size_t folders = 0;
  for (const fs::path& folder : context.options.folders) {
    TRY(collect(folder, context.options, context.instructions, folders,
                context.refusals));
  }
  // An accepted README can still fall under a refusal, for instance when another README in the
  // same folder was refused after it.
  std::erase_if(context.instructions, [&](const Instruction& instruction) {
    return context.refused(instruction.folder);
  });
  // Puts outer folders before inner ones. It also brings equal paths together, as std::unique
  // needs; they arise when one library folder lies inside another and is walked twice.
  std::stable_sort(context.instructions.begin(), context.instructions.end(),
                   [](const Instruction& a, const Instruction& b) {
                     const std::size_t depth_a = components(a.folder);
                     const std::size_t depth_b = components(b.folder);
                     if (depth_a != depth_b) return depth_a < depth_b;
                     return a.path < b.path;
                   });
  const auto repeats = std::unique(
      context.instructions.begin(), context.instructions.end(),
      [](const Instruction& a, const Instruction& b) { return a.path == b.path; });
  context.instructions.erase(repeats, context.instructions.end());
  context.deferred = measure(context.instructions) > instructions_limit;
  return context;
}

// A refused README in "/a/b" blocks "/a/b/c/d.txt" but not "/a/x.txt".
bool ContextData::refused(const fs::path& path) const {
  return std::any_of(refusals.begin(), refusals.end(), [&](const ReadmeRefusal& refusal) {
    return documents::lies_inside(path, refusal.folder);
  });
}

bool ContextData::module_allowed(const library::Installed& module) const {
  const fs::path source = module.metadata.source;
  // A module made from a library file is held to the full sharing rule for that file. Others need
  // not lie in a library folder; their key and source are compared, as spelled, with the private
  // folders.
  if (module.metadata.id.starts_with("library-") && source.is_absolute()) {
    return shareable(source, options) && !refused(source);
  }
  if (refused(source)) return false;
  const fs::path key = module.key;
  return std::none_of(options.never_share.begin(), options.never_share.end(),
                      [&](const fs::path& folder) {
                        return documents::lies_inside(key, folder) ||
                               documents::lies_inside(source, folder);
                      });
}

// Compares the rules and what they yielded, not `sent` or `sources`, which change in normal use.
// An error while gathering again is returned as it is.
Result<void> ContextData::validate_current(documents::Index& index) const {
  const ContextData now = TRY(make(index));
  if (!(now.options == options) || now.instructions != instructions ||
      now.refusals != refusals) {
    return fail(std::string(rules_changed));
  }
  return {};
}

std::vector<Instruction> ContextData::initial() {
  std::vector<Instruction> answer;
  for (const Instruction& instruction : instructions) {
    const fs::path folder = instruction.folder;
    // When the instructions are too large together, just those placed directly in a library folder
    // go out now; the rest wait for for_path.
    if (deferred && std::find(options.folders.begin(), options.folders.end(), folder) ==
                        options.folders.end()) {
      continue;
    }
    sent.insert(instruction.path);
    answer.push_back(instruction);
  }
  return answer;
}

// Returns the unsent instructions of the folders around `path`, outermost first because of the
// sort in make. Asking again for the same path gives an empty list.
std::vector<Instruction> ContextData::for_path(const fs::path& path) {
  std::vector<Instruction> answer;
  for (const Instruction& instruction : instructions) {
    if (sent.contains(instruction.path) ||
        !documents::lies_inside(path, instruction.folder)) {
      continue;
    }
    sent.insert(instruction.path);
    answer.push_back(instruction);
  }
  return answer;
}

std::vector<std::string> ContextData::readmes_sent() const {
  return {sent.begin(), sent.end()};
}

Json ContextData::source(std::string label, Json target, std::string_view text) {
  // Numbers run from "1" by the size of `sources`, so removing an entry would make a later number
  // repeat.
  Source added{std::to_string(sources.size() + 1), std::move(label), std::move(target),
               std::string(first_characters(text, source_text_limit))};
  // Has to come before the move below, which leaves `added` without its contents.
  Json answer = to_json(added);
  sources.push_back(std::move(added));
  return answer;
}

}  // namespace assistant
