#pragma once

#include <optional>
#include <string>

#include "host/updater/updater.hpp"

// The Linux updater: libcurl downloads the installer into a private folder of its own under the
// temporary folder, and the installer starts as a new session that outlives the program.
namespace kavro::host::updater {

// $TMPDIR when it is an absolute path, else /tmp.
std::string defaultTemporaryRoot();

struct PrivateFolder {
  std::string path;   // empty on failure
  std::string error;  // the system's text
};

// A new folder under `root` that only this user can enter (mode 0700, a fresh random name, so no
// other user can have prepared it).
PrivateFolder makePrivateFolder(const std::string& root);

// Downloads `url` into a new file at `path` (owner-executable, links not followed). A transport
// failure or an HTTP error status is an error text; a partly written file may remain.
std::optional<std::string> downloadFile(const std::string& url, const std::string& path);

// Starts the program at `path` with only its own name as argument, in a new session, with
// standard input from /dev/null and no other inherited descriptors; never through a shell and not
// waited for. The system's error text when it cannot be started.
std::optional<std::string> startDetached(const std::string& path);

class LinuxInstallerBackend final : public InstallerBackend {
 public:
  explicit LinuxInstallerBackend(std::string temporaryRoot = defaultTemporaryRoot());
  InstallOutcome downloadAndStart(const std::string& url, const std::string& fileName) override;

 private:
  std::string temporaryRoot_;
};

}  // namespace kavro::host::updater
