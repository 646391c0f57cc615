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
// in a private folder, served through the registry under a random id and removed, file and id,
// when its life ends or this object goes. Core thread only.
class TemporaryMedia {
 public:
  TemporaryMedia(runtime::Scheduler& scheduler, MediaRegistry& registry,
                 std::filesystem::path folder);
  ~TemporaryMedia();
  TemporaryMedia(const TemporaryMedia&) = delete;
  TemporaryMedia& operator=(const TemporaryMedia&) = delete;

  // The clip's media id; "" when it cannot be written. `extension` is like ".wav".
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
  std::uint64_t next_ = 0;
};

}  // namespace kavro::server
