#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Finding a Chromium-family browser for the app-mode window, and the command line that opens it.
// Pure functions over what they are given (the PATH text, a registry reader, a file test), so the
// same table of cases runs on every platform.
namespace kavro::host {

// The registry's App Paths on Windows ("...\CurrentVersion\App Paths\msedge.exe"), read through
// this so the search can be tested anywhere.
class AppPaths {
 public:
  virtual ~AppPaths() = default;
  // The key's default value (the program's full path) for `executable`, the user's key first,
  // then the machine's; nullopt when neither has it.
  [[nodiscard]] virtual std::optional<std::string> lookup(std::string_view executable) const = 0;
};

// The system's App Paths (Windows); on other systems one that finds nothing.
std::unique_ptr<AppPaths> systemAppPaths();

struct BrowserSearch {
  bool windows = false;
  // A program named by the creator (the KAVRO_BROWSER variable): a path, or a name looked up on
  // the PATH. Empty: the usual browsers.
  std::string named;
  std::string pathVariable;  // the PATH text
  const AppPaths* appPaths = nullptr;
  // Whether a path names a program that can be started (a regular, executable file).
  std::function<bool(const std::string&)> isProgram;
};

struct BrowserFound {
  std::optional<std::string> program;  // the full path
  std::string problem;                 // why none was found (English, for the terminal)
};

// Whether `path` is a regular file this process may start.
bool isStartableProgram(const std::string& path);

// The names looked for on Linux, in order; on Windows, Edge then Chrome in App Paths.
const std::vector<std::string>& linuxBrowserNames();

// The first `names` entry found in a folder of `pathVariable` (':' between folders, or ';' on
// Windows); empty folders are skipped, never taken for the current folder.
std::optional<std::string> findOnPath(std::string_view pathVariable,
                                      const std::vector<std::string>& names, bool windows,
                                      const std::function<bool(const std::string&)>& isProgram);

BrowserFound findBrowser(const BrowserSearch& search);

// What the app-mode window is opened with.
struct AppModeLaunch {
  std::string program;
  std::string link;        // the one-time window link
  std::string profileDir;  // the window's private profile (inside the app's data folder)
  int width = 0;
  int height = 0;
  bool noSandbox = false;  // Chromium refuses to start as root with its sandbox
  // Further switches from KAVRO_BROWSER_ARGS (a developer's or a test's: remote debugging, logs).
  std::vector<std::string> extra;
};

// KAVRO_BROWSER_ARGS split at white space (no quoting: switches carry no spaces).
std::vector<std::string> splitBrowserArgs(std::string_view text);

// The whole argument list, program first: app mode on the link, the private profile, sounds
// without a gesture, the window's size, and no first-run, sync, default-browser or keyring prompts
// and no background traffic.
std::vector<std::string> appModeArguments(const AppModeLaunch& launch);

// The major version in a "--version" line ("Chromium 120.0.6099.224 built on Debian"), or 0.
int browserMajorVersion(std::string_view versionLine);
// App mode with every switch above needs at least this version.
inline constexpr int kMinimumBrowserVersion = 90;

}  // namespace kavro::host
