// The app-mode window on Windows: not built yet (the program falls back to browser preview, with
// the reason on its terminal and page). Built only by the Windows configuration.
#ifdef _WIN32

#include <windows.h>

#include "host/platform/desktop_platform.hpp"

namespace kavro::host {

std::unique_ptr<DesktopPlatform> createAppModePlatform(UrlOpener* /*opener*/) {
  return nullptr;
}

}  // namespace kavro::host

#endif  // _WIN32
