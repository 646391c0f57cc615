#include "core/store/store.hpp"

#include <sqlite3.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>

#include "core/common/json_parse.hpp"
#include "core/common/paths.hpp"
#include "core/common/time.hpp"

namespace kavro::store {
namespace {

// Prepared statement with automatic finalisation.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      throw StoreError(sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  int step() { return sqlite3_step(stmt_); }
  sqlite3_stmt* get() { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Why a file could not be used: only corruption justifies moving it aside; a lock held by
// another program is waited out, and anything else (permissions, a full disk) leaves the file
// where it is.
enum class OpenProblem { kNone, kBusy, kCorrupt, kOther };

OpenProblem classify(int code) {
  switch (code & 0xFF) {
    case SQLITE_OK:
      return OpenProblem::kNone;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return OpenProblem::kBusy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return OpenProblem::kCorrupt;
    default:
      return OpenProblem::kOther;
  }
}

struct Attempt {
  sqlite3* db = nullptr;
  OpenProblem problem = OpenProblem::kNone;
  std::string error;
};

// Opens the file and proves it is a usable database: the schema is created and read back.
Attempt tryOpen(const std::filesystem::path& file, int busyTimeoutMs) {
  Attempt out;
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(common::pathToUtf8(file).c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  auto fail = [&](const char* what, int code) {
    out.problem = classify(code);
    if (out.problem == OpenProblem::kNone) out.problem = OpenProblem::kOther;
    out.error = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    sqlite3_close(db);
    return out;
  };
  if (rc != SQLITE_OK) return fail("open", rc);
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, busyTimeoutMs);
  const char* setup =
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=NORMAL;"
      "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);";
  if (rc = sqlite3_exec(db, setup, nullptr, nullptr, nullptr); rc != SQLITE_OK) {
    return fail("setup", rc);
  }
  sqlite3_stmt* check = nullptr;
  if (rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr); rc != SQLITE_OK) {
    return fail("check", rc);
  }
  rc = sqlite3_step(check);
  bool healthy =
      rc == SQLITE_ROW &&
      std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
  sqlite3_finalize(check);
  // A check that ran and found faults is corruption, whatever code the step returned.
  if (!healthy) return fail("check", rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_CORRUPT : rc);
  out.db = db;
  return out;
}

// The programs of this user that have the store (or its side files) open, as
// "name (process 123)", for the message that asks the creator to close them. Empty when none
// can be seen.
std::string programsHolding(const std::filesystem::path& file) {
  std::string found;
#ifdef __linux__
  std::error_code ec;
  std::filesystem::path target = std::filesystem::weakly_canonical(file, ec);
  if (ec) return found;
  std::string wal = target.string() + "-wal";
  std::string shm = target.string() + "-shm";
  const auto self = std::to_string(::getpid());
  for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
    std::string pid = proc.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) {
      continue;
    }
    std::error_code fdError;
    bool holds = false;
    for (const auto& fd : std::filesystem::directory_iterator(proc.path() / "fd", fdError)) {
      std::error_code linkError;
      std::string link = std::filesystem::read_symlink(fd.path(), linkError).string();
      if (!linkError && (link == target.string() || link == wal || link == shm)) {
        holds = true;
        break;
      }
    }
    if (!holds) continue;
    std::string name;
    std::ifstream comm(proc.path() / "comm");
    std::getline(comm, name);
    if (name.empty()) name = "?";
    found += (found.empty() ? "" : ", ") + name + " (process " + pid + ")";
  }
#else
  (void)file;
#endif
  return found;
}

void moveAside(const std::filesystem::path& file, const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::rename(file, target, ec);
  for (const char* suffix : {"-wal", "-shm"}) {
    std::filesystem::path side = file;
    side += suffix;
    std::filesystem::path sideTarget = target;
    sideTarget += suffix;
    std::filesystem::rename(side, sideTarget, ec);
  }
}

}  // namespace

std::optional<std::string> MemoryStore::get(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void KeyValueStore::writeSucceeded() {
  if (!refusing_) return;
  refusing_ = false;
  if (writeListener_) writeListener_(std::nullopt);
}

void KeyValueStore::writeRefused(const std::string& reason) {
  if (!refusing_) {
    refusing_ = true;
    if (writeListener_) writeListener_(reason);
  }
  throw StoreError(reason);
}

void MemoryStore::set(std::string_view key, std::string_view value) {
  if (refuseWrites_) writeRefused("The storage refused the write.");
  values_.insert_or_assign(std::string(key), std::string(value));
  ++writes_;
  writeSucceeded();
}

void MemoryStore::remove(std::string_view key) {
  auto it = values_.find(key);
  // Like a database, removing what is not there writes nothing, so it neither fails on a full
  // disk nor shows that writes work again.
  if (it == values_.end()) return;
  if (refuseWrites_) writeRefused("The storage refused the write.");
  values_.erase(it);
  ++writes_;
  writeSucceeded();
}

std::unique_ptr<SqliteStore> SqliteStore::open(const std::filesystem::path& file,
                                               const OpenOptions& options) {
  Attempt attempt = tryOpen(file, options.busyTimeoutMs);
  std::string lastHolders;
  for (int waits = 0; attempt.problem == OpenProblem::kBusy; ++waits) {
    // Another program holds the file: starting on an empty store would hide the creator's data
    // behind it, and moving it aside would lose it. Say who holds it and wait.
    std::string holders = programsHolding(file);
    if (waits == 0 || holders != lastHolders) {
      lastHolders = holders;
      if (options.onBusy) {
        options.onBusy(holders, attempt.error);
      } else {
        std::fprintf(stderr,
                     "kavro: local storage %s is in use by another program (%s; %s). Waiting "
                     "until it is released: close that program to continue. Nothing is lost.\n",
                     common::pathToUtf8(file).c_str(),
                     holders.empty() ? "not found" : holders.c_str(), attempt.error.c_str());
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(options.retryDelayMs));
    attempt = tryOpen(file, options.busyTimeoutMs);
    if (attempt.problem == OpenProblem::kNone && !options.onBusy) {
      std::fprintf(stderr, "kavro: local storage %s is free again; starting\n",
                   common::pathToUtf8(file).c_str());
    }
  }
  if (attempt.db != nullptr) return std::unique_ptr<SqliteStore>(new SqliteStore(attempt.db));
  // Only a file SQLite calls corrupt is moved aside; anything else is left where it is.
  if (attempt.problem != OpenProblem::kCorrupt) {
    throw StoreError("Local storage could not be opened: " + attempt.error);
  }
  std::filesystem::path aside = file;
  aside += ".corrupt-" + std::to_string(common::systemNowMs());
  std::fprintf(stderr, "kavro: local storage %s is corrupt (%s); moved to %s, starting fresh\n",
               common::pathToUtf8(file).c_str(), attempt.error.c_str(),
               common::pathToUtf8(aside).c_str());
  moveAside(file, aside);
  attempt = tryOpen(file, options.busyTimeoutMs);
  if (attempt.db == nullptr)
    throw StoreError("Local storage could not be opened: " + attempt.error);
  auto store = std::unique_ptr<SqliteStore>(new SqliteStore(attempt.db));
  store->recoveredFrom_ = aside;
  return store;
}

SqliteStore::~SqliteStore() {
  sqlite3_close(db_);
}

std::optional<std::string> SqliteStore::get(std::string_view key) const {
  Statement stmt(db_, "SELECT value FROM kv WHERE key = ?1");
  stmt.bind(1, key);
  int rc = stmt.step();
  if (rc != SQLITE_ROW) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
  int size = sqlite3_column_bytes(stmt.get(), 0);
  return std::string(text ? text : "", static_cast<std::size_t>(size));
}

void SqliteStore::set(std::string_view key, std::string_view value) {
  // A single statement is its own transaction in SQLite.
  Statement stmt(db_,
                 "INSERT INTO kv (key, value) VALUES (?1, ?2) "
                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  stmt.bind(1, key);
  stmt.bind(2, value);
  if (stmt.step() != SQLITE_DONE) writeRefused(sqlite3_errmsg(db_));
  writeSucceeded();
}

void SqliteStore::remove(std::string_view key) {
  Statement stmt(db_, "DELETE FROM kv WHERE key = ?1");
  stmt.bind(1, key);
  if (stmt.step() != SQLITE_DONE) writeRefused(sqlite3_errmsg(db_));
  // Deleting a missing row writes nothing and succeeds even on a full disk: no sign that saving
  // works again.
  if (sqlite3_changes(db_) > 0) writeSucceeded();
}

std::optional<Json> readStoredJson(const KeyValueStore& store, std::string_view key,
                                   std::string* error) {
  std::optional<std::string> raw = store.get(key);
  if (!raw) return std::nullopt;
  common::ParsedJson parsed = common::parseJsonLimited(*raw);
  if (!parsed.ok() && error != nullptr) *error = parsed.error;
  return std::move(parsed.value);
}

std::filesystem::path defaultDataDir() {
  if (auto dir = common::environmentPath("KAVRO_DATA_DIR")) return *dir;
#ifdef _WIN32
  if (auto local = common::environmentPath("LOCALAPPDATA")) return *local / "KAVRO Desktop";
#else
  if (auto xdg = common::environmentPath("XDG_DATA_HOME")) return *xdg / "kavro-desktop";
  if (auto home = common::environmentPath("HOME")) {
    return *home / ".local" / "share" / "kavro-desktop";
  }
#endif
  return std::filesystem::temp_directory_path() / "kavro-desktop";
}

std::unique_ptr<KeyValueStore> openDefaultStore(const std::filesystem::path& dataDir) {
  try {
    std::filesystem::create_directories(dataDir);
    return SqliteStore::open(dataDir / "storage.sqlite3");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavro: %s; settings will not survive a restart\n", e.what());
    return std::make_unique<MemoryStore>();
  }
}

}  // namespace kavro::store
