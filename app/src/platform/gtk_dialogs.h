// Native file dialogs and printing on GTK, both without a nested event loop:
// each is shown and returns at once; the answer comes in a signal later.
// Window thread only. Internal to the GTK platform.
#pragma once

#include <string>

#include "platform/platform.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace platform::gtk_dialogs {

// Shows `dialog` (no parent window) and calls `done` once with the chosen
// paths, or an empty list when the user cancels.
void show_file_dialog(const FileDialog& dialog, DialogDone done);

// Closes every file dialog still open and answers each with the failure
// `sentence`: the program is stopping, and a command waiting for the answer
// must not wait for ever.
void cancel_file_dialogs(const std::string& sentence);

// Shows the print dialog for the page of `view`, over `parent`; when the
// user confirms, the page is printed with the chosen printer and settings.
// Fails when the dialog cannot be made.
[[nodiscard]] Result<void> print_page(WebKitWebView* view, GtkWindow* parent);

}  // namespace platform::gtk_dialogs
