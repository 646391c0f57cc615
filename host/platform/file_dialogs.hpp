#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/files/local_asset.hpp"

namespace kavro::host {

// The system's open and save dialogs, modal to the program's window. Called on the window's
// thread only (native commands run there); each call returns when the dialog closes.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;

  // A single existing file. The chosen path in native form (raw bytes on Linux, UTF-8 on
  // Windows), or nothing when the user cancels.
  virtual std::optional<std::string> openFile(const std::vector<files::FileFilter>& filters) = 0;

  // A file to write: `suggestedName` exactly as given, one filter, and `defaultExtension`
  // (without the dot) added to a chosen name that has none. The system asks before an existing
  // file is replaced. Nothing when the user cancels.
  virtual std::optional<std::string> saveFile(const std::string& suggestedName,
                                              const files::FileFilter& filter,
                                              const std::string& defaultExtension) = 0;

  // Runs blocking work (the update download) on a helper thread while the window keeps handling
  // its events, and returns when the work is done. Without a window loop it simply runs it.
  virtual void runAside(const std::function<void()>& work) { work(); }
};

// The dialogs of the platform the program is built for.
std::shared_ptr<FileDialogs> createFileDialogs();

}  // namespace kavro::host
