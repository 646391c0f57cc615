/*
 * Ties random ids to local files through two maps, one by id and one by path, which must change
 * together: registering adds to both and unregisterFile() removes from both. registerFile() reuses
 * the id a path already has, while registerClip() replaces it, so a clip starts out undelivered.
 */
#include "core/server/media_registry.hpp"

#include <cctype>

#include "core/server/detail/http_rules.hpp"

namespace kavro::server {
namespace {

// The extension as it may appear in an address: letters and digits only, at most 10.
std::string safeExtension(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  // The size counts the dot: ".mp4" is 4, and 2 to 11 allows one to ten characters after it. Any
  // other length leaves the id without an extension.
  if (extension.size() < 2 || extension.size() > 11) return {};
  for (std::size_t i = 1; i < extension.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(extension[i]))) return {};
  }
  return extension;
}

}  // namespace

std::string MediaRegistry::registerFile(const std::filesystem::path& file) {
  if (auto it = byPath_.find(file); it != byPath_.end()) return it->second;
  std::string id = detail::randomHex(16) + safeExtension(file);
  byId_.emplace(id, Entry{file});
  byPath_.emplace(file, id);
  return id;
}

std::string MediaRegistry::registerClip(const std::filesystem::path& file) {
  // Pass a copy of the id, since unregisterFile() erases the byPath_ entry that it->second lives
  // in.
  if (auto it = byPath_.find(file); it != byPath_.end()) unregisterFile(std::string(it->second));
  std::string id = detail::randomHex(16) + safeExtension(file);
  byId_.emplace(id, Entry{file, true});
  byPath_.emplace(file, id);
  return id;
}

void MediaRegistry::unregisterFile(std::string_view id) {
  auto it = byId_.find(id);
  if (it == byId_.end()) return;
  // The path is read from the byId_ entry, so that entry must go last.
  byPath_.erase(it->second.file);
  byId_.erase(it);
}

std::optional<std::filesystem::path> MediaRegistry::find(std::string_view id) const {
  auto it = byId_.find(id);
  if (it == byId_.end()) return std::nullopt;
  return it->second.file;
}

const MediaRegistry::Entry* MediaRegistry::entry(std::string_view id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : &it->second;
}

void MediaRegistry::markDelivered(std::string_view id) {
  if (auto it = byId_.find(id); it != byId_.end()) it->second.delivered = true;
}

}  // namespace kavro::server
