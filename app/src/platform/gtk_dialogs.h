// Native file dialogs and printing on GTK, both without a nested event loop:
// each is shown and returns at once; the answer comes in a signal later.
// Window thread only. Internal to the GTK platform.
#pragma once

#include "platform/platform.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace platform::gtk_dialogs {

// Shows `dialog` (no parent window) and calls `done` once with the chosen
// paths, or an empty list when the user cancels.
void show_file_dialog(const FileDialog& dialog, DialogDone done);

// Shows the print dialog for the page of `view`, over `parent`; when the
// user confirms, the page is printed with the chosen printer and settings.
// Fails when the dialog cannot be made.
[[nodiscard]] Result<void> print_page(WebKitWebView* view, GtkWindow* parent);

}  // namespace platform::gtk_dialogs
