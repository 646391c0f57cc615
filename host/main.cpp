// kavro-desktop: the desktop host. Starts the runtime core and its loopback server, then opens the
// one window on the UI it serves: WebKitGTK, or a Chromium-family browser in app mode
// (KAVRO_WINDOW=app, KAVRO_BROWSER names the browser). Without a display (or with
// KAVRO_HEADLESS=1), or without a browser for app mode, it runs the core alone for browser preview.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>

#include "core/common/paths.hpp"
#include "core/server/loopback_server.hpp"
#include "core/store/store.hpp"
#include "host/build_info.hpp"
#include "host/command_dispatcher.hpp"
#include "host/commands/asset_commands.hpp"
#include "host/commands/file_commands.hpp"
#include "host/commands/keyboard_commands.hpp"
#include "host/commands/runtime_commands.hpp"
#include "host/commands/update_commands.hpp"
#include "host/core_services.hpp"
#include "host/description.hpp"
#include "host/host_bridge.hpp"
#include "host/platform/desktop_platform.hpp"
#include "host/platform/file_dialogs.hpp"
#include "host/platform/instance.hpp"
#include "host/platform/process.hpp"
#include "host/preview_terminal.hpp"
#include "host/startup.hpp"
#include "host/ui_bundle.hpp"
#include "host/window/browser_finder.hpp"
#include "host/window/window_backend.hpp"

namespace {

using namespace kavro;
using namespace kavro::host;

// Set during static initialisation, before main() runs, and read by traceMilestone(). The steady
// clock keeps the figures right when the wall clock is adjusted.
const auto kStartedAt = std::chrono::steady_clock::now();

#ifdef _WIN32
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

// Only the exact value "1" turns tracing on; unset, empty or "true" leaves it off.
bool startupTraceRequested() {
  const char* trace = std::getenv("KAVRO_STARTUP_TRACE");
  return trace != nullptr && std::string_view(trace) == "1";
}

// One line per start-up milestone, read by the start-up benchmark and the window smoke test.
void traceMilestone(const char* milestone) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - kStartedAt);
  std::cerr << "kavro-desktop: " << milestone << " " << elapsed.count() << " ms after start\n";
}

// Shared by both kinds of run; `bridge` is null when there is no window to serve. An exception
// from start() becomes a line on the terminal and a panic. The port is reported after the start
// because it can differ from the default one.
void startCore(CoreServices& core, runtime::NativeBridge* bridge) {
  try {
    core.start(bridge);
  } catch (const std::exception& error) {
    std::cerr << "kavro-desktop: the runtime core could not start: " << error.what() << '\n';
    panic(kRunFailed);
  }
  if (core.portWasTaken()) {
    std::cerr << "kavro-desktop: port " << server::defaultPort()
              << " is in use; this run uses port " << core.port()
              << " (the OBS overlay address changes with it)\n";
  }
}

std::string environmentText(const char* name) {
  // getenv returns null for an unset variable, which must not reach std::string. Callers therefore
  // see unset and empty as the same thing.
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// `problem`, when set, says why there is no window although one was asked for (the terminal
// first, then the page's notice).
int runHeadless(CoreServices& core, const AppDescription& description,
                const std::optional<std::string>& problem) {
  // The core has to be up before the notice is shown and the links are issued below.
  startCore(core, nullptr);
  if (startupTraceRequested()) traceMilestone("core ready");
  if (problem) {
    std::cerr << "kavro-desktop: no app window: " << *problem << '\n';
    core.showNotice("window.browserMissing");
  }
  // Flushed because the program now waits: on a redirected output the link could otherwise stay in
  // the buffer until the end.
  std::cout << previewBanner(core.issueSessionLink(), core.overlayUrl(), description.serviceOrigin,
                             core.interfaceLocale())
            << std::flush;
  NewLinkOnEnter newLinks(
      std::cin, std::cout, [&core] { return core.issueSessionLink(); }, core.interfaceLocale());
  platform::waitForStopRequest();
  // The link reader calls into the core through its lambda, so it is stopped before the core is.
  newLinks.stop();
  std::cout << "Stopping.\n" << std::flush;
  core.stop();
  return 0;
}

// Runs the core with a window until that window closes. An empty `browser` means the system
// webview; otherwise it is the program for app mode, which adds the browser settings and the
// failure handling. The queue and the bridge come first because the core is started with the
// bridge, and the setup comes after the start because it needs the origin, port and secret of this
// run.
int runWindow(CoreServices& core, DesktopPlatform& desktop, const CommandDispatcher& dispatcher,
              const AppDescription& description, const std::string& browser) {
  const bool appMode = !browser.empty();
  if (appMode) {
    core.tieBridgeToWindow([] {
      if (startupTraceRequested()) traceMilestone("window connected");
    });
  }
  CommandQueue commands(dispatcher);
  HostBridge bridge(core.scheduler(), desktop, commands);
  startCore(core, &bridge);

  WindowSetup setup;
  setup.description = &description;
  setup.url = core.origin() + "/";
  // Origins are compared as exact text in the page script, so the localhost spelling of the same
  // port needs its own entry.
  setup.origins = {core.origin(), "http://localhost:" + std::to_string(core.port())};
  setup.sessionSecret = core.sessionSecret();
  setup.webviewDataDir = common::pathToUtf8(store::defaultDataDir() / "webview");
  setup.commands = &commands;
  // Declared outside the app-mode block because onWindowFailed keeps a reference to it and is
  // called from within desktop.run(), after that block has ended.
  std::optional<NewLinkOnEnter> newLinks;
  if (appMode) {
    setup.browserProgram = browser;
    setup.browserProfileDir = (store::defaultDataDir() / "browser").string();
    setup.browserExtraArgs = splitBrowserArgs(environmentText("KAVRO_BROWSER_ARGS"));
    setup.issueWindowLink = [&core] { return core.issueWindowLink(); };
    setup.onReopened = [&core] { core.showNotice("window.reopened"); };
    // Never a run without a way in: the printed link, as in browser preview.
    setup.onWindowFailed = [&core, &description, &newLinks](const WindowFailure& failure) {
      std::cerr << "kavro-desktop: " << failure.text << '\n';
      core.showNotice(failure.key, {{failure.placeholder, failure.value}});
      std::cout << previewBanner(core.issueSessionLink(), core.overlayUrl(),
                                 description.serviceOrigin, core.interfaceLocale())
                << std::flush;
      // One reader on std::cin is enough, so a second failure prints a new link but starts no
      // second reader.
      if (!newLinks) {
        newLinks.emplace(
            std::cin, std::cout, [&core] { return core.issueSessionLink(); },
            core.interfaceLocale());
      }
    };
    std::cout << "The interface opens in an app window of " << browser << ".\n"
              << "Another browser tab can open it too (without the native commands): "
              << core.issueSessionLink() << "\n"
              << std::flush;
  }
  std::cout << nextSteps(description.serviceOrigin, core.interfaceLocale()) << std::flush;
  if (startupTraceRequested()) {
    setup.trace = traceMilestone;
    traceMilestone("core ready");
    setup.onFirstPaint = [] { traceMilestone("first paint"); };
  }
  // Blocks for the life of the window. Afterwards the link reader, the bridge and the core are
  // shut down in that order, and an error is reported only then, so a failed window still gets an
  // orderly stop.
  std::optional<std::string> error = desktop.run(setup);
  if (newLinks) newLinks->stop();
  bridge.close();
  core.stop();
  if (error) {
    std::cerr << "kavro-desktop: " << *error << '\n';
    panic(kRunFailed);
  }
  return 0;
}

bool isStartable(const std::string& path) {
  return isStartableProgram(path);
}

}  // namespace

// Settles step by step how this run shows itself, then builds the commands, the description and
// the core. `headless` starts as the user's wish but can become true later, when app mode finds no
// browser or no platform; `noWindow` then carries the reason. A non-empty `browser` marks app mode
// from the search onwards.
int main(int argc, char** argv) {
  // The installer's checks and support staff read the version without starting anything.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    platform::useParentConsole();
    std::cout << buildInfo().productName << ' ' << buildInfo().version << std::endl;
    return 0;
  }
  installFaultHandler();
  bool headless = headlessRequested();
  const std::string requested = environmentText("KAVRO_WINDOW");

  // The system webview first, unless the app-mode window was asked for; the choice itself is
  // chooseWindowBackend's.
  std::unique_ptr<DesktopPlatform> desktop;
  bool webview = false;
  if (!headless && requested != "app") {
    desktop = createDesktopPlatform();
    webview = desktop->initialise(argc, argv);
  }
  // `webview` is also false when the toolkit was never tried, as with KAVRO_WINDOW=app, and not
  // only when it failed to start.
  const WindowBackend backend = chooseWindowBackend(
      BackendFacts{.windows = kOnWindows, .requested = requested, .webviewAvailable = webview});
  std::string browser;
  std::optional<std::string> noWindow;
  if (!headless && backend == WindowBackend::kAppMode) {
    // findBrowser gets a plain pointer, so this owner has to live until the search is over.
    const std::unique_ptr<AppPaths> appPaths = systemAppPaths();
    BrowserFound found = findBrowser(BrowserSearch{.windows = kOnWindows,
                                                   .named = environmentText("KAVRO_BROWSER"),
                                                   .pathVariable = environmentText("PATH"),
                                                   .appPaths = appPaths.get(),
                                                   .isProgram = isStartable});
    if (found.program) {
      browser = *found.program;
    } else {
      // No browser is not fatal: the run goes on headless and runHeadless() tells the user why.
      noWindow = found.problem;
      headless = true;
    }
  }
  if (!browser.empty()) {
    // One program per data folder: a second start brings the first one's window forward.
    platform::FolderClaim claim = platform::claimDataFolder(store::defaultDataDir());
    // Three outcomes: claimed, so go on; not claimed and no error, so another process holds the
    // folder and this one exits with 0; an error, so the claim could not be tried, and the run
    // goes on without it after a warning.
    if (!claim.claimed && claim.error.empty()) {
      const bool asked = platform::askToComeForward(claim.holder);
      std::cout << "KAVRO Desktop Runtime is already running on this data folder (process "
                << claim.holder << ")" << (asked ? "; its window was brought forward.\n" : ".\n")
                << std::flush;
      return 0;
    }
    if (!claim.error.empty()) {
      std::cerr << "kavro-desktop: could not claim the data folder: " << claim.error << '\n';
    }
    // Replaces the webview platform, if one was created above but could not be used; the old
    // object is destroyed by this assignment.
    desktop = createAppModePlatform();
    if (!desktop) {
      noWindow = "the app-mode window is not available on this system";
      browser.clear();
      headless = true;
    } else if (!desktop->initialise(argc, argv)) {
      panic(kRunFailed);
    }
  } else if (!headless && !webview) {
    // Reached when the webview was chosen but its toolkit did not start; app mode without a
    // browser has already turned headless.
    panic(kRunFailed);
  }
  // The stop signals must be blocked before any thread starts, so that only the waiting main
  // thread takes them.
  if (headless) platform::captureStopRequests();

  // Stays empty in a headless run, which has no window to send native commands.
  CommandDispatcher dispatcher;
  if (!headless) {
    const std::string window = browser.empty() ? std::string(backendName(backend))
                                               : std::string(backendName(backend)) + ": " + browser;
    addRuntimeCommands(dispatcher, buildInfo(), desktop->urlOpener(), window);
    // One dialogs object is shared by the asset, file and update commands, which is why it is a
    // shared_ptr.
    const std::shared_ptr<FileDialogs> fileDialogs = createFileDialogs();
    addAssetCommands(dispatcher, fileDialogs);
    addFileCommands(dispatcher, fileDialogs);
    addUpdateCommands(dispatcher, buildInfo(), updater::createInstallerBackend(), fileDialogs);
    // Passed by reference to an object that lasts until the program exits. With the X11 injector,
    // no connection is opened until the first keys are injected.
    addKeyboardCommands(dispatcher, keyboard::systemKeyInjector());
  }

  std::optional<AppDescription> description;
  std::string failure;
  const bool created = runOnStartupThread([&] {
    // Exceptions are turned into text inside the task, so none leaves the lambda. An unset
    // `description` is the sign of failure, not an empty `failure`, because an exception's text
    // may itself be empty.
    try {
      description =
          buildAppDescription(buildInfo(), std::make_shared<const server::Bundle>(uiBundleFiles()));
    } catch (const std::exception& error) {
      failure = error.what();
    }
  });
  if (!created) panic(kNoStartupThread);
  if (!description) {
    std::cerr << "kavro-desktop: could not build the application description: " << failure << '\n';
    return kStartupFailureStatus;
  }

  // Declared after the description, the dispatcher and the platform, so it is destroyed before
  // them.
  CoreServices core(*description);
  if (headless) return runHeadless(core, *description, noWindow);
  return runWindow(core, *desktop, dispatcher, *description, browser);
}
