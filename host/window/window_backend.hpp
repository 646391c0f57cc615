#pragma once

#include <string>
#include <string_view>

// Which window the host opens: the one place that decides.
namespace kavro::host {

enum class WindowBackend {
  kWebKitGtk,  // Linux: GTK + WebKitGTK
  kWebView2,   // Windows: Win32 + WebView2
  kAppMode,    // a Chromium-family browser in app mode (--app=), any system
};

struct BackendFacts {
  bool windows = false;
  // KAVRO_WINDOW: "app" asks for the app-mode window, "webview" for the system webview; anything
  // else (or empty) leaves the choice to the host.
  std::string requested;
  // Whether the system webview can start: WebKitGTK's toolkit came up (Linux), or the program was
  // built with the WebView2 SDK and its runtime is installed (Windows).
  bool webviewAvailable = false;
};

// Linux: WebKitGTK unless the app-mode window is asked for or WebKitGTK cannot start. Windows:
// WebView2 when it is there (and not refused), else the app-mode window.
WindowBackend chooseWindowBackend(const BackendFacts& facts);

// The name runtime_info gives the backend ("webkitgtk", "webview2", "app-mode").
std::string_view backendName(WindowBackend backend);

}  // namespace kavro::host
