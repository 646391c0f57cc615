// The core's service features against the real stand-in service program over loopback HTTP.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <unistd.h>

#include "core/common/text.hpp"
#include "core/records/documents.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/store/keys.hpp"
#include "tests/service_it/core_world.hpp"
#include "tests/service_it/service_process.hpp"

namespace kavro::service::it {
namespace {

constexpr const char* kEmail = "demo@kavro.local";
constexpr const char* kPassword = "kavro-demo";

// Fills in "times" only where the rule has none, so a plain rule applies once and the next request
// to that path gets the service's own answer, while a rule with {"times", 100} keeps its 100. The
// rule comes in by value, so the shared case tables are not changed.
Json fault(Json rule) {
  rule["times"] = rule.value("times", 1);
  return rule;
}

// Gives each test its own service process and its own core world, so calls, logs and faults never
// carry over between tests. Test code reads and changes the world through on(), which hands back
// what the lambda returns; lambdas with nothing to report end in return 0.
class ServiceIt : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process has to exist first, because the world is built with its origin.
    service_ = std::make_unique<ServiceProcess>();
    world_ = std::make_unique<CoreWorld>(service_->origin());
  }
  void TearDown() override {
    // The service goes first, so that no transfer waits on a delayed answer at shutdown.
    service_.reset();
    world_.reset();
  }

  // Google Test's ASSERT macros need a function returning void, which is why this helper hands
  // nothing back. A fatal failure ends only the helper, so the test body carries on after it.
  void signIn() {
    auto session = world_->signIn(kEmail, kPassword);
    ASSERT_TRUE(session.ok()) << session.error->message;
  }
  std::string deviceId() {
    return world_->on([&] { return getDeviceId(world_->store()); });
  }
  void writeLogs(int count, const std::string& prefix = "line ") {
    world_->on([&] {
      for (int i = 0; i < count; ++i)
        world_->logs().writeLog("info", "it", prefix + std::to_string(i));
      return 0;
    });
  }
  std::size_t pendingLogs() {
    return world_->on([&] { return world_->logs().pendingLogs(1000).size(); });
  }
  std::size_t pendingSessions() {
    return world_->on([&] { return world_->sessions().pendingLiveSessions(1000).size(); });
  }
  // Takes a call count noted earlier and returns what came after it: with 6 noted and 10 calls
  // now, the last 4. The min() keeps the start iterator inside the list, so a count past the end
  // gives an empty list.
  std::vector<std::string> callsSince(std::size_t from) {
    auto calls = service_->apiCalls();
    return {calls.begin() + static_cast<std::ptrdiff_t>(std::min(from, calls.size())), calls.end()};
  }
  // Queues a command for this world's own device and returns the id as raw JSON, which tests
  // compare with the commandId in the log metadata. A null payload leaves the key out of the body
  // instead of sending null.
  Json queueCommand(const std::string& name, Json payload = nullptr) {
    Json body = {{"deviceId", deviceId()}, {"command", name}};
    if (!payload.is_null()) body["payload"] = std::move(payload);
    return service_->admin("POST", "/__admin/commands", body)["command"]["id"];
  }
  // Asks the service directly, past the poller, to learn what the poller should deliver. It reads
  // the same path the poller reads, so a fault waiting on that path could be spent here, and an
  // HTML body would make Json::parse throw. Let the poller use up such a fault before calling
  // this.
  Json snapshot() {
    HttpResult r = service_->request(
        "GET", "/api/live/snapshot?token=" + encodeQueryValue(service_->widgetToken()));
    return Json::parse(r.body)["snapshot"];
  }

  // Members are destroyed in reverse order, which would end the world before the service.
  // TearDown() resets both by hand to get the opposite order.
  std::unique_ptr<ServiceProcess> service_;
  std::unique_ptr<CoreWorld> world_;
};

TEST_F(ServiceIt, SignInThenEachCycleRunsHeartbeatUploadSyncCommandsInOrder) {
  auto refused = world_->signIn(kEmail, "not-the-password");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error->message, "Invalid email or password.");

  auto session = world_->signIn(kEmail, kPassword);
  ASSERT_TRUE(session.ok()) << session.error->message;
  EXPECT_FALSE(session.value->token.empty());
  EXPECT_EQ(session.value->user["email"], kEmail);
  EXPECT_EQ(session.value->user["creatorName"], "KAVRO Demo");
  // A missing expiry counts as 0 and fails this check, so the answer must carry an expiry in epoch
  // milliseconds that lies in the future.
  EXPECT_GT(session.value->expiresAt.value_or(0), static_cast<double>(common::systemNowMs()));

  writeLogs(3);
  // Counted after both sign-ins, so that their requests stay out of the list compared below.
  std::size_t before = service_->apiCalls().size();
  ASSERT_TRUE(world_->runCycle());
  EXPECT_EQ(callsSince(before),
            (std::vector<std::string>{"POST /api/desktop/status", "POST /api/desktop/logs",
                                      "GET /api/desktop/sync", "GET /api/desktop/commands"}));
  auto& host = world_->host();
  // The list holds every state since the world was made. Exactly two entries mean that signing in
  // recorded none and the cycle recorded one at its start and one at its end.
  EXPECT_EQ(world_->on([&] { return host.syncStates; }),
            (std::vector<std::string>{"syncing", "online"}));
  Json document = world_->on([&] { return *host.document; });
  EXPECT_EQ(document["delivery"]["overlayToken"], service_->widgetToken());
  EXPECT_EQ(document["user"]["email"], kEmail);
  EXPECT_TRUE(document["actions"].is_object());
  EXPECT_EQ(pendingLogs(), 0u);

  Json received = service_->admin("GET", "/__admin/received");
  EXPECT_EQ(received["logs"].size(), 3u);
  // The search runs on compact JSON, where dump() adds no spaces, so the raw string below must be
  // written without them too. The first heartbeat goes out before the cycle has succeeded, which
  // is why it still reports "offline".
  std::string beat = received["heartbeats"].dump();
  EXPECT_NE(beat.find(deviceId()), std::string::npos);
  EXPECT_NE(beat.find(R"("details":{"sync":{"state":"offline"}})"), std::string::npos) << beat;

  // Nothing pending: the next cycle sends no upload, so at most four requests per cycle.
  before = service_->apiCalls().size();
  ASSERT_TRUE(world_->runCycle());
  EXPECT_EQ(callsSince(before),
            (std::vector<std::string>{"POST /api/desktop/status", "GET /api/desktop/sync",
                                      "GET /api/desktop/commands"}));
}

// A cycle sends batch after batch while full batches go out: the backlog is gone after one.
TEST_F(ServiceIt, BacklogOf120LogsAnd30SessionsDrainsInBatchesWithinACycle) {
  signIn();
  writeLogs(120);
  world_->on([&] {
    for (int i = 0; i < 30; ++i) world_->sessions().startLiveSession("token-" + std::to_string(i));
    return 0;
  });
  ASSERT_EQ(pendingLogs(), 120u);
  ASSERT_EQ(pendingSessions(), 30u);
  std::size_t before = service_->apiCalls().size();

  // What may still be pending after each cycle. Both rows are zero: the first cycle has to clear
  // the whole backlog, and the second has to leave it empty.
  struct Left {
    std::size_t logs, sessions;
  };
  for (Left left : {Left{0, 0}, Left{0, 0}}) {
    ASSERT_TRUE(world_->runCycle());
    EXPECT_EQ(pendingLogs(), left.logs);
    EXPECT_EQ(pendingSessions(), left.sessions);
  }
  auto calls = callsSince(before);
  // The count spans both cycles. With 50 lines to a batch, 120 lines go out as 50, 50 and 20; the
  // short third batch ends the sending, and the second cycle adds no upload.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "POST /api/desktop/logs"), 3);
  Json received = service_->admin("GET", "/__admin/received");
  EXPECT_EQ(received["logs"].size(), 120u);
  EXPECT_EQ(received["sessions"].size(), 30u);
}

TEST_F(ServiceIt, NewestLinesAreSentFirst) {
  signIn();
  writeLogs(60);
  ASSERT_TRUE(world_->runCycle());
  // The first batch carries the newest 50 lines, the second the 10 older ones.
  EXPECT_EQ(pendingLogs(), 0u);
  Json received = service_->admin("GET", "/__admin/received")["logs"];
  ASSERT_EQ(received.size(), 60u);
  EXPECT_EQ(received[0]["message"], "line 59");
  EXPECT_EQ(received[49]["message"], "line 10");
  EXPECT_EQ(received[50]["message"], "line 9");
  EXPECT_EQ(received[59]["message"], "line 0");
}

TEST_F(ServiceIt, AdminCommandsRunInOrderAndTheirLogLinesReachTheService) {
  signIn();
  ASSERT_TRUE(world_->runCycle());  // the document brings the widget token

  // 300 characters around spaces, Arabic letters among them: the cut is by characters.
  std::string longMessage, expectedMessage;
  // Each repeat is 3 characters but 4 bytes in UTF-8, since the Arabic letter takes two. The
  // expected text is 80 repeats, so 240 characters or 320 bytes; a cut by bytes would come out
  // shorter. The three leading spaces are trimmed before the cut, or they would use up part of the
  // 240, and the space at the end of the cut text stays.
  for (int i = 0; i < 100; ++i) longMessage += "aب ";
  for (int i = 0; i < 80; ++i) expectedMessage += "aب ";
  Json setStatus =
      queueCommand("setStatus", {{"status", "dancing"}, {"message", "   " + longMessage}});
  Json startCapture = queueCommand("startCapture", {{"username", "@nora"}});
  // A command name without a matching action does not count as a failure: it is logged as applied,
  // and the service later marks it applied as well.
  Json unknown = queueCommand("teleport");
  ASSERT_TRUE(world_->runCycle());

  auto& host = world_->host();
  // The status "dancing" does not reach the host, yet the message sent in the same command does.
  EXPECT_EQ(world_->on([&] { return host.status; }), "ready");
  EXPECT_EQ(world_->on([&] { return host.message; }), expectedMessage);
  auto control = world_->logsOf("desktop-control");
  ASSERT_EQ(control.size(), 3u);
  EXPECT_EQ(control[0]["message"], "Admin command setStatus applied.");
  EXPECT_EQ(control[0]["meta"]["commandId"], setStatus);
  EXPECT_EQ(control[1]["message"], "Admin command startCapture applied.");
  EXPECT_EQ(control[1]["meta"]["commandId"], startCapture);
  EXPECT_EQ(control[2]["message"], "Admin command teleport applied.");
  EXPECT_EQ(control[2]["meta"]["commandId"], unknown);
  CaptureState capture = world_->on([&] { return world_->capture().state(); });
  // The leading @ of "@nora" is dropped before the start request, as the service's own capture
  // state below confirms.
  EXPECT_EQ(capture.username, "nora");
  EXPECT_EQ(capture.session["username"], "nora");
  EXPECT_EQ(capture.session["status"], "connecting");
  EXPECT_EQ(service_->admin("GET", "/__admin/state")["capture"]["username"], "nora");

  // A start the service refuses: the capture error shows its text and the command failed.
  service_->admin("POST", "/__admin/faults",
                  fault({{"path", "/api/live/capture/start"},
                         {"status", 409},
                         {"body", {{"ok", false}, {"error", "Capture is busy."}}}}));
  Json refused = queueCommand("startCapture", {{"username", "nora"}});
  ASSERT_TRUE(world_->runCycle());
  EXPECT_EQ(world_->on([&] { return world_->capture().state().error; }), "Capture is busy.");
  control = world_->logsOf("desktop-control");
  ASSERT_EQ(control.size(), 4u);
  EXPECT_EQ(control[3]["level"], "error");
  EXPECT_EQ(control[3]["message"], "Capture is busy.");
  EXPECT_EQ(control[3]["meta"]["command"], "startCapture");

  // The next upload carries the lines with their command ids: the service marks each one.
  ASSERT_TRUE(world_->runCycle());
  // Ids are keyed by their dumped JSON text, so the lookup works whether the service uses numbers
  // or strings. The extra cycle before this is needed because a cycle uploads logs before it reads
  // commands, so the line about a command can leave only with the next cycle.
  std::map<std::string, std::string> states;
  Json commands = service_->admin("GET", "/__admin/commands");
  for (const auto& c : commands["commands"]) {
    states[c["id"].dump()] = c["state"];
  }
  EXPECT_EQ(states[setStatus.dump()], "applied");
  EXPECT_EQ(states[startCapture.dump()], "applied");
  EXPECT_EQ(states[unknown.dump()], "applied");
  EXPECT_EQ(states[refused.dump()], "failed");
}

TEST_F(ServiceIt, RevokedTokenFailsEachCycleAtTheHeartbeatAndKeepsWhatItHad) {
  signIn();
  ASSERT_TRUE(world_->runCycle());
  // Noted before the revoke, to show later that the failed cycles applied no document.
  int applied = world_->on([&] { return world_->host().applied; });
  service_->admin("POST", "/__admin/sessions/revoke");
  writeLogs(1, "after revoke ");

  // runCycle() returns true here although both cycles fail, so its result says nothing about
  // success; the outcome is read from the sync state and the logs. A line is waiting, yet no
  // upload is sent, because a failed heartbeat ends the cycle.
  for (int cycle = 0; cycle < 2; ++cycle) {
    std::size_t before = service_->apiCalls().size();
    ASSERT_TRUE(world_->runCycle());
    EXPECT_EQ(callsSince(before), (std::vector<std::string>{"POST /api/desktop/status"}));
  }
  auto& host = world_->host();
  EXPECT_EQ(world_->on([&] { return host.syncState; }), "offline");
  auto sync = world_->logsOf("sync");
  // One warning per failed cycle: the same failure twice in a row is reported twice, not merged.
  ASSERT_EQ(sync.size(), 2u);
  EXPECT_EQ(sync[0]["level"], "warning");
  EXPECT_EQ(sync[0]["message"], "Session was revoked. Sign in again.");
  // The runtime stays signed in with its last document, rules and widget token.
  EXPECT_TRUE(world_->on([&] { return host.signedIn; }));
  EXPECT_EQ(world_->on([&] { return host.applied; }), applied);
  EXPECT_EQ(world_->on([&] { return host.widgetToken(); }), service_->widgetToken());
  EXPECT_EQ(pendingLogs(), 3u);  // the line and the two warnings
}

TEST_F(ServiceIt, BadAnswersFailTheRightStepAndLoseNothing) {
  signIn();
  ASSERT_TRUE(world_->runCycle());
  // One faulty answer and what a single cycle must make of it. The fields depend on each other:
  // the calls stop at the step that fails, and the line stays pending when that step is the
  // heartbeat or the upload. From the sync fetch on, the upload has already been accepted.
  struct Case {
    const char* name;
    Json fault;
    bool online;
    const char* area;     // where the report goes (empty: none)
    const char* message;  // the report
    bool logsStayPending;
    std::vector<std::string> calls;
  };
  // The log upload is part of this list because the loop writes a line before every case.
  const std::vector<std::string> full = {"POST /api/desktop/status", "POST /api/desktop/logs",
                                         "GET /api/desktop/sync", "GET /api/desktop/commands"};
  const Case cases[] = {
      {"heartbeat 500 with an empty body",
       {{"path", "/api/desktop/status"}, {"status", 500}, {"body", ""}},
       false,
       "sync",
       "Could not update runtime status.",
       true,
       {"POST /api/desktop/status"}},
      {"heartbeat answered by an HTML page with 200 is a failed heartbeat",
       {{"path", "/api/desktop/status"}, {"html", true}},
       false,
       "sync",
       "Could not update runtime status.",
       true,
       {"POST /api/desktop/status"}},
      {"upload answered by an HTML page with 200 marks nothing uploaded",
       {{"path", "/api/desktop/logs"}, {"html", true}},
       false,
       "sync",
       "Could not upload desktop logs.",
       true,
       {"POST /api/desktop/status", "POST /api/desktop/logs"}},
      {"upload answered by an HTML error page",
       {{"path", "/api/desktop/logs"}, {"html", true}, {"status", 502}},
       false,
       "sync",
       "Could not upload desktop logs.",
       true,
       {"POST /api/desktop/status", "POST /api/desktop/logs"}},
      {"sync fetch 500 with an error text",
       {{"path", "/api/desktop/sync"},
        {"status", 500},
        {"body", {{"ok", false}, {"error", "Maintenance."}}}},
       false,
       "sync",
       "Maintenance.",
       false,
       {"POST /api/desktop/status", "POST /api/desktop/logs", "GET /api/desktop/sync"}},
      {"sync fetch answered by an HTML page with 200 keeps rules and token",
       {{"path", "/api/desktop/sync"}, {"html", true}},
       false,
       "sync",
       "Could not sync desktop runtime.",
       false,
       {"POST /api/desktop/status", "POST /api/desktop/logs", "GET /api/desktop/sync"}},
      {"sync fetch 200 with an empty object keeps rules and token",
       {{"path", "/api/desktop/sync"}, {"status", 200}, {"body", Json::object()}},
       false,
       "sync",
       "Could not sync desktop runtime.",
       false,
       {"POST /api/desktop/status", "POST /api/desktop/logs", "GET /api/desktop/sync"}},
      {"sync fetch 200 with ok false is applied like any document",
       {{"path", "/api/desktop/sync"},
        {"status", 200},
        {"body", {{"ok", false}, {"user", {{"id", "x"}}}, {"runtime", {{"status", "ready"}}}}}},
       true,
       "",
       "",
       false,
       full},
      {"commands 200 with ok false fail the read only",
       {{"path", "/api/desktop/commands"},
        {"status", 200},
        {"body", {{"ok", false}, {"error", "Commands are paused."}}}},
       true,
       "desktop-control",
       "Commands are paused.",
       false,
       full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops any rule left from the case before, so that only this case's fault can act.
    service_->admin("DELETE", "/__admin/faults");
    service_->admin("POST", "/__admin/faults", fault(c.fault));
    // Carries the case name, so the search for the pending line further down cannot match a line
    // from another case.
    const std::string line = std::string("before ") + c.name;
    world_->on([&] {
      world_->logs().writeLog("info", "it", line);
      return 0;
    });
    // The text "" starts with the terminating zero, so area[0] is false for a case that expects no
    // report.
    std::size_t reportsBefore = c.area[0] ? world_->logsOf(c.area).size() : 0;
    int appliedBefore = world_->on([&] { return world_->host().applied; });
    std::size_t before = service_->apiCalls().size();

    ASSERT_TRUE(world_->runCycle());
    EXPECT_EQ(callsSince(before), c.calls);
    EXPECT_EQ(world_->on([&] { return world_->host().syncState; }),
              c.online ? "online" : "offline");
    if (c.area[0]) {
      auto reports = world_->logsOf(c.area);
      ASSERT_EQ(reports.size(), reportsBefore + 1);
      EXPECT_EQ(reports.back()["message"], c.message);
      EXPECT_EQ(reports.back()["level"], "warning");
    }
    // Looks for this case's own line instead of counting, because the failure report is a log line
    // as well and can itself be pending.
    bool linePending = world_->on([&] {
      for (const auto& record : world_->logs().pendingLogs(1000)) {
        if (record["message"] == line) return true;
      }
      return false;
    });
    EXPECT_EQ(linePending, c.logsStayPending);
    // Only a cycle that ends online applied a new document; a failed one keeps what it had.
    EXPECT_EQ(world_->on([&] { return world_->host().applied; }),
              appliedBefore + (c.online ? 1 : 0));
    // Send what is left before the next case.
    ASSERT_TRUE(world_->runCycle());
  }
  // Every case ended with a cycle free of faults, so the document here is again the service's own,
  // even after the case that applied a made-up one without a token.
  Json document = world_->on([&] { return *world_->host().document; });
  EXPECT_EQ(document["delivery"]["overlayToken"], service_->widgetToken());
}

TEST_F(ServiceIt, SlowAnswersHitTheTwoTimeLimits) {
  service_->admin("POST", "/__admin/faults",
                  fault({{"path", "/api/desktop/releases/latest"}, {"delayMs", 7000}}));
  service_->admin("POST", "/__admin/faults",
                  fault({{"path", "/api/live/snapshot"}, {"delayMs", 10000}}));
  // The callback fulfils the promise, and the test thread waits on its future outside on(). Both
  // delays are finite, so a client without a time limit would still get its answer in the end, but
  // as a success, and the checks below would fail.
  std::promise<ServiceResult<Json>> release;
  world_->on([&] {
    world_->client().fetchLatestRelease(
        service_->origin(), [&](ServiceResult<Json> r) { release.set_value(std::move(r)); });
    world_->poller().start(service_->origin(), service_->widgetToken());
    return 0;
  });
  auto r = release.get_future().get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message, "Desktop release check timed out.");
  // The 12 seconds leave room beyond the 10 second delay. The fault applies once, so the count
  // stays at 1. The state read next is still "reconnecting" because a first failure is followed by
  // a pause; the simulated-time test below measures it as 4000 ms.
  ASSERT_TRUE(world_->waitUntil([&] { return world_->poller().snapshot().reconnects == 1; },
                                std::chrono::seconds(12)));
  LiveInputStatus status = world_->on([&] { return world_->poller().snapshot(); });
  EXPECT_EQ(status.error, "Live input request timed out.");
  EXPECT_EQ(status.connection, "reconnecting");
}

TEST_F(ServiceIt, AServiceThatDiesMidCycleFailsTheCycleWithTheTransferText) {
  signIn();
  service_->admin("POST", "/__admin/faults",
                  fault({{"path", "/api/desktop/sync"}, {"delayMs", 20000}}));
  writeLogs(2);
  world_->on([&] {
    // Starts the cycle without waiting for its end, since the test has to act while the fetch is
    // held for 20 seconds.
    world_->sync().runSyncCycle();
    return 0;
  });
  // The heartbeat and the upload are answered, then the process ends during the fetch.
  ASSERT_TRUE(world_->waitUntil([&] { return world_->logs().pendingLogs(1000).empty(); }));
  // An empty backlog shows that the upload was answered, not that the fetch has left. The pause
  // gives it time to reach the service, so that the process dies with that request open.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  service_->kill();
  ASSERT_TRUE(world_->waitUntil([&] { return !world_->sync().cycleUnderWay(); }));
  auto sync = world_->logsOf("sync");
  ASSERT_EQ(sync.size(), 1u);
  // The wording comes from the transfer layer and may vary, so the test only rules out the two
  // fixed texts that would hide the cause.
  std::string text = sync[0]["message"];
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text, "Desktop sync failed.");
  EXPECT_NE(text, "Could not sync desktop runtime.");
  EXPECT_EQ(world_->on([&] { return world_->host().syncState; }), "offline");

  // The next cycle meets a closed port: the connection failure is reported, the loop survives.
  ASSERT_TRUE(world_->runCycle());
  EXPECT_EQ(world_->logsOf("sync").size(), 2u);
}

TEST_F(ServiceIt, PollerDeliversLatestRecordsFirstThenOnlyNewActivityWithoutDuplicates) {
  service_->admin("POST", "/__admin/capture", {{"status", "connected"}, {"username", "nora"}});
  service_->step(6);
  // Taken after the six steps and before the poller starts, so it describes the state that the
  // poller's first read should meet.
  Json first = snapshot();
  ASSERT_TRUE(first["isLive"].get<bool>());
  std::vector<std::string> expected;
  for (auto [key, prefix] :
       {std::pair{"latestAlert", "alert-"}, std::pair{"latestComment", "comment-"},
        std::pair{"latestJoin", "join-"}}) {
    // A kind that the six steps did not produce may be missing or not an object, and then no event
    // is expected for it. A comment with id 7 is expected as "comment-7". The loop's order, alert
    // then comment then join, is also the expected order of delivery.
    if (first.contains(key) && first[key].is_object()) {
      expected.push_back(prefix + first[key]["id"].dump());
    }
  }
  ASSERT_FALSE(expected.empty());
  // The highest activity id in the first snapshot. Items up to it count as already seen, so the
  // poller must not deliver them one by one.
  double baseline = 0;
  for (const auto& item : first["recentActivity"])
    baseline = std::max(baseline, item["id"].get<double>());

  world_->on([&] {
    world_->poller().start(service_->origin(), service_->widgetToken());
    return 0;
  });
  ASSERT_TRUE(world_->waitUntil([&] { return world_->poller().snapshot().lastSeq > 0; }));
  auto ids = [&] {
    return world_->on([&] {
      std::vector<std::string> out;
      for (const auto& e : world_->events()) out.push_back(e["id"]);
      return out;
    });
  };
  EXPECT_EQ(ids(), expected);

  // Later snapshots: only activity items above the baseline, oldest first, accepted kinds only.
  auto newActivity = [&](double& seen) {
    // Lists the activity events a poller that has seen ids up to "seen" still owes, and moves
    // "seen" forward. With seen at 12 and items 15 gift, 14 of a kind not accepted and 13 like, it
    // gives activity-13 and activity-15 and leaves seen at 15. Refused kinds move the mark as
    // well.
    std::vector<std::pair<double, std::string>> fresh;
    Json now = snapshot();
    double top = seen;
    for (const auto& item : now["recentActivity"]) {
      double id = item["id"].get<double>();
      top = std::max(top, id);
      static const std::set<std::string> accepted = {"follow",   "like",    "gift",
                                                     "superfan", "comment", "join"};
      if (id > seen && accepted.contains(item["kind"].get<std::string>())) {
        fresh.emplace_back(id, "activity-" + item["id"].dump());
      }
    }
    seen = top;
    // Sorts by the numeric id, the first half of the pair. Sorting the texts would put
    // "activity-10" before "activity-9".
    std::sort(fresh.begin(), fresh.end());
    std::vector<std::string> out;
    for (auto& f : fresh) out.push_back(f.second);
    return out;
  };
  service_->step(5);
  for (auto& id : newActivity(baseline)) expected.push_back(id);
  auto eventCount = [&] { return world_->events().size(); };
  // The wait also ends when there are too many events, so a duplicate does not hang the test; the
  // exact comparison that follows exposes it.
  ASSERT_TRUE(world_->waitUntil([&] { return eventCount() >= expected.size(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // one more poll: nothing new
  EXPECT_EQ(ids(), expected);

  // A failed poll (an HTML page) and a recovery: what arrived meanwhile comes once.
  service_->admin("POST", "/__admin/faults",
                  fault({{"path", "/api/live/snapshot"}, {"html", true}}));
  ASSERT_TRUE(world_->waitUntil([&] { return world_->poller().snapshot().reconnects == 1; }));
  LiveInputStatus failed = world_->on([&] { return world_->poller().snapshot(); });
  EXPECT_EQ(failed.error, LiveSnapshotPoller::kUnreadableText);
  EXPECT_NE(failed.errorDetail.find("parse"), std::string::npos) << failed.errorDetail;
  // New activity arises while the poller is still waiting to retry, so it has to be caught up by
  // the first successful poll.
  service_->step(4);
  for (auto& id : newActivity(baseline)) expected.push_back(id);
  ASSERT_TRUE(world_->waitUntil([&] { return world_->poller().snapshot().error.empty(); },
                                std::chrono::seconds(10)));
  ASSERT_TRUE(world_->waitUntil([&] { return eventCount() >= expected.size(); }));
  EXPECT_EQ(ids(), expected);
  // Compares the number of distinct ids with the number of events: a single repeat makes the set
  // smaller.
  auto all = ids();
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
}

// A capture status endpoint that hangs must not hold up the live input: the status poll keeps one
// read out at a time, and events keep arriving meanwhile.
TEST_F(ServiceIt, AHungCaptureStatusNeverStopsTheLiveInput) {
  service_->admin("POST", "/__admin/capture", {{"status", "connected"}, {"username", "nora"}});
  service_->admin(
      "POST", "/__admin/faults",
      fault({{"path", "/api/live/capture/status"}, {"delayMs", 60000}, {"times", 100}}));
  world_->on([&] {
    // This test never signs in, so no sync document brings the widget token and it has to be set
    // by hand.
    world_->host().liveToken = service_->widgetToken();
    world_->capture().restartStatusPoll();
    world_->poller().start(service_->origin(), service_->widgetToken());
    return 0;
  });
  ASSERT_TRUE(
      world_->waitUntil([&] { return world_->poller().snapshot().connection == "online"; }));
  // Over four status poll periods, new live activity keeps coming through.
  for (int round = 0; round < 4; ++round) {
    std::size_t before = world_->on([&] { return world_->events().size(); });
    service_->step(2);
    ASSERT_TRUE(world_->waitUntil([&] { return world_->events().size() > before; },
                                  std::chrono::seconds(4)))
        << "round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  // The first read is held for 60 seconds, longer than the rounds are meant to take. A status poll
  // that did not wait for its open read would send another one each period and push this count
  // above 1.
  std::size_t statusReads = 0;
  for (const auto& call : service_->apiCalls()) {
    statusReads += call == "GET /api/live/capture/status";
  }
  EXPECT_EQ(statusReads, 1u);
  EXPECT_EQ(world_->on([&] { return world_->poller().snapshot().error; }), "");
}

// Four hung calls at once: sign-in, a sync cycle and the live input all go through meanwhile,
// and each hung call ends at its own limit.
TEST_F(ServiceIt, HungEndpointsNeverHoldUpSignInSyncOrTheLiveInput) {
  service_->admin("POST", "/__admin/capture", {{"status", "connected"}, {"username", "nora"}});
  for (const char* path : {"/api/live/capture/status", "/api/desktop/releases/latest"}) {
    service_->admin("POST", "/__admin/faults",
                    fault({{"path", path}, {"delayMs", 60000}, {"times", 100}}));
  }
  std::vector<std::string> releaseErrors;
  world_->on([&] {
    world_->host().liveToken = service_->widgetToken();
    world_->capture().restartStatusPoll();
    for (int i = 0; i < 3; ++i) {
      // A successful answer is stored as an empty text, so it would fail the comparison with the
      // time-out message at the end.
      world_->client().fetchLatestRelease(service_->origin(), [&](ServiceResult<Json> r) {
        releaseErrors.push_back(r.ok() ? "" : r.error->message);
      });
    }
    world_->poller().start(service_->origin(), service_->widgetToken());
    return 0;
  });
  // One status read and three release checks make four. Waiting until the service has seen them
  // all ensures that they are really open when the sign-in starts.
  ASSERT_TRUE(world_->waitUntil([&] {
    std::size_t hung = 0;
    for (const auto& call : service_->apiCalls()) {
      hung += call == "GET /api/live/capture/status" || call == "GET /api/desktop/releases/latest";
    }
    return hung == 4;
  }));

  signIn();
  // If the sign-in had queued behind a release check, that check would have timed out first and
  // left its error here.
  EXPECT_TRUE(world_->on([&] { return releaseErrors.empty(); }))
      << "sign-in waited for a hung call";
  ASSERT_TRUE(world_->runCycle());
  EXPECT_EQ(world_->on([&] { return world_->host().syncState; }), "online");
  std::size_t before = world_->on([&] { return world_->events().size(); });
  service_->step(2);
  ASSERT_TRUE(world_->waitUntil([&] { return world_->events().size() > before; }));

  // Only the three release checks are waited for; the status read may still be open when the test
  // ends.
  ASSERT_TRUE(world_->waitUntil([&] { return releaseErrors.size() == 3; }));
  for (const auto& error : world_->on([&] { return releaseErrors; })) {
    EXPECT_EQ(error, "Desktop release check timed out.");
  }
}

// Sends each request on the calling thread, so simulated time decides every delay while the
// answers are the service's own.
class InlineCurlClient final : public HttpClient {
 public:
  explicit InlineCurlClient(const runtime::Scheduler& clock) : clock_(clock) {}
  // Calls done before returning, so the answer is handled at the same simulated time at which the
  // request was noted. However long the real transfer takes, the recorded times do not change.
  void send(HttpRequest request, std::function<void(HttpResult)> done) override {
    sentAt.push_back(clock_.nowMs());
    done(performCurl(request));
  }
  std::vector<common::EpochMs> sentAt;

 private:
  // Held by reference: the scheduler must outlive this client.
  const runtime::Scheduler& clock_;
};

TEST(ServicePollerSimulatedTime, FailuresBackOffAndASuccessReturnsToTheLiveDelay) {
  ServiceProcess service;
  service.admin("POST", "/__admin/capture", {{"status", "connected"}, {"username", "nora"}});
  runtime::ManualScheduler clock;
  InlineCurlClient http(clock);
  LiveSnapshotPoller poller(clock, http);
  std::vector<std::string> errors;
  poller.subscribe([&](const LiveInputStatus& s) {
    // Keeps a text only when it differs from the last one kept, and ignores status updates without
    // an error. Repeated notifications of one failure therefore count once.
    if (!s.error.empty() && (errors.empty() || errors.back() != s.error)) errors.push_back(s.error);
  });

  // Four ways for a poll to fail: a page that is not JSON, valid JSON without a snapshot, an error
  // status with an empty body, and an error status with its own text.
  const Json faults[] = {
      {{"path", "/api/live/snapshot"}, {"html", true}},
      {{"path", "/api/live/snapshot"}, {"status", 200}, {"body", {{"ok", true}}}},
      {{"path", "/api/live/snapshot"}, {"status", 500}, {"body", ""}},
      {{"path", "/api/live/snapshot"},
       {"status", 503},
       {"body", {{"ok", false}, {"error", "Snapshot store down."}}}},
  };
  poller.start(service.origin(), service.widgetToken());
  // start() only sets a timer, so the first fault is in place before the first request. Each turn
  // runs one timer and sends one request: polls 0 to 3 meet a fault, 4 and 5 get real snapshots.
  for (std::size_t poll = 0; poll < 6; ++poll) {
    if (poll < 4) service.admin("POST", "/__admin/faults", fault(faults[poll]));
    ASSERT_TRUE(clock.runNextTimer());
  }
  poller.stop(false);

  const common::EpochMs t0 = http.sentAt.front();
  std::vector<common::EpochMs> offsets;
  for (auto at : http.sentAt) offsets.push_back(at - t0);
  // The waits after the four failures are 4000, 5000, 6000 and 7000 ms, each 1000 longer than the
  // last. The success at 22000 brings the next poll after only 900 ms.
  EXPECT_EQ(offsets, (std::vector<common::EpochMs>{0, 4000, 9000, 15000, 22000, 22900}));
  // The empty 500 repeats the text of the answer without a snapshot, so it adds no new text.
  EXPECT_EQ(errors,
            (std::vector<std::string>{LiveSnapshotPoller::kUnreadableText,
                                      "Could not read live events.", "Snapshot store down."}));
  // Counts all failed polls, and the later successes do not set it back to 0.
  EXPECT_EQ(poller.snapshot().reconnects, 4);
  EXPECT_EQ(poller.snapshot().connection, "online");
  EXPECT_EQ(poller.snapshot().error, "");
}

TEST_F(ServiceIt, TheBearerTokenStaysInTheCredentialStore) {
  // This test keeps its records in a real SQLite file, so the bytes on disk can be searched.
  auto dir =
      std::filesystem::temp_directory_path() / ("kavro-it-store-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The fixture's world goes first, and its replacement talks to the same service but keeps its
  // records in the file.
  world_.reset();
  world_ = std::make_unique<CoreWorld>(service_->origin(),
                                       store::SqliteStore::open(dir / "storage.sqlite3"));
  MemoryCredentialStore secrets;
  auto session = world_->signIn(kEmail, kPassword);
  ASSERT_TRUE(session.ok());
  const std::string token = session.value->token;
  // An empty token would be found in every text and a very short one could turn up by chance, so
  // the searches below need one of real length.
  ASSERT_GE(token.size(), 16u);
  world_->on([&] {
    saveSession(world_->store(), secrets, *session.value);
    world_->sessions().startLiveSession(service_->widgetToken());
    return 0;
  });
  ASSERT_TRUE(world_->runCycle());
  // The commands and the revoked session make the core write control and failure lines, which
  // gives the searches below more places where a token could turn up.
  queueCommand("startCapture", {{"username", "nora"}});
  queueCommand("sync");
  ASSERT_TRUE(world_->runCycle());
  service_->admin("POST", "/__admin/sessions/revoke");
  ASSERT_TRUE(world_->runCycle());  // failure lines too

  auto contains = [&](const std::string& text) { return text.find(token) != std::string::npos; };
  world_->on([&] {
    for (auto key : store::keys::kAll) {
      auto value = world_->store().get(key);
      EXPECT_FALSE(value && contains(*value)) << key;
    }
    EXPECT_FALSE(contains(world_->logs().readLogs().dump()));
    // Fills the diagnostics bundle with the real document, user, live input state, logs and
    // sessions, so that the search covers all of these inputs.
    records::DiagnosticsInputs in;
    in.deviceId = getDeviceId(world_->store());
    in.baseUrl = service_->origin();
    in.lastSyncDocument = *world_->host().document;
    in.sessionUser = world_->host().sessionValue.user;
    in.sessionExpiresAt = world_->host().sessionValue.expiresAt.value_or(0);
    in.liveInput = world_->poller().snapshot().toJson();
    in.logs = &world_->logs().logs();
    in.sessions = &world_->sessions().sessions();
    EXPECT_FALSE(contains(records::diagnosticsBundle(in, common::systemNowMs())));
    // The credential store alone gives it back.
    auto loaded = loadSession(world_->store(), secrets, static_cast<double>(common::systemNowMs()));
    EXPECT_TRUE(loaded && loaded->token == token);
    return 0;
  });
  world_.reset();  // closes the database
  // Goes through the whole directory, not just storage.sqlite3, so that any side file SQLite
  // leaves there is searched too.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_FALSE(contains(bytes.str())) << entry.path();
  }
  EXPECT_FALSE(contains(service_->admin("GET", "/__admin/received").dump()));
  std::filesystem::remove_all(dir);
}

TEST(CredentialFallback, WithoutASecretServiceTheTokenLastsForThisRunOnly) {
  // No session bus at all: the system store cannot answer.
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied at once, because setenv() below may invalidate the text that getenv() points to. From
  // then on the pointer only tells whether the variable was set.
  std::string savedValue = saved ? saved : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kavro-no-bus", 1);
  auto secrets = openCredentialStore();
  ASSERT_FALSE(secrets->persistent());

  store::MemoryStore storage;
  ServerSession session{"tok-run-only", Json{{"id", "u"}, {"email", "e"}, {"creatorName", "N"}},
                        9e15};
  saveSession(storage, *secrets, session);
  auto loaded = loadSession(storage, *secrets, 0);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->token, "tok-run-only");
  EXPECT_EQ(storage.get(store::keys::kSession)->find("tok-run-only"), std::string::npos);

  // A restart: a new store holds nothing, so the session does not come back.
  auto restarted = openCredentialStore();
  // The stored session record is still there; without its token it does not count as a session.
  EXPECT_FALSE(loadSession(storage, *restarted, 0));
  clearSession(storage, *secrets);
  EXPECT_FALSE(secrets->get("service-session-token"));
  // An unset variable is not the same as an empty one, so it is removed again instead of being set
  // to "".
  if (saved) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", savedValue.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
}  // namespace kavro::service::it
