#include "core/server/temporary_media.hpp"

#include <fstream>
#include <system_error>

namespace kavro::server {

TemporaryMedia::TemporaryMedia(runtime::Scheduler& scheduler, MediaRegistry& registry,
                               std::filesystem::path folder)
    : scheduler_(scheduler), registry_(registry), folder_(std::move(folder)) {}

TemporaryMedia::~TemporaryMedia() {
  while (!clips_.empty()) remove(clips_.begin()->first);
  std::error_code error;
  std::filesystem::remove(folder_, error);  // only when empty: never someone else's files
}

std::string TemporaryMedia::add(std::string_view bytes, std::string_view extension,
                                std::int64_t lifeMs) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  // The served id is random; the file's own name only has to be unique in this run.
  std::filesystem::path file =
      folder_ / ("clip-" + std::to_string(++next_) + std::string(extension));
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::filesystem::remove(file, error);
      return {};
    }
  }
  std::string id = registry_.registerFile(file);
  clips_[id] = Clip{file, scheduler_.callAfter(lifeMs, [this, id] { remove(id); })};
  return id;
}

void TemporaryMedia::remove(const std::string& id) {
  auto it = clips_.find(id);
  if (it == clips_.end()) return;
  registry_.unregisterFile(id);
  std::error_code error;
  std::filesystem::remove(it->second.file, error);
  clips_.erase(it);  // cancels the expiry when it has not run
}

}  // namespace kavro::server
