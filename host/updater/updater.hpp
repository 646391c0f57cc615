#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/runtime/native_bridge.hpp"

// The desktop updater: accepts only installers under the service's own release folder, downloads
// the installer into a temporary folder and starts it as a process of its own. The address test
// and the file name rule are pure; the download and the start are the platform backend's.
namespace kavro::host::updater {

inline constexpr std::string_view kNotApproved = "Update URL is not an approved KAVRO installer.";
inline constexpr std::string_view kCouldNotStart = "Could not start updater: ";
inline constexpr std::string_view kDownloadUnderWay = "An update is already being downloaded.";
inline constexpr std::string_view kDownloadOrStartFailed =
    "Windows could not download or start the update installer.";

inline constexpr std::string_view kReleaseFolder = "/uploads/desktop-releases/";

// The longest a download may take as a whole, however steadily it trickles in: the update
// command then fails instead of holding the native commands behind it.
inline constexpr std::chrono::minutes kDownloadLimit{15};

// What the service publishes for this platform: a Windows setup program, or on Linux a shell
// installer that is run as an executable file.
#ifdef _WIN32
inline constexpr std::string_view kInstallerSuffix = ".exe";
#else
inline constexpr std::string_view kInstallerSuffix = ".sh";
#endif

// The service origin (one trailing "/" dropped) followed by the release folder; empty when the
// build has no service origin, which approves nothing.
std::string approvedPrefix(std::string_view serviceOrigin);

// Whether the trimmed address lies under the approved prefix and ends with the suffix (both
// exact, case-sensitive). Addresses with control characters, a backslash or a "." or ".." path
// segment after the prefix (also percent-encoded) are refused too: they could leave the release
// folder once the downloader normalises the path, or cut a command line short.
bool isApprovedInstallerUrl(std::string_view url, std::string_view serviceOrigin,
                            std::string_view suffix = kInstallerSuffix);

// "KAVRO-Desktop-Runtime-<V>-setup<suffix>" where V is the trimmed version with only ASCII
// letters, digits, ".", "-" and "_" kept, or "KAVRO-Desktop-Runtime-update<suffix>" when V is
// empty. Separators never survive, so the name stays inside the temporary folder.
std::string installerFileName(std::string_view version, std::string_view suffix = kInstallerSuffix);

// The release manifest's platform entry for this build ("windows-x86_64", "linux-x86_64").
std::string installerPlatformKey(std::string_view platform, std::string_view arch);

// How a download-and-start ended.
struct InstallOutcome {
  enum class Status { started, couldNotStart, failed };
  Status status = Status::failed;
  std::string installerPath;  // native form
  std::string error;          // the system's text (couldNotStart; a detail for the log otherwise)
};

// The platform part: download `url` to a file named `fileName` in the temporary folder and start
// it without waiting for it.
class InstallerBackend {
 public:
  virtual ~InstallerBackend() = default;
  virtual InstallOutcome downloadAndStart(const std::string& url, const std::string& fileName) = 0;
};

// The backend of the platform the program is built for.
std::unique_ptr<InstallerBackend> createInstallerBackend();

// The whole command: the address test, the file name, the backend, the reply
// ({ok: true, installer_path}) or one of the three refusals.
runtime::NativeReply installDesktopUpdate(std::string_view url, std::string_view version,
                                          std::string_view serviceOrigin,
                                          InstallerBackend& backend);

}  // namespace kavro::host::updater
