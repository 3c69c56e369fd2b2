/*
 * Shows a native file chooser or the print dialog and returns at once, leaving the answer to a
 * "response" signal. Each show function puts what the answer will need into a small heap record
 * and passes it as the signal's data. The response handler takes that record back into a
 * unique_ptr, acts on the answer and lets the dialog go, so a record is freed by the one response
 * it waits for. A print that fails after that is only reported, as its caller has long returned.
 */
#include "platform/gtk_dialogs.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include "error/report.h"

namespace platform::gtk_dialogs {
namespace {

// Carries the chooser's only reference held here, together with the callback, from
// show_file_dialog() to on_file_response().
struct PendingDialog {
  GtkFileChooserNative* chooser = nullptr;
  DialogDone done;
};

std::vector<std::filesystem::path> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::filesystem::path> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* item = files; item; item = item->next) {
    char* path = g_file_get_path(G_FILE(item->data));
    // A file without a local path gives null and is left out, so the list may be shorter than the
    // selection.
    if (path) paths.emplace_back(path);
    g_free(path);
  }
  g_slist_free_full(files, g_object_unref);
  return paths;
}

// Every answer but acceptance, closing the dialog included, leaves `paths` empty, so `done` is
// called either way.
void on_file_response(GtkNativeDialog*, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  std::vector<std::filesystem::path> paths;
  if (response == GTK_RESPONSE_ACCEPT)
    paths = chosen_paths(GTK_FILE_CHOOSER(pending->chooser));
  g_object_unref(pending->chooser);
  pending->done(std::move(paths));
}

struct PendingPrint {
  // Keeps the web view alive while the dialog is open, even if its window is destroyed meanwhile.
  WebKitWebView* view = nullptr;  // owned reference
};

void on_print_failed(WebKitPrintOperation*, GError* error, gpointer) {
  report_failure("Could not print the page: {}",
                 error ? error->message : "unknown error");
}

void on_print_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingPrint> pending(static_cast<PendingPrint*>(data));
  if (response == GTK_RESPONSE_OK) {
    GtkPrintUnixDialog* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
    GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(print_dialog);
    if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(print_dialog)) {
      // The name is written into the settings because the print operation is given only settings
      // and page setup, not the printer object.
      gtk_print_settings_set_printer(settings, gtk_printer_get_name(printer));
    }
    WebKitPrintOperation* operation = webkit_print_operation_new(pending->view);
    webkit_print_operation_set_print_settings(operation, settings);
    webkit_print_operation_set_page_setup(
        operation, gtk_print_unix_dialog_get_page_setup(print_dialog));
    g_signal_connect(operation, "failed", G_CALLBACK(on_print_failed), nullptr);
    webkit_print_operation_print(operation);
    g_object_unref(operation);
    g_object_unref(settings);
  }
  g_object_unref(pending->view);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void show_file_dialog(const FileDialog& dialog, DialogDone done) {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* accept = "_Open";
  switch (dialog.kind) {
    case FileDialogKind::OpenFiles:
    case FileDialogKind::OpenFile:
      break;
    case FileDialogKind::Save:
      action = GTK_FILE_CHOOSER_ACTION_SAVE;
      accept = "_Save";
      break;
    case FileDialogKind::Folder:
      action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
      accept = "_Select";
      break;
  }
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(dialog.title.empty() ? nullptr : dialog.title.c_str(),
                                  nullptr, action, accept, "_Cancel");
  GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(chooser);
  // Only OpenFiles allows more than one choice; the other kinds give at most one path.
  gtk_file_chooser_set_select_multiple(file_chooser,
                                       dialog.kind == FileDialogKind::OpenFiles);
  gtk_file_chooser_set_local_only(file_chooser, TRUE);
  if (dialog.kind == FileDialogKind::Save) {
    gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
    if (!dialog.file_name.empty())
      gtk_file_chooser_set_current_name(file_chooser, dialog.file_name.c_str());
  }
  if (dialog.folder)
    gtk_file_chooser_set_current_folder(file_chooser, dialog.folder->c_str());
  for (const FileFilter& filter : dialog.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      // Extensions come without a dot: "png" becomes the pattern "*.png".
      gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(file_chooser, gtk_filter);  // takes the filter
  }
  // Owned by the signal from here on; on_file_response() deletes it.
  auto* pending = new PendingDialog{chooser, std::move(done)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_file_response), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), FALSE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

Result<void> print_page(WebKitWebView* view, GtkWindow* parent) {
  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, parent);
  if (!dialog) return fail("The print dialog could not be made");
  GtkPrintUnixDialog* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  // These capabilities are the ones handled on the program's side, so the dialog can offer them
  // whatever the chosen printer supports.
  gtk_print_unix_dialog_set_manual_capabilities(
      print_dialog, static_cast<GtkPrintCapabilities>(
                        GTK_PRINT_CAPABILITY_GENERATE_PDF | GTK_PRINT_CAPABILITY_COPIES |
                        GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_REVERSE |
                        GTK_PRINT_CAPABILITY_SCALE | GTK_PRINT_CAPABILITY_PAGE_SET |
                        GTK_PRINT_CAPABILITY_NUMBER_UP));
  gtk_print_unix_dialog_set_embed_page_setup(print_dialog, TRUE);
  // The reference taken here is given back at the end of on_print_response().
  auto* pending = new PendingPrint{WEBKIT_WEB_VIEW(g_object_ref(view))};
  g_signal_connect(dialog, "response", G_CALLBACK(on_print_response), pending);
  gtk_window_present(GTK_WINDOW(dialog));
  return {};
}

}  // namespace platform::gtk_dialogs
