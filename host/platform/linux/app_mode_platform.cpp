// The app-mode window on Linux: a Chromium-family browser started with --app on a one-time link.
// GTK still runs the main loop (the native commands' file dialogs need it); the window itself is
// the browser's, watched through its process.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "host/platform/desktop_platform.hpp"
#include "host/platform/linux/gio_url_opener.hpp"
#include "host/window/browser_finder.hpp"

// Last: Xlib's None, Bool and Status macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace kavro::host {
namespace {

namespace fs = std::filesystem;

// Runs one posted task on the main loop. G_SOURCE_REMOVE makes it a one-shot: GLib then drops the
// source and calls deleteTask on the same pointer, so nothing is freed here.
gboolean runIdleTask(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

// The destroy notify of the idle source. GLib calls it once the source goes away, whether or not
// the task ran, so the heap copy made in post() is freed either way.
void deleteTask(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

// In the browser's process, before it starts: it ends with this program, even one killed outright.
void endWithParent(gpointer /*data*/) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// Takes the raw wait status that GLib hands to a child watch, not an exit code, so it has to be
// unpacked with the wait macros. A raw status of 9 gives "ended by signal 9", and 256 gives "exit
// status 1".
std::string describeStatus(int status) {
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  return "status " + std::to_string(status);
}

// Whether the folder takes a file: the browser would otherwise fail with no word of why.
std::optional<std::string> checkWritable(const fs::path& folder) {
  std::error_code error;
  // An existing folder is no error here; a failure means the path could not be made, or something
  // else stands in its place.
  fs::create_directories(folder, error);
  if (error) return error.message();
  const fs::path probe = folder / ".kavro-write-check";
  {
    // The inner block closes the probe before it is removed. A probe that could not be opened
    // fails the write too, so one check of the stream covers both.
    std::ofstream out(probe);
    out << "ok";
    if (!out.good()) return std::string("Permission denied");
  }
  // A failed removal is ignored: the write has already shown what run() needs to know.
  fs::remove(probe, error);
  return std::nullopt;
}

// The browser's major version from "--version", 0 when it does not say.
int askVersion(const std::string& program) {
  // Allocated by GLib and freed below; it stays null when nothing was captured.
  gchar* out = nullptr;
  gint status = 0;
  const gchar* argv[] = {program.c_str(), "--version", nullptr};
  // Blocks until the browser has exited. False means that it could not be run at all; its exit
  // status is not looked at, so whatever it printed is still parsed. The 0 returned here lets
  // run() try the browser anyway.
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL,
                    nullptr, nullptr, &out, nullptr, &status, nullptr)) {
    return 0;
  }
  const int major = out != nullptr ? browserMajorVersion(out) : 0;
  g_free(out);
  return major;
}

// Owns the browser process and ties it to the GTK main loop. run() launches it, a child watch
// reports its end to onBrowserExit, and the window counts as closed when that process exits with
// status 0. The state below is changed from the main loop's thread, which is why quit() goes
// through post().
class AppModePlatform final : public DesktopPlatform {
 public:
  // A given opener is borrowed and has to outlive this object; without one, the built-in opener is
  // used.
  explicit AppModePlatform(UrlOpener* opener)
      : opener_(opener != nullptr ? opener : &systemOpener_) {}

  bool initialise(int& argc, char**& argv) override {
    // Set before GTK starts, which would otherwise take the program's name from argv[0].
    g_set_prgname("kavro-desktop");
    // The checking variant returns FALSE without a display, where gtk_init would end the program.
    // run() refuses to start after that.
    initialised_ = gtk_init_check(&argc, &argv) != FALSE;
    return initialised_;
  }

  UrlOpener& urlOpener() override { return *opener_; }

  void post(std::function<void()> task) override {
    // The task moves to the heap because it outlives this call. Adding an idle source is
    // thread-safe, so other threads can use post() to reach the main loop. The default priority
    // replaces the lower idle one, so a busy loop does not hold tasks back.
    g_idle_add_full(G_PRIORITY_DEFAULT, runIdleTask, new std::function<void()>(std::move(task)),
                    deleteTask);
  }

  void quit() override {
    // Posted, so the flag, the browser and the loop are touched in one main-loop step. With no
    // loop running, the flag alone makes run() skip gtk_main().
    post([this] {
      quitRequested_ = true;
      endBrowser();
      if (running_) gtk_main_quit();
    });
  }

  std::optional<std::string> run(const WindowSetup& setup) override;

 private:
  static void onBrowserExit(GPid pid, gint status, gpointer data);
  static gboolean onStopSignal(gpointer data);
  static gboolean onForwardSignal(gpointer data);

  std::optional<std::string> launch();
  void endBrowser();
  void bringForward();
  // Stores what run() will return; nullopt stands for an ordinary close. Before the loop has
  // started there is nothing to quit, and run() sees a stored error and does not enter it.
  void finish(std::optional<std::string> error) {
    result_ = std::move(error);
    if (running_) gtk_main_quit();
  }
  // The window cannot be had: said to the program (which goes on without it), or run()'s error.
  void fail(WindowFailure failure) {
    // With a callback, no result is stored and the loop is not quit, so the program goes on
    // running without a window.
    if (setup_->onWindowFailed) {
      setup_->onWindowFailed(failure);
    } else {
      finish(std::move(failure.text));
    }
  }

  GioUrlOpener systemOpener_;
  UrlOpener* opener_;
  // Borrowed from run()'s caller and set only while run() is active; launch() and fail() depend on
  // it.
  const WindowSetup* setup_ = nullptr;
  // The browser's process, 0 when none is running. onBrowserExit clears it, and the wait at the
  // end of run() watches for that.
  GPid browser_ = 0;
  bool initialised_ = false;
  bool running_ = false;
  bool quitRequested_ = false;
  // Set at the first unexpected end and not cleared again, so the browser is reopened once at
  // most.
  bool reopened_ = false;
  std::optional<std::string> result_;
};

std::optional<std::string> AppModePlatform::launch() {
  const WindowDescription& window = setup_->description->window;
  AppModeLaunch launch;
  launch.program = setup_->browserProgram;
  // Asked for at each launch, since a reopened browser cannot use the link that the first one has
  // spent.
  launch.link = setup_->issueWindowLink();
  launch.profileDir = setup_->browserProfileDir;
  // The size is raised to the minimum where it is smaller: a width of 800 with a minimum of 1000
  // opens at 1000.
  launch.width = std::max(window.width, window.minWidth);
  launch.height = std::max(window.height, window.minHeight);
  // Chromium refuses to start as root while its sandbox is on.
  launch.noSandbox = ::geteuid() == 0;
  launch.extra = setup_->browserExtraArgs;
  std::vector<std::string> args = appModeArguments(launch);
  std::vector<gchar*> argv;
  // These pointers lead into the strings of args, so args must stay alive and unchanged until the
  // spawn below has returned.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The browser's own chatter (GPU, D-Bus) is not the creator's business.
  const auto flags = static_cast<GSpawnFlags>(
      G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  GError* error = nullptr;
  GPid pid = 0;
  // Without G_SPAWN_SEARCH_PATH the program is taken as a path and not looked up in PATH. The
  // kernel ties the death signal set by endWithParent to the thread that forks, so launch()
  // belongs on a thread that lasts as long as the program.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, endWithParent, nullptr, &pid, &error)) {
    std::string message = error != nullptr ? error->message : "it could not be started";
    g_clear_error(&error);
    return message;
  }
  browser_ = pid;
  // Works only because the spawn asked GLib not to reap the child. The callback comes from the
  // main loop, so even a browser that ends at once is reported after launch() has returned.
  g_child_watch_add(pid, onBrowserExit, this);
  if (setup_->trace) setup_->trace("window shown");
  return std::nullopt;
}

void AppModePlatform::onBrowserExit(GPid pid, gint status, gpointer data) {
  auto* self = static_cast<AppModePlatform*>(data);
  g_spawn_close_pid(pid);
  // An exit of some process other than the current browser must not clear browser_ or cause a
  // reopening.
  if (pid != self->browser_) return;
  self->browser_ = 0;
  // Stopping: the program ends whatever the browser's status.
  if (self->quitRequested_ || !self->running_) {
    // After the loop has ended, run() is pumping the context itself, and clearing browser_ above
    // is enough to end its wait.
    if (self->running_) gtk_main_quit();
    return;
  }
  // The creator closed the window: the browser ends by itself, with status 0.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return self->finish(std::nullopt);
  const std::string how = describeStatus(status);
  if (self->reopened_) {
    return self->fail({"the app window's browser ended again (" + how + ")", "window.browserFailed",
                       "reason", how});
  }
  self->reopened_ = true;
  // Reached once, after a signal or a non-zero status such as 1. The new process gets its own
  // child watch from launch().
  std::cerr << "kavro-desktop: the app window's browser ended unexpectedly (" << how
            << "); opening it again\n";
  if (auto error = self->launch()) {
    return self->fail({"the app window's browser could not be opened again: " + *error,
                       "window.browserFailed", "reason", *error});
  }
  if (self->setup_->onReopened) self->setup_->onReopened();
}

void AppModePlatform::endBrowser() {
  if (browser_ != 0) ::kill(browser_, SIGTERM);
}

// Raises the browser's top-level windows (found by their _NET_WM_PID) and asks the window
// manager to activate them; without a window manager, the raise and the focus do it.
void AppModePlatform::bringForward() {
  GdkDisplay* gdkDisplay = gdk_display_get_default();
  // Window ids and properties exist only under X11; on another display, or with no browser
  // running, this does nothing.
  if (browser_ == 0 || gdkDisplay == nullptr || !GDK_IS_X11_DISPLAY(gdkDisplay)) return;
  Display* display = gdk_x11_display_get_xdisplay(gdkDisplay);
  const Window root = DefaultRootWindow(display);
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  const Atom activeAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  Window rootReturn = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // Lists the root's direct children, from bottom to top. The array belongs to the caller and is
  // freed after the loop.
  if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) == 0) return;
  for (unsigned int i = 0; i < count; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &value) != Success ||
        value == nullptr) {
      continue;
    }
    // Xlib returns 32-bit properties as an array of long, even where long has 64 bits, hence the
    // cast. A window without a usable process id yields 0, which matches no browser.
    const unsigned long windowPid = items == 1 ? *reinterpret_cast<unsigned long*>(value) : 0;
    XFree(value);
    if (windowPid != static_cast<unsigned long>(browser_)) continue;
    XWindowAttributes attributes;
    // Hidden windows are skipped: XSetInputFocus on a window that is not viewable raises an X
    // error.
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
        attributes.map_state != IsViewable) {
      continue;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = children[i];
    event.xclient.message_type = activeAtom;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: the request stands for the user
    event.xclient.data.l[1] = CurrentTime;
    // Sent to the root with the substructure masks, which is how a window manager receives such
    // requests; the window itself is not the receiver.
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XRaiseWindow(display, children[i]);
    XSetInputFocus(display, children[i], RevertToPointerRoot, CurrentTime);
  }
  XFree(children);
  // Xlib buffers requests, and no reply is awaited here that would push them out.
  XFlush(display);
}

gboolean AppModePlatform::onStopSignal(gpointer data) {
  // GLib calls this from the main loop, not inside the Unix signal handler, so ordinary code is
  // allowed. The source is kept, so a repeated signal is handled too and run() can remove it by
  // its id.
  static_cast<AppModePlatform*>(data)->quit();
  return G_SOURCE_CONTINUE;
}

gboolean AppModePlatform::onForwardSignal(gpointer data) {
  std::cerr << "kavro-desktop: another start asked for the window; bringing it forward\n";
  static_cast<AppModePlatform*>(data)->bringForward();
  return G_SOURCE_CONTINUE;
}

// Checks the profile folder and the browser's version, launches, then stays in the GTK loop until
// the window closes, quit() is called or a failure is stored. It returns nullopt after an ordinary
// end, and otherwise the error.
std::optional<std::string> AppModePlatform::run(const WindowSetup& setup) {
  if (!initialised_) return "the window toolkit is not started";
  if (setup.browserProgram.empty() || !setup.issueWindowLink) return "no browser to open";
  setup_ = &setup;
  const guint interruptSource = g_unix_signal_add(SIGINT, onStopSignal, this);
  const guint terminateSource = g_unix_signal_add(SIGTERM, onStopSignal, this);
  const guint forwardSource = g_unix_signal_add(SIGUSR1, onForwardSignal, this);
  const int version = askVersion(setup.browserProgram);
  if (auto error = checkWritable(setup.browserProfileDir)) {
    fail({"the app window's profile folder " + setup.browserProfileDir +
              " cannot be written: " + *error,
          "window.profileNotWritable", "path", setup.browserProfileDir});
  } else if (version != 0 && version < kMinimumBrowserVersion) {
    const std::string reason = setup.browserProgram + " is version " + std::to_string(version) +
                               ", older than " + std::to_string(kMinimumBrowserVersion);
    fail({"the app window needs a newer browser: " + reason, "window.browserFailed", "reason",
          reason});
  } else if (auto error = launch()) {
    fail({"the app window's browser " + setup.browserProgram + " did not start: " + *error,
          "window.browserFailed", "reason", *error});
  }
  // A failure above has set result_ only when there is no onWindowFailed callback. With the
  // callback, the loop still runs, for the program's other work.
  if (!quitRequested_ && !result_) {
    running_ = true;
    gtk_main();
    running_ = false;
  }
  g_source_remove(interruptSource);
  g_source_remove(terminateSource);
  g_source_remove(forwardSource);

  // Asked to stop: the browser gets a moment to close its profile, then is ended outright.
  endBrowser();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // For up to five seconds, each pass dispatches waiting events, among them the child watch that
  // clears browser_, then sleeps 20 ms so as not to spin. With no browser left, the loop is
  // skipped.
  while (browser_ != 0 && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    if (browser_ != 0) g_usleep(20000);
  }
  if (browser_ != 0) ::kill(browser_, SIGKILL);
  setup_ = nullptr;
  return result_;
}

}  // namespace

std::unique_ptr<DesktopPlatform> createAppModePlatform(UrlOpener* opener) {
  return std::make_unique<AppModePlatform>(opener);
}

}  // namespace kavro::host
