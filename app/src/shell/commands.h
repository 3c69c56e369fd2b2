// The program's command table: one row per IPC command whose subsystem is
// built, with its arguments, its kind of running and its handler. The
// handlers are thin: they take the shared state they need, lock it in the
// fixed order (the settings store before the module library), call one
// operation and turn its result into the answer.
//
// The sentences the adapters answer of their own are below; the others come
// from the operations they call.
#pragma once

#include <string_view>
#include <vector>

#include "shell/dispatcher.h"

namespace shell {

inline constexpr std::string_view settings_file_not_writable =
    "The settings file cannot be saved.";
// set_builtin_visibility's refusal, without a full stop.
inline constexpr std::string_view settings_not_writable = "Settings cannot be saved";
inline constexpr std::string_view not_a_reference =
    "Use a book and chapter, for example John 3:16.";
// The event that tells every window that the visible books changed.
inline constexpr std::string_view books_changed_event = "books-changed";

// Every command of the program, in the order of the interface's list.
std::vector<Command> command_table();

}  // namespace shell
