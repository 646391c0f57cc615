#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/command_dispatcher.hpp"
#include "host/description.hpp"
#include "host/url_opener.hpp"

namespace kavro::host {

// Runs tasks on the main (window) thread. post() may be called from any thread.
class MainThread {
 public:
  virtual ~MainThread() = default;
  virtual void post(std::function<void()> task) = 0;
};

// Why the app-mode window could not be had: the terminal's English line, and the dictionary key
// and its one placeholder for the page.
struct WindowFailure {
  std::string text;
  std::string key;
  std::string placeholder;  // "path" or "reason"
  std::string value;
};

// What the window needs to show the UI of this run.
struct WindowSetup {
  const AppDescription* description = nullptr;
  std::string url;                   // the loopback origin + "/"
  std::vector<std::string> origins;  // the page origins that get the secret and the bridge
  std::string sessionSecret;
  // Where the webview keeps its own data and caches (beside the runtime's store); empty: the
  // toolkit's default.
  std::string webviewDataDir;
  CommandQueue* commands = nullptr;
  // Called once, on the main thread, when the first page has painted.
  std::function<void()> onFirstPaint;
  // Start-up milestones ("window shown", "page loaded"), when measuring; may be empty.
  std::function<void(const char*)> trace;

  // The app-mode window only: the browser, its private profile, and a fresh one-time link for
  // each time the window is opened (the page gets the secret and the window's capability from it).
  std::string browserProgram;
  std::string browserProfileDir;
  std::vector<std::string> browserExtraArgs;
  std::function<std::string()> issueWindowLink;
  // Called on the main thread when the browser ended unexpectedly and was opened again.
  std::function<void()> onReopened;
  // Called on the main thread when the window cannot be had (the profile folder is not writable,
  // the browser is too old, does not start, or ended abnormally again after its reopening): the
  // program then goes on without it, until it is asked to stop. Unset: run() returns the error.
  std::function<void(const WindowFailure&)> onWindowFailed;
};

// The window toolkit and webview of one operating system: GTK + WebKitGTK on Linux,
// Win32 + WebView2 on Windows. Everything but post() and quit() runs on the main thread.
class DesktopPlatform : public MainThread {
 public:
  // Starts the toolkit. False when it cannot (no usable display).
  virtual bool initialise(int& argc, char**& argv) = 0;
  virtual UrlOpener& urlOpener() = 0;
  // Creates the one window from the description, loads the page and runs the event loop until
  // the window closes or quit() is called. An error text when the window could not be created.
  virtual std::optional<std::string> run(const WindowSetup& setup) = 0;
  // Ends the event loop (from any thread): the window closes and run() returns.
  virtual void quit() = 0;
};

// `opener` replaces the system's URL opener (tests); it must outlive the platform.
std::unique_ptr<DesktopPlatform> createDesktopPlatform(UrlOpener* opener = nullptr);

// The app-mode window: a Chromium-family browser started with --app on a one-time link, watched
// until it ends. Its toolkit still serves the file dialogs. run() returns an error text when the
// browser cannot start, or ends abnormally again after being reopened once.
std::unique_ptr<DesktopPlatform> createAppModePlatform(UrlOpener* opener = nullptr);

}  // namespace kavro::host
