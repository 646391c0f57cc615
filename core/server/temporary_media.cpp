/*
 * Keeps clips as files in one folder, each with a registry id and a timer that ends its life.
 * add() runs reserve(), write() and adopt() in turn; a caller may also take these steps itself and
 * do the write on another thread. Expiry, destruction and direct calls all end in remove(), which
 * takes back the id, the file and the entry.
 */
#include "core/server/temporary_media.hpp"

#include <fstream>
#include <system_error>

#include "core/server/detail/http_rules.hpp"

namespace kavro::server {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kClipPrefix = "clip-";

}  // namespace

TemporaryMedia::TemporaryMedia(runtime::Scheduler& scheduler, MediaRegistry& registry,
                               fs::path folder)
    : scheduler_(scheduler), registry_(registry), folder_(std::move(folder)) {
  std::error_code error;
  fs::create_directories(folder_, error);
  if (error) return;  // add() then finds nothing to write into
  fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace, error);
  // Clips of a run that was killed: only ever files of ours, by their name.
  for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with(kClipPrefix)) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

// remove() erases the entry it is given, so the loop takes the first one until none is left. This
// also drops the timers, whose callbacks hold this.
TemporaryMedia::~TemporaryMedia() {
  while (!clips_.empty()) remove(clips_.begin()->first);
  std::error_code error;
  fs::remove(folder_, error);  // only when empty: never someone else's files
}

fs::path TemporaryMedia::reserve(std::string_view extension) {
  return folder_ / (std::string(kClipPrefix) + detail::randomHex(8) + std::string(extension));
}

bool TemporaryMedia::write(const fs::path& file, std::string_view bytes) {
  std::error_code error;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Close before the check, so that a failure to flush buffered bytes also counts as a failed
    // write.
    out.close();
    if (!out) {
      fs::remove(file, error);
      return false;
    }
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                  error);
  return true;
}

std::string TemporaryMedia::adopt(const fs::path& file, std::int64_t lifeMs) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return {};
  std::string id = registry_.registerClip(file);
  clips_[id] = Clip{file, scheduler_.callAfter(lifeMs, [this, id] { remove(id); })};
  return id;
}

std::string TemporaryMedia::add(std::string_view bytes, std::string_view extension,
                                std::int64_t lifeMs) {
  fs::path file = reserve(extension);
  if (!write(file, bytes)) return {};
  return adopt(file, lifeMs);
}

// The id may refer to the key of the very entry being erased, as it does from the destructor, so
// the erase comes last and id is not read after it. An unknown id does nothing.
void TemporaryMedia::remove(const std::string& id) {
  auto it = clips_.find(id);
  if (it == clips_.end()) return;
  registry_.unregisterFile(id);
  std::error_code error;
  fs::remove(it->second.file, error);
  clips_.erase(it);  // cancels the expiry when it has not run
}

}  // namespace kavro::server
