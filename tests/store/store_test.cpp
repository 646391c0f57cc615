#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/store/keys.hpp"
#include "core/store/store.hpp"

namespace kavro::store {
namespace {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kavro-store-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

using SqliteStoreTest = TempDir;

TEST_F(SqliteStoreTest, ValuesSurviveReopenExactly) {
  const std::string json = R"([{"id":"log-1","message":"héllo \"quoted\""}])";
  {
    auto store = SqliteStore::open(dir_ / "s.sqlite3");
    EXPECT_FALSE(store->get(keys::kLogs).has_value());
    store->set(keys::kLogs, json);
    store->set(keys::kActiveScreen, "1");
    store->set(keys::kActiveScreen, "3");
    store->set(keys::kLocale, "");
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
    out << std::string(8192, '\x5a');
  }
  auto store = SqliteStore::open(file);
  ASSERT_TRUE(store->recoveredFrom().has_value());
  EXPECT_TRUE(fs::exists(*store->recoveredFrom()));
  EXPECT_FALSE(store->get(keys::kLogs).has_value());
  store->set(keys::kLogs, "[]");
  EXPECT_EQ(store->get(keys::kLogs), "[]");
}

TEST_F(SqliteStoreTest, UnusableFolderFallsBackToMemory) {
  const fs::path blocker = dir_ / "not-a-folder";
  std::ofstream(blocker) << "x";
  auto store = openDefaultStore(blocker / "data");
  ASSERT_NE(store, nullptr);
  store->set(keys::kLocale, "en");
  EXPECT_EQ(store->get(keys::kLocale), "en");
}

TEST(DataDir, EnvironmentOverrides) {
  ::setenv("KAVRO_DATA_DIR", "/tmp/kavro-elsewhere", 1);
  EXPECT_EQ(defaultDataDir(), fs::path("/tmp/kavro-elsewhere"));
  ::unsetenv("KAVRO_DATA_DIR");
  EXPECT_NE(defaultDataDir(), fs::path("/tmp/kavro-elsewhere"));
}

TEST_F(SqliteStoreTest, OnlyAWriteThatStoredSomethingEndsARefusal) {
  auto store = SqliteStore::open(dir_ / "storage.sqlite3");
  std::vector<std::optional<std::string>> told;
  store->setWriteListener(
      [&](const std::optional<std::string>& refusal) { told.push_back(refusal); });
  store->set("a", "1");

  // A file size limit stands in for a full disk: the write-ahead log cannot grow.
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit full = before;
  full.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  EXPECT_THROW(store->set("big", std::string(200'000, 'x')), StoreError);
  EXPECT_NO_THROW(store->remove("no-such-key"));
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_EQ(told.size(), 1u) << "removing a missing key is no sign that saving works again";
  EXPECT_TRUE(told[0].has_value());

  store->set("b", "2");
  ASSERT_EQ(told.size(), 2u);
  EXPECT_FALSE(told[1].has_value());
}

TEST(MemoryStore, CanRefuseWrites) {
  MemoryStore store;
  store.set("k", "v");
  store.refuseWrites(true);
  EXPECT_THROW(store.set("k", "w"), StoreError);
  EXPECT_EQ(store.get("k"), "v");
}

TEST(ReadStoredJson, RefusesUnreadableAndTooDeepValues) {
  MemoryStore store;
  EXPECT_FALSE(readStoredJson(store, keys::kLogs));
  store.set(keys::kLogs, R"([{"id":"log-1"}])");
  EXPECT_EQ(readStoredJson(store, keys::kLogs), Json::parse(R"([{"id":"log-1"}])"));

  std::string error;
  store.set(keys::kLogs, std::string(100'000, '[') + std::string(100'000, ']'));
  EXPECT_FALSE(readStoredJson(store, keys::kLogs, &error));
  EXPECT_EQ(error, "The JSON is nested deeper than 64 levels.");
  store.set(keys::kLogs, "[{\"id\":");
  EXPECT_FALSE(readStoredJson(store, keys::kLogs, &error));
  EXPECT_NE(error.find("parse_error"), std::string::npos) << error;
}

}  // namespace
}  // namespace kavro::store
