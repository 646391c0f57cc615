#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::server {

// The local files the core lets views load through /media/<id>. Only registered files are ever
// served; ids are random (128 bits) so a page elsewhere cannot guess them. The id keeps the file's
// extension ("<hex>.mp4") because views decide between video and picture by the address's ending.
// Core thread only.
class MediaRegistry {
 public:
  struct Entry {
    std::filesystem::path file;
    // A clip made for the overlay page: served to the page's key only, and whole only once.
    bool clip = false;
    bool delivered = false;
  };

  // The id for the file; registering the same path again gives the same id.
  std::string registerFile(const std::filesystem::path& file);
  // A fresh id for a clip (see Entry::clip).
  std::string registerClip(const std::filesystem::path& file);
  void unregisterFile(std::string_view id);
  [[nodiscard]] std::optional<std::filesystem::path> find(std::string_view id) const;
  [[nodiscard]] const Entry* entry(std::string_view id) const;
  // A clip's last byte went out: it is not served again.
  void markDelivered(std::string_view id);
  [[nodiscard]] std::size_t size() const { return byId_.size(); }

 private:
  std::map<std::string, Entry, std::less<>> byId_;
  std::map<std::filesystem::path, std::string> byPath_;
};

}  // namespace kavro::server
