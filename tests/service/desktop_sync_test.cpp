/*
 * Runs DesktopSync cycles against a scripted service. A cycle sends a heartbeat, uploads journal
 * lines and live sessions if some are pending, reads the sync document and then reads the
 * commands; a failure in one of the first three steps ends it offline. Answers are used up in that
 * same order, so each test has to queue them that way, with one for the upload only when something
 * is pending. A failed cycle writes its own warning to the journal, which makes the next cycle
 * upload.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/records/live_sessions.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/service/cloud_capture.hpp"
#include "core/service/desktop_sync.hpp"
#include "tests/service/fake_host.hpp"
#include "tests/service/fake_http.hpp"

namespace kavro::service {
namespace {

// The least answer that confirms an upload. Counts may be left out, but if given they must match
// what was sent.
constexpr const char* kUploaded = R"({"ok":true})";

class DesktopSyncTest : public ::testing::Test {
 protected:
  runtime::ManualScheduler clock_;
  store::MemoryStore store_;
  testing::FakeHttpClient http_;
  testing::FakeHost host_;
  ServiceClient client_{http_, store_};
  records::LogStore logs_{store_, clock_, [] { return std::string("win-d"); }};
  records::LiveSessionStore sessions_{store_, clock_, [] { return std::string("win-d"); }};
  DesktopSync sync_{clock_, host_, client_, logs_, sessions_};
  CloudCapture capture_{clock_, host_, client_, logs_, [] {}, [] {}};

  void SetUp() override {
    // The capture is declared after the sync object, so it can only be handed over once both
    // exist. The capture commands act on it.
    sync_.setCapture(&capture_);
    // The least sync document that may be applied, and an upload answer that confirms.
    http_.defaultBody = R"({"ok":true,"user":{}})";
  }

  // The paths requested so far, in order, without the fake host's origin and without the query, so
  // that a token in the URL does not matter to the comparison.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : http_.requests) {
      std::string url = r.url.substr(std::string("https://s.test").size());
      out.push_back(url.substr(0, url.find('?')));
    }
    return out;
  }
  Json lastLog() const { return logs_.readLogs().at(0); }
  // Runs one cycle that delivers the given commands. The upload answer is queued only if the
  // journal has pending lines; queued needlessly, it would be taken by the sync read and shift the
  // answers after it. Commands continue as posted work, so runPosted() is needed to finish them.
  void runCommands(const Json& commands) {
    http_.answer(200, "{}");                                         // heartbeat
    if (!logs_.pendingLogs().empty()) http_.answer(200, kUploaded);  // upload
    http_.answer(200, R"({"user":{}})");
    http_.answer(200, Json{{"commands", commands}}.dump());
    sync_.runSyncCycle();
    clock_.runPosted();
  }
};

TEST_F(DesktopSyncTest, CycleRunsInOrderAndUploadsOnlyWhatIsPending) {
  sync_.restart();
  // The journal is empty, so no upload stands between the heartbeat and the sync read.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/api/desktop/status", "/api/desktop/sync",
                                               "/api/desktop/commands"}));
  EXPECT_EQ(host_.syncStates, (std::vector<std::string>{"syncing", "online"}));
  // The heartbeat carries the host's runtime summary, which the fake keeps at "offline" whatever
  // setSyncState() was told.
  EXPECT_EQ(Json::parse(*http_.requests[0].body)["details"]["sync"]["state"], "offline");
  EXPECT_EQ(host_.applied, 1);
  // The next cycle comes 15 s later, not before.
  clock_.advance(14999);
  EXPECT_EQ(http_.requests.size(), 3u);
  // Completes the 15000 ms; three more requests make the second cycle.
  clock_.advance(1);
  EXPECT_EQ(http_.requests.size(), 6u);
}

TEST_F(DesktopSyncTest, BacklogDrainsInBatches) {
  for (int i = 0; i < 30; ++i) sessions_.startLiveSession("tok-" + std::to_string(i));
  for (int i = 0; i < 120; ++i) logs_.writeLog("info", "sync", "line " + std::to_string(i));
  std::vector<std::pair<std::size_t, std::size_t>> sent;
  // One cycle more than the backlog needs: the fourth finds nothing pending and adds no entry to
  // the list.
  for (int cycle = 0; cycle < 4; ++cycle) {
    http_.requests.clear();
    sync_.runSyncCycle();
    for (const auto& r : http_.requests) {
      if (r.url.find("/api/desktop/logs") != std::string::npos) {
        Json body = Json::parse(*r.body);
        sent.emplace_back(body["logs"].size(), body["sessions"].size());
      }
    }
  }
  // 50 + 50 + 20 makes the 120 lines and 20 + 10 the 30 sessions; each kind has its own batch
  // limit within a shared request.
  EXPECT_EQ(sent, (std::vector<std::pair<std::size_t, std::size_t>>{{50, 20}, {50, 10}, {20, 0}}));
  // The requests are cleared before each cycle, so this is the fourth cycle's heartbeat.
  EXPECT_EQ(Json::parse(*http_.requests.at(0).body)["status"], "ready");
  EXPECT_TRUE(logs_.pendingLogs().empty());
}

TEST_F(DesktopSyncTest, AFailedHeartbeatSkipsTheRestAndKeepsRecordsPending) {
  logs_.writeLog("info", "sync", "pending");
  http_.answer(401, R"({"error":"Session expired."})");
  sync_.runSyncCycle();
  EXPECT_EQ(paths(), (std::vector<std::string>{"/api/desktop/status"}));
  EXPECT_EQ(host_.syncState, "offline");
  EXPECT_EQ(lastLog()["level"], "warning");
  EXPECT_EQ(lastLog()["area"], "sync");
  EXPECT_EQ(lastLog()["message"], "Session expired.");
  // The line written above and the warning about the failed heartbeat.
  EXPECT_EQ(logs_.pendingLogs().size(), 2u);
  EXPECT_FALSE(sync_.cycleUnderWay());

  // A failed command read still ends the cycle online.
  http_.requests.clear();
  // In order: heartbeat, upload of the two pending lines, sync document, and a command read that
  // is refused.
  http_.answer(200, "{}");
  http_.answer(200, kUploaded);
  http_.answer(200, R"({"user":{}})");
  http_.answer(200, R"({"ok":false})");
  sync_.runSyncCycle();
  EXPECT_EQ(host_.syncState, "online");
  EXPECT_EQ(lastLog()["area"], "desktop-control");
  EXPECT_EQ(lastLog()["message"], "Could not read desktop commands.");
}

// A captive portal, a proxy or a cut answer with status 200: nothing of the working setup may go.
TEST_F(DesktopSyncTest, AnUnusableSyncAnswerIsAFailedCycleThatClearsNothing) {
  const Json working = {{"user", {{"id", "u"}}}, {"delivery", {{"overlayToken", "widget-1"}}}};
  // None of these has a "user" object. The last is well-formed and even has a delivery part, but
  // applying it would blank the widget token.
  const char* bodies[] = {"<html><body>Sign in to the Wi-Fi</body></html>",
                          "",
                          "{}",
                          "[]",
                          "null",
                          R"({"user":"nora"})",
                          R"({"delivery":{"overlayToken":""}})"};
  // The first pass starts with an empty journal and needs no upload answer; later passes carry the
  // entries left by earlier failures.
  auto heartbeatAndUpload = [&] {
    http_.answer(200, "{}");
    if (!logs_.pendingLogs().empty()) http_.answer(200, kUploaded);
  };
  for (const char* body : bodies) {
    // Set again for each body, so that a document lost in one pass cannot hide a loss in the next.
    host_.document = working;
    host_.applied = 0;
    heartbeatAndUpload();
    http_.answer(200, body);  // sync
    sync_.runSyncCycle();
    EXPECT_EQ(host_.applied, 0) << body;
    EXPECT_EQ(host_.widgetToken(), "widget-1") << body;
    EXPECT_EQ(host_.syncState, "offline") << body;
    EXPECT_EQ(lastLog()["message"], "Could not sync desktop runtime.") << body;
    EXPECT_FALSE(lastLog()["meta"]["detail"].get<std::string>().empty()) << body;
    EXPECT_FALSE(sync_.cycleUnderWay());

    // "Sync now" and the remote "sync" command judge the answer the same way.
    heartbeatAndUpload();
    http_.answer(200, body);
    sync_.syncNow();
    EXPECT_EQ(host_.errorNotice, "Could not sync desktop runtime.") << body;
    // The remote command is run directly, with only the sync answer queued and no heartbeat or
    // upload before it.
    http_.answer(200, body);
    sync_.applyDesktopCommand(Json{{"id", 1}, {"command", "sync"}}, [] {});
    EXPECT_EQ(lastLog()["level"], "error") << body;
    EXPECT_EQ(host_.applied, 0) << body;
  }
}

// Heartbeat and upload count only when the service answered with its JSON: a page with status
// 200 marks no log line as uploaded.
TEST_F(DesktopSyncTest, AnUnusableUploadOrHeartbeatAnswerMarksNothing) {
  for (int i = 0; i < 30; ++i) logs_.writeLog("info", "sync", "line " + std::to_string(i));
  http_.answer(200, "{}");
  http_.answer(200, "<html>proxy</html>");
  sync_.runSyncCycle();
  EXPECT_EQ(logs_.pendingLogs().size(), 31u);  // and the cycle's own warning
  EXPECT_EQ(lastLog()["message"], "Could not upload desktop logs.");
  EXPECT_EQ(host_.syncState, "offline");

  http_.requests.clear();
  // A 2xx status alone is not enough: the empty body holds no JSON, so the heartbeat fails and no
  // upload is tried.
  http_.answer(204, "");
  sync_.runSyncCycle();
  EXPECT_EQ(paths(), (std::vector<std::string>{"/api/desktop/status"}));
  EXPECT_EQ(lastLog()["message"], "Could not update runtime status.");
  // The 30 lines and one warning from each of the two failed cycles.
  EXPECT_EQ(logs_.pendingLogs().size(), 32u);
}

// An answer with status 200 that does not confirm the upload took nothing: every record stays
// pending and goes out again with the next upload.
TEST_F(DesktopSyncTest, AnUploadAnswerThatConfirmsNothingMarksNothing) {
  sessions_.startLiveSession("tok");
  for (int i = 0; i < 5; ++i) logs_.writeLog("info", "sync", "line " + std::to_string(i));
  // "ok" has to be the boolean true, so the text "true" and the number 1 are refused. The last two
  // rows say true but give counts that differ from what was sent.
  const char* refusals[] = {"{}",
                            R"({"ok":false})",
                            R"({"ok":"true"})",
                            R"({"ok":1})",
                            R"({"ok":true,"logs":4,"sessions":1})",
                            R"({"ok":true,"logs":5,"sessions":0})"};
  for (const char* answer : refusals) {
    // Read anew in each pass because every refusal adds a warning: 5 lines go up in the first pass
    // and 10 in the sixth.
    std::size_t pending = logs_.pendingLogs().size();
    http_.requests.clear();
    http_.answer(200, "{}");
    http_.answer(200, answer);
    sync_.runSyncCycle();
    // The cycle stops at the refused upload, before the sync document and the commands.
    ASSERT_EQ(paths(), (std::vector<std::string>{"/api/desktop/status", "/api/desktop/logs"}))
        << answer;
    EXPECT_EQ(Json::parse(*http_.requests[1].body)["logs"].size(), pending) << answer;
    EXPECT_EQ(host_.syncState, "offline") << answer;
    EXPECT_EQ(lastLog()["message"], "Could not upload desktop logs.") << answer;
    // The five lines and the failures' own warnings, none of them stamped.
    EXPECT_EQ(logs_.pendingLogs().size(), pending + 1) << answer;
    EXPECT_EQ(sessions_.pendingLiveSessions().size(), 1u) << answer;
  }

  // The service's own answer marks what was sent.
  std::size_t sent = logs_.pendingLogs().size();
  http_.answer(200, "{}");
  // Both counts match the request: the five lines plus six warnings, 11 in all, and one session.
  http_.answer(200, Json{{"ok", true}, {"logs", sent}, {"sessions", 1}}.dump());
  sync_.runSyncCycle();
  EXPECT_EQ(host_.syncState, "online");
  EXPECT_TRUE(logs_.pendingLogs().empty());
  EXPECT_TRUE(sessions_.pendingLiveSessions().empty());
}

// The journal holds 300 lines and sends the newest first: a burst that writes more between two
// uploads than one batch takes must still reach the service whole while the service answers.
TEST_F(DesktopSyncTest, ABurstOfLogLinesAllReachTheService) {
  struct Burst {
    int perSecond;
    int seconds;
  };
  // Both bursts outgrow the journal and the 15 s cycle. At 5 lines a second, 75 come in per
  // interval while a batch takes 50; at 40 a second, 400 are written within 10 s, before the next
  // interval is up, and only 300 would be kept. The uploads asked for through logsWritten() have
  // to close that gap.
  for (Burst burst : {Burst{5, 120}, Burst{40, 10}}) {
    SCOPED_TRACE(std::to_string(burst.perSecond) + " lines/s");
    // Stamps whatever is in the journal as uploaded, so that the burst starts without a backlog
    // from the one before.
    logs_.markLogsUploaded([&] {
      std::vector<std::string> ids;
      for (const Json& r : logs_.readLogs()) ids.push_back(r["id"]);
      return ids;
    }());
    http_.requests.clear();
    sync_.restart();
    std::set<std::string> written;
    // Milliseconds between two lines: 200 for the first burst, 25 for the second.
    const std::int64_t gap = 1000 / burst.perSecond;
    for (int i = 0; i < burst.perSecond * burst.seconds; ++i) {
      Json line = logs_.writeLog("info", "live-input", "line " + std::to_string(i));
      written.insert(line["id"].get<std::string>());
      // As the application does after every journal write.
      sync_.logsWritten();
      clock_.advance(gap);
    }
    // One more full interval gives the last lines a cycle to leave with.
    clock_.advance(DesktopSync::kIntervalMs);
    // A set of ids, so a line sent twice counts once and only missing lines matter.
    std::set<std::string> received;
    for (const auto& r : http_.requests) {
      if (r.url.find("/api/desktop/logs") == std::string::npos) continue;
      Json body = Json::parse(*r.body);
      for (const Json& line : body["logs"]) received.insert(line["id"].get<std::string>());
    }
    std::size_t missing = 0;
    for (const std::string& id : written) missing += received.count(id) == 0 ? 1 : 0;
    EXPECT_EQ(missing, 0u);
    EXPECT_TRUE(logs_.pendingLogs().empty());
    // Ends this burst's timers before the next one calls restart() on the same object.
    sync_.stop();
  }
}

TEST_F(DesktopSyncTest, ALongCommandListRunsEachOnceWithoutNestingAndYields) {
  Json commands = Json::array();
  // Even ids pause and odd ids resume, so the last one, 5999, leaves actions running.
  for (int i = 0; i < 6000; ++i) {
    commands.push_back({{"id", i}, {"command", i % 2 == 0 ? "pauseActions" : "resumeActions"}});
  }
  http_.answer(200, "{}");
  http_.answer(200, R"({"user":{}})");
  http_.answer(200, Json{{"commands", commands}}.dump());
  std::size_t writesBefore = store_.writeCount();
  sync_.runSyncCycle();
  // Other core work gets its turn between two commands.
  EXPECT_LT(host_.pauseChanges, 6000);
  bool otherWorkRan = false;
  // Posted while commands are still waiting. It must get its turn before the last of them, which
  // it proves by seeing fewer than 6000 changes.
  clock_.post([&] { otherWorkRan = host_.pauseChanges < 6000; });
  clock_.runPosted();
  EXPECT_TRUE(otherWorkRan);
  EXPECT_EQ(host_.pauseChanges, 6000);
  EXPECT_FALSE(host_.paused);
  EXPECT_EQ(host_.syncState, "online");
  EXPECT_FALSE(sync_.cycleUnderWay());
  // The journal keeps its newest 300 lines; nothing older is written only to be cut again.
  Json logs = logs_.readLogs();
  ASSERT_EQ(logs.size(), records::kLogCap);
  // Newest first: ids 5999 down to 5700 are exactly the 300 entries kept.
  EXPECT_EQ(logs[0]["meta"]["commandId"], 5999);
  EXPECT_EQ(logs[299]["meta"]["commandId"], 5700);
  // Bounds the store writes to about one per kept line, with ten to spare for the rest of the
  // cycle; a write for each of the 6000 commands would fail here.
  EXPECT_LE(store_.writeCount() - writesBefore, records::kLogCap + 10);
}

TEST_F(DesktopSyncTest, CyclesNeverOverlap) {
  // The heartbeat is left unanswered, so the first cycle stays open and the second call has to do
  // nothing.
  http_.deferred = true;
  sync_.runSyncCycle();
  sync_.runSyncCycle();
  EXPECT_EQ(http_.requests.size(), 1u);
  EXPECT_TRUE(sync_.cycleUnderWay());
}

TEST_F(DesktopSyncTest, RemoteCommandsApplyAndLog) {
  std::string longMessage = "  " + std::string(300, 'x') + " ";
  runCommands(Json::array({
      {{"id", 1},
       {"command", "setStatus"},
       {"payload", {{"status", "busy"}, {"message", longMessage}}}},
      {{"id", "c2"}, {"command", "pauseActions"}},
      {{"id", 3}, {"command", "stopCapture"}},
      {{"id", 4}, {"command", "startCapture"}},
      {{"id", 5}, {"command", "dance"}},
  }));
  // "busy" is not taken over as a status, although the command is still logged as applied.
  EXPECT_EQ(host_.status, "ready");
  EXPECT_TRUE(host_.paused);
  // The pause command ran after setStatus, so its text is the one that remains.
  EXPECT_EQ(host_.message, "Local actions paused");
  Json logs = logs_.readLogs();
  ASSERT_GE(logs.size(), 5u);
  // Five commands with one entry each, newest first, put the first command at index 4.
  EXPECT_EQ(logs[4]["message"], "Admin command setStatus applied.");
  EXPECT_EQ(logs[4]["meta"], (Json{{"commandId", 1}}));
  EXPECT_EQ(logs[3]["message"], "Admin command pauseActions applied.");
  EXPECT_EQ(logs[2]["message"], "Admin command stopCapture applied.");  // no token: nothing sent
  EXPECT_EQ(logs[1]["level"], "error");
  EXPECT_EQ(logs[1]["message"],
            "Sign in and sync this desktop app to load a real creator widget token.");
  // A failed command's entry also names the command; an applied one has only the id.
  EXPECT_EQ(logs[1]["meta"], (Json{{"commandId", 4}, {"command", "startCapture"}}));
  EXPECT_EQ(capture_.state().error, logs[1]["message"]);
  EXPECT_EQ(logs[0]["message"], "Admin command dance applied.");
  // Heartbeat, sync and commands: without a token neither capture command reached the service.
  EXPECT_EQ(paths().size(), 3u);

  // setStatus with a long message keeps its first 240 characters.
  Json setStatus = Json::parse(R"({"id":6,"command":"setStatus","payload":{"status":"error"}})");
  setStatus["payload"]["message"] = longMessage;
  runCommands(Json::array({setStatus}));
  EXPECT_EQ(host_.status, "error");
  // Trimmed first, then cut: the two leading spaces do not use up any of the 240 characters.
  EXPECT_EQ(host_.message, std::string(240, 'x'));
}

TEST_F(DesktopSyncTest, StartCaptureCommandUsesThePayloadName) {
  // The document delivered by runCommands() has no overlay token, so the host falls back to this
  // one.
  host_.liveToken = "widget-token";
  runCommands(Json::array(
      {{{"id", 7}, {"command", "startCapture"}, {"payload", {{"username", "@nora"}}}}}));
  ASSERT_EQ(paths().back(), "/api/live/capture/start");
  EXPECT_EQ(Json::parse(*http_.requests.back().body),
            (Json{{"token", "widget-token"}, {"username", "nora"}}));
  EXPECT_EQ(capture_.username(), "nora");

  // Clears both sources of a name, so a command without a payload has none to use.
  host_.sessionValue.user["creatorName"] = "";
  capture_.setUsername("");
  runCommands(Json::parse(R"([{"id":8,"command":"startCapture"}])"));
  EXPECT_EQ(logs_.readLogs()[0]["message"], "Add the TikTok username first.");
  EXPECT_EQ(capture_.state().error, "Add the TikTok username first.");
}

TEST_F(DesktopSyncTest, SyncNowReportsFailuresInTheNotice) {
  http_.answer(200, "{}");
  // Meets the second request, the sync read, since an empty journal means no upload.
  http_.failTransport("Empty reply from server");
  sync_.syncNow();
  // Said plainly; the transfer layer's text only in the log entry's meta.
  EXPECT_EQ(host_.errorNotice, kUnreachableText);
  EXPECT_EQ(host_.syncState, "offline");
  EXPECT_EQ(lastLog()["level"], "error");
  EXPECT_EQ(lastLog()["message"], kUnreachableText);
  EXPECT_EQ(lastLog()["meta"]["detail"], "Empty reply from server");
  // The busy flag has to be released on the failure path too.
  EXPECT_FALSE(host_.busy);
  // Nothing is scripted any more; the default body from SetUp() serves for heartbeat, upload and
  // sync alike.
  sync_.syncNow();
  EXPECT_EQ(host_.message, "Runtime status synced with KAVRO.");
  EXPECT_EQ(host_.syncState, "online");
  EXPECT_EQ(host_.errorNotice, "") << "the service answers again";

  host_.signedIn = false;
  sync_.restart();
  EXPECT_EQ(host_.syncState, "offline");
}

}  // namespace
}  // namespace kavro::service
