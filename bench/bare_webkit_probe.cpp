// The baseline for the start-up probe: a bare WebKitGTK window of the same
// size with a one-line page, nothing of the program's. Prints the
// milliseconds from the instant given as its argument (nanoseconds of
// CLOCK_REALTIME) to the end of the page's load.
#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

namespace {
long long launched = 0;

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::printf("%.1f\n", (now.tv_sec * 1000000000LL + now.tv_nsec - launched) / 1e6);
  std::fflush(stdout);
  gtk_main_quit();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  launched = std::atoll(argv[1]);
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 850);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><title>bare</title><p>bare", nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
