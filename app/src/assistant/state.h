// The study assistant's shared state, registered once by the shell's
// set-up: its private folder, the origins of the chat APIs, the busy lock
// that lets one assistant action run at a time in the whole program, and
// the slot of the running sign-in of the Claude program.
//
// Lock order: busy before sign_in. An action tries busy without waiting;
// the preference hooks (store.h) wait for it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>

#include "assistant/runner.h"
#include "http/endpoints.h"
#include "locking/locked.h"

namespace assistant {

// What the busy lock guards: nothing but the right to run.
struct Busy {};

struct Assistant {
  using BusyGuard = locking::Locked<Busy>::Guard;

  Assistant(std::filesystem::path folder, http::Endpoints endpoints)
      : folder(std::move(folder)), endpoints(std::move(endpoints)) {}

  const std::filesystem::path folder;  // "assistant" in the data folder, 0700
  const http::Endpoints endpoints;     // the chat APIs' origins; never change
  locking::Locked<Busy> busy;
  // The sign-in child, running or ended but not yet collected.
  locking::Locked<std::optional<Child>> sign_in;
  // How long sign_in_code waits for the sign-in to end after its code, and
  // how often it looks. Tests shorten them before any action runs.
  std::chrono::milliseconds sign_in_wait{30'000};
  std::chrono::milliseconds sign_in_poll{200};
};

}  // namespace assistant
