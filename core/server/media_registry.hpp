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
  // The id for the file; registering the same path again gives the same id.
  std::string registerFile(const std::filesystem::path& file);
  void unregisterFile(std::string_view id);
  [[nodiscard]] std::optional<std::filesystem::path> find(std::string_view id) const;
  [[nodiscard]] std::size_t size() const { return byId_.size(); }

 private:
  std::map<std::string, std::filesystem::path, std::less<>> byId_;
  std::map<std::filesystem::path, std::string> byPath_;
};

}  // namespace kavro::server
