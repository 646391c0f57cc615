#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/common/json.hpp"

struct sqlite3;

namespace kavro::store {

// A write the storage refused (disk full, read-only, locked).
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The key-value storage of the runtime: one text value per key.
class KeyValueStore {
 public:
  // Told once when writes start being refused (with the reason), and once when one succeeds
  // again (nullopt), so a full disk is said to the creator instead of only failing quietly. Only
  // a write that stored something counts as a success (removing a missing key does not).
  using WriteListener = std::function<void(const std::optional<std::string>& refusal)>;

  virtual ~KeyValueStore() = default;
  [[nodiscard]] virtual std::optional<std::string> get(std::string_view key) const = 0;
  // One transaction per call; throws StoreError when the write is refused.
  virtual void set(std::string_view key, std::string_view value) = 0;
  virtual void remove(std::string_view key) = 0;

  void setWriteListener(WriteListener listener) { writeListener_ = std::move(listener); }

 protected:
  // Each write reports its outcome here; only changes reach the listener.
  void writeSucceeded();
  [[noreturn]] void writeRefused(const std::string& reason);

 private:
  WriteListener writeListener_;
  bool refusing_ = false;
};

// In memory, for tests and as a last resort when no file can be opened. Can be told to refuse
// writes, to exercise storage-full paths.
class MemoryStore final : public KeyValueStore {
 public:
  [[nodiscard]] std::optional<std::string> get(std::string_view key) const override;
  void set(std::string_view key, std::string_view value) override;
  void remove(std::string_view key) override;

  void refuseWrites(bool refuse) { refuseWrites_ = refuse; }
  [[nodiscard]] std::size_t writeCount() const { return writes_; }

 private:
  std::map<std::string, std::string, std::less<>> values_;
  bool refuseWrites_ = false;
  std::size_t writes_ = 0;
};

// SQLite in WAL mode, one row per key. Single-threaded: used from the core thread only.
class SqliteStore final : public KeyValueStore {
 public:
  struct OpenOptions {
    // How long one attempt waits for a lock before it counts as held.
    int busyTimeoutMs = 2000;
    // The pause between two attempts while another program holds the file.
    int retryDelayMs = 1000;
    // Told while another program holds the file (`holders`: "name (process n)", comma-separated,
    // empty when none can be seen), once and again when the holders change; stderr when unset.
    std::function<void(const std::string& holders, const std::string& error)> onBusy;
  };

  // Opens (or creates) the file. A file SQLite reports as corrupt (not a database, a failed
  // quick_check) is renamed to "<name>.corrupt-<ms>" and a fresh store is started;
  // recoveredFrom() then names the old file. A file another program holds locked is waited for
  // (never moved, never replaced by an empty store); any other failure throws StoreError and
  // leaves the file where it is.
  static std::unique_ptr<SqliteStore> open(const std::filesystem::path& file,
                                           const OpenOptions& options);
  static std::unique_ptr<SqliteStore> open(const std::filesystem::path& file) {
    return open(file, OpenOptions{});
  }
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  [[nodiscard]] std::optional<std::string> get(std::string_view key) const override;
  void set(std::string_view key, std::string_view value) override;
  void remove(std::string_view key) override;

  [[nodiscard]] const std::optional<std::filesystem::path>& recoveredFrom() const {
    return recoveredFrom_;
  }

 private:
  explicit SqliteStore(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::optional<std::filesystem::path> recoveredFrom_;
};

// A stored JSON value read with the depth limit of outside input (a file edited by hand or
// restored from a backup is outside input): empty when the key is absent, the text is not JSON
// or it nests too deeply. `error` (optional) then says which, for a log line.
std::optional<Json> readStoredJson(const KeyValueStore& store, std::string_view key,
                                   std::string* error = nullptr);

// The user data folder: KAVRO_DATA_DIR when set, else the platform's per-user data folder.
std::filesystem::path defaultDataDir();

// Opens "<dataDir>/storage.sqlite3", creating the folder; falls back to memory (with a line on
// stderr) when the folder cannot be used at all, so the app still starts.
std::unique_ptr<KeyValueStore> openDefaultStore(const std::filesystem::path& dataDir);

}  // namespace kavro::store
