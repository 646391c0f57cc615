// Finding the app window's browser (PATH on Linux, App Paths on Windows, or the one named), the
// command line it is opened with, and the one place that picks the window backend.
#include "host/window/browser_finder.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "host/window/window_backend.hpp"

namespace kavro::host {
namespace {

// Answers App Paths lookups from a map, so the Windows cases run without a registry.
class TableAppPaths final : public AppPaths {
 public:
  explicit TableAppPaths(std::map<std::string, std::string, std::less<>> keys)
      : keys_(std::move(keys)) {}
  [[nodiscard]] std::optional<std::string> lookup(std::string_view executable) const override {
    // The map's std::less<> comparator lets find take the string_view directly, without building a
    // string. A key that is absent gives no value, which differs from a key whose value is empty;
    // the search has to cope with both.
    auto it = keys_.find(executable);
    if (it == keys_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::string, std::less<>> keys_;
};

// Every outside source the search reads is replaced by table data: the PATH text, the App Paths
// keys and the test for a startable program. A named browser is tried alone; otherwise Windows
// goes by App Paths and other systems by the PATH.
TEST(BrowserFinderTest, FindsTheFirstUsableBrowser) {
  struct Case {
    const char* what;
    bool windows;
    // Empty when no browser is named, which lets the normal search run.
    std::string named;
    std::string path;
    std::map<std::string, std::string, std::less<>> appPaths;
    // Paths are matched by exact text, so a folder and a name joined wrongly, as in
    // /usr/bin//chromium, would not be found.
    std::set<std::string> programs;  // the files that are startable programs
    std::optional<std::string> found;
    std::string problem;  // a part of it, when nothing is found
  };
  // The search goes through all folders for one name before it tries the next name. With
  // /opt/google/bin:/usr/bin, chromium is looked for in both folders and found in the second,
  // before google-chrome is tried in the first. The PATH :/usr/bin:: has empty entries, and both
  // chromium and /chromium are listed as programs, so joining an empty entry either way would pick
  // the wrong file. On Windows the empty path is listed as a program too, so an empty key value
  // must be turned down before that test.
  const Case cases[] = {
      {"chromium on the PATH",
       false,
       "",
       "/usr/local/bin:/usr/bin",
       {},
       {"/usr/bin/chromium"},
       "/usr/bin/chromium",
       ""},
      {"names before folders: chromium wins over an earlier chrome",
       false,
       "",
       "/opt/google/bin:/usr/bin",
       {},
       {"/opt/google/bin/google-chrome", "/usr/bin/chromium"},
       "/usr/bin/chromium",
       ""},
      {"an Edge-only machine",
       false,
       "",
       "/usr/bin",
       {},
       {"/usr/bin/microsoft-edge"},
       "/usr/bin/microsoft-edge",
       ""},
      {"empty PATH entries are not the current folder",
       false,
       "",
       ":/usr/bin::",
       {},
       {"chromium", "/chromium", "/usr/bin/google-chrome"},
       "/usr/bin/google-chrome",
       ""},
      {"a trailing slash",
       false,
       "",
       "/usr/bin/",
       {},
       {"/usr/bin/chromium"},
       "/usr/bin/chromium",
       ""},
      {"none at all",
       false,
       "",
       "/usr/bin:/bin",
       {},
       {"/usr/bin/firefox"},
       std::nullopt,
       "none of chromium"},
      {"an empty PATH", false, "", "", {}, {"/usr/bin/chromium"}, std::nullopt, "on the PATH"},
      {"a file that is not a program is passed over",
       false,
       "",
       "/a:/b",
       {},
       {"/b/chromium"},
       "/b/chromium",
       ""},
      {"KAVRO_BROWSER by path",
       false,
       "/opt/brave/brave",
       "/usr/bin",
       {},
       {"/opt/brave/brave", "/usr/bin/chromium"},
       "/opt/brave/brave",
       ""},
      {"KAVRO_BROWSER by name",
       false,
       "vivaldi",
       "/usr/bin",
       {},
       {"/usr/bin/vivaldi", "/usr/bin/chromium"},
       "/usr/bin/vivaldi",
       ""},
      {"KAVRO_BROWSER wins even when it is missing: no silent other browser",
       false,
       "/opt/gone/chrome",
       "/usr/bin",
       {},
       {"/usr/bin/chromium"},
       std::nullopt,
       "KAVRO_BROWSER names /opt/gone/chrome, which is not a program"},
      {"KAVRO_BROWSER by a name not on the PATH",
       false,
       "vivaldi",
       "/usr/bin",
       {},
       {"/usr/bin/chromium"},
       std::nullopt,
       "which is not on the PATH"},
      {"Windows: Edge from App Paths",
       true,
       "",
       "C:\\Windows",
       {{"msedge.exe", "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe"},
        {"chrome.exe", "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"}},
       {"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
        "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"},
       "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
       ""},
      {"Windows: Chrome when Edge's key is stale",
       true,
       "",
       "",
       {{"msedge.exe", "C:\\gone\\msedge.exe"},
        {"chrome.exe", "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"}},
       {"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"},
       "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
       ""},
      {"Windows: an empty key value",
       true,
       "",
       "",
       {{"msedge.exe", ""}},
       {""},
       std::nullopt,
       "App Paths"},
      {"Windows: neither registered",
       true,
       "",
       "C:\\Windows",
       {},
       {"C:\\Windows\\msedge.exe"},
       std::nullopt,
       "neither Microsoft Edge nor Google Chrome"},
      {"Windows: KAVRO_BROWSER by name on the PATH",
       true,
       "brave.exe",
       "C:\\Windows;C:\\Brave\\",
       {{"msedge.exe", "C:\\Edge\\msedge.exe"}},
       {"C:\\Brave\\brave.exe", "C:\\Edge\\msedge.exe"},
       "C:\\Brave\\brave.exe",
       ""},
  };
  for (const Case& c : cases) {
    // The search only gets the address of this table, so the table is declared first and outlives
    // it within each round.
    TableAppPaths registry(c.appPaths);
    BrowserSearch search;
    search.windows = c.windows;
    search.named = c.named;
    search.pathVariable = c.path;
    search.appPaths = &registry;
    // Captures the case by reference, which holds because the search does not live beyond this
    // round of the loop.
    search.isProgram = [&c](const std::string& path) { return c.programs.contains(path); };
    const BrowserFound found = findBrowser(search);
    EXPECT_EQ(found.program, c.found) << c.what;
    // The problem text is compared only when no browser is expected, and only for a part of it, so
    // the rest of the wording can change without breaking the case.
    if (!c.found) {
      EXPECT_NE(found.problem.find(c.problem), std::string::npos)
          << c.what << ": " << found.problem;
    }
  }
}

// Builds one launch step by step: first the plain command line, then the sandbox switch, then
// extra arguments. The settings accumulate in the same object.
TEST(BrowserFinderTest, OpensTheAppWindowWithItsOwnProfileAndNoPrompts) {
  AppModeLaunch launch;
  launch.program = "/usr/bin/chromium";
  launch.link = "http://127.0.0.1:47800/session?code=abc";
  launch.profileDir = "/home/c/.local/share/kavro-desktop/browser";
  launch.width = 1180;
  launch.height = 780;
  const std::vector<std::string> args = appModeArguments(launch);
  // Stops the test on an empty list, because front() on an empty vector is undefined.
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args.front(), "/usr/bin/chromium");
  // The program has to come first and is checked by position. The order of the switches does not
  // matter, so they are looked up in a set.
  const std::set<std::string> all(args.begin(), args.end());
  for (const char* expected :
       {"--app=http://127.0.0.1:47800/session?code=abc",
        "--user-data-dir=/home/c/.local/share/kavro-desktop/browser", "--window-size=1180,780",
        "--autoplay-policy=no-user-gesture-required", "--no-first-run",
        "--no-default-browser-check", "--disable-sync", "--disable-background-networking",
        "--disable-component-update"}) {
    EXPECT_TRUE(all.contains(expected)) << expected;
  }
  // The switch is absent unless asked for.
  EXPECT_FALSE(all.contains("--no-sandbox"));
  launch.noSandbox = true;
  const std::vector<std::string> asRoot = appModeArguments(launch);
  // Counted in the list itself, since a set would hide a switch that was added twice.
  EXPECT_EQ(std::count(asRoot.begin(), asRoot.end(), "--no-sandbox"), 1);

  // Arguments are split at spaces and tabs, and runs of blanks yield no empty pieces: the two
  // leading spaces, the tab with its space and the trailing space leave exactly two arguments.
  launch.extra = splitBrowserArgs("  --remote-debugging-port=0\t --enable-logging ");
  const std::vector<std::string> extended = appModeArguments(launch);
  // The extras must be the last two entries, in the order they were written, after every switch
  // the launch adds itself.
  EXPECT_EQ(std::vector<std::string>(extended.end() - 2, extended.end()),
            (std::vector<std::string>{"--remote-debugging-port=0", "--enable-logging"}));
  // Blank text must give no argument at all, not one empty argument.
  EXPECT_TRUE(splitBrowserArgs(" \n ").empty());
}

TEST(BrowserFinderTest, ReadsTheMajorVersion) {
  // A version is a number that starts a word and is followed by a dot, and the first one in the
  // line wins: 120 is taken from the first line although 12.4 follows it. Chromium 120 has no dot
  // after the number and gives 0, the result for a line without a version.
  const std::pair<const char*, int> cases[] = {
      {"Chromium 120.0.6099.224 built on Debian 12.4, running on Debian 12.4\n", 120},
      {"Google Chrome 121.0.6167.85 \n", 121},
      {"Microsoft Edge 88.0.705.81", 88},
      {"Chromium3 9.1", 9},  // "3" is part of a word, not a version
      {"", 0},
      {"no version here", 0},
      {"Chromium 120", 0},
  };
  for (const auto& [line, major] : cases) EXPECT_EQ(browserMajorVersion(line), major) << line;
}

// The choice depends on three inputs only: the system, the requested text and whether a web view
// can be used. The request app leads to app mode on both systems, and so does a missing web view.
// Other text, such as nonsense, is treated like an empty request and does not fail.
TEST(WindowBackendTest, OnePlaceChoosesTheWindow) {
  struct Case {
    bool windows;
    const char* requested;
    bool webview;
    WindowBackend chosen;
  };
  // The two web view kinds never cross systems: WebKitGTK is expected only where windows is false,
  // WebView2 only where it is true.
  const Case cases[] = {
      {false, "", true, WindowBackend::kWebKitGtk},
      {false, "app", true, WindowBackend::kAppMode},
      {false, "", false, WindowBackend::kAppMode},
      {false, "webview", true, WindowBackend::kWebKitGtk},
      {false, "nonsense", true, WindowBackend::kWebKitGtk},
      {true, "", true, WindowBackend::kWebView2},
      {true, "", false, WindowBackend::kAppMode},
      {true, "app", true, WindowBackend::kAppMode},
  };
  for (const Case& c : cases) {
    // The argument is filled by position, so the order system, request, web view must match the
    // order of the members it initializes.
    EXPECT_EQ(chooseWindowBackend({c.windows, c.requested, c.webview}), c.chosen)
        << c.windows << " '" << c.requested << "' " << c.webview;
  }
  // The names are compared as exact text, so renaming a backend shows up here.
  EXPECT_EQ(backendName(WindowBackend::kAppMode), "app-mode");
  EXPECT_EQ(backendName(WindowBackend::kWebKitGtk), "webkitgtk");
  EXPECT_EQ(backendName(WindowBackend::kWebView2), "webview2");
}

}  // namespace
}  // namespace kavro::host
