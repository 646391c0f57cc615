#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/runtime/scheduler.hpp"
#include "core/server/media_registry.hpp"

namespace kavro::server {

// Short-lived media made by the core (speech rendered for the overlay page): each clip is a file
// in a folder only the user may enter, served through the registry as a clip (to the overlay
// page's key, whole once) under a random id and removed, file and id, when its life ends or this
// object goes. What an earlier run left there (it was killed) is removed at the start. Core
// thread only, but for write().
class TemporaryMedia {
 public:
  TemporaryMedia(runtime::Scheduler& scheduler, MediaRegistry& registry,
                 std::filesystem::path folder);
  ~TemporaryMedia();
  TemporaryMedia(const TemporaryMedia&) = delete;
  TemporaryMedia& operator=(const TemporaryMedia&) = delete;

  // A fresh file name in the folder for a clip (`extension` is like ".wav"); nothing is written.
  std::filesystem::path reserve(std::string_view extension);
  // Writes a clip, readable by the user only. Any thread: it is disk work, meant for a worker.
  // False when it cannot be written (nothing is left behind then).
  static bool write(const std::filesystem::path& file, std::string_view bytes);
  // Serves a file written into a reserved name for `lifeMs`: its media id; "" when it is not there.
  std::string adopt(const std::filesystem::path& file, std::int64_t lifeMs);
  // reserve(), write() and adopt() at once, on the calling thread.
  std::string add(std::string_view bytes, std::string_view extension, std::int64_t lifeMs);
  void remove(const std::string& id);
  [[nodiscard]] std::size_t size() const { return clips_.size(); }

 private:
  struct Clip {
    std::filesystem::path file;
    runtime::Timer expiry;
  };
  runtime::Scheduler& scheduler_;
  MediaRegistry& registry_;
  std::filesystem::path folder_;
  std::map<std::string, Clip> clips_;
};

}  // namespace kavro::server
