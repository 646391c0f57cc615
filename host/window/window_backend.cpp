/*
 * Picks the window backend from the gathered facts and names it.
 */
#include "host/window/window_backend.hpp"

namespace kavro::host {

WindowBackend chooseWindowBackend(const BackendFacts& facts) {
  const WindowBackend webview =
      facts.windows ? WindowBackend::kWebView2 : WindowBackend::kWebKitGtk;
  // Availability outranks the request: asking for "webview" when it cannot start still gives app
  // mode.
  if (facts.requested == "app" || !facts.webviewAvailable) return WindowBackend::kAppMode;
  return webview;
}

std::string_view backendName(WindowBackend backend) {
  switch (backend) {
    case WindowBackend::kWebKitGtk:
      return "webkitgtk";
    case WindowBackend::kWebView2:
      return "webview2";
    case WindowBackend::kAppMode:
      return "app-mode";
  }
  // Reached only by a value outside the enumerators.
  return "app-mode";
}

}  // namespace kavro::host
