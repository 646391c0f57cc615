/*
 * Exercises the stores against real files: values must survive closing and reopening, a corrupt
 * database is moved aside for a fresh one, and a database that is merely locked is waited for.
 * Other cases cover the choice of data folder, the notices about refused writes, and the reading
 * of stored JSON with its depth limit. Tests on disk each get a folder of their own, and most
 * close a store before opening the same file again. Environment variables, the file size limit and
 * the signal handler belong to the whole process, so the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/common/paths.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"

namespace kavro::store {
namespace {

namespace fs = std::filesystem;
using common::pathFromUtf8;
using common::pathToUtf8;
using common::setEnvironmentPath;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test programs running at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           ("kavro-store-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that crashed under the same process id may have left files here, and an old database
    // would spoil the test.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Stores opened in a test body are locals, so they are closed before this runs; Windows will not
  // delete a file that is still open.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

using SqliteStoreTest = TempDir;

TEST_F(SqliteStoreTest, ValuesSurviveReopenExactly) {
  const std::string json = R"([{"id":"log-1","message":"héllo \"quoted\""}])";
  {
    // The inner scope closes the store, so the reads further down come from the file and not from
    // a live connection.
    auto store = SqliteStore::open(dir_ / "s.sqlite3");
    EXPECT_FALSE(store->get(keys::kLogs).has_value());
    store->set(keys::kLogs, json);
    store->set(keys::kActiveScreen, "1");
    store->set(keys::kActiveScreen, "3");
    // An empty string is a stored value, distinct from a missing key, and must come back as such.
    store->set(keys::kLocale, "");
    // The length of 3 keeps the NUL inside the value; without it only "a" would be stored.
    store->set(keys::kObsScene, std::string("a\0b", 3));
    store->remove(keys::kObsScene);
  }
  auto store = SqliteStore::open(dir_ / "s.sqlite3");
  EXPECT_FALSE(store->recoveredFrom().has_value());
  EXPECT_EQ(store->get(keys::kLogs), json);
  EXPECT_EQ(store->get(keys::kActiveScreen), "3");
  EXPECT_EQ(store->get(keys::kLocale), "");
  EXPECT_FALSE(store->get(keys::kObsScene).has_value());
}

TEST_F(SqliteStoreTest, CorruptFileIsMovedAsideAndAFreshStoreStarts) {
  const fs::path file = dir_ / "s.sqlite3";
  {
    std::ofstream out(file, std::ios::binary);
    // Large enough to pass for a database, but without the header that a SQLite file starts with.
    out << std::string(8192, '\x5a');
  }
  auto store = SqliteStore::open(file);
  ASSERT_TRUE(store->recoveredFrom().has_value());
  // The damaged file is kept under another name, so its contents can still be examined.
  EXPECT_TRUE(fs::exists(*store->recoveredFrom()));
  EXPECT_FALSE(store->get(keys::kLogs).has_value());
  store->set(keys::kLogs, "[]");
  EXPECT_EQ(store->get(keys::kLogs), "[]");
}

// A store holding a few keys, closed again.
void fillStore(const fs::path& file) {
  auto store = SqliteStore::open(file);
  store->set(keys::kLogs, R"([{"id":"log-1"}])");
  store->set(keys::kLocale, "ar");
  store->set(keys::kActiveScreen, "3");
}

// A fresh store would have none of these keys, so finding them proves that the original file was
// opened.
void expectEveryKey(KeyValueStore& store) {
  EXPECT_EQ(store.get(keys::kLogs), R"([{"id":"log-1"}])");
  EXPECT_EQ(store.get(keys::kLocale), "ar");
  EXPECT_EQ(store.get(keys::kActiveScreen), "3");
}

// Opens the store on another thread while the file is held; `release` ends the hold once the
// opener has said the storage is in use. Returns what the opener was told.
std::vector<std::string> openWhileHeld(const fs::path& file, const std::function<void()>& release,
                                       std::unique_ptr<SqliteStore>& opened) {
  std::mutex mutex;
  std::vector<std::string> told;
  std::atomic<bool> busy = false;
  SqliteStore::OpenOptions options;
  // Short waits make the busy notice arrive within a fraction of a second.
  options.busyTimeoutMs = 50;
  options.retryDelayMs = 20;
  options.onBusy = [&](const std::string& holders, const std::string& error) {
    std::lock_guard lock(mutex);
    told.push_back(holders + " | " + error);
    // Set after the message is stored, so whoever sees the flag also finds an entry in the list.
    busy = true;
  };
  auto opening = std::async(std::launch::async, [&] { return SqliteStore::open(file, options); });
  // Waits at most about five seconds (500 rounds of 10 ms), so an opener that never reports fails
  // the test instead of hanging it.
  for (int i = 0; i < 500 && !busy; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(busy);
  // Still waiting, and the file is where it was: nothing moved aside, no fresh store.
  EXPECT_EQ(opening.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_TRUE(fs::exists(file));
  // Must come before get(), which would otherwise block for as long as the file is held. The
  // checks above are non-fatal so that this line is reached even when one of them fails.
  release();
  opened = opening.get();
  EXPECT_FALSE(opened->recoveredFrom().has_value());
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    EXPECT_EQ(entry.path().string().find(".corrupt-"), std::string::npos) << entry.path();
  }
  std::lock_guard lock(mutex);
  return told;
}

TEST_F(SqliteStoreTest, AStoreHeldByAnotherConnectionIsWaitedForNeverMovedAside) {
  const fs::path file = dir_ / "storage.sqlite3";
  fillStore(file);
  // Another connection in exclusive locking mode that has read: it holds the file until closed.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(file.string().c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; SELECT count(*) FROM kv;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  std::unique_ptr<SqliteStore> store;
  auto told = openWhileHeld(
      file, [&] { sqlite3_close(holder); }, store);
  ASSERT_FALSE(told.empty());
  EXPECT_NE(told[0].find("database is locked"), std::string::npos) << told[0];
  expectEveryKey(*store);
  store->set(keys::kLocale, "en");  // and it works once the lock is gone
  EXPECT_EQ(store->get(keys::kLocale), "en");
}

TEST_F(SqliteStoreTest, TheProgramHoldingTheStoreIsNamed) {
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3 CLI";
  const fs::path file = dir_ / "storage.sqlite3";
  fillStore(file);
  // The sqlite3 program, as an inspection tool would hold it; its input stays open until
  // released, and the query's output tells that the hold is in place.
  const fs::path ready = dir_ / "ready";
  std::string command = "sqlite3 '" + file.string() + "' > '" + ready.string() + "'";
  FILE* cli = ::popen(command.c_str(), "w");
  ASSERT_NE(cli, nullptr);
  std::fputs("PRAGMA locking_mode=EXCLUSIVE;\nSELECT count(*) FROM kv;\n", cli);
  // Without the flush the commands could stay in this process's buffer, and the program would
  // never take its lock.
  std::fflush(cli);
  // The shell creates the output file empty before the program starts, so only a size above zero
  // shows that the query has run.
  auto answered = [&ready] {
    std::error_code error;
    auto size = fs::file_size(ready, error);
    return !error && size > 0;
  };
  for (int i = 0; i < 500 && !answered(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::unique_ptr<SqliteStore> store;
  // pclose ends the program's input and waits for it to exit, which releases the lock.
  auto told = openWhileHeld(
      file, [&] { ::pclose(cli); }, store);
  ASSERT_FALSE(told.empty());
  EXPECT_NE(told[0].find("sqlite3 (process "), std::string::npos) << told[0];
  expectEveryKey(*store);
}

TEST_F(SqliteStoreTest, OnlyCorruptionMovesAStoreAside) {
  // A damaged page inside a real database: quick_check finds it.
  const fs::path file = dir_ / "storage.sqlite3";
  {
    // Closing the store at the end of this scope folds the write-ahead log into the main file, so
    // the bytes overwritten next are the ones the reopened store reads.
    auto store = SqliteStore::open(file);
    // About 100 KB of values, so the offset damaged below falls well inside the file.
    for (int i = 0; i < 200; ++i) store->set("key-" + std::to_string(i), std::string(500, 'v'));
  }
  {
    // Opening for reading and writing keeps the contents; opening for output alone would empty the
    // file.
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    // Byte 12296, which is 8 bytes into the fourth page when pages are 4096 bytes.
    out.seekp(4096 * 3 + 8);
    out << std::string(64, '\xff');
  }
  auto store = SqliteStore::open(file);
  EXPECT_TRUE(store->recoveredFrom().has_value());

  // A path SQLite cannot open (here a folder) is no corrupt file: it stays, and the open fails.
  const fs::path folder = dir_ / "folder.sqlite3";
  fs::create_directories(folder);
  std::ofstream(folder / "keep") << "x";
  EXPECT_THROW(SqliteStore::open(folder), StoreError);
  EXPECT_TRUE(fs::exists(folder / "keep"));
}

TEST_F(SqliteStoreTest, UnusableFolderFallsBackToMemory) {
  // A plain file stands where the parent folder should be, so "data" cannot be created beneath it.
  const fs::path blocker = dir_ / "not-a-folder";
  std::ofstream(blocker) << "x";
  auto store = openDefaultStore(blocker / "data");
  ASSERT_NE(store, nullptr);
  store->set(keys::kLocale, "en");
  EXPECT_EQ(store->get(keys::kLocale), "en");
}

TEST(DataDir, EnvironmentOverrides) {
  const fs::path elsewhere = fs::temp_directory_path() / "kavro-elsewhere";
  setEnvironmentPath("KAVRO_DATA_DIR", elsewhere);
  EXPECT_EQ(defaultDataDir(), elsewhere);
  setEnvironmentPath("KAVRO_DATA_DIR", std::nullopt);
  EXPECT_NE(defaultDataDir(), elsewhere);
}

// A creator's folder with a space and letters outside any ANSI code page (a Windows user named in
// Arabic): the store opens there, under exactly that name, and the name survives the environment.
TEST_F(SqliteStoreTest, NonAsciiDataFolderHoldsTheStore) {
  const fs::path folder = dir_ / pathFromUtf8("بيانات المستخدم ü");
  setEnvironmentPath("KAVRO_DATA_DIR", folder);
  const fs::path dataDir = defaultDataDir();
  // Cleared before the assertion, which would leave the test early and pass the variable on to
  // later tests.
  setEnvironmentPath("KAVRO_DATA_DIR", std::nullopt);
  ASSERT_EQ(dataDir, folder);
  EXPECT_EQ(pathToUtf8(dataDir.filename()), "بيانات المستخدم ü");

  fs::create_directories(dataDir);
  {
    auto store = SqliteStore::open(dataDir / "storage.sqlite3");
    store->set("a", "1");
  }
  ASSERT_TRUE(fs::exists(folder / "storage.sqlite3"));
  EXPECT_EQ(SqliteStore::open(folder / "storage.sqlite3")->get("a"), "1");
}

TEST_F(SqliteStoreTest, OnlyAWriteThatStoredSomethingEndsARefusal) {
  auto store = SqliteStore::open(dir_ / "storage.sqlite3");
  std::vector<std::optional<std::string>> told;
  store->setWriteListener(
      [&](const std::optional<std::string>& refusal) { told.push_back(refusal); });
  // A write that succeeds when nothing was refused before sends no notice; the count of one
  // further down depends on it.
  store->set("a", "1");

#ifdef _WIN32
  GTEST_SKIP() << "Windows has no per-process file size limit to stand in for a full disk";
#else
  // A file size limit stands in for a full disk: the write-ahead log cannot grow.
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // The default action of this signal ends the process. When it is ignored, the write fails with
  // an error that the store can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit full = before;
  // Only the soft limit is lowered, so the old value can be restored without special rights.
  full.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  EXPECT_THROW(store->set("big", std::string(200'000, 'x')), StoreError);
  // Nothing is deleted, so nothing has to be written, and the call succeeds even under the limit.
  EXPECT_NO_THROW(store->remove("no-such-key"));
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  // Asserted only after the limit and the handler are restored, since a failure here leaves the
  // test at once.
  ASSERT_EQ(told.size(), 1u) << "removing a missing key is no sign that saving works again";
  EXPECT_TRUE(told[0].has_value());

  store->set("b", "2");
  ASSERT_EQ(told.size(), 2u);
  // An empty optional announces that the refusal is over; a filled one carries the refusal.
  EXPECT_FALSE(told[1].has_value());
#endif
}

TEST(MemoryStore, CanRefuseWrites) {
  MemoryStore store;
  store.set("k", "v");
  store.refuseWrites(true);
  EXPECT_THROW(store.set("k", "w"), StoreError);
  // A refused write leaves the earlier value in place.
  EXPECT_EQ(store.get("k"), "v");
}

TEST(ReadStoredJson, RefusesUnreadableAndTooDeepValues) {
  MemoryStore store;
  // A missing key also gives an empty result, so the return value alone does not tell it from an
  // unreadable one.
  EXPECT_FALSE(readStoredJson(store, keys::kLogs));
  store.set(keys::kLogs, R"([{"id":"log-1"}])");
  EXPECT_EQ(readStoredJson(store, keys::kLogs), Json::parse(R"([{"id":"log-1"}])"));

  std::string error;
  // Balanced brackets, so depth is the only thing wrong, and the exact message shows that the
  // limit caused the refusal.
  store.set(keys::kLogs, std::string(100'000, '[') + std::string(100'000, ']'));
  EXPECT_FALSE(readStoredJson(store, keys::kLogs, &error));
  EXPECT_EQ(error, "The JSON is nested deeper than 64 levels.");
  store.set(keys::kLogs, "[{\"id\":");
  // The same string is passed again: the parser's message must replace the one about depth.
  EXPECT_FALSE(readStoredJson(store, keys::kLogs, &error));
  EXPECT_NE(error.find("parse_error"), std::string::npos) << error;
}

}  // namespace
}  // namespace kavro::store
