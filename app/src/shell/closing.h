// The window-event handler and the close handshake.
//
// No window closes on its own: its page may hold notes and settings not yet
// saved. A close request is held back and the shell sends "notes-close" to
// the windows that must go: every window when the main window closes (an
// application close), else the one pane window (a pane close). Each page
// saves its work and answers with the command notes_closed. A pane window
// that answers in a pane close is marked closed in the settings (`open`
// false), its pane id is queued for the main window (returned_panes) and the
// window is destroyed; once every window of an application close has
// answered, the application exits with status 0. A window that answers in an
// application close stays as it is, so the pane windows open then come back
// at the next start. There is no time limit: a page that never answers keeps
// its window, or the program, open.
//
// A window that can never answer counts as having answered, so the program
// can always close: one whose page stopped (its web process crashed or was
// killed), and one destroyed outside the handshake.
//
// The handler also records where the windows are, for the next start: a
// pane window's position, monitor and size on every move or resize (saved by
// the settings saver once the moves have been quiet for half a second; not
// while it is minimised or 0 x 0), and the main window's size and maximised
// state on every resize (its size only while not maximised). Any other event
// of a pane window saves the settings at once, with an entry for it.
//
//   notes_closed          the calling window has saved its work (sync)
//   notes_close_pending   whether the calling window was asked to close and
//                         has not answered yet (sync); a page asks it right
//                         after it began to listen for "notes-close"
//
// Threads: the handler and both commands run on the window thread, the only
// thread that takes NoteClosing's locks. Lock order: NoteClosing.closing
// before Store.current; Store.current is released before Store.returned is
// taken; "notes-close" is sent with no lock held.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "shell/dispatcher.h"

namespace shell {

class Application;

// The event that asks a window's page to save its work and answer.
inline constexpr std::string_view notes_close_event = "notes-close";

// The window-event handler of the application. Window thread.
void handle_window_event(Application& app, const std::string& label,
                         const platform::WindowEvent& event);

// Closes the application as the main window's close button does: every
// window is asked to save its work, and the last answer ends the program.
// Window thread.
void close_application(Application& app);

// The rows of notes_closed and notes_close_pending.
std::vector<Command> closing_commands();

}  // namespace shell
