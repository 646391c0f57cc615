// kavro-desktop: the desktop host. Starts the runtime core and its loopback server, then opens the
// one window on the UI it serves; without a display (or with KAVRO_HEADLESS=1) it runs the core
// alone for browser preview.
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
#include "host/platform/process.hpp"
#include "host/preview_terminal.hpp"
#include "host/startup.hpp"
#include "host/ui_bundle.hpp"

namespace {

using namespace kavro;
using namespace kavro::host;

const auto kStartedAt = std::chrono::steady_clock::now();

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

int runHeadless(CoreServices& core, const AppDescription& description) {
  startCore(core, nullptr);
  if (startupTraceRequested()) traceMilestone("core ready");
  std::cout << previewBanner(core.issueSessionLink(), core.origin(), description.serviceOrigin)
            << std::flush;
  NewLinkOnEnter newLinks(std::cin, std::cout, [&core] { return core.issueSessionLink(); });
  platform::waitForStopRequest();
  newLinks.stop();
  std::cout << "Stopping.\n" << std::flush;
  core.stop();
  return 0;
}

int runWindow(CoreServices& core, DesktopPlatform& desktop, const CommandDispatcher& dispatcher,
              const AppDescription& description) {
  CommandQueue commands(dispatcher);
  HostBridge bridge(core.scheduler(), desktop, commands);
  startCore(core, &bridge);

  WindowSetup setup;
  setup.description = &description;
  setup.url = core.origin() + "/";
  setup.origins = {core.origin(), "http://localhost:" + std::to_string(core.port())};
  setup.sessionSecret = core.sessionSecret();
  setup.webviewDataDir = common::pathToUtf8(store::defaultDataDir() / "webview");
  setup.commands = &commands;
  std::cout << nextSteps(description.serviceOrigin) << std::flush;
  if (startupTraceRequested()) {
    setup.trace = traceMilestone;
    traceMilestone("core ready");
    setup.onFirstPaint = [] { traceMilestone("first paint"); };
  }
  std::optional<std::string> error = desktop.run(setup);
  bridge.close();
  core.stop();
  if (error) {
    std::cerr << "kavro-desktop: " << *error << '\n';
    panic(kRunFailed);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The installer's checks and support staff read the version without starting anything.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    platform::useParentConsole();
    std::cout << buildInfo().productName << ' ' << buildInfo().version << std::endl;
    return 0;
  }
  installFaultHandler();
  const bool headless = headlessRequested();
  // The stop signals must be blocked before any thread starts, so that only the waiting main
  // thread takes them.
  if (headless) platform::captureStopRequests();

  std::unique_ptr<DesktopPlatform> desktop;
  CommandDispatcher dispatcher;
  if (!headless) {
    desktop = createDesktopPlatform();
    if (!desktop->initialise(argc, argv)) panic(kRunFailed);
    addRuntimeCommands(dispatcher, buildInfo(), desktop->urlOpener());
    const std::shared_ptr<FileDialogs> fileDialogs = createFileDialogs();
    addAssetCommands(dispatcher, fileDialogs);
    addFileCommands(dispatcher, fileDialogs);
    addUpdateCommands(dispatcher, buildInfo(), updater::createInstallerBackend(), fileDialogs);
    addKeyboardCommands(dispatcher, keyboard::systemKeyInjector());
  }

  std::optional<AppDescription> description;
  std::string failure;
  const bool created = runOnStartupThread([&] {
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

  CoreServices core(*description);
  if (headless) return runHeadless(core, *description);
  return runWindow(core, *desktop, dispatcher, *description);
}
