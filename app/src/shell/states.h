// The application's shared state objects, one per type: registered once at
// start-up and alive until the process ends. Commands, threads and window
// events look them up by type.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace shell {

class States {
 public:
  // Registers `state` as the object of type T. Answers false, and keeps the
  // first object, when one is registered already.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::unique_lock lock(mutex_);
    return states_.try_emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  // The object of type T, or null when none is registered.
  template <class T>
  std::shared_ptr<T> find() const {
    std::shared_lock lock(mutex_);
    const auto found = states_.find(std::type_index(typeid(T)));
    if (found == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>>
      states_;  // guarded by mutex_
};

// The failure of a command that needs a state nobody registered: names the
// command's field for it and the command.
std::string state_not_registered(std::string_view field, std::string_view command);

}  // namespace shell
