/*
 * Compares JSON values with number kinds kept apart, and puts object members into key order.
 * Comparison settles numbers first, then recurses through arrays and objects, and leaves the
 * remaining types to the library's own operator. Sorting works in place, or on a copy for callers
 * that must keep the original. Both recurse once per level of nesting, so stack use grows with the
 * depth of the value.
 */
#include "json/value.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace json {
namespace {

using Members = Json::object_t::Container;
using Member = Members::value_type;

// Requires two integers. The library counts unsigned values as integers too, so "signed" has to be
// tested as integer and not unsigned.
bool equal_integers(const Json& a, const Json& b) {
  if (a.is_number_unsigned() && b.is_number_unsigned()) {
    return a.get<std::uint64_t>() == b.get<std::uint64_t>();
  }
  if (a.is_number_integer() && !a.is_number_unsigned() && b.is_number_integer() &&
      !b.is_number_unsigned()) {
    return a.get<std::int64_t>() == b.get<std::int64_t>();
  }
  // One stored unsigned, the other signed: equal only when the signed one
  // is not negative and holds the same value.
  const Json& u = a.is_number_unsigned() ? a : b;
  const Json& s = a.is_number_unsigned() ? b : a;
  const auto signed_value = s.get<std::int64_t>();
  // The sign test must come before the cast: -1 cast to unsigned is 18446744073709551615 and would
  // match that number stored unsigned.
  return signed_value >= 0 &&
         static_cast<std::uint64_t>(signed_value) == u.get<std::uint64_t>();
}

// The pointers refer into `members`, so the list is usable only while that container is neither
// changed nor destroyed.
std::vector<const Member*> by_key(const Members& members) {
  std::vector<const Member*> out;
  out.reserve(members.size());
  for (const Member& m : members) out.push_back(&m);
  std::sort(out.begin(), out.end(),
            [](const Member* x, const Member* y) { return x->first < y->first; });
  return out;
}

bool equal_objects(const Members& a, const Members& b) {
  if (a.size() != b.size()) return false;
  // Objects read from one writer usually share their member order.
  bool same_order = true;
  // Equal sizes, checked above, make it valid to index `b` with positions of `a`.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].first != b[i].first) {
      same_order = false;
      break;
    }
  }
  if (same_order) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!equal(a[i].second, b[i].second)) return false;
    }
    return true;
  }
  // Sorted, equal key sets line up index by index. For {"a":1,"b":2} and {"a":1,"c":2} the lists
  // part at index 1, b against c.
  const auto x = by_key(a);
  const auto y = by_key(b);
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i]->first != y[i]->first || !equal(x[i]->second, y[i]->second)) return false;
  }
  return true;
}

}  // namespace

bool equal(const Json& a, const Json& b) {
  // Numbers are handled before the type check because equal integers may have different type tags,
  // as 5 stored signed and 5 stored unsigned do.
  if (a.is_number() && b.is_number()) {
    if (a.is_number_float() != b.is_number_float()) return false;
    if (a.is_number_float()) return a.get<double>() == b.get<double>();
    return equal_integers(a, b);
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::array: {
      const auto& x = a.get_ref<const Json::array_t&>();
      const auto& y = b.get_ref<const Json::array_t&>();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!equal(x[i], y[i])) return false;
      }
      return true;
    }
    case Json::value_t::object:
      return equal_objects(a.get_ref<const Json::object_t&>(),
                           b.get_ref<const Json::object_t&>());
    default:
      // null, boolean, string and binary compare by value.
      return a == b;
  }
}

void sort_keys(Json& value) {
  if (value.is_array()) {
    for (Json& element : value) sort_keys(element);
    return;
  }
  if (!value.is_object()) return;
  Members& members = value.get_ref<Json::object_t&>();
  // Children are sorted before the early return below, since an object whose own keys are in order
  // may still hold one whose keys are not.
  for (Member& member : members) sort_keys(member.second);
  const bool in_order =
      std::is_sorted(members.begin(), members.end(),
                     [](const Member& x, const Member& y) { return x.first < y.first; });
  if (in_order) return;
  // The members' keys are const, so the vector cannot be sorted in place:
  // move the values into a new vector in key order.
  std::vector<std::size_t> order(members.size());
  // After the sort, order[k] is the old index of the member that moves to position k: keys b, a
  // give {1, 0}.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return members[x].first < members[y].first;
  });
  Members reordered;
  reordered.reserve(members.size());
  for (const std::size_t i : order) {
    reordered.emplace_back(members[i].first, std::move(members[i].second));
  }
  // The old vector holds moved-from values until this swap puts the reordered one in its place.
  members.swap(reordered);
}

Json sorted(const Json& value) {
  Json copy = value;
  sort_keys(copy);
  return copy;
}

}  // namespace json
