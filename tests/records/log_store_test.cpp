/*
 * Checks a log that is kept in memory, newest first, and written to storage as one JSON array.
 * Writing a line changes the list in memory and tells the listener at once, while storing is
 * posted to the scheduler, so a test must call runPosted or flush before it looks at the key
 * itself. Uploading takes a batch of pending records and later marks them by id. Other tests cover
 * refused writes, failures turned into log records, and the device id.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/records/log_store.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/service/device.hpp"
#include "core/store/keys.hpp"

namespace kavro::records {
namespace {

class LogStoreTest : public ::testing::Test {
 protected:
  store::MemoryStore store_;
  runtime::ManualScheduler clock_;
  // The id is looked up through store_, where one is created and stored if none is there, so the
  // records and the device key agree.
  LogStore logs_{store_, clock_, [this] { return service::getDeviceId(store_); }};

  void writeMany(int count) {
    for (int i = 0; i < count; ++i) logs_.writeLog("info", "sync", "m" + std::to_string(i));
  }
  std::vector<std::string> ids(const Json& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r["id"].get<std::string>());
    return out;
  }
};

TEST_F(LogStoreTest, WritesAFullRecordNewestFirst) {
  Json first = logs_.writeLog("info", "auth", "Desktop signed in as a@b.c.");
  clock_.advance(1500);
  Json second = logs_.writeLog("warning", "live-input", "x", Json{{"reconnects", 2}});
  EXPECT_EQ(first["at"], "2025-01-01T00:00:00.000Z");
  EXPECT_EQ(second["at"], "2025-01-01T00:00:01.500Z");
  EXPECT_EQ(first["id"].get<std::string>().rfind("log-", 0), 0u);
  EXPECT_EQ(first["deviceId"], *store_.get(store::keys::kDevice));
  EXPECT_FALSE(first.contains("meta"));  // absent when the writer gives none
  EXPECT_FALSE(first.contains("uploadedAt"));
  Json stored = logs_.readLogs();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0], second);
  EXPECT_EQ(stored[1], first);
  // Comparing the text, not just the values, pins the order in which members are stored.
  EXPECT_EQ(stored[0].dump(),
            R"({"id":)" + second["id"].dump() +
                R"(,"at":"2025-01-01T00:00:01.500Z","level":"warning","area":"live-input",)"
                R"("message":"x","deviceId":)" +
                first["deviceId"].dump() + R"(,"meta":{"reconnects":2}})");
}

TEST_F(LogStoreTest, CapsAt300AndCutsMessagesTo500Utf16Units) {
  // m0 to m299 fill the log, so the next line pushes out m0 and leaves m1 as the last.
  writeMany(300);
  Json oldest = logs_.readLogs().back();
  logs_.writeLog("info", "sync", std::string(600, 'x'));
  Json list = logs_.readLogs();
  ASSERT_EQ(list.size(), 300u);
  EXPECT_EQ(list[0]["message"].get<std::string>().size(), 500u);
  EXPECT_NE(list.back()["id"], oldest["id"]);
  EXPECT_EQ(list.back()["message"], "m1");
  // The emoji takes two UTF-16 units, 499 + 2 = 501, so the limit falls between them. It is
  // dropped whole rather than cut into half a pair, which leaves 499 characters.
  Json emoji = logs_.writeLog("info", "sync", std::string(499, 'y') + "😀");
  EXPECT_EQ(emoji["message"], std::string(499, 'y'));
}

TEST_F(LogStoreTest, PendingBatchesAndMarking) {
  writeMany(70);
  Json batch = logs_.pendingLogs();
  ASSERT_EQ(batch.size(), 50u);
  EXPECT_EQ(batch[0]["message"], "m69");
  // A record written while the upload was under way stays pending.
  logs_.writeLog("info", "sync", "during upload");
  clock_.advance(10);
  logs_.markLogsUploaded(ids(batch));
  Json rest = logs_.pendingLogs();
  // 70 - 50 leaves m19 to m0, and the line written meanwhile makes 21.
  ASSERT_EQ(rest.size(), 21u);
  EXPECT_EQ(rest[0]["message"], "during upload");
  EXPECT_EQ(rest[1]["message"], "m19");
  Json list = logs_.readLogs();
  // Index 0 is the unsent line, so index 1 is m69, stamped with the time of marking, not of
  // writing.
  EXPECT_EQ(list[1]["uploadedAt"], "2025-01-01T00:00:00.010Z");
  EXPECT_EQ(logs_.pendingLogs(5).size(), 5u);
}

TEST_F(LogStoreTest, EmptyMarkStoresNothing) {
  writeMany(1);
  // Runs the write left by writeMany first; otherwise it would land after the count is taken and
  // look like the work of the empty mark.
  clock_.runPosted();
  std::size_t writes = store_.writeCount();
  logs_.markLogsUploaded({});
  clock_.runPosted();
  EXPECT_EQ(store_.writeCount(), writes);
}

TEST_F(LogStoreTest, UnreadableStoredValuesReadAsEmpty) {
  for (const char* raw : {"{\"a\":1}", "not json", "\"text\"", "null", ""}) {
    store_.set(store::keys::kLogs, raw);
    // The lines are held in memory, so a value set directly in the storage is not seen until
    // reload.
    logs_.reload();
    EXPECT_EQ(logs_.readLogs(), Json::array()) << raw;
  }
  logs_.writeLog("info", "sync", "fresh");
  EXPECT_EQ(logs_.readLogs().size(), 1u);
}

// Counts the store work done on the logs key.
class CountingStore final : public store::KeyValueStore {
 public:
  std::optional<std::string> get(std::string_view key) const override {
    if (key == store::keys::kLogs) ++logReads;
    return inner.get(key);
  }
  void set(std::string_view key, std::string_view value) override {
    if (key == store::keys::kLogs) ++logWrites;
    inner.set(key, value);
  }
  void remove(std::string_view key) override { inner.remove(key); }

  store::MemoryStore inner;
  mutable int logReads = 0;
  int logWrites = 0;
};

TEST(LogStoreWork, ReadsComeFromMemoryAndOneTurnsLinesAreStoredInOneWrite) {
  CountingStore storage;
  runtime::ManualScheduler clock;
  // Lines an older run left, in the key's format: a JSON array, newest first.
  storage.inner.set(store::keys::kLogs, R"([{"id":"log-old-2"},{"id":"log-old-1"}])");
  LogStore logs(storage, clock, [] { return std::string("win-d"); });
  int heard = 0;
  logs.setListener([&](const Json&) { ++heard; });

  Json first = logs.writeLog("info", "sync", "one");
  logs.writeLog("info", "sync", "two");
  Json third = logs.writeLog("warning", "sync", "three");
  EXPECT_EQ(heard, 3);  // views follow each line at once
  EXPECT_EQ(logs.logs().size(), 5u);
  EXPECT_EQ(logs.readLogs()[0], third);
  EXPECT_EQ(logs.pendingLogs().size(), 5u);
  EXPECT_EQ(storage.logWrites, 0);  // not before the turn ends
  clock.runPosted();
  EXPECT_EQ(storage.logWrites, 1);
  Json stored = Json::parse(*storage.inner.get(store::keys::kLogs));
  ASSERT_EQ(stored.size(), 5u);
  EXPECT_EQ(stored[0], third);
  EXPECT_EQ(stored[2], first);
  EXPECT_EQ(stored[4]["id"], "log-old-1");

  logs.markLogsUploaded({first["id"].get<std::string>()});
  // The mark and the new line fall in the same turn and share one write, taking the count from 1
  // to 2. The new line also moves first from index 2 to 3.
  logs.writeLog("info", "sync", "four");
  clock.runPosted();
  EXPECT_EQ(storage.logWrites, 2);
  stored = Json::parse(*storage.inner.get(store::keys::kLogs));
  EXPECT_EQ(stored[3]["uploadedAt"], "2025-01-01T00:00:00.000Z");
  EXPECT_EQ(logs.logs().size(), 6u);
  EXPECT_EQ(storage.logReads, 1);  // the first use read the key; nothing read it again
}

TEST(LogStoreWork, ANormalStopStoresEverything) {
  store::MemoryStore storage;
  runtime::ManualScheduler clock;
  auto device = [] { return std::string("win-d"); };
  {
    // Line a is stored by its turn, b and c when the object is destroyed. The storage and the
    // clock are declared outside the scope because they must outlive it.
    LogStore logs(storage, clock, device);
    logs.writeLog("info", "sync", "a");
    clock.runPosted();
    logs.writeLog("info", "sync", "b");
    logs.writeLog("info", "sync", "c");
    // Stopped before the turn's write ran.
  }
  clock.runPosted();  // the write posted by the gone store does nothing
  LogStore restarted(storage, clock, device);
  ASSERT_EQ(restarted.logs().size(), 3u);
  EXPECT_EQ(restarted.logs()[0]["message"], "c");
  EXPECT_EQ(restarted.logs()[2]["message"], "a");
  // flush() stores at once for whoever reads the key itself.
  restarted.writeLog("info", "sync", "d");
  restarted.flush();
  EXPECT_EQ(Json::parse(*storage.get(store::keys::kLogs)).size(), 4u);
}

TEST_F(LogStoreTest, ARefusedWriteKeepsTheLinesInMemoryAndALaterTurnStoresThem) {
  store_.set(store::keys::kDevice, "win-fixed");
  std::vector<std::optional<std::string>> told;
  store_.setWriteListener(
      [&](const std::optional<std::string>& refusal) { told.push_back(refusal); });
  logs_.writeLog("info", "sync", "saved");
  clock_.runPosted();
  store_.refuseWrites(true);
  logs_.writeLog("info", "sync", "x");
  // A refused write does not throw out of the turn, while flush below reports the refusal to its
  // caller as a StoreError.
  clock_.runPosted();
  logs_.writeLog("info", "sync", "y");
  clock_.runPosted();
  EXPECT_THROW(logs_.flush(), store::StoreError);
  // Not saved, but not lost: the list shows both while the disk is full.
  EXPECT_EQ(logs_.logs().size(), 3u);
  EXPECT_EQ(logs_.logs()[0]["message"], "y");
  EXPECT_EQ(Json::parse(*store_.get(store::keys::kLogs)).size(), 1u);
  store_.refuseWrites(false);
  // The write covers the whole list, so the lines refused earlier go along: z, y, x, saved.
  logs_.writeLog("info", "sync", "z");
  clock_.runPosted();
  const Json stored = Json::parse(*store_.get(store::keys::kLogs));
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[1]["message"], "y");
  // The listener hears the change each way once, not every refused write.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], std::optional<std::string>("The storage refused the write."));
  EXPECT_EQ(told[1], std::nullopt);
}

TEST_F(LogStoreTest, ErrorHooksTurnFailuresIntoRecords) {
  auto remove = installErrorHooks(clock_, logs_);
  clock_.post([] { throw std::runtime_error("socket closed"); });
  // An exception gives its what() text as the reason; this thrown string is written as JSON, hence
  // the quotes in the expected value. The first failure does not stop the second task from
  // running.
  clock_.post([] { throw std::string("plain reason"); });
  clock_.runPosted();
  logs_.reportWindowError("", "app.js", 12, 7);
  Json list = logs_.readLogs();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2]["message"], "Unhandled desktop promise rejection.");
  EXPECT_EQ(list[2]["area"], "desktop");
  EXPECT_EQ(list[2]["level"], "error");
  EXPECT_EQ(list[2]["meta"]["reason"], "socket closed");
  EXPECT_EQ(list[1]["meta"]["reason"], "\"plain reason\"");
  EXPECT_EQ(list[0]["message"], "Desktop runtime error.");
  EXPECT_EQ(list[0]["meta"], (Json{{"filename", "app.js"}, {"line", 12}, {"column", 7}}));
  remove();
  // With the hooks removed, a failing task leaves no record, so the count stays at 3.
  clock_.post([] { throw std::runtime_error("after removal"); });
  clock_.runPosted();
  EXPECT_EQ(logs_.readLogs().size(), 3u);
}

TEST(DeviceId, MadeOnceAndKept) {
  store::MemoryStore store;
  std::string id = service::getDeviceId(store);
  EXPECT_EQ(id.size(), 40u);
  EXPECT_EQ(id.rfind("win-", 0), 0u);
  EXPECT_EQ(service::getDeviceId(store), id);
}

}  // namespace
}  // namespace kavro::records
