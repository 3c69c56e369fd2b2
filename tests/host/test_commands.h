// A few commands for testing the host itself, without the program's
// dispatcher: they exercise each way a command can answer (at once, later
// from another thread, with channel messages first, with a failure) and
// the platform's events, windows and exit.
//
//   test_echo {value}               answers value, at once
//   test_fail {sentence}            fails with sentence
//   test_progress {progress, count} from a worker thread: count messages
//                                   {"step": i} on the channel, then count
//   test_emit {event, target, payload}  sends the event (target null: all)
//   test_destroy {}                 destroys the calling window
//   test_exit {status}              ends the application with status
//
// The window-event handler it comes with answers a close request by
// sending "test-close-requested" to that window, whose page decides.
#pragma once

#include "platform/platform.h"

namespace test_host {

// The handler; `platform` must outlive it.
platform::IpcHandler test_commands(platform::Platform& platform);

platform::WindowEventHandler test_window_events(platform::Platform& platform);

}  // namespace test_host
