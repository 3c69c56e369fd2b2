/*
 * Lays incoming values over the current record key by key, skipping the shell's own keys and those
 * that still equal the base, so a stale copy cannot undo a newer change. The result is parsed back
 * and checked as a whole before it is returned.
 */
#include "settings/merge.h"

#include <array>
#include <string>
#include <unordered_map>

#include "json/value.h"
#include "settings/validation.h"

namespace settings {
namespace {

// Keys the shell writes itself; the interface's copies of them are stale.
constexpr std::array<std::string_view, 5> shell_keys{"width", "height", "windows",
                                                     "maximized", "hidden_books"};

bool is_shell_key(std::string_view key) {
  for (const auto k : shell_keys) {
    if (k == key) return true;
  }
  return false;
}

// Without an object as base, nothing counts as unchanged and every incoming key outside the
// shell's applies.
bool unchanged_since_base(const Json& base, const std::string& key, const Json& value) {
  if (!base.is_object()) return false;
  const auto found = base.find(key);
  return found != base.end() && json::equal(*found, value);
}

}  // namespace

Result<Settings> merge(const Settings& current, const Json& incoming, const Json& base) {
  if (!incoming.is_object()) return fail(std::string(settings_not_object));

  // Repairing first means that only incoming values can fail the check.
  Settings repaired = current;
  repaired.repair();
  Json working = TRY(to_json(repaired));

  using Members = Json::object_t::Container;
  Members& members = working.get_ref<Json::object_t&>();
  // Holds indices, not pointers, because appending a member may move the others.
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < members.size(); ++i) position.emplace(members[i].first, i);

  for (const auto& [key, value] : incoming.items()) {
    // With theme "dark" in both base and incoming, a current "light" stays.
    if (is_shell_key(key) || unchanged_since_base(base, key, value)) continue;
    if (const auto found = position.find(key); found != position.end()) {
      members[found->second].second = value;
    } else {
      members.emplace_back(key, value);
      position.emplace(key, members.size() - 1);
    }
  }

  auto merged = settings_from_json(working);
  if (!merged) return fail(std::string(settings_invalid_value));
  TRY(check(*merged));
  return merged;
}

}  // namespace settings
