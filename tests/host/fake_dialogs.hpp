/*
 * Stands in for the real file dialogs in tests: a test sets the answer beforehand, runs the code
 * that asks, then reads back the recorded arguments.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/platform/file_dialogs.hpp"

namespace kavro::host::testing {

// Dialogs that answer with a prepared choice and remember what they were asked.
class FakeDialogs final : public FileDialogs {
 public:
  std::optional<std::string> openFile(const std::vector<files::FileFilter>& filters) override {
    offered = filters;
    return chosen;
  }
  std::optional<std::string> saveFile(const std::string& suggestedName,
                                      const files::FileFilter& filter,
                                      const std::string& defaultExtension) override {
    suggested = suggestedName;
    // Wrapped in a list so that open and save requests are checked through the same field.
    offered = {filter};
    extension = defaultExtension;
    return chosen;
  }

  // Left empty, it answers like a cancelled dialog.
  std::optional<std::string> chosen;
  std::vector<files::FileFilter> offered;
  std::string suggested;
  std::string extension;
};

}  // namespace kavro::host::testing
