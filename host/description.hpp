#pragma once

#include <memory>
#include <string>

#include "core/server/bundle.hpp"
#include "host/build_info.hpp"

namespace kavro::host {

struct AppIdentity {
  std::string productName;  // also the window title and the document title
  std::string version;
  std::string identifier;
  std::string author;
  std::string description;
  std::string packageName;
};

// The one window, as it is created at start.
struct WindowDescription {
  std::string label = "main";
  std::string title;
  std::string content = "index.html";
  int width = 1180;  // first inner size, logical pixels
  int height = 780;
  int minWidth = 920;  // smallest inner size
  int minHeight = 640;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool alwaysOnTop = false;
  bool zoomHotkeys = false;
  bool fileDrop = true;
  bool scripting = true;
};

// Everything the host knows, fixed at build time and put together once at start.
struct AppDescription {
  AppIdentity identity;
  WindowDescription window;
  std::string platform;
  std::string arch;
  std::string serviceOrigin;
  std::shared_ptr<const server::Bundle> bundle;
};

// Builds the description from the build settings and the embedded bundle. Throws when the
// bundle has no index.html (the program could show nothing).
AppDescription buildAppDescription(const BuildInfo& info,
                                   std::shared_ptr<const server::Bundle> bundle);

}  // namespace kavro::host
