/*
 * Locates a Chromium-family browser and builds the arguments for opening it in app mode.
 * findBrowser first honours a program named by the caller, then tries App Paths on Windows or the
 * PATH elsewhere, and returns either a program or a problem text. The platform is a field of the
 * search, not a build switch, so both branches run on either system. File tests and registry reads
 * come in through BrowserSearch, whose isProgram must be set before a candidate is tested.
 */
#include "host/window/browser_finder.hpp"

#include <cctype>
#include <filesystem>
#include <memory>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace kavro::host {

bool isStartableProgram(const std::string& path) {
  // The error_code overload reports a missing or unreadable path as false instead of throwing.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
#ifdef _WIN32
  return true;
#else
  return ::access(path.c_str(), X_OK) == 0;
#endif
}

const std::vector<std::string>& linuxBrowserNames() {
  static const std::vector<std::string> names{"chromium",       "chromium-browser",
                                              "google-chrome",  "google-chrome-stable",
                                              "microsoft-edge", "microsoft-edge-stable"};
  return names;
}

std::optional<std::string> findOnPath(std::string_view pathVariable,
                                      const std::vector<std::string>& names, bool windows,
                                      const std::function<bool(const std::string&)>& isProgram) {
  const char separator = windows ? ';' : ':';
  const char slash = windows ? '\\' : '/';
  std::vector<std::string_view> folders;
  std::size_t start = 0;
  // Using <= lets the part after the last separator be visited too: ":/usr/bin:" gives an empty
  // entry, "/usr/bin" and another empty entry, of which one is kept.
  while (start <= pathVariable.size()) {
    std::size_t end = pathVariable.find(separator, start);
    if (end == std::string_view::npos) end = pathVariable.size();
    std::string_view folder = pathVariable.substr(start, end - start);
    // An empty entry means the current folder to a shell: never a place to start a browser from.
    if (!folder.empty()) folders.push_back(folder);
    start = end + 1;
  }
  // Names are the outer loop, so their order outranks that of the folders: chromium in the last
  // folder wins over google-chrome in the first.
  for (const std::string& name : names) {
    for (std::string_view folder : folders) {
      std::string candidate(folder);
      // back() needs a non-empty folder, which the filter above guarantees. A forward slash counts
      // as a separator on Windows as well.
      if (candidate.back() != '/' && candidate.back() != slash) candidate.push_back(slash);
      // The name is used as given; no extension is added on Windows.
      candidate += name;
      if (isProgram(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

namespace {

bool looksLikePath(std::string_view named, bool windows) {
  // On Linux a backslash is an ordinary file name character, so it marks a path only on Windows.
  return named.find('/') != std::string_view::npos ||
         (windows && named.find('\\') != std::string_view::npos);
}

}  // namespace

BrowserFound findBrowser(const BrowserSearch& search) {
  BrowserFound found;
  // A named browser is final: when it cannot be found, the search reports that and does not fall
  // back to the usual ones.
  if (!search.named.empty()) {
    if (looksLikePath(search.named, search.windows)) {
      if (search.isProgram(search.named)) {
        found.program = search.named;
      } else {
        found.problem = "KAVRO_BROWSER names " + search.named + ", which is not a program";
      }
      return found;
    }
    found.program =
        findOnPath(search.pathVariable, {search.named}, search.windows, search.isProgram);
    if (!found.program) {
      found.problem = "KAVRO_BROWSER names " + search.named + ", which is not on the PATH";
    }
    return found;
  }
  if (search.windows) {
    for (std::string_view executable : {"msedge.exe", "chrome.exe"}) {
      // Without a reader the loop ends and the search reports that neither browser is registered.
      if (search.appPaths == nullptr) break;
      auto program = search.appPaths->lookup(executable);
      // A key can outlive an uninstalled browser.
      if (program && !program->empty() && search.isProgram(*program)) {
        found.program = std::move(program);
        return found;
      }
    }
    found.problem = "neither Microsoft Edge nor Google Chrome is registered in App Paths";
    return found;
  }
  found.program =
      findOnPath(search.pathVariable, linuxBrowserNames(), search.windows, search.isProgram);
  if (!found.program) {
    found.problem = "none of chromium, google-chrome or microsoft-edge is on the PATH";
  }
  return found;
}

std::vector<std::string> appModeArguments(const AppModeLaunch& launch) {
  // Each element is one unquoted argument, so a profile folder with spaces stays whole. The
  // separate --user-data-dir also keeps Chromium from handing the window to a browser already
  // running on another profile.
  std::vector<std::string> args{
      launch.program,
      "--app=" + launch.link,
      "--user-data-dir=" + launch.profileDir,
      "--window-size=" + std::to_string(launch.width) + "," + std::to_string(launch.height),
      // Sounds and speech start from live events, never from a click.
      "--autoplay-policy=no-user-gesture-required",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-sync",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-default-apps",
      "--disable-features=Translate,MediaRouter",
      "--hide-crash-restore-bubble",
      // No keyring prompt: the private profile keeps no passwords.
      "--password-store=basic",
  };
  if (launch.noSandbox) args.emplace_back("--no-sandbox");
  // The extras go last because Chromium uses the last value of a repeated switch, so a second
  // --window-size here replaces the one above.
  args.insert(args.end(), launch.extra.begin(), launch.extra.end());
  return args;
}

std::vector<std::string> splitBrowserArgs(std::string_view text) {
  std::vector<std::string> args;
  std::string current;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // Runs of white space add no empty arguments: "  --a   --b " gives "--a" and "--b".
      if (!current.empty()) args.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next argument is
      // collected.
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) args.push_back(std::move(current));
  return args;
}

int browserMajorVersion(std::string_view versionLine) {
  // The first run of digits followed by a dot: "Chromium 120.0…", "Google Chrome 121.0…".
  for (std::size_t i = 0; i < versionLine.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(versionLine[i]))) continue;
    // Skips digits that belong to a word, such as the 7 in "Build7.1".
    if (i > 0 && std::isalnum(static_cast<unsigned char>(versionLine[i - 1]))) continue;
    std::size_t end = i;
    int major = 0;
    // The bound keeps major from overflowing: the last step starts from at most 99999 and gives at
    // most 999999.
    while (end < versionLine.size() && std::isdigit(static_cast<unsigned char>(versionLine[end])) &&
           major < 100000) {
      major = major * 10 + (versionLine[end] - '0');
      ++end;
    }
    // In "Chromium 120.0" the value grows 1, 12, 120 and the dot confirms it. A number without a
    // dot is passed over.
    if (end < versionLine.size() && versionLine[end] == '.') return major;
    i = end;
  }
  return 0;
}

#ifndef _WIN32
namespace {
// Gives callers a real object instead of a null pointer on systems that have no registry.
class NoAppPaths final : public AppPaths {
 public:
  [[nodiscard]] std::optional<std::string> lookup(std::string_view) const override {
    return std::nullopt;
  }
};
}  // namespace

std::unique_ptr<AppPaths> systemAppPaths() {
  return std::make_unique<NoAppPaths>();
}
#endif

}  // namespace kavro::host
