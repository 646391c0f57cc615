#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "tools/devservice/http_types.hpp"

// The test installer of the stand-in service: a harmless shell installer under the release
// folder, so that a Linux desktop build can run its whole update flow against this service.
namespace kavro::devservice {

inline constexpr std::string_view kReleaseFolder = "/uploads/desktop-releases/";

// Environment variable the test installer reads: when it names a folder, the installer writes a
// marker file "installed-<version>" there; otherwise it does nothing.
inline constexpr std::string_view kInstallerMarkerVariable = "KAVRO_TEST_INSTALLER_MARKER_DIR";

// The manifest key of the machine this service was built on ("linux-x86_64"): the key a desktop
// build for the same machine reads.
std::string installerPlatformKey();

// "kavro-desktop-<version>-<platform key>.sh".
std::string testInstallerName(std::string_view version);

// The installer's text for a version (ASCII letters, digits, ".", "-" and "_" only).
std::string testInstallerScript(std::string_view version);

// The answer for a GET of a test installer under the release folder; nothing for any other
// request (other files of the folder, such as the Windows installer, are not served).
std::optional<HttpResponse> serveInstaller(std::string_view method, std::string_view path);

// The manifest entry of the test installer: {"signature": "", "url": <origin + folder + name>}.
Json installerPlatformEntry(std::string_view origin, std::string_view version);

}  // namespace kavro::devservice
