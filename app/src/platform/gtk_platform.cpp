/*
 * Runs the program's windows on GTK, each holding one WebKit web view whose pages come from the
 * program itself under an address scheme of its own. GtkPlatform is a thin front: its methods that
 * touch a window hand their work to Core's queue, which a GLib source drains on the window thread,
 * and find the window there by its label. Page messages enter through on_script_message() to the
 * router; answers and events return through deliver() as script calls. Window signals pass through
 * window_event() to one handler. GTK has to be started first, and shut_down() has to run on the
 * window thread.
 */
#include "platform/gtk_platform.h"

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "error/report.h"
#include "platform/gl_renderer.h"
#include "platform/gtk_dialogs.h"
#include "platform/main_queue.h"
#include "platform/page_messages.h"
#include "platform/page_router.h"
#include "platform/spelling.h"

namespace platform {
namespace {

constexpr std::string_view scheme = "orvane";
constexpr std::string_view origin = "orvane://localhost";
constexpr const char* message_handler = "orvane";

bool is_our_address(std::string_view uri) {
  return uri == origin || uri.starts_with(std::string(origin) + "/");
}

// Scales a logical length to physical pixels, kept within 32 bits.
std::int32_t to_physical(double logical, double scale) {
  // A half is rounded away from zero: 101 at scale 1.5 is 151.5 and becomes 152, and -101 becomes
  // -152.
  const double value = std::round(logical * scale);
  // The comparisons are negated so that NaN, which compares false with everything, takes this
  // branch and gives the lowest value. The cast below would be undefined for NaN or for a value
  // out of range.
  if (!(value > std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (!(value < std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

// A negative length becomes 0 before the change to unsigned, where -1 would turn into 4294967295.
// NaN gives 0 too, since to_physical() makes it the lowest value.
std::uint32_t to_physical_size(double logical, double scale) {
  return static_cast<std::uint32_t>(std::max(0, to_physical(logical, scale)));
}

// GDK answers in logical pixels, so each figure is multiplied by this monitor's own scale: a
// geometry of 1920 by 1080 at scale 2 is reported as 3840 by 2160. The work area is what panels
// and docks leave free. Without a model from GDK the name stays as Monitor starts it.
Monitor read_monitor(GdkMonitor* monitor) {
  GdkRectangle whole;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &whole);
  gdk_monitor_get_workarea(monitor, &work);
  const double scale = gdk_monitor_get_scale_factor(monitor);
  Monitor answer;
  if (const char* model = gdk_monitor_get_model(monitor); model && *model)
    answer.name = model;
  answer.position = {to_physical(whole.x, scale), to_physical(whole.y, scale)};
  answer.size = {to_physical_size(whole.width, scale),
                 to_physical_size(whole.height, scale)};
  answer.work_position = {to_physical(work.x, scale), to_physical(work.y, scale)};
  answer.work_size = {to_physical_size(work.width, scale),
                      to_physical_size(work.height, scale)};
  answer.scale = scale;
  return answer;
}

// The dictionaries the web context checks spelling with: the user's
// locale languages that have one, else whichever is installed; none when
// nothing is installed. Any thread.
std::vector<std::string> spelling_languages() {
  return choose_spelling_languages(locale_language_names(), installed_dictionaries());
}

}  // namespace

// One window: its GTK widgets and the page it shows. Lives from
// create_window() until GTK destroys the window. Window thread only.
struct GtkWindowRecord {
  // Not owned. shut_down() destroys the widgets, and with them the records, while Core is still
  // alive.
  GtkPlatform::Core* core = nullptr;
  std::string label;
  GtkWidget* widget = nullptr;  // the GtkWindow
  // Owned by the window widget it is added to, so it goes when the window does.
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;  // owned reference
  std::uint64_t generation = 0;                 // counts committed page loads
  std::shared_ptr<PageLink> page;               // the page now shown
  bool focus_on_show = true;
  // Follows the window state events; is_minimized() reads it.
  bool minimized = false;
  // True from destroy() until GTK has destroyed the window. It tells forget() whether `dying` or
  // `windows` holds the record, and makes window_event() hold back everything but Destroyed.
  bool destroying = false;
  // The size and position that on_configure() last reported, in physical pixels.
  PhysicalSize last_size;
  PhysicalPosition last_position;
};

// g_source_new() allocates this whole struct and GLib handles it as a GSource, so `source` must
// stay the first member for the casts in dispatch_queue() and in Core's constructor to hold.
struct QueueSource {
  GSource source;
  GtkPlatform::Core* core;
};

// The state behind GtkPlatform, held by a shared pointer so that pages and queued tasks can keep
// weak ones and find out when it is gone. The window records, the event handlers and the exit
// status have no lock: they belong to the window thread.
struct GtkPlatform::Core : std::enable_shared_from_this<GtkPlatform::Core> {
  explicit Core(GtkOptions given);
  ~Core();

  void wake();
  void shut_down();
  Result<GtkWindowRecord*> find(std::string_view label) const;
  void deliver(const std::string& label, std::optional<std::uint64_t> generation,
               const Json& message);
  void window_event(GtkWindowRecord& window, const WindowEvent& event);
  void forget(GtkWindowRecord& window);
  void quit(int status);
  // Settles whether pages are composited, before the first web view.
  void decide_compositing();

  // Declared before `queue` and `router`, because members are made in this order and the
  // constructor hands `options.permissions` to the router.
  GtkOptions options;
  // Not owned; set by create() and cleared after shut_down(). The router is given it with each
  // page message.
  GtkPlatform* owner = nullptr;
  MainQueue queue;
  PageRouter router;
  WindowEventHandler event_handler;
  std::function<void(const std::string&)> page_loaded;

  std::mutex source_mutex;  // guards `source` against wake() racing shut_down()
  GSource* source = nullptr;
  GMainLoop* loop = nullptr;
  std::optional<int> exit_status;
  bool shutting_down = false;

  WebKitWebContext* web_context = nullptr;
  WebKitSettings* settings = nullptr;
  WebKitUserScript* bridge = nullptr;
  // What draws OpenGL, asked on a thread of its own from the start, while
  // the program sets itself up; `composited` holds the decision once made.
  std::future<GlRenderer> renderer;
  std::optional<bool> composited;
  // The spelling languages, chosen on a thread of its own from the start;
  // `spelling_source` is the idle call that hands them to WebKit once the
  // first page has loaded, until it has run.
  std::future<std::vector<std::string>> spelling;
  guint spelling_source = 0;
  // Switches WebKit's spell checking on in those languages, once the
  // first page has loaded (loading a dictionary takes a fifth of a second
  // on the window thread: not while the program starts).
  void enable_spell_checking_when_idle();
  // Records are held by pointer so that signal handlers can keep a record's address while its
  // ownership moves to `dying`. std::less<> allows a lookup by string_view without making a
  // string.
  std::map<std::string, std::unique_ptr<GtkWindowRecord>, std::less<>> windows;
  // Windows that destroy() took out of `windows`, until GTK has destroyed
  // them; their labels are free for new windows already.
  std::vector<std::unique_ptr<GtkWindowRecord>> dying;

  // The labels of the open windows, readable from any thread (emit checks
  // a label without waiting for the window thread).
  mutable std::mutex labels_mutex;
  std::set<std::string, std::less<>> labels;
};

namespace {

// The page shown in one window, as calls and channels see it: what is sent
// is queued for the window thread and dropped if the window has meanwhile
// loaded another page.
class GtkPage final : public PageLink {
 public:
  GtkPage(std::weak_ptr<GtkPlatform::Core> core, std::string label,
          std::uint64_t generation)
      : core_(std::move(core)), label_(std::move(label)), generation_(generation) {}

  const std::string& label() const override { return label_; }

  void send(Json message) override {
    const auto core = core_.lock();
    if (!core) return;
    // The task carries copies of the label and generation, since this page object may be gone when
    // it runs. Its pointer to Core is weak because the queue is part of Core: a shared one in a
    // waiting task would make Core keep itself alive.
    core->queue.post([weak = core_, label = label_, generation = generation_,
                      message = std::move(message)] {
      if (const auto core = weak.lock()) core->deliver(label, generation, message);
    });
  }

 private:
  std::weak_ptr<GtkPlatform::Core> core_;
  std::string label_;
  std::uint64_t generation_;
};

// The ready time is reset before the queue is drained. A wake() that comes during the run sets it
// to 0 again and the source runs once more; resetting it afterwards could lose that wake-up.
gboolean dispatch_queue(GSource* source, GSourceFunc, gpointer) {
  g_source_set_ready_time(source, -1);
  reinterpret_cast<QueueSource*>(source)->core->queue.run_pending();
  return G_SOURCE_CONTINUE;
}

// With no prepare or check function the source depends on its ready time alone: -1 means not at
// all, 0 means at once.
GSourceFuncs queue_source_funcs = {nullptr, nullptr, dispatch_queue,
                                   nullptr, nullptr, nullptr};

// Answers `request` with the whole of `body` in one response. `policy` may be null, and then no
// Content-Security-Policy header is sent.
void respond(WebKitURISchemeRequest* request, int status, const char* reason,
             std::string body, std::string_view type, const std::string* policy) {
  // The bytes stay where they are until WebKit has read them: the string
  // is owned by the GBytes and freed with it.
  auto* owned = new std::string(std::move(body));
  const gsize size = owned->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), size, [](gpointer data) { delete static_cast<std::string*>(data); },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference to the bytes, and further down the response holds one to
  // the stream, so the local ones are given back as soon as they have been passed on.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, reason);
  const std::string content_type(type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  // Holds WebKit to the given content type instead of letting it guess one from the bytes.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (policy)
    soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Answers each request for an address of the program's scheme. The path is unescaped before the
// lookup, so "/my%20page.html" asks `options.files` for "/my page.html". A malformed escape (which
// gives a null path), an address outside the origin and a file that is not found all end in a 404
// with an empty body.
void serve_file(WebKitURISchemeRequest* request, gpointer data) {
  auto* core = static_cast<GtkPlatform::Core*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  char* path = raw_path ? g_uri_unescape_string(raw_path, nullptr) : nullptr;
  std::optional<std::string> file;
  if (uri && is_our_address(uri) && path && *path == '/')
    file = core->options.files(path);
  if (!file) {
    respond(request, 404, "Not Found", {}, "text/plain; charset=utf-8", nullptr);
  } else {
    const std::string_view type = core->options.content_type(path);
    // Only an HTML document carries the policy; a script, style sheet or image is sent without
    // one.
    const bool page = type.starts_with("text/html");
    respond(request, 200, "OK", std::move(*file), type,
            page ? &core->options.content_security_policy : nullptr);
  }
  g_free(path);
}

// Keeps the web view on the program's own pages. TRUE tells WebKit that the decision was made
// here, while FALSE leaves the remaining kinds, such as what to do with a response, to WebKit's
// default. A navigation to a web address or to about:blank is ignored, so the page shown stays as
// it is.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(
              WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri =
          webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && is_our_address(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// Null means that no view is made for the page's request, so window.open() in a script opens
// nothing.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// Denies whatever the page asks for, such as the location or the microphone. TRUE marks the
// request as answered.
gboolean refuse_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// Passes a message from the page to the router, along with the page shown at this moment. An
// answer sent through that page object can then be dropped if another page has loaded by the time
// it is ready.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                       gpointer data) {
  auto* window = static_cast<GtkWindowRecord*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The router takes text, so a page has to post a string; a number or an object is dropped
  // without an answer.
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  // The handler may destroy this very window; nothing below touches it.
  const std::shared_ptr<PageLink> page = window->page;
  GtkPlatform::Core* core = window->core;
  core->router.receive(page, text, *core->owner);
  g_free(text);
}

// Each committed load, a reload included, gets a new number and a new GtkPage, which retires the
// old one: an answer sent for load 1 finds generation 2 in deliver() and is dropped.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<GtkWindowRecord*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    ++window->generation;
    window->page = std::make_shared<GtkPage>(window->core->weak_from_this(),
                                             window->label, window->generation);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    // Called for every finished load in whichever window; the function itself sees to it that the
    // languages are set only once.
    window->core->enable_spell_checking_when_idle();
    // A window being destroyed counts as gone: its label may already
    // belong to a new window.
    if (window->core->page_loaded && !window->destroying)
      window->core->page_loaded(window->label);
  }
}

// The window and its record stay in place after the process has ended. What happens next, such as
// a reload or a close, is left to the handler that receives PageStopped.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* window = static_cast<GtkWindowRecord*>(data);
  report_failure("The page of window {} stopped: its web process {}", window->label,
                 reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                    : "crashed");
  window->core->window_event(*window, window_event::PageStopped{});
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<GtkWindowRecord*>(data);
  GtkPlatform::Core* core = window->core;
  if (!core->event_handler) return FALSE;  // GTK destroys the window
  core->window_event(*window, window_event::CloseRequested{});
  return TRUE;  // held back: only destroy() removes the window
}

// GTK sends this event for moves, resizes and restacking alike, so only a difference from the last
// report is passed on. If the handler calls destroy() on Resized, the record lives on in `dying`
// and window_event() holds back the Moved that may follow.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* window = static_cast<GtkWindowRecord*>(data);
  const double scale = gtk_widget_get_scale_factor(widget);
  gint width = 0;
  gint height = 0;
  gint x = 0;
  gint y = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  const PhysicalSize size{to_physical_size(width, scale),
                          to_physical_size(height, scale)};
  const PhysicalPosition position{to_physical(x, scale), to_physical(y, scale)};
  if (size != window->last_size) {
    window->last_size = size;
    window->core->window_event(*window, window_event::Resized{size});
  }
  if (position != window->last_position) {
    window->last_position = position;
    window->core->window_event(*window, window_event::Moved{position});
  }
  // GTK's own handling of the event must still run to lay out the window, hence FALSE.
  return FALSE;
}

// GDK calls the minimized state iconified. The other bits are left alone; is_maximized() asks GTK
// instead.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* window = static_cast<GtkWindowRecord*>(data);
  window->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<GtkWindowRecord*>(data);
  window->core->window_event(*window, window_event::Focused{true});
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<GtkWindowRecord*>(data);
  window->core->window_event(*window, window_event::Focused{false});
  return FALSE;
}

// The logical size may be the same, but its physical size changes: 800 by 600 going from scale 1
// to 2 is reported as 1600 by 1200. `last_size` is not updated here, so the next configure event
// can report Resized as well.
void on_scale_factor(GObject* object, GParamSpec*, gpointer data) {
  auto* window = static_cast<GtkWindowRecord*>(data);
  GtkWidget* widget = GTK_WIDGET(object);
  const double scale = gtk_widget_get_scale_factor(widget);
  gint width = 0;
  gint height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  window->core->window_event(
      *window,
      window_event::ScaleFactorChanged{
          scale, {to_physical_size(width, scale), to_physical_size(height, scale)}});
}

// The theme setting belongs to GTK as a whole, so a change is reported to each open window. The
// records are gathered first because a handler may create or destroy windows and so change the map
// during the loop. A record whose window is destroyed on the way stays valid in `dying`, and
// window_event() skips it.
void on_theme_changed(GObject* settings, GParamSpec*, gpointer data) {
  auto* core = static_cast<GtkPlatform::Core*>(data);
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  std::vector<GtkWindowRecord*> all;
  for (auto& [label, window] : core->windows) all.push_back(window.get());
  for (GtkWindowRecord* window : all)
    core->window_event(*window, window_event::ThemeChanged{dark != FALSE});
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<GtkWindowRecord*>(data);
  // Frees the record, so `window` must not be used after this call.
  window->core->forget(*window);
}

}  // namespace

// The source joins the default main context with its ready time at -1, so it sleeps until wake().
// g_source_attach() takes a reference of its own; the one from g_source_new() stays in `source`
// and is given back in shut_down().
GtkPlatform::Core::Core(GtkOptions given)
    : options(std::move(given)), queue([this] { wake(); }), router(options.permissions) {
  source = g_source_new(&queue_source_funcs, sizeof(QueueSource));
  reinterpret_cast<QueueSource*>(source)->core = this;
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_ready_time(source, -1);
  g_source_attach(source, nullptr);
  loop = g_main_loop_new(nullptr, FALSE);
}

GtkPlatform::Core::~Core() {
  // shut_down() released everything of GTK on the window thread; what is
  // left is plain data, so the last owner may be any thread.
}

// May be called from any thread: GLib lets the ready time be set from another thread and wakes the
// main context if it sleeps. After shut_down() `source` is null and nothing happens.
void GtkPlatform::Core::wake() {
  std::scoped_lock lock(source_mutex);
  if (source) g_source_set_ready_time(source, 0);
}

// Takes down the windows and everything else of GTK and WebKit, on the window thread. The handlers
// are cleared first, so that no event reaches the program while its windows go.
void GtkPlatform::Core::shut_down() {
  shutting_down = true;
  event_handler = nullptr;
  page_loaded = nullptr;
  // Destroying a widget leads through on_destroy() to forget(), which erases the record from
  // `windows` or `dying`. The widgets are therefore gathered first, as a loop over either
  // container would have it change underneath.
  std::vector<GtkWidget*> widgets;
  for (auto& [label, window] : windows) widgets.push_back(window->widget);
  for (auto& window : dying) widgets.push_back(window->widget);
  for (GtkWidget* widget : widgets) gtk_widget_destroy(widget);
  // Tasks still waiting run now, while the web context, the settings and the loop exist. A lookup
  // of one of the windows just destroyed fails by then.
  queue.run_pending();
  {
    // The lock makes a wake() on another thread see either a live source or null.
    // g_source_destroy() detaches the source from the main context, and the unref gives back the
    // constructor's reference.
    std::scoped_lock lock(source_mutex);
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
  }
  // The idle call holds a bare pointer to this Core, so it must not be left to run later.
  if (spelling_source) g_source_remove(spelling_source);
  spelling_source = 0;
  if (bridge) webkit_user_script_unref(bridge);
  if (settings) g_object_unref(settings);
  if (web_context) g_object_unref(web_context);
  if (loop) g_main_loop_unref(loop);
  bridge = nullptr;
  settings = nullptr;
  web_context = nullptr;
  loop = nullptr;
}

// The record belongs to `windows`, so the pointer is meant for use within the same task on the
// window thread, not for keeping. A window passed to destroy() is no longer found, even while GTK
// still has it.
Result<GtkWindowRecord*> GtkPlatform::Core::find(std::string_view label) const {
  const auto found = windows.find(label);
  if (found == windows.end()) return fail(window_not_found(label));
  return found->second.get();
}

// `generation` ties a message to one page load; nullopt, as emit() passes, sends it to whatever
// page is shown. If the window is gone or the page has changed, the message is dropped silently,
// as that can happen between posting and delivery.
void GtkPlatform::Core::deliver(const std::string& label,
                                std::optional<std::uint64_t> generation,
                                const Json& message) {
  const auto found = windows.find(label);
  if (found == windows.end()) return;
  GtkWindowRecord& window = *found->second;
  if (generation && *generation != window.generation) return;
  // A plain call of a dotted name with a JSON argument: JavaScriptCore
  // reads such a script with its JSON reader instead of compiling it, which
  // for a large answer (the module catalogue) is several times cheaper. A
  // page without the bridge fails the call, which nothing waits for.
  const std::string script =
      "window.__ORVANE_BRIDGE__.receive(" + message_text(message) + ")";
  webkit_web_view_evaluate_javascript(window.view, script.data(),
                                      static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// Hands an event to the program. The handler may call destroy() on this very window; the record
// then moves to `dying` but is not freed, so callers can still use it afterwards.
void GtkPlatform::Core::window_event(GtkWindowRecord& window, const WindowEvent& event) {
  if (!event_handler || shutting_down) return;
  // Once destroy() was asked, only the destruction itself is reported.
  if (window.destroying && !std::holds_alternative<window_event::Destroyed>(event))
    return;
  event_handler(window.label, event);
}

// Ends a record on GTK's destroy signal. The order counts: messages from the page are cut off,
// Destroyed is reported while the record still exists, and only then is it freed. The label is
// copied at the start because it is needed after that.
void GtkPlatform::Core::forget(GtkWindowRecord& window) {
  const std::string label = window.label;
  if (window.content) {
    // The manager's signal carries the record's address, and the view may keep the manager alive
    // beyond the reference given back here. Without the disconnect a late message could reach a
    // freed record.
    g_signal_handlers_disconnect_by_data(window.content, &window);
    g_object_unref(window.content);
    window.content = nullptr;
  }
  window_event(window, window_event::Destroyed{});
  // Asked after the handler has run, as it may have called destroy() itself. A record in `dying`
  // may share its label with a newer window, so `windows` and `labels` are left alone for it.
  if (window.destroying) {
    std::erase_if(dying, [&](const auto& record) { return record.get() == &window; });
  } else {
    windows.erase(label);
    std::scoped_lock lock(labels_mutex);
    labels.erase(label);
  }
  // The program ends with its last window. Windows in `dying` do not count, and a window that the
  // Destroyed handler has just opened keeps the program running.
  if (windows.empty() && !shutting_down) quit(0);
}

// A given option comes first, and otherwise the renderer decides: Software gives false; Hardware,
// Unknown and a question that was never asked give true. `composited` also guards renderer.get(),
// which may be called only once on a future and waits if the thread has not finished.
void GtkPlatform::Core::decide_compositing() {
  if (composited) return;
  if (options.compositing) {
    composited = *options.compositing;
  } else {
    // Compositing on the processor makes a page's first frames wait for
    // seconds; painting without it takes a fraction of that there. With a
    // GPU (or when EGL cannot tell) WebKit keeps its own policy.
    composited = !(renderer.valid() && renderer.get() == GlRenderer::Software);
  }
  // The settings object is shared by the web views of all windows, so this one call covers them.
  if (!*composited) {
    webkit_settings_set_hardware_acceleration_policy(
        settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

// Does its work once: get() leaves the future without a state, so later page loads return at
// valid(), and a pending idle call keeps a second one from being added. With spell checking turned
// off in the options the future never has a state.
void GtkPlatform::Core::enable_spell_checking_when_idle() {
  if (!spelling.valid() || spelling_source) return;
  spelling_source = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        auto& core = *static_cast<Core*>(data);
        // Returning G_SOURCE_REMOVE ends the source, so its number is cleared to keep shut_down()
        // from removing it again.
        core.spelling_source = 0;
        // WebKit checks spelling only once it is switched on and given
        // languages. With no dictionary installed it stays off.
        const std::vector<std::string> chosen = core.spelling.get();
        if (chosen.empty()) return G_SOURCE_REMOVE;
        // WebKit wants an array of C strings that ends with null. The pointers lead into `chosen`,
        // which outlives the call.
        std::vector<const char*> languages;
        for (const std::string& language : chosen) languages.push_back(language.c_str());
        languages.push_back(nullptr);
        webkit_web_context_set_spell_checking_languages(core.web_context,
                                                        languages.data());
        webkit_web_context_set_spell_checking_enabled(core.web_context, TRUE);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// The first status wins: a quit with 3 followed by the last window closing with 0 ends the program
// with 3. Before the loop runs only the status is kept, which run() looks at before it enters the
// loop.
void GtkPlatform::Core::quit(int status) {
  if (!exit_status) exit_status = status;
  if (loop && g_main_loop_is_running(loop)) g_main_loop_quit(loop);
}

Result<std::unique_ptr<GtkPlatform>> GtkPlatform::create(GtkOptions options) {
  // Comes first because the default settings and display used below need GTK to be up. A display
  // that cannot be opened becomes a failure here, where gtk_init() would end the program.
  if (!gtk_init_check(nullptr, nullptr)) return fail("Could not open the display");

  // A name alone is enough to keep web data: by default "notes" puts it in ~/.local/share/notes
  // and its cache in ~/.cache/notes. A data folder given outright takes precedence, and with
  // neither the data lives in memory only.
  if (options.web_data_folder.empty() && !options.storage_name.empty()) {
    options.web_data_folder =
        std::filesystem::path(g_get_user_data_dir()) / options.storage_name;
    options.web_cache_folder =
        std::filesystem::path(g_get_user_cache_dir()) / options.storage_name;
  }
  auto core = std::make_shared<Core>(std::move(options));
  WebKitWebsiteDataManager* data =
      core->options.web_data_folder.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new(
                "base-data-directory", core->options.web_data_folder.c_str(),
                "base-cache-directory", core->options.web_cache_folder.c_str(), nullptr);
  core->web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Pages are the program's own files: nothing is worth caching on disk.
  webkit_web_context_set_cache_model(core->web_context,
                                     WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // serve_file() gets Core as a bare pointer, which holds because shut_down() gives the context
  // back while Core is still alive.
  webkit_web_context_register_uri_scheme(core->web_context, std::string(scheme).c_str(),
                                         serve_file, core.get(), nullptr);
  // WebKit knows nothing of a custom scheme. Registered as secure, its pages count as a secure
  // context, which some web features require; registered as CORS enabled, the scheme can be the
  // target of cross-origin requests such as fetch().
  WebKitSecurityManager* security =
      webkit_web_context_get_security_manager(core->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security,
                                                        std::string(scheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(
      security, std::string(scheme).c_str());
  if (core->options.spell_checking)
    core->spelling = std::async(std::launch::async, spelling_languages);

  // One object serves all windows. decide_compositing() may still change it before the first view
  // is made.
  core->settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically",
      FALSE, "allow-file-access-from-file-urls", FALSE,
      "allow-universal-access-from-file-urls", FALSE,
      "enable-write-console-messages-to-stdout",
      core->options.console_to_stdout ? TRUE : FALSE, nullptr);
  // At document start the bridge is in place before the page's own scripts run. It goes into the
  // top frame only, so embedded frames do not get it, and the two null lists mean that no address
  // is left out.
  core->bridge = webkit_user_script_new(
      core->options.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  // The question is put only where its answer is used: a given option decides by itself, and
  // x11_gl_renderer() can only ask an X display. Otherwise the future stays without a state and
  // compositing stays on.
  if (!core->options.compositing && GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    core->renderer = std::async(std::launch::async, x11_gl_renderer);
  }

  // GTK's settings object outlives the platform, which is why the destructor has to disconnect
  // this handler.
  g_signal_connect(gtk_settings_get_default(),
                   "notify::gtk-application-prefer-dark-theme",
                   G_CALLBACK(on_theme_changed), core.get());

  std::unique_ptr<GtkPlatform> platform(new GtkPlatform(core));
  // Has to be set before a page can run, as on_script_message() dereferences it.
  core->owner = platform.get();
  return platform;
}

GtkPlatform::GtkPlatform(std::shared_ptr<Core> core) : core_(std::move(core)) {}

// The theme handler goes first, since it holds a bare pointer to Core. `owner` is cleared after
// the queued tasks have run. Core may live a moment longer if another thread has just locked a
// pointer to it, as GtkPage::send() does.
GtkPlatform::~GtkPlatform() {
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), core_.get());
  core_->shut_down();
  core_->owner = nullptr;
}

// Tasks posted before the start run first. One of them may already ask for the exit, and then the
// loop is not entered: g_main_loop_quit() has no effect on a loop that is not yet running.
int GtkPlatform::run() {
  core_->queue.run_pending();
  if (!core_->exit_status) g_main_loop_run(core_->loop);
  return core_->exit_status.value_or(0);
}

// Turns the main context by hand instead of running `loop`, so quit() does not end it early.
// done() is asked before the clock is read, and so at least once even with a timeout of zero. True
// means that done() held, false that time ran out.
bool GtkPlatform::run_until(const std::function<bool()>& done,
                            std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A timer makes sure the loop wakes up to look at the clock.
  const guint timer = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool answer = false;
  for (;;) {
    core_->queue.run_pending();
    if (done()) {
      answer = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(timer);
  return answer;
}

std::optional<int> GtkPlatform::exit_status() const { return core_->exit_status; }

// Though const, this settles the decision if it is still open, and may wait for the renderer
// thread to do so. After that the answer does not change.
bool GtkPlatform::compositing() const {
  core_->decide_compositing();
  return *core_->composited;
}

// Reads WebKit's own state and not the options, so it reports spell checking as off until the idle
// call after the first page load has run.
SpellChecking GtkPlatform::spell_checking() const {
  SpellChecking answer;
  answer.enabled = webkit_web_context_get_spell_checking_enabled(core_->web_context);
  const gchar* const* loaded =
      webkit_web_context_get_spell_checking_languages(core_->web_context);
  // The list ends with a null entry and may itself be null.
  for (; loaded && *loaded; ++loaded) answer.languages.emplace_back(*loaded);
  return answer;
}

// Stored without a lock and called on the window thread, so it is to be set from there.
void GtkPlatform::on_page_loaded(std::function<void(const std::string& label)> loaded) {
  core_->page_loaded = std::move(loaded);
}

// `body` is the inside of an async function: "return 1 + 1" answers 2, and `await` may be used.
// Without such a window `done` gets the failure before this returns; otherwise it is called later
// on the window thread, when the script has ended.
void GtkPlatform::run_script(std::string_view label, std::string body,
                             std::function<void(Result<Json>)> done) {
  core_->queue.call([&] {
    auto window = core_->find(label);
    if (!window) {
      done(std::unexpected(window.error()));
      return;
    }
    // The script ends after this function has returned, so the callback moves to the heap. The
    // completion takes it back into a unique_ptr, which frees it on success and failure alike.
    auto* callback = new std::function<void(Result<Json>)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        (*window)->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr,
        nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(Result<Json>)>> done(
              static_cast<std::function<void(Result<Json>)>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(view), result, &error);
          // A script that throws also ends here, with its message in `error`.
          if (!value) {
            Error failure(error ? error->message : "The script failed");
            if (error) g_error_free(error);
            (*done)(std::unexpected(std::move(failure)));
            return;
          }
          // An undefined result stays a null Json, and so does a value that JSON cannot express,
          // for which jsc_value_to_json() gives null. The last argument of parse() makes
          // unreadable text a discarded value instead of an exception.
          Json answer;
          if (!jsc_value_is_undefined(value)) {
            char* text = jsc_value_to_json(value, 0);
            answer = text ? Json::parse(text, nullptr, false) : Json();
            g_free(text);
          }
          g_object_unref(value);
          (*done)(std::move(answer));
        },
        callback);
  });
}

void GtkPlatform::set_ipc_handler(IpcHandler handler) {
  core_->router.set_ipc_handler(std::move(handler));
}

// Setting a handler changes what closing does: without one, on_delete() lets GTK destroy the
// window, while with one the window stays until the handler answers CloseRequested with destroy().
void GtkPlatform::set_window_event_handler(WindowEventHandler handler) {
  core_->event_handler = std::move(handler);
}

// Builds the window on the window thread and starts loading its page, which goes on after the
// return. A label in use is refused, but one whose window is only waiting in `dying` is free.
Result<void> GtkPlatform::create_window(const WindowOptions& options) {
  return core_->queue.call([&]() -> Result<void> {
    Core& core = *core_;
    if (core.windows.contains(options.label)) return fail(window_exists(options.label));

    auto record = std::make_unique<GtkWindowRecord>();
    // The signal handlers below keep this address. It stays good when the unique_ptr moves into
    // `windows`, as the record itself does not move.
    GtkWindowRecord* window = record.get();
    window->core = &core;
    window->label = options.label;
    window->focus_on_show = options.focused;
    // Number 0 stands for the time before any page is committed. The first commit makes it 1, and
    // whatever is still sent through this object is then dropped.
    window->page = std::make_shared<GtkPage>(core.weak_from_this(), options.label, 0);

    window->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtk_window = GTK_WINDOW(window->widget);
    gtk_window_set_title(gtk_window, options.title.c_str());
    gtk_window_set_default_size(
        gtk_window, static_cast<gint>(std::lround(options.inner_size.width)),
        static_cast<gint>(std::lround(options.inner_size.height)));
    gtk_window_set_resizable(gtk_window, options.resizable);
    gtk_window_set_decorated(gtk_window, options.decorations);
    gtk_window_set_focus_on_map(gtk_window, options.focused);
    if (options.min_inner_size) {
      GdkGeometry geometry{};
      geometry.min_width = static_cast<gint>(std::lround(options.min_inner_size->width));
      geometry.min_height =
          static_cast<gint>(std::lround(options.min_inner_size->height));
      gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }

    core.decide_compositing();
    window->content = webkit_user_content_manager_new();
    webkit_user_content_manager_add_script(window->content, core.bridge);
    // Meant for this window alone, where `bridge` is shared. It also runs at document start,
    // before the page's own scripts. The manager keeps a reference of its own, so ours is given
    // back at once.
    if (!options.start_script.empty()) {
      WebKitUserScript* start = webkit_user_script_new(
          options.start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(window->content, start);
      webkit_user_script_unref(start);
    }
    // Connected before the handler is registered, so that no message arrives unheard. The detail
    // after "::" limits the signal to messages for this handler, which a page sends with
    // window.webkit.messageHandlers.orvane.postMessage().
    g_signal_connect(window->content,
                     (std::string("script-message-received::") + message_handler).c_str(),
                     G_CALLBACK(on_script_message), window);
    webkit_user_content_manager_register_script_message_handler(window->content,
                                                                message_handler);

    // The web context and the content manager can be given only while the view is being
    // constructed, hence g_object_new() with properties.
    window->view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", core.web_context, "user-content-manager",
        window->content, "settings", core.settings, nullptr));
    // An empty colour, or one that GDK cannot parse, leaves both backgrounds at their defaults.
    if (GdkRGBA colour; !options.background.empty() &&
                        gdk_rgba_parse(&colour, options.background.c_str())) {
      // The window shows its own background until the web view first
      // draws, and the web view its background until the page paints.
      webkit_web_view_set_background_color(window->view, &colour);
      // The rule is built from the parsed colour and not from the option's text: "#ff0000" is
      // written as "rgb(255,0,0)", which gives "window { background-color: rgb(255,0,0); }".
      char* text = gdk_rgba_to_string(&colour);
      const std::string rule = fmt::format("window {{ background-color: {}; }}", text);
      g_free(text);
      GtkCssProvider* style = gtk_css_provider_new();
      gtk_css_provider_load_from_data(style, rule.c_str(), -1, nullptr);
      gtk_style_context_add_provider(gtk_widget_get_style_context(window->widget),
                                     GTK_STYLE_PROVIDER(style),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      g_object_unref(style);
    }
    g_signal_connect(window->view, "decide-policy", G_CALLBACK(decide_policy), window);
    g_signal_connect(window->view, "create", G_CALLBACK(refuse_new_view), window);
    g_signal_connect(window->view, "permission-request", G_CALLBACK(refuse_permission),
                     window);
    g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window);
    g_signal_connect(window->view, "web-process-terminated",
                     G_CALLBACK(on_web_process_terminated), window);
    // The container takes over the new view's floating reference and owns the view from here on.
    gtk_container_add(GTK_CONTAINER(window->widget), GTK_WIDGET(window->view));

    g_signal_connect(window->widget, "delete-event", G_CALLBACK(on_delete), window);
    g_signal_connect(window->widget, "configure-event", G_CALLBACK(on_configure), window);
    g_signal_connect(window->widget, "window-state-event", G_CALLBACK(on_window_state),
                     window);
    g_signal_connect(window->widget, "focus-in-event", G_CALLBACK(on_focus_in), window);
    g_signal_connect(window->widget, "focus-out-event", G_CALLBACK(on_focus_out), window);
    g_signal_connect(window->widget, "notify::scale-factor", G_CALLBACK(on_scale_factor),
                     window);
    g_signal_connect(window->widget, "destroy", G_CALLBACK(on_destroy), window);

    // Done before the page is loaded, because an answer to its first message looks the window up
    // here.
    core.windows.emplace(options.label, std::move(record));
    {
      std::scoped_lock lock(core.labels_mutex);
      core.labels.insert(options.label);
    }

    std::string page = options.page;
    if (!page.starts_with('/')) page.insert(page.begin(), '/');
    webkit_web_view_load_uri(window->view, (std::string(origin) + page).c_str());
    // Showing a window does not show its child, so the view is shown here even if the window stays
    // hidden for now.
    gtk_widget_show(GTK_WIDGET(window->view));
    // Realised now so that the monitor of a window not yet shown is known.
    gtk_widget_realize(window->widget);
    if (options.visible) {
      gtk_widget_show(window->widget);
      if (options.focused) gtk_window_present(gtk_window);
    }
    return {};
  });
}

// Reads the guarded copy of the labels and not the window map, so any thread may ask without going
// through the queue. The answer is sorted, as it comes from a set.
std::vector<std::string> GtkPlatform::windows() const {
  std::scoped_lock lock(core_->labels_mutex);
  return {core_->labels.begin(), core_->labels.end()};
}

// False as soon as destroy() has taken the label out, though GTK may still hold the window.
bool GtkPlatform::has_window(std::string_view label) const {
  std::scoped_lock lock(core_->labels_mutex);
  return core_->labels.contains(label);
}

// A window created with `focused` off is shown but not brought to the front. TRY hands a failed
// lookup back as the result of the task, and call() passes it to the caller.
Result<void> GtkPlatform::show(std::string_view label) {
  return core_->queue.call([&]() -> Result<void> {
    GtkWindowRecord* window = TRY(core_->find(label));
    gtk_widget_show(window->widget);
    if (window->focus_on_show) gtk_window_present(GTK_WINDOW(window->widget));
    return {};
  });
}

Result<void> GtkPlatform::focus(std::string_view label) {
  return core_->queue.call([&]() -> Result<void> {
    GtkWindowRecord* window = TRY(core_->find(label));
    gtk_window_present(GTK_WINDOW(window->widget));
    return {};
  });
}

// Works like the close button: GTK sends a delete event, and on_delete() decides what follows. The
// window is therefore still there on return; destroy() is the call that removes it without asking.
Result<void> GtkPlatform::request_close(std::string_view label) {
  return core_->queue.call([&]() -> Result<void> {
    GtkWindowRecord* window = TRY(core_->find(label));
    gtk_window_close(GTK_WINDOW(window->widget));
    return {};
  });
}

Result<void> GtkPlatform::destroy(std::string_view label) {
  return core_->queue.call([&]() -> Result<void> {
    GtkWindowRecord* window = TRY(core_->find(label));
    // The window may be the one whose page made the call being answered, so
    // GTK destroys it once the current callback has returned; until then it
    // is hidden and counts as gone.
    window->destroying = true;
    {
      std::scoped_lock lock(core_->labels_mutex);
      core_->labels.erase(window->label);
    }
    // The record moves to `dying` instead of being freed, because the signal handlers hold its
    // address until GTK has destroyed the widget.
    const auto found = core_->windows.find(label);
    core_->dying.push_back(std::move(found->second));
    core_->windows.erase(found);
    gtk_widget_hide(window->widget);
    // The idle call has a reference of its own, so its pointer stays valid even if the widget is
    // destroyed earlier, as shut_down() does with those in `dying`.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer widget) -> gboolean {
          gtk_widget_destroy(GTK_WIDGET(widget));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(window->widget), g_object_unref);
    return {};
  });
}

// Gives the same physical figures as Resized: 800 by 600 at scale 2 answers 1600 by 1200.
Result<PhysicalSize> GtkPlatform::inner_size(std::string_view label) const {
  return core_->queue.call([&]() -> Result<PhysicalSize> {
    GtkWindowRecord* window = TRY(core_->find(label));
    const double scale = gtk_widget_get_scale_factor(window->widget);
    gint width = 0;
    gint height = 0;
    gtk_window_get_size(GTK_WINDOW(window->widget), &width, &height);
    return PhysicalSize{to_physical_size(width, scale), to_physical_size(height, scale)};
  });
}

Result<PhysicalPosition> GtkPlatform::outer_position(std::string_view label) const {
  return core_->queue.call([&]() -> Result<PhysicalPosition> {
    GtkWindowRecord* window = TRY(core_->find(label));
    const double scale = gtk_widget_get_scale_factor(window->widget);
    gint x = 0;
    gint y = 0;
    gtk_window_get_position(GTK_WINDOW(window->widget), &x, &y);
    return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
  });
}

Result<double> GtkPlatform::scale_factor(std::string_view label) const {
  return core_->queue.call([&]() -> Result<double> {
    GtkWindowRecord* window = TRY(core_->find(label));
    return static_cast<double>(gtk_widget_get_scale_factor(window->widget));
  });
}

Result<bool> GtkPlatform::is_maximized(std::string_view label) const {
  return core_->queue.call([&]() -> Result<bool> {
    GtkWindowRecord* window = TRY(core_->find(label));
    return gtk_window_is_maximized(GTK_WINDOW(window->widget)) != FALSE;
  });
}

Result<bool> GtkPlatform::is_minimized(std::string_view label) const {
  return core_->queue.call([&]() -> Result<bool> {
    GtkWindowRecord* window = TRY(core_->find(label));
    return window->minimized;
  });
}

// The size is logical, as GTK counts, so nothing is scaled. Zero or less is raised to 1, the
// smallest GTK accepts. The default size serves a window not yet shown, and the resize one that
// already is.
Result<void> GtkPlatform::set_inner_size(std::string_view label, LogicalSize size) {
  return core_->queue.call([&]() -> Result<void> {
    GtkWindowRecord* window = TRY(core_->find(label));
    const gint width = std::max(1, static_cast<gint>(std::lround(size.width)));
    const gint height = std::max(1, static_cast<gint>(std::lround(size.height)));
    gtk_window_set_default_size(GTK_WINDOW(window->widget), width, height);
    gtk_window_resize(GTK_WINDOW(window->widget), width, height);
    return {};
  });
}

Result<void> GtkPlatform::set_min_inner_size(std::string_view label,
                                             std::optional<LogicalSize> size) {
  return core_->queue.call([&]() -> Result<void> {
    GtkWindowRecord* window = TRY(core_->find(label));
    if (size) {
      GdkGeometry geometry{};
      geometry.min_width = static_cast<gint>(std::lround(size->width));
      geometry.min_height = static_cast<gint>(std::lround(size->height));
      gtk_window_set_geometry_hints(GTK_WINDOW(window->widget), nullptr, &geometry,
                                    GDK_HINT_MIN_SIZE);
    } else {
      // An empty hint mask lifts the minimum set earlier, here or in create_window().
      gtk_window_set_geometry_hints(GTK_WINDOW(window->widget), nullptr, nullptr,
                                    static_cast<GdkWindowHints>(0));
    }
    return {};
  });
}

// Turns physical pixels back into GTK's logical ones. At scale 2 an odd figure cannot be kept: 301
// is 150.5 and becomes 151, which outer_position() would then report as 302.
Result<void> GtkPlatform::set_position(std::string_view label,
                                       PhysicalPosition position) {
  return core_->queue.call([&]() -> Result<void> {
    GtkWindowRecord* window = TRY(core_->find(label));
    const double scale = gtk_widget_get_scale_factor(window->widget);
    gtk_window_move(GTK_WINDOW(window->widget),
                    static_cast<gint>(std::lround(position.x / scale)),
                    static_cast<gint>(std::lround(position.y / scale)));
    return {};
  });
}

Result<void> GtkPlatform::center(std::string_view label) {
  return core_->queue.call([&]() -> Result<void> {
    GtkWindowRecord* window = TRY(core_->find(label));
    GdkDisplay* display = gtk_widget_get_display(window->widget);
    GdkWindow* gdk_window = gtk_widget_get_window(window->widget);
    // create_window() realizes the widget, so the window's own monitor is normally asked for; the
    // primary one serves if there is no GdkWindow.
    GdkMonitor* monitor = gdk_window
                              ? gdk_display_get_monitor_at_window(display, gdk_window)
                              : gdk_display_get_primary_monitor(display);
    if (!monitor) {
      gtk_window_set_position(GTK_WINDOW(window->widget), GTK_WIN_POS_CENTER);
      return {};
    }
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    gint width = 0;
    gint height = 0;
    gtk_window_get_size(GTK_WINDOW(window->widget), &width, &height);
    // Puts half of the free room on either side, all in logical pixels: with a work area of 1920
    // by 1040 that starts at x 0 and y 40, a window of 800 by 600 goes to x 560 and y 40 + 220 =
    // 260.
    gtk_window_move(GTK_WINDOW(window->widget), work.x + (work.width - width) / 2,
                    work.y + (work.height - height) / 2);
    return {};
  });
}

Result<void> GtkPlatform::maximize(std::string_view label) {
  return core_->queue.call([&]() -> Result<void> {
    GtkWindowRecord* window = TRY(core_->find(label));
    gtk_window_maximize(GTK_WINDOW(window->widget));
    return {};
  });
}

// An unknown label is a failure, while a success holding nullopt means that the window exists but
// its monitor cannot be told.
Result<std::optional<Monitor>> GtkPlatform::current_monitor(
    std::string_view label) const {
  return core_->queue.call([&]() -> Result<std::optional<Monitor>> {
    GtkWindowRecord* window = TRY(core_->find(label));
    GdkWindow* gdk_window = gtk_widget_get_window(window->widget);
    if (!gdk_window) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(
        gtk_widget_get_display(window->widget), gdk_window);
    if (!monitor) return std::nullopt;
    return read_monitor(monitor);
  });
}

Result<std::vector<Monitor>> GtkPlatform::monitors() const {
  return core_->queue.call([&]() -> Result<std::vector<Monitor>> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return fail("Could not open the display");
    std::vector<Monitor> answer;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i)
      answer.push_back(read_monitor(gdk_display_get_monitor(display, i)));
    return answer;
  });
}

// Only a label that is unknown right now fails. A window that goes before the task runs is passed
// over in deliver(), without word to the caller. The label is copied and the message built here,
// since the views and `payload` may not outlast this call.
Result<void> GtkPlatform::emit(std::optional<std::string_view> label,
                               std::string_view event, const Json& payload) {
  if (label && !has_window(*label)) return fail(window_not_found(*label));
  std::optional<std::string> target;
  if (label) target = std::string(*label);
  core_->queue.post([weak = std::weak_ptr<Core>(core_), target,
                     message = event_message(event, target, payload)] {
    const auto core = weak.lock();
    if (!core) return;
    if (target) {
      core->deliver(*target, std::nullopt, message);
      return;
    }
    // The labels are gathered before the first delivery, so that this loop does not depend on the
    // map staying as it is.
    std::vector<std::string> labels;
    for (const auto& [window_label, window] : core->windows)
      labels.push_back(window_label);
    for (const std::string& window_label : labels)
      core->deliver(window_label, std::nullopt, message);
  });
  return {};
}

// Posted, so it returns before the dialog is shown. The lambda is mutable because `done` is moved
// on out of the task.
void GtkPlatform::show_file_dialog(FileDialog dialog, DialogDone done) {
  core_->queue.post([dialog = std::move(dialog), done = std::move(done)]() mutable {
    gtk_dialogs::show_file_dialog(dialog, std::move(done));
  });
}

Result<void> GtkPlatform::print(std::string_view label) {
  return core_->queue.call([&]() -> Result<void> {
    GtkWindowRecord* window = TRY(core_->find(label));
    return gtk_dialogs::print_page(window->view, GTK_WINDOW(window->widget));
  });
}

// Needs no window and does not go through the queue. A null or empty path, such as
// g_get_user_special_dir() gives when no downloads folder is set up, becomes a failure that names
// the folder.
Result<std::filesystem::path> GtkPlatform::folder(Folder which) const {
  const auto known = [](const char* path,
                        std::string_view name) -> Result<std::filesystem::path> {
    if (!path || !*path) return fail(fmt::format("The {} folder is not known", name));
    return std::filesystem::path(path);
  };
  switch (which) {
    case Folder::Resource:
      return resource_folder();
    case Folder::Home:
      return known(g_get_home_dir(), "home");
    case Folder::Config:
      return known(g_get_user_config_dir(), "configuration");
    case Folder::Data:
      return known(g_get_user_data_dir(), "data");
    case Folder::Cache:
      return known(g_get_user_cache_dir(), "cache");
    case Folder::Downloads:
      return known(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), "downloads");
    case Folder::Temp:
      return known(g_get_tmp_dir(), "temporary");
  }
  return fail("The folder is not known");
}

// Goes through the queue, so the status takes effect when the window thread gets to this task.
// Called before run(), it waits there until run() drains the queue.
void GtkPlatform::exit(int status) {
  core_->queue.post([weak = std::weak_ptr<Core>(core_), status] {
    if (const auto core = weak.lock()) core->quit(status);
  });
}

void GtkPlatform::post(std::function<void()> task) { core_->queue.post(std::move(task)); }

bool GtkPlatform::on_window_thread() const { return core_->queue.on_window_thread(); }

// /proc/self/exe links to the running program. Installed in /usr/bin, it finds its files in a
// folder of its own under /usr/lib; started from a folder with another name, such as
// /home/dev/build, it expects them right beside it.
Result<std::filesystem::path> resource_folder() {
  std::error_code error;
  const std::filesystem::path program =
      std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return fail(Error::from_errno(error.value())
                    .context("Could not find the program's own file"));
  }
  const std::filesystem::path folder = program.parent_path();
  if (folder.filename() == "bin") return folder.parent_path() / "lib" / "tavrell-orvane";
  return folder;
}

}  // namespace platform
