// The Linux window: GTK 3 and WebKitGTK 4.1.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <iostream>

#include "core/common/json_parse.hpp"
#include "host/page_script.hpp"
#include "host/platform/desktop_platform.hpp"
#include "host/platform/linux/context_menu.hpp"
#include "host/platform/linux/gio_url_opener.hpp"

namespace kavro::host {
namespace {

// Has to match the handler name in kTransport and the detail after "::" in the signal that run()
// connects.
constexpr const char* kHandlerName = "kavro";

// The page posts through WebKit's reply-capable message handler, which settles the promise.
constexpr std::string_view kTransport = R"JS(
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kavro;
  if (!handler) return;
  const post = (message) => handler.postMessage(message);
)JS";

// Runs a posted task once; GLib then drops the source and frees the task through deleteTask.
gboolean runIdleTask(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

// Called when the idle source is destroyed, so a task that did not get to run is freed as well.
void deleteTask(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

// Compact output. Invalid UTF-8 becomes the replacement character; the default handler would
// throw, here in the middle of a callback from C code.
std::string dumpJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The window's icon is the app icon of the UI bundle, when the bundle has one.
void setWindowIcon(GtkWindow* window, const AppDescription& description) {
  const server::BundleFile* file =
      description.bundle ? description.bundle->find("/assets/brand/kavro-app-icon.png") : nullptr;
  std::optional<std::string> png =
      file != nullptr ? server::decompressBrotli(file->compressed, file->size) : std::nullopt;
  // The icon is optional: a missing bundle, a missing file or failed decompression leaves the
  // window without one.
  if (!png) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return;
  // The result is kept for later because the loader has to be closed even after a failed write.
  const bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()),
                                            png->size(), nullptr) != FALSE;
  if (gdk_pixbuf_loader_close(loader, nullptr) != FALSE && read) {
    // The picture belongs to the loader. The window takes its own reference, so the loader can be
    // released below.
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
  }
  g_object_unref(loader);
}

class GtkPlatform;

// What the window's signal handlers need; lives as long as run().
struct WindowState {
  // Borrowed pointers: the struct sits on run()'s stack and owns none of what it points to.
  GtkPlatform* platform = nullptr;
  const WindowSetup* setup = nullptr;
  WebKitWebView* view = nullptr;
  bool painted = false;
  // Counts reloads after a lost web process over the whole life of the window; a successful load
  // does not reset it.
  int reloads = 0;

  // Whether the view's current address belongs to one of the setup's origins. onScriptMessage asks
  // this for each message, since the view may have moved to another page since the script was
  // injected.
  [[nodiscard]] bool showingOwnPage() const {
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr) return false;
    std::string_view current(uri);
    for (const std::string& origin : setup->origins) {
      if (current.starts_with(origin + "/") || current == origin) return true;
    }
    return false;
  }
};

// Runs one GTK window with one web view. run() builds both and blocks in the main loop; the static
// handlers take WebKit's signals and reach the setup through a WindowState. Work from elsewhere
// enters through post().
class GtkPlatform final : public DesktopPlatform {
 public:
  // A given opener stays the caller's and must outlive this object.
  explicit GtkPlatform(UrlOpener* opener) : opener_(opener != nullptr ? opener : &systemOpener_) {}

  bool initialise(int& argc, char**& argv) override {
    g_set_prgname("kavro-desktop");
    // Returns FALSE without a display instead of ending the program, and run() then reports an
    // error.
    initialised_ = gtk_init_check(&argc, &argv) != FALSE;
    return initialised_;
  }

  UrlOpener& urlOpener() override { return *opener_; }

  void post(std::function<void()> task) override {
    // The idle source owns the heap copy of the task. Adding a source is thread-safe, so a worker
    // thread can hand its result to the window this way.
    g_idle_add_full(G_PRIORITY_DEFAULT, runIdleTask, new std::function<void()>(std::move(task)),
                    deleteTask);
  }

  void quit() override {
    // Posted so that the flags change on the main loop's thread. The window is not destroyed here;
    // run() does that once its loop has returned.
    post([this] {
      quitRequested_ = true;
      if (running_) gtk_main_quit();
    });
  }

  std::optional<std::string> run(const WindowSetup& setup) override;

 private:
  static gboolean onScriptMessage(WebKitUserContentManager* manager, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer data);
  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data);
  static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data);
  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                     gpointer data);
  static gboolean onStopSignal(gpointer data);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                WebKitHitTestResult* hit, gpointer data);

  void openExternally(const std::string& uri) {
    if (auto error = opener_->open(uri)) {
      std::cerr << "kavro-desktop: could not open a link: " << *error << '\n';
    }
  }

  GioUrlOpener systemOpener_;
  UrlOpener* opener_;
  bool initialised_ = false;
  bool running_ = false;
  bool quitRequested_ = false;
};

// Handles one message from the page: checks it, then answers "painted" and "link" at once and
// passes "invoke" to the command queue. Each path gives the page a reply or an error, because its
// promise stays pending until then. TRUE tells WebKit that the reply is taken care of.
gboolean GtkPlatform::onScriptMessage(WebKitUserContentManager* /*manager*/, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  char* text = jsc_value_to_json(value, 0);
  common::ParsedJson parsed =
      text != nullptr ? common::parseJsonLimited(text) : common::ParsedJson{};
  g_free(text);
  if (parsed.tooDeep) {
    webkit_script_message_reply_return_error_message(reply, parsed.error.c_str());
    return TRUE;
  }
  // Text that did not parse leaves a null value, which the secret check below refuses.
  Json message = parsed.ok() ? std::move(*parsed.value) : Json();
  // value() throws on anything but an object, hence the test. Past the refusal below, message is
  // known to be an object.
  const Json secret = message.is_object() ? message.value("secret", Json()) : Json();
  // Both must hold: the session secret, and an own page in the view at this moment.
  if (!secret.is_string() || secret.get<std::string>() != state->setup->sessionSecret ||
      !state->showingOwnPage()) {
    webkit_script_message_reply_return_error_message(reply, "Refused.");
    return TRUE;
  }
  JSCContext* context = jsc_value_get_context(value);
  // For answers given before this handler returns. It takes no references, so it must not be kept
  // for later; the invoke path makes its own.
  auto answer = [context, reply](const Json& result) {
    JSCValue* jsValue = jsc_value_new_from_json(context, dumpJson(result).c_str());
    webkit_script_message_reply_return_value(reply, jsValue);
    g_object_unref(jsValue);
  };
  const Json kind = message.value("kind", Json());
  if (kind == "painted") {
    // A page reloaded after a crash reports its paint again, but onFirstPaint must run once only.
    if (!state->painted) {
      state->painted = true;
      if (state->setup->onFirstPaint) state->setup->onFirstPaint();
    }
    answer(nullptr);
    return TRUE;
  }
  if (kind == "link") {
    const Json url = message.value("url", Json());
    // A link with another scheme is not opened, yet the page gets the same null answer.
    if (url.is_string() && isExternalLinkScheme(url.get<std::string>())) {
      state->platform->openExternally(url.get<std::string>());
    }
    answer(nullptr);
    return TRUE;
  }
  // Checked here because the name is read as a string below, which would throw for another type.
  if (kind != "invoke" || !message.value("name", Json()).is_string()) {
    webkit_script_message_reply_return_error_message(reply, "Refused.");
    return TRUE;
  }
  // The reply outlives this handler when a command waits (a dialog); keep both alive until then.
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  // The callback captures just the two referenced objects, not the WindowState, so a late reply
  // does not depend on that struct. It has to run once per command, since it releases both
  // references.
  state->setup->commands->submit(message["name"].get<std::string>(), message.value("args", Json()),
                                 [context, reply](runtime::NativeReply result) {
                                   // A refusal is an ordinary answer too, not a rejected promise:
                                   // the page receives ok true with value, or ok false with
                                   // refusal.
                                   Json answer = Json::object();
                                   answer["ok"] = result.ok;
                                   if (result.ok) {
                                     answer["value"] = std::move(result.value);
                                   } else {
                                     answer["refusal"] = std::move(result.refusal);
                                   }
                                   JSCValue* jsValue =
                                       jsc_value_new_from_json(context, dumpJson(answer).c_str());
                                   webkit_script_message_reply_return_value(reply, jsValue);
                                   g_object_unref(jsValue);
                                   // Pairs with the two references taken before submit().
                                   g_object_unref(context);
                                   webkit_script_message_reply_unref(reply);
                                 });
  return TRUE;
}

// Called by WebKit before it navigates or opens a window. TRUE means the decision was made here;
// FALSE leaves it to WebKit's default.
gboolean GtkPlatform::onDecidePolicy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // A file dropped on the window would otherwise replace the whole app with that file.
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && g_str_has_prefix(uri, "file:")) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Other navigation in the view goes ahead, which is why onScriptMessage checks the page's
    // origin itself.
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  // There is exactly one window: a page that asks for another gets the system's handler instead.
  auto* state = static_cast<WindowState*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The request is dropped below in any case; this just decides whether the address is handed on
  // first.
  if (uri != nullptr && isExternalLinkScheme(uri)) state->platform->openExternally(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* GtkPlatform::onCreate(WebKitWebView* /*view*/, WebKitNavigationAction* /*action*/,
                                 gpointer /*data*/) {
  // Null tells WebKit that no view is made for the request.
  return nullptr;
}

void GtkPlatform::onWebProcessTerminated(WebKitWebView* view,
                                         WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  // Three reloads at most, so a page that kills its process each time cannot loop for ever: the
  // counter passes at 0, 1 and 2, and the fourth loss is only logged.
  const bool reload = state->reloads < 3;
  std::cerr << "kavro-desktop: the web view's process ended ("
            << (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ran out of memory") << ")"
            << (reload ? "; reloading the page" : "") << '\n';
  if (!reload) return;
  ++state->reloads;
  webkit_web_view_reload(view);
}

void GtkPlatform::onLoadChanged(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  // No test for an empty trace is needed, because run() connects this handler only when there is
  // one.
  if (event == WEBKIT_LOAD_COMMITTED) state->setup->trace("page committed");
  if (event == WEBKIT_LOAD_FINISHED) state->setup->trace("page loaded");
}

gboolean GtkPlatform::onContextMenu(WebKitWebView* /*view*/, WebKitContextMenu* menu,
                                    GdkEvent* /*event*/, WebKitHitTestResult* /*hit*/,
                                    gpointer /*data*/) {
  // TRUE: nothing to show (the menu would only have offered browser navigation).
  return trimToEditingActions(menu) ? FALSE : TRUE;
}

gboolean GtkPlatform::onStopSignal(gpointer data) {
  // Runs from the main loop, not in the Unix signal handler, so calling quit() is allowed.
  static_cast<GtkPlatform*>(data)->quit();
  return G_SOURCE_CONTINUE;
}

// Builds the web view and its window, loads the page and blocks until the user closes the window
// or quit() is called. The errors come from a toolkit that is not started or a handler that cannot
// be registered; after that it returns nullopt.
std::optional<std::string> GtkPlatform::run(const WindowSetup& setup) {
  if (!initialised_) return "the window toolkit is not started";
  const WindowDescription& description = setup.description->window;

  // The handlers below receive this address, so the window and its view have to be destroyed
  // before run() returns.
  WindowState state;
  state.platform = this;
  state.setup = &setup;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Done before the view exists and the page loads, so the injected script finds its handler from
  // the start.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                              nullptr)) {
    g_object_unref(content);
    return "could not register the native command handler";
  }
  g_signal_connect(content, "script-message-with-reply-received::kavro",
                   G_CALLBACK(onScriptMessage), &state);
  const std::string script = pageScript(setup.origins, setup.sessionSecret, kTransport);
  // Injected into the loopback pages only; the script checks the origin (with its port) again.
  const char* allowList[] = {"http://127.0.0.1/*", "http://localhost/*", nullptr};
  WebKitUserScript* userScript =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
  webkit_user_content_manager_add_script(content, userScript);
  webkit_user_script_unref(userScript);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, description.scripting);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Only the exact value "1" turns on the developer tools; the same switch sends console messages
  // to stdout and leaves the context menu untrimmed.
  const char* devTools = g_getenv("KAVRO_DEVTOOLS");
  const bool developer = devTools != nullptr && std::string_view(devTools) == "1";
  webkit_settings_set_enable_developer_extras(settings, developer);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, developer);

  // Stays null without a data folder, and the view then uses WebKit's default context.
  WebKitWebContext* context = nullptr;
  if (!setup.webviewDataDir.empty()) {
    const std::string data = setup.webviewDataDir + "/data";
    const std::string cache = setup.webviewDataDir + "/cache";
    WebKitWebsiteDataManager* dataManager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(dataManager);
    g_object_unref(dataManager);
  }
  // Sounds and speech start from live events, never from a click, so the page may play audio
  // without a user gesture.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // The context, content manager and policies can be set only while the view is constructed, hence
  // g_object_new with properties and one call for each case.
  auto* view = WEBKIT_WEB_VIEW(
      context != nullptr
          ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                         content, "settings", settings, "website-policies", policies, nullptr)
          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings",
                         settings, "website-policies", policies, nullptr));
  // The view now holds its own references, so the local ones are given up.
  if (context != nullptr) g_object_unref(context);
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(content);
  // showingOwnPage() reads this, so it is set before the page can load and send messages.
  state.view = view;
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), &state);
  g_signal_connect(view, "create", G_CALLBACK(onCreate), &state);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &state);
  if (setup.trace) g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), &state);
  // The developer build keeps the browser's full menu (with Inspect Element).
  if (!developer) g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), &state);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), description.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), description.width, description.height);
  GdkGeometry hints{};
  hints.min_width = description.minWidth;
  hints.min_height = description.minHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), description.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), description.decorations);
  gtk_window_set_deletable(GTK_WINDOW(window), description.closable);
  gtk_window_set_keep_above(GTK_WINDOW(window), description.alwaysOnTop);
  setWindowIcon(GTK_WINDOW(window), *setup.description);
  // The container takes over the view's floating reference, so destroying the window also lets go
  // of the view.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Closing the window destroys it, and this ends gtk_main().
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // Cleared by GTK when the user closes the window, so the teardown below never touches a
  // destroyed widget.
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));

  const guint interruptSource = g_unix_signal_add(SIGINT, onStopSignal, this);
  const guint terminateSource = g_unix_signal_add(SIGTERM, onStopSignal, this);

  webkit_web_view_load_uri(view, setup.url.c_str());
  gtk_widget_show_all(window);
  if (description.focused) gtk_window_present(GTK_WINDOW(window));
  if (setup.trace) setup.trace("window shown");

  // If a quit has already been handled, entering the loop would block with nothing left to end it.
  if (!quitRequested_) {
    running_ = true;
    gtk_main();
    running_ = false;
  }

  g_source_remove(interruptSource);
  g_source_remove(terminateSource);
  // The window is already gone when the user closed it; quit() leaves it to be destroyed here.
  if (window != nullptr) {
    // No main loop is running any more, and gtk_main_quit() without one is an error in GTK.
    // Function and data must match the earlier connection for it to be found.
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(gtk_main_quit),
                                         nullptr);
    gtk_widget_destroy(window);
  }
  while (gtk_events_pending()) gtk_main_iteration();
  // By now the events left by the teardown have been handled, while state was still alive for any
  // handler they called.
  return std::nullopt;
}

}  // namespace

std::unique_ptr<DesktopPlatform> createDesktopPlatform(UrlOpener* opener) {
  return std::make_unique<GtkPlatform>(opener);
}

}  // namespace kavro::host
