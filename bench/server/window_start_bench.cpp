// Prints the cold start of kavro-desktop under Xvfb (process start to the first painted page)
// and its memory, beside a bare WebKitGTK window's; then the same for the app-mode window in
// Debian's chromium beside a bare chromium app window on a static page. Figures only; nothing is
// asserted.
//
//   kavro_window_start_bench [runs]      (other arguments, such as benchmark flags, are ignored)
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <numeric>
#include <thread>
#include <vector>

#include "tests/host/display_session.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using kavro::host::testing::ChildProcess;

// --bare-window: the smallest WebKitGTK window that paints a page, for comparison.
int runBareWindow(int argc, char** argv) {
  // GTK has to be initialised before any widget is made. It also takes the arguments it recognises
  // out of argv.
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The name registered here, the signal detail below and the name the script posts to must be the
  // same, or the paint message would not arrive. All of this is set up before the page loads.
  webkit_user_content_manager_register_script_message_handler(content, "painted");
  g_signal_connect(content, "script-message-received::painted",
                   G_CALLBACK(+[](WebKitUserContentManager*, gpointer, gpointer) {
                     // This is the text main passes to measure as the paint line, so the two must
                     // stay the same. Standard error is flushed after each output, so the line
                     // does not wait in a buffer and add to the time.
                     std::cerr << "bare: first paint\n";
                   }),
                   nullptr);
  // Two nested animation frames are needed because a callback runs just before its frame is
  // painted. The inner one runs ahead of the second frame, when the first has already been
  // through.
  WebKitUserScript* script = webkit_user_script_new(
      "requestAnimationFrame(() => requestAnimationFrame(() => "
      "window.webkit.messageHandlers.painted.postMessage(1)));",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr,
      nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager holds its own reference to the script, so the local one can be given up.
  webkit_user_script_unref(script);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The same size as the bare chromium window in main, so the two bare windows paint a like area.
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 780);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p>bare</p>",
                            "http://127.0.0.1/");
  gtk_widget_show_all(window);
  // Blocks until the window is destroyed. Under measure the process is instead ended by SIGTERM.
  gtk_main();
  return 0;
}

// The result of one start. The milestones are joined with commas and stay empty for a program that
// prints none; the two memory figures are resident sizes, of the process alone and with its
// children.
struct Run {
  double firstPaintMs = 0;  // measured from outside: fork to the first-paint line
  std::string milestones;
  long coreKib = 0;
  long totalKib = 0;
};

// `paintLine` on standard error marks the first paint, or, when `paintTitle` is set, a window of
// that title appearing on `display` (a bare browser has no other way to tell).
std::optional<Run> measure(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env,
                           const std::string& paintLine, const std::string& display = {},
                           const std::string& paintTitle = {}) {
  // The clock starts before the child is created, so launching the process counts as part of the
  // cold start.
  const auto started = Clock::now();
  ChildProcess program(argv, env);
  bool painted = false;
  if (paintTitle.empty()) {
    painted = program.waitForLine(paintLine, 120s).has_value();
  } else {
    // The display is polled every 5 ms, so a figure found by title can be late by about that much
    // plus the time of one lookup.
    while (!painted && Clock::now() - started < 120s) {
      painted = kavro::host::testing::findWindow(display, paintTitle).has_value();
      if (!painted) std::this_thread::sleep_for(5ms);
    }
  }
  if (!painted) {
    std::cerr << "no first paint; output:\n" << program.output() << '\n';
    return std::nullopt;
  }
  Run run;
  // Taken before the output is parsed and before the idle wait, so neither adds to the paint time.
  run.firstPaintMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  std::string all = program.output();
  // Picks the timed entries out of the trace. The prefix is 15 characters long, so a line
  // "kavro-desktop: core ready 84 ms after start" yields "core ready 84 ms"; lines without " ms
  // after start" are passed over. If the last line has no newline, end is npos: the entry takes
  // the rest of the text, and the next find from npos ends the loop.
  for (std::size_t at = 0; (at = all.find("kavro-desktop: ", at)) != std::string::npos;) {
    std::size_t end = all.find('\n', at);
    std::string entry = all.substr(at + 15, end - at - 15);
    if (entry.find(" ms after start") != std::string::npos) {
      run.milestones +=
          (run.milestones.empty() ? "" : ", ") + entry.substr(0, entry.find(" after"));
    }
    at = end;
  }
  std::this_thread::sleep_for(3s);  // idle: let start-up garbage settle
  // Memory has to be read while the process is still running, so this comes before the signal.
  run.coreKib = kavro::host::testing::residentKib(program.pid());
  run.totalKib = kavro::host::testing::residentKibWithChildren(program.pid());
  program.signal(SIGTERM);
  // Callers delete the data directory as soon as measure returns, so the program is given up to 20
  // s to exit first.
  program.waitForExit(20s);
  return run;
}

// Needs at least one run, which main checks before calling. With an even count it takes the upper
// of the two middle values: index 2 of 4.
double medianPaint(const std::vector<Run>& runs) {
  std::vector<double> paints;
  for (const auto& run : runs) paints.push_back(run.firstPaintMs);
  std::sort(paints.begin(), paints.end());
  return paints[paints.size() / 2];
}

// Paint times are summarised over all the runs, but the memory figures come from the last run
// only. An empty list prints nothing.
void printRuns(const char* what, const std::vector<Run>& runs) {
  if (runs.empty()) return;
  std::vector<double> paints;
  for (const auto& run : runs) paints.push_back(run.firstPaintMs);
  std::sort(paints.begin(), paints.end());
  std::printf("%s: first paint median %.0f ms (min %.0f, max %.0f) over %zu runs\n", what,
              paints[paints.size() / 2], paints.front(), paints.back(), runs.size());
  const Run& last = runs.back();
  std::printf("%s: RSS of the process %.1f MB, with its web processes %.1f MB\n", what,
              last.coreKib / 1024.0, last.totalKib / 1024.0);
  for (const auto& run : runs) {
    if (!run.milestones.empty()) std::printf("  %s\n", run.milestones.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before anything else because this program starts itself with this flag to measure the
  // bare window. That child must open its window and not begin a benchmark of its own.
  if (argc > 1 && std::string_view(argv[1]) == "--bare-window") return runBareWindow(argc, argv);
  int runs = 3;
  // A first argument counts as the number of runs only if it begins with a digit: "5" gives five
  // runs, while a benchmark flag leaves the default of 3.
  if (argc > 1 && std::isdigit(static_cast<unsigned char>(argv[1][0]))) runs = std::atoi(argv[1]);

  std::string whyNot;
  auto display = kavro::host::testing::VirtualDisplay::start(whyNot);
  if (!display) {
    std::printf("window start: not measured: %s\n", whyNot.c_str());
    // A missing display is reported and still ends with 0, so the caller does not see it as a
    // failure.
    return 0;
  }
  std::printf("window start under Xvfb %s (target: first paint <= 1000 ms)\n",
              display->name().c_str());

  std::vector<Run> desktop;
  for (int i = 0; i < runs; ++i) {
    // The process id and run number give every run its own directory, such as kavro-bench-4242-0,
    // so no run starts with data left by the one before.
    const fs::path dataDir =
        fs::temp_directory_path() /
        ("kavro-bench-" + std::to_string(::getpid()) + "-" + std::to_string(i));
    fs::create_directories(dataDir);
    // A run that did not paint gives no value and is left out of the figures, but its directory is
    // still removed below.
    if (auto run = measure({KAVRO_DESKTOP_PROGRAM},
                           {{"DISPLAY", display->name()},
                            {"KAVRO_DATA_DIR", dataDir.string()},
                            {"KAVRO_STARTUP_TRACE", "1"},
                            {"KAVRO_HEADLESS", "0"}},
                           "first paint")) {
      desktop.push_back(*run);
    }
    fs::remove_all(dataDir);
  }
  printRuns("kavro-desktop", desktop);

  // The core alone: the same program without a window (browser preview).
  const fs::path headlessDir =
      fs::temp_directory_path() / ("kavro-bench-" + std::to_string(::getpid()) + "-headless");
  fs::create_directories(headlessDir);
  {
    // The inner block ends the child's lifetime before its data directory is removed. If "core
    // ready" does not come within 60 s, no figure is printed, but the process is still told to
    // stop.
    ChildProcess headless({KAVRO_DESKTOP_PROGRAM}, {{"KAVRO_HEADLESS", "1"},
                                                    {"KAVRO_DATA_DIR", headlessDir.string()},
                                                    {"KAVRO_STARTUP_TRACE", "1"}});
    if (auto ready = headless.waitForLine("core ready", 60s)) {
      std::this_thread::sleep_for(3s);
      std::printf(
          "core alone (headless): %s; idle RSS %.1f MB (%.1f MB of it the process's own "
          "memory, the rest mapped library files)\n",
          ready->substr(ready->find("core ready")).c_str(),
          kavro::host::testing::residentKib(headless.pid()) / 1024.0,
          kavro::host::testing::anonymousKib(headless.pid()) / 1024.0);
    }
    headless.signal(SIGTERM);
    headless.waitForExit(20s);
  }
  fs::remove_all(headlessDir);

  std::vector<Run> bare;
  char self[4096] = {};
  // readlink writes no terminating zero, so one byte is held back and the string is built from the
  // returned length. On failure the length is -1 and the bare window is skipped.
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    for (int i = 0; i < runs; ++i) {
      // Running this same executable as a child puts the bare window through the same steps as the
      // desktop program, from process launch to a line on standard error.
      if (auto run = measure({std::string(self, static_cast<std::size_t>(length)), "--bare-window"},
                             {{"DISPLAY", display->name()}}, "bare: first paint")) {
        bare.push_back(*run);
      }
    }
  }
  printRuns("bare WebKitGTK window", bare);

  // The app-mode window. Its page has no host script to say it painted: the figure is the moment
  // its control channel opened (the interface's script ran and connected), a little after its
  // first paint. The bare app window's page retitles itself after its first painted frame.
  const char* chromium = "/usr/bin/chromium";
  if (!fs::exists(chromium)) {
    std::printf("app-mode window: not measured: %s is not installed\n", chromium);
    // Without chromium the program ends here, after the WebKitGTK figures have been printed.
    return 0;
  }
  std::vector<Run> appMode;
  for (int i = 0; i < runs; ++i) {
    const fs::path dataDir =
        fs::temp_directory_path() /
        ("kavro-bench-" + std::to_string(::getpid()) + "-app-" + std::to_string(i));
    fs::create_directories(dataDir);
    if (auto run = measure({KAVRO_DESKTOP_PROGRAM},
                           {{"DISPLAY", display->name()},
                            {"KAVRO_DATA_DIR", dataDir.string()},
                            {"KAVRO_WINDOW", "app"},
                            {"KAVRO_BROWSER", chromium},
                            {"KAVRO_STARTUP_TRACE", "1"},
                            {"KAVRO_HEADLESS", "0"}},
                           "window connected")) {
      appMode.push_back(*run);
    }
    fs::remove_all(dataDir);
  }
  printRuns("kavro-desktop, app-mode window (page connected)", appMode);

  std::vector<Run> bareApp;
  for (int i = 0; i < runs; ++i) {
    // A profile of its own makes chromium start a new browser process. With a shared one it could
    // hand the window to an instance already running, and the child measured would not be the
    // browser.
    const fs::path profile =
        fs::temp_directory_path() /
        ("kavro-bench-" + std::to_string(::getpid()) + "-bare-app-" + std::to_string(i));
    // The title starts as "bare" and changes only in the second animation frame. The new title
    // must match the one given to measure below.
    const std::string page =
        "data:text/html,<!doctype html><title>bare</title><p>bare</p><script>"
        "requestAnimationFrame(() => requestAnimationFrame(() => { document.title = "
        "'bare painted'; }));</script>";
    // The switches keep first-run pages, sync, component updates and the desktop's password store
    // out of the start, so the figure is close to the browser's own minimum.
    std::vector<std::string> args{chromium,
                                  "--app=" + page,
                                  "--user-data-dir=" + profile.string(),
                                  "--window-size=1180,780",
                                  "--no-first-run",
                                  "--no-default-browser-check",
                                  "--disable-sync",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--password-store=basic"};
    // Chromium refuses to start as root with its sandbox on, so the switch is added for that user
    // only.
    if (::geteuid() == 0) args.emplace_back("--no-sandbox");
    // The paint line is left empty because a non-empty title makes measure watch the display
    // instead of the output.
    if (auto run =
            measure(args, {{"DISPLAY", display->name()}}, "", display->name(), "bare painted")) {
      bareApp.push_back(*run);
    }
    fs::remove_all(profile);
  }
  printRuns("bare chromium app window (static page)", bareApp);
  // Both lists need a run, since the medians and back() have no value on an empty one. A median of
  // 1000 ms against 800 ms prints 1.25. The memory ratio compares the last run of each, and the
  // cast keeps it from being an integer division.
  if (!appMode.empty() && !bareApp.empty()) {
    std::printf(
        "app-mode window against the bare app window (goals 1.25 and 1.10): first paint "
        "%.2f, total RSS %.2f\n",
        medianPaint(appMode) / medianPaint(bareApp),
        static_cast<double>(appMode.back().totalKib) / bareApp.back().totalKib);
  }
  return 0;
}
