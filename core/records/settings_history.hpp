#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/time.hpp"

namespace kavro::records {

// The automatic copies of the desktop settings backup: one file per change, the newest `keep`
// kept, in a folder of the data folder that only the user can open (a backup holds the live
// token). Lost settings after an update or a crash can be restored from here. Core thread only;
// every failure is an error text, never an exception.
class SettingsHistory {
 public:
  struct Entry {
    std::string name;     // the file's name, which is also how a restore names it
    std::string savedAt;  // ISO time of the copy
  };

  explicit SettingsHistory(std::filesystem::path folder, std::size_t keep = 10);

  // Keeps a copy of `text` (a settings backup document) unless the newest copy holds the same
  // settings. Returns an error text when the copy could not be written ("" otherwise).
  std::string save(const std::string& text, common::EpochMs now);
  // The copies, newest first.
  [[nodiscard]] std::vector<Entry> list() const;
  // A copy's text by the name `list` gave; nullopt for any other name or an unreadable file.
  [[nodiscard]] std::optional<std::string> read(std::string_view name) const;

  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::size_t keep_;
  std::string lastSettings_;  // the `settings` member of the newest copy, once known
};

}  // namespace kavro::records
