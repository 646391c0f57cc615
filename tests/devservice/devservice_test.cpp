/*
 * Starts the development service on a local port and drives it over HTTP in the roles of desktop
 * app, widget and administrator. Session tokens open the desktop endpoints, while a fixed widget
 * token opens the live and control ones. The simulated live does not run on a timer here: it moves
 * when a test posts to the admin step endpoint, which keeps results repeatable. Effects are mostly
 * checked from another side, through the sync document, the snapshot or the admin record of
 * received data. A few tests call the simulator, the JSON reader and the option parser directly,
 * without a server.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/common/time.hpp"
#include "tests/devservice/http_client.hpp"
#include "tools/devservice/http_server.hpp"
#include "tools/devservice/json_input.hpp"
#include "tools/devservice/live_simulator.hpp"

namespace kavro::devservice {
namespace {

using testing::ClientRequest;
using testing::ClientResponse;

constexpr const char* kWidgetToken = "kwt_test_widget_token_0001";
constexpr const char* kDevice = "win-11111111-2222-4333-8444-555555555555";

// Owns one server per test, so sessions, uploads and faults do not leak from one test into the
// next. The helpers are layered: get, post and admin go through send, while signIn and snapshot
// build on post and get and check the status themselves.
class DevServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServiceOptions options;
    // Port 0 asks the system for a free port, so parallel runs do not collide; listen() returns
    // the one that was chosen.
    options.port = 0;
    // An interval of 0 turns off automatic steps. With a timer running, events could arrive
    // between two requests and upset the exact counts below.
    options.liveIntervalMs = 0;
    options.logRequests = false;
    // A fixed seed makes the simulated events the same in each run, which the checks on event
    // kinds lean on.
    options.seed = 7;
    options.widgetToken = kWidgetToken;
    server_ = std::make_unique<DevServer>(options);
    // The port must be known before the first request, since the helpers connect to port_.
    port_ = server_->listen();
    server_->start();
  }

  // Adds no Content-Type of its own: a caller that sends JSON to an endpoint which checks the type
  // must pass the header or use post().
  ClientResponse send(const std::string& method, const std::string& target,
                      const std::string& body = "",
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
    ClientRequest request;
    request.method = method;
    request.target = target;
    request.body = body;
    request.headers = std::move(headers);
    return testing::sendRequest(port_, request);
  }

  // An empty token leaves the Authorization header out altogether, which the service answers
  // differently from a header with a bad token.
  ClientResponse get(const std::string& target, const std::string& token = "") {
    return send("GET", target, "", bearer(token));
  }

  ClientResponse post(const std::string& target, const Json& body, const std::string& token = "") {
    auto headers = bearer(token);
    headers.emplace_back("Content-Type", "application/json");
    return send("POST", target, body.dump(), headers);
  }

  // A null body is sent as no body at all. The status check is not fatal, so after a failure the
  // caller still gets the parsed answer and goes on. Calls that are meant to be refused use send()
  // instead, because anything but 200 fails here.
  Json admin(const std::string& method, const std::string& target, const Json& body = nullptr) {
    auto response = send(method, target, body.is_null() ? "" : body.dump());
    EXPECT_EQ(response.status, 200) << target << ": " << response.body;
    return response.json();
  }

  // Each call opens a new session and leaves earlier ones valid, so a test can hold several tokens
  // at once.
  std::string signIn() {
    auto response =
        post("/api/auth/sign-in", Json{{"email", "demo@kavro.local"}, {"password", "kavro-demo"}});
    EXPECT_EQ(response.status, 200) << response.body;
    return response.json().value("sessionToken", "");
  }

  // Asks the server anew each time, so a value held from an earlier call does not follow later
  // changes.
  Json snapshot() {
    auto response = get(std::string("/api/live/snapshot?token=") + kWidgetToken);
    EXPECT_EQ(response.status, 200) << response.body;
    return response.json()["snapshot"];
  }

  static std::vector<std::pair<std::string, std::string>> bearer(const std::string& token) {
    if (token.empty()) return {};
    return {{"Authorization", "Bearer " + token}};
  }

  static void expectFailure(const ClientResponse& response, int status, const std::string& error) {
    EXPECT_EQ(response.status, status) << response.body;
    Json body = response.json();
    // The default is true, so an answer that leaves "ok" out fails the check: the service has to
    // write ok as false itself.
    EXPECT_EQ(body.value("ok", true), false) << response.body;
    EXPECT_EQ(body.value("error", ""), error) << response.body;
  }

  // Destroyed together with the fixture object after each test, which ends that test's server.
  std::unique_ptr<DevServer> server_;
  std::uint16_t port_ = 0;
};

TEST_F(DevServiceTest, SignInAnswersSessionOrTheReason) {
  // Outer spaces and letter case in the email are forgiven. The password is compared exactly, as
  // the KAVRO-DEMO case below shows.
  auto ok =
      post("/api/auth/sign-in", Json{{"email", "  Demo@Kavro.local "}, {"password", "kavro-demo"}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  Json body = ok.json();
  EXPECT_TRUE(body["sessionToken"].is_string());
  EXPECT_GE(body["sessionToken"].get<std::string>().size(), 32u);
  EXPECT_GT(body["expiresAt"].get<std::int64_t>(), common::systemNowMs());
  EXPECT_EQ(
      body["user"],
      (Json{{"id", "creator-demo"}, {"email", "demo@kavro.local"}, {"creatorName", "KAVRO Demo"}}));
  EXPECT_NE(signIn(), body["sessionToken"].get<std::string>()) << "tokens are random";

  // Well-formed but wrong credentials give 401, missing fields and bad bodies 400, a wrong media
  // type 415. An unknown email and a wrong password share one message, so the answer does not tell
  // which accounts exist. The last case carries valid credentials, so only its Content-Type can be
  // the cause.
  struct Case {
    const char* body;
    const char* contentType;
    int status;
    const char* error;
  } cases[] = {
      {R"({"email":"demo@kavro.local","password":"wrong"})", "application/json", 401,
       "Invalid email or password."},
      {R"({"email":"demo@kavro.local","password":"KAVRO-DEMO"})", "application/json", 401,
       "Invalid email or password."},
      {R"({"email":"other@kavro.local","password":"kavro-demo"})", "application/json", 401,
       "Invalid email or password."},
      {R"({"email":"demo@kavro.local"})", "application/json", 400,
       "Email and password are required."},
      {R"({"email":42,"password":"kavro-demo"})", "application/json", 400,
       "Email and password are required."},
      {R"(["demo@kavro.local"])", "application/json", 400, "Request body must be a JSON object."},
      {"<html>", "application/json", 400, "Request body is not valid JSON."},
      {"", "application/json", 400, "Request body is empty."},
      {R"({"email":"demo@kavro.local","password":"kavro-demo"})", "text/plain", 415,
       "Content-Type must be application/json."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    expectFailure(send("POST", "/api/auth/sign-in", c.body, {{"Content-Type", c.contentType}}),
                  c.status, c.error);
  }
}

TEST_F(DevServiceTest, BearerEndpointsRefuseMissingBadRevokedAndExpiredTokens) {
  // Three sessions of the same account: one is revoked, one expired, and the third shows at the
  // end that both actions touch a single token and not the whole account.
  const std::string revoked = signIn();
  const std::string expired = signIn();
  const std::string valid = signIn();
  admin("POST", "/__admin/sessions/revoke", Json{{"token", revoked}});
  admin("POST", "/__admin/sessions/expire", Json{{"token", expired}});

  struct Endpoint {
    const char* method;
    const char* target;
  } endpoints[] = {
      {"GET", "/api/desktop/sync"},    {"GET", "/api/desktop/commands?deviceId=win-1"},
      {"POST", "/api/desktop/status"}, {"POST", "/api/desktop/logs"},
      {"POST", "/api/feature-config"},
  };
  // header is a std::string because two of the values are put together from tokens made at run
  // time. An empty one stands for sending no header.
  struct Auth {
    std::string header;
    const char* error;
  } auths[] = {
      {"", "Sign in to use this endpoint."},
      {"Basic abc", "Authorization must be a Bearer token."},
      {"Bearer not-a-token", "Session token is not valid. Sign in again."},
      {"Bearer " + revoked, "Session was revoked. Sign in again."},
      {"Bearer " + expired, "Session expired. Sign in again."},
  };
  for (const auto& endpoint : endpoints) {
    for (const auto& auth : auths) {
      SCOPED_TRACE(std::string(endpoint.target) + " with " + auth.error);
      std::vector<std::pair<std::string, std::string>> headers = {
          {"Content-Type", "application/json"}};
      if (!auth.header.empty()) headers.emplace_back("Authorization", auth.header);
      // The body "{}" lacks the fields that the POST endpoints require. Getting 401 and not 400
      // shows that the token is checked before the body.
      auto response = send(endpoint.method, endpoint.target, "{}", headers);
      expectFailure(response, 401, auth.error);
      // HTTP requires a 401 answer to name the accepted scheme in this header.
      EXPECT_EQ(response.header("www-authenticate"), "Bearer");
    }
  }
  EXPECT_EQ(get("/api/desktop/sync", valid).status, 200) << "other sessions stay valid";
}

TEST_F(DevServiceTest, SyncDocumentCarriesWhatTheDesktopReads) {
  const std::string token = signIn();
  auto response = get("/api/desktop/sync", token);
  ASSERT_EQ(response.status, 200) << response.body;
  Json doc = response.json();
  EXPECT_EQ(doc["user"]["email"], "demo@kavro.local");
  EXPECT_TRUE(doc["expiresAt"].is_number_integer());
  // No heartbeat has arrived yet, so the runtime is idle; the heartbeat test shows the same field
  // following the device.
  EXPECT_EQ(doc["runtime"]["status"], "idle");
  // This is how the desktop learns the widget token, which the live and control endpoints expect
  // in place of a session.
  EXPECT_EQ(doc["delivery"]["overlayToken"], kWidgetToken);
  EXPECT_EQ(doc["setup"]["account"]["tiktokHandle"], "@kavro.demo");
  EXPECT_TRUE(doc["actions"]["rules"].is_array());
  EXPECT_FALSE(doc["actions"]["rules"].empty()) << "a fresh account has a seeded rule set";
  // A set drops repeated ids, so it has the size of the rule list only when no id occurs twice.
  std::set<std::string> ruleIds;
  for (const auto& rule : doc["actions"]["rules"]) ruleIds.insert(rule["id"].get<std::string>());
  EXPECT_EQ(ruleIds.size(), doc["actions"]["rules"].size()) << "rule ids are unique";
  EXPECT_TRUE(doc["liveSnapshot"].is_object());
  EXPECT_TRUE(doc["serverLiveSessions"].is_array());
  EXPECT_TRUE(doc["serverTime"].is_string());
  for (const char* key : {"phase", "capabilities", "summary", "tiktok"})
    EXPECT_TRUE(doc.contains(key)) << key;
}

TEST_F(DevServiceTest, HeartbeatIsStoredPerDeviceAndShowsAsRuntime) {
  const std::string token = signIn();
  Json beat = Json{{"deviceId", kDevice},
                   {"appVersion", "0.1.13"},
                   {"platform", "windows"},
                   {"status", "running"},
                   {"message", "Live input started."},
                   {"details", Json{{"actionEngine", Json{{"queue", 0}}}}}};
  ASSERT_EQ(post("/api/desktop/status", beat, token).status, 200);
  // Same device, new status: the counter goes up to 2 while the stored heartbeat is replaced, so
  // there is still one record under this device id.
  beat["status"] = "ready";
  ASSERT_EQ(post("/api/desktop/status", beat, token).status, 200);

  Json received = admin("GET", "/__admin/received");
  EXPECT_EQ(received["heartbeatCount"], 2);
  EXPECT_EQ(received["heartbeats"][kDevice]["status"], "ready") << "the last one per device";
  EXPECT_EQ(received["heartbeats"][kDevice]["details"]["actionEngine"]["queue"], 0);
  Json runtime = get("/api/desktop/sync", token).json()["runtime"];
  EXPECT_EQ(runtime["status"], "ready");
  EXPECT_EQ(runtime["deviceId"], kDevice);

  beat["message"] = std::string(3000, 'x');  // kept shortened, not refused
  ASSERT_EQ(post("/api/desktop/status", beat, token).status, 200);
  EXPECT_EQ(get("/api/desktop/sync", token).json()["runtime"]["message"].get<std::string>().size(),
            2000u);

  // Each body breaks one field and keeps the ones before it valid, so the message can come only
  // from the check under test.
  struct Case {
    Json body;
    const char* error;
  } cases[] = {
      {Json{{"status", "ready"}}, "deviceId is required."},
      {Json{{"deviceId", kDevice}, {"status", "busy"}},
       "status must be one of idle, ready, running, error."},
      {Json{{"deviceId", kDevice}, {"status", "ready"}, {"message", 5}}, "message must be text."},
      {Json{{"deviceId", kDevice}, {"status", "ready"}, {"details", "x"}},
       "details must be a record."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    expectFailure(post("/api/desktop/status", c.body, token), 400, c.error);
  }
}

TEST_F(DevServiceTest, UploadedLogsAndSessionsAreDedupedById) {
  const std::string token = signIn();
  // Takes both lists as plain Json so that the refusals below can pass a wrong type, such as the
  // text "x" for sessions. The device fields stay the same in each upload.
  auto upload = [&](Json logs, Json sessions) {
    return post("/api/desktop/logs",
                Json{{"deviceId", kDevice},
                     {"appVersion", "0.1.13"},
                     {"platform", "windows"},
                     {"logs", std::move(logs)},
                     {"sessions", std::move(sessions)}},
                token);
  };
  Json log1 = Json{{"id", "log-1"}, {"level", "info"}, {"message", "one"}};
  Json log2 = Json{{"id", "log-2"}, {"level", "info"}, {"message", "two"}};
  Json session = Json{{"id", "live-1"}, {"startedAt", "2025-01-01T00:00:00.000Z"}, {"events", 1}};
  auto first = upload(Json::array({log1, log2}), Json::array({session}));
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json()["logs"], 2);
  session["events"] = 5;  // a changed session is sent again
  ASSERT_EQ(upload(Json::array({log1}), Json::array({session})).status, 200);

  // Three log entries were sent under two ids, so two remain. The session came twice under one id,
  // and the later copy with 5 events took the place of the earlier one with 1.
  Json received = admin("GET", "/__admin/received");
  EXPECT_EQ(received["logs"].size(), 2u);
  ASSERT_EQ(received["sessions"].size(), 1u);
  EXPECT_EQ(received["sessions"][0]["events"], 5);
  Json doc = get("/api/desktop/sync", token).json();
  // Uploaded sessions also travel back to the desktop through the sync document.
  ASSERT_EQ(doc["serverLiveSessions"].size(), 1u);
  EXPECT_EQ(doc["serverLiveSessions"][0]["id"], "live-1");

  expectFailure(upload(Json::array(), Json::array()), 400,
                "Nothing to upload: logs and sessions are both empty.");
  // The message names the index of the entry at fault, counted from 0.
  expectFailure(upload(Json::array({Json{{"level", "info"}}}), Json::array()), 400,
                "logs[0] must be a record with a text id.");
  expectFailure(upload(Json::array(), "x"), 400, "sessions must be a list.");
}

TEST_F(DevServiceTest, FeatureConfigRulesComeBackInTheSyncDocument) {
  const std::string token = signIn();
  // Holds members the service has no use for, such as "extra" on a screen and a nested
  // "unknownField". Rebuilding the record from known fields would lose them and fail the
  // comparison of the dumped text.
  Json rules = Json::parse(R"({"allEnabled":false,"groups":[],"countryRecords":[{"x":1}],
    "screens":[{"id":"screen-3","number":3,"maxQueue":4,"online":true,"extra":"kept"}],
    "rules":[{"id":"desktop-rule-1","name":"Mine","enabled":true,"trigger":"follow",
              "outputs":["message"],"unknownField":{"nested":[1,2]}}]})");
  auto saved =
      post("/api/feature-config", Json{{"featureKey", "actions.rules"}, {"value", rules}}, token);
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json()["ok"], true);
  Json doc = get("/api/desktop/sync", token).json();
  EXPECT_EQ(doc["actions"].dump(), rules.dump()) << "stored as sent, member order kept";

  // Unlike the rules, account settings are merged into what is stored: this sends one preference,
  // and emailNotifications must keep its earlier value. The display name comes back as the user's
  // creatorName.
  ASSERT_EQ(post("/api/feature-config",
                 Json{{"featureKey", "settings.account"},
                      {"value", Json{{"displayName", "Nora Live"},
                                     {"tiktokHandle", "@nora"},
                                     {"preferences", Json{{"betaFeatures", true}}}}}},
                 token)
                .status,
            200);
  // This feature key turns up under its own name at the top level of the sync document.
  ASSERT_EQ(post("/api/feature-config",
                 Json{{"featureKey", "goals"}, {"value", Json{{"likeGoal", 1000}}}}, token)
                .status,
            200);
  doc = get("/api/desktop/sync", token).json();
  EXPECT_EQ(doc["setup"]["account"]["tiktokHandle"], "@nora");
  EXPECT_EQ(doc["setup"]["account"]["preferences"]["betaFeatures"], true);
  EXPECT_EQ(doc["setup"]["account"]["preferences"]["emailNotifications"], true) << "merged";
  EXPECT_EQ(doc["user"]["creatorName"], "Nora Live");
  EXPECT_EQ(doc["goals"]["likeGoal"], 1000);
  // Rules, account and goals make three accepted saves.
  EXPECT_EQ(admin("GET", "/__admin/received")["featureConfigs"].size(), 3u);

  // The cases work inwards: first the envelope, then the type of the value, then members inside
  // it. The last one fails on the form of the key itself, before its value matters.
  struct Case {
    Json body;
    const char* error;
  } cases[] = {
      {Json{{"value", 1}}, "featureKey is required."},
      {Json{{"featureKey", "actions.rules"}}, "value is required."},
      {Json{{"featureKey", "actions.rules"}, {"value", "rules"}},
       "actions.rules must be a record."},
      {Json{{"featureKey", "actions.rules"}, {"value", Json{{"rules", Json{{"a", 1}}}}}},
       "rules must be a list."},
      {Json{{"featureKey", "actions.rules"}, {"value", Json{{"rules", Json::array({1})}}}},
       "rules must hold records only."},
      {Json{{"featureKey", "settings.account"}, {"value", Json{{"timezone", 3}}}},
       "timezone must be text."},
      {Json{{"featureKey", "settings.account"},
            {"value", Json{{"preferences", Json{{"betaFeatures", "yes"}}}}}},
       "preferences.betaFeatures must be true or false."},
      {Json{{"featureKey", "../x"}, {"value", 1}}, "featureKey is not a known form."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    expectFailure(post("/api/feature-config", c.body, token), 400, c.error);
  }
  EXPECT_EQ(get("/api/desktop/sync", token).json()["actions"].dump(), rules.dump())
      << "a refused save changes nothing";
}

TEST_F(DevServiceTest, CommandsAreHandedOutOnceAndAcknowledgedByLogLines) {
  const std::string token = signIn();
  // The inner "command" member is the queued record, from which the test takes the id assigned by
  // the service.
  Json first = admin("POST", "/__admin/commands",
                     Json{{"deviceId", kDevice},
                          {"command", "setStatus"},
                          {"payload", Json{{"status", "ready"}}}})["command"];
  Json second = admin("POST", "/__admin/commands",
                      Json{{"deviceId", kDevice}, {"command", "sync"}})["command"];
  // Queued for another device: it must not show up in the fetch below and must still be "queued"
  // at the end.
  admin("POST", "/__admin/commands", Json{{"deviceId", "win-other"}, {"command", "sync"}});
  EXPECT_NE(first["id"], second["id"]);

  const std::string target = std::string("/api/desktop/commands?deviceId=") + kDevice;
  auto fetched = get(target, token);
  ASSERT_EQ(fetched.status, 200) << fetched.body;
  Json body = fetched.json();
  EXPECT_EQ(body["ok"], true);
  ASSERT_EQ(body["commands"].size(), 2u);
  // Comparing the whole object shows that the device receives id, command and payload and nothing
  // else; the state in the admin listing is not sent.
  EXPECT_EQ(body["commands"][0], (Json{{"id", first["id"]},
                                       {"command", "setStatus"},
                                       {"payload", Json{{"status", "ready"}}}}));
  EXPECT_EQ(body["commands"][1]["command"], "sync");
  // A command queued without a payload leaves the member out instead of sending null.
  EXPECT_FALSE(body["commands"][1].contains("payload"));
  EXPECT_EQ(get(target, token).json()["commands"], Json::array()) << "handed out once";

  // The runtime reports outcomes only through log lines that carry the command id.
  Json logs = Json::array({Json{{"id", "log-a"},
                                {"level", "info"},
                                {"message", "Admin command setStatus applied."},
                                {"meta", Json{{"commandId", first["id"]}}}},
                           Json{{"id", "log-b"},
                                {"level", "error"},
                                {"message", "Could not sync."},
                                {"meta", Json{{"commandId", second["id"]}, {"command", "sync"}}}}});
  ASSERT_EQ(post("/api/desktop/logs", Json{{"deviceId", kDevice}, {"logs", logs}}, token).status,
            200);
  // The log lines are matched by meta.commandId. An info line marks its command as applied, and an
  // error line marks it as failed and gives its message as the result.
  Json listed = admin("GET", std::string("/__admin/commands?deviceId=") + kDevice)["commands"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["state"], "applied");
  EXPECT_EQ(listed[1]["state"], "failed");
  EXPECT_EQ(listed[1]["result"], "Could not sync.");
  EXPECT_EQ(admin("GET", "/__admin/commands?deviceId=win-other")["commands"][0]["state"], "queued");

  expectFailure(get("/api/desktop/commands", token), 400, "deviceId is required.");
}

TEST_F(DevServiceTest, ReleaseIsAManifestOr204) {
  auto current = get("/api/desktop/releases/latest");
  ASSERT_EQ(current.status, 200);
  Json manifest = current.json();
  EXPECT_EQ(manifest["version"], "0.1.13");
  // The address carries the port that was really bound. The options still say 0, so a manifest
  // made from them would point nowhere.
  EXPECT_EQ(manifest["platforms"]["windows-x86_64"]["url"],
            "http://127.0.0.1:" + std::to_string(port_) +
                "/uploads/desktop-releases/KAVRO-Desktop_0.1.13_x64-setup.exe");
  EXPECT_TRUE(manifest.contains("pub_date"));

  // With no release published the endpoint answers 204, which has no body, so a client must look
  // at the status before it parses.
  admin("DELETE", "/__admin/release");
  auto none = get("/api/desktop/releases/latest");
  EXPECT_EQ(none.status, 204);
  EXPECT_EQ(none.body, "");

  Json published = Json{{"version", "0.1.14"},
                        {"notes", "Faster"},
                        {"pub_date", "2025-02-01T00:00:00Z"},
                        {"platforms", Json{{"windows-x86_64", Json{{"url", "x.exe"}}}}}};
  // The published manifest replaces the seeded one and comes back member for member, including a
  // url that is not a full address.
  admin("POST", "/__admin/release", published);
  EXPECT_EQ(get("/api/desktop/releases/latest").json(), published);
}

TEST_F(DevServiceTest, CaptureStartsConnectsAndStops) {
  const std::string token = signIn();
  const std::string status = std::string("/api/live/capture/status?token=") + kWidgetToken;
  // Until the first start there is no capture record at all, so session is null and not a record
  // with an idle status.
  Json before = get(status).json();
  EXPECT_EQ(before["ok"], true);
  EXPECT_TRUE(before["session"].is_null());

  // Nothing is left of " @ " once the spaces and the "@" are removed, so it counts as a missing
  // name.
  auto refused =
      post("/api/live/capture/start", Json{{"token", kWidgetToken}, {"username", " @ "}});
  expectFailure(refused, 400, "TikTok username is required.");
  EXPECT_TRUE(refused.json().contains("session")) << "failures carry the capture record";
  // An unknown widget token gives 404. A bad session token gives 401, even though starting without
  // any session token is allowed.
  expectFailure(post("/api/live/capture/start", Json{{"token", "wrong"}, {"username", "nora"}}),
                404, "Unknown widget token.");
  expectFailure(post("/api/live/capture/start", Json{{"token", kWidgetToken}, {"username", "nora"}},
                     "stale-token"),
                401, "Session token is not valid. Sign in again.");

  // The leading "@" is dropped from the stored name, and sending a session token makes authMode
  // "session".
  auto started =
      post("/api/live/capture/start", Json{{"token", kWidgetToken}, {"username", "@nora"}}, token);
  ASSERT_EQ(started.status, 200) << started.body;
  Json session = started.json()["session"];
  EXPECT_EQ(session["status"], "connecting");
  EXPECT_EQ(session["username"], "nora");
  EXPECT_EQ(session["authMode"], "session");
  for (const char* key : {"roomId", "eventsReceived", "lastEvent", "updatedAt", "error"})
    EXPECT_TRUE(session.contains(key)) << key;

  // Starting gets only as far as "connecting"; it takes a live step to reach "connected" and to
  // fill in the room id.
  admin("POST", "/__admin/live/step");
  session = get(status).json()["session"];
  EXPECT_EQ(session["status"], "connected");
  EXPECT_FALSE(session["roomId"].get<std::string>().empty());
  EXPECT_TRUE(snapshot()["isLive"]);

  // Stopping needs the widget token alone, and the snapshot stops being live at once, without
  // another step.
  auto stopped = post("/api/live/capture/stop", Json{{"token", kWidgetToken}});
  ASSERT_EQ(stopped.status, 200);
  EXPECT_EQ(stopped.json()["session"]["status"], "stopped");
  EXPECT_FALSE(snapshot()["isLive"]);

  // Writes the capture state directly, so the error display can be tested without a connection
  // that really fails.
  admin("POST", "/__admin/capture", Json{{"status", "error"}, {"error", "TikTok refused."}});
  session = get(status).json()["session"];
  EXPECT_EQ(session["status"], "error");
  EXPECT_EQ(session["error"], "TikTok refused.");
  // An empty token is reported as missing with 400, not as unknown with 404.
  expectFailure(get("/api/live/capture/status?token="), 400, "Widget token is required.");
}

TEST_F(DevServiceTest, ControlCommandsChangeTheSnapshot) {
  // Starts from the widget token and copies the case's fields over it, so the cases list only what
  // differs.
  auto control = [&](Json fields) {
    Json body = Json{{"token", kWidgetToken}};
    for (auto& [key, value] : fields.items()) body[key] = value;
    return post("/api/actions/control", body);
  };
  // The cases run in order on one server, so totals carry over. The last one asks for -5 likes and
  // expects 250, the total from the first case: a negative amount does not lower the figure, yet
  // it still adds a "like" item.
  struct Case {
    Json fields;
    const char* figure;
    double expected;
    const char* kind;  // activity item it adds, or nullptr
  } cases[] = {
      {Json{
           {"command", "addLikes"}, {"username", "nora"}, {"displayName", "Nora"}, {"amount", 250}},
       "totalLikes", 250, "like"},
      {Json{{"command", "addGiftCoins"},
            {"username", "nora"},
            {"giftName", "Lion"},
            {"giftCoins", 30},
            {"amount", 30}},
       "totalGifts", 30, "gift"},
      {Json{{"command", "addFollowers"}, {"username", "nora"}, {"amount", 1}}, "newFollowers", 1,
       "follow"},
      {Json{{"command", "addSubathonSeconds"}, {"amount", 60}, {"metric", "all"}, {"team", "a"}},
       "subathonSeconds", 60, nullptr},
      {Json{{"command", "addLikes"}, {"amount", -5}, {"metric", "all"}, {"team", "a"}},
       "totalLikes", 250, "like"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields.dump());
    // Has to be read before each command, because seq must go up for every accepted one, including
    // the one that leaves its figure unchanged.
    std::int64_t before = snapshot()["seq"];
    auto response = control(c.fields);
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.json()["ok"], true);
    Json snap = snapshot();
    EXPECT_GT(snap["seq"].get<std::int64_t>(), before);
    EXPECT_EQ(snap[c.figure].get<double>(), c.expected);
    if (c.kind) {
      EXPECT_EQ(snap["recentActivity"][0]["kind"], c.kind);
    }
  }
  // The list is newest first: the -5 likes, the follow, then the gift at index 2. The subathon
  // command came between them and the follow, so the index also shows that it added no item.
  Json gift = snapshot()["recentActivity"][2];
  EXPECT_EQ(gift["giftName"], "Lion");
  EXPECT_EQ(gift["giftCoins"], 30);
  EXPECT_EQ(snapshot()["topSupporters"][0]["name"], "Nora");

  // The metric "all" clears the totals and the supporter list together.
  ASSERT_EQ(control(Json{{"command", "resetMetric"}, {"metric", "all"}}).status, 200);
  Json reset = snapshot();
  EXPECT_EQ(reset["totalLikes"], 0);
  EXPECT_EQ(reset["totalGifts"], 0);
  EXPECT_EQ(reset["topSupporters"], Json::array());

  expectFailure(control(Json{{"command", "launchRocket"}}), 400,
                "Unknown control command launchRocket.");
  expectFailure(control(Json{{"command", "resetMetric"}, {"metric", "everything"}}), 400,
                "Unknown metric everything.");
  expectFailure(control(Json{{"command", "addLikes"}, {"amount", "lots"}}), 400,
                "amount must be a number.");
  expectFailure(control(Json{{"command", 5}}), 400, "command must be text.");
  expectFailure(post("/api/actions/control", Json{{"token", "nope"}, {"command", "addLikes"}}), 404,
                "Unknown widget token.");
  // Five cases, one reset and four refused commands make ten. The call with the wrong widget token
  // is not recorded.
  EXPECT_EQ(admin("GET", "/__admin/received")["controls"].size(), 10u);
}

TEST_F(DevServiceTest, SimulatorGrowsTheSnapshotOnlyWhileConnected) {
  expectFailure(get("/api/live/snapshot?token=wrong"), 404, "Unknown widget token.");
  // Steps without a capture are accepted but make no events, so the activity list stays empty.
  Json idle = admin("POST", "/__admin/live/step?count=5");
  EXPECT_EQ(idle["events"], 0) << "no capture, no live";
  EXPECT_EQ(snapshot()["recentActivity"], Json::array());

  ASSERT_EQ(
      post("/api/live/capture/start", Json{{"token", kWidgetToken}, {"username", "nora"}}).status,
      200);
  admin("POST", "/__admin/live/step");  // connects
  std::int64_t lastSeen = 0;
  // Gathered over all rounds, because one snapshot need not show each kind of event or a welcome.
  std::set<std::string> kinds;
  bool sawRankedComment = false;
  bool sawWelcome = false;
  for (int round = 0; round < 8; ++round) {
    Json step = admin("POST", "/__admin/live/step?count=5");
    EXPECT_GT(step["events"].get<int>(), 0);
    Json snap = snapshot();
    EXPECT_TRUE(snap["isLive"]);
    const Json& activity = snap["recentActivity"];
    ASSERT_FALSE(activity.empty());
    // Newest first, ids growing without gaps reused, new ones above everything seen before.
    for (std::size_t i = 1; i < activity.size(); ++i)
      EXPECT_GT(activity[i - 1]["id"].get<std::int64_t>(), activity[i]["id"].get<std::int64_t>());
    EXPECT_GT(activity[0]["id"].get<std::int64_t>(), lastSeen);
    lastSeen = activity[0]["id"].get<std::int64_t>();
    for (const auto& item : activity) {
      kinds.insert(item["kind"].get<std::string>());
      for (const char* key : {"id", "kind", "username", "displayName", "message", "at"})
        EXPECT_TRUE(item.contains(key)) << key << " in " << item.dump();
      if (item["kind"] == "gift") {
        EXPECT_GT(item["giftCoins"].get<double>(), 0);
        EXPECT_TRUE(item["giftName"].is_string());
      }
      if (item["kind"] == "comment") {
        // A comment appears in both lists under one id. The comment list may have dropped its
        // older entries once it holds 30 or more, so a missing id is accepted only then.
        bool found = false;
        for (const auto& comment : snap["recentComments"])
          found = found || comment["id"] == item["id"];
        EXPECT_TRUE(found || snap["recentComments"].size() >= 30) << "comment ids match activity";
      }
    }
    for (const auto& comment : snap["recentComments"]) {
      for (const char* key : {"isModerator", "isTopFan", "isSuperFan", "comment"})
        EXPECT_TRUE(comment.contains(key)) << key;
      // supporterRank is optional on a comment, so one sighting in any round is enough.
      sawRankedComment = sawRankedComment || comment.contains("supporterRank");
    }
    sawWelcome = sawWelcome || snap.contains("latestCountryWelcome");
    // Points may be equal between neighbours, so the order is checked with "greater or equal".
    const Json& top = snap["topSupporters"];
    for (std::size_t i = 1; i < top.size(); ++i)
      EXPECT_GE(top[i - 1]["points"].get<double>(), top[i]["points"].get<double>());
  }
  // Exact equality works both ways: a kind that never occurs fails, and so does one that is not
  // listed here. It rests on the fixed seed and the 40 steps taken after connecting.
  EXPECT_EQ(kinds,
            (std::set<std::string>{"comment", "follow", "gift", "join", "like", "superfan"}));
  EXPECT_TRUE(sawRankedComment);
  EXPECT_TRUE(sawWelcome);
  Json snap = snapshot();
  for (const char* key : {"latestAlert", "latestComment", "latestJoin"})
    EXPECT_TRUE(snap.contains(key)) << key;
  EXPECT_GT(snap["totalLikes"].get<double>(), 0);
  EXPECT_GT(get(std::string("/api/live/capture/status?token=") + kWidgetToken)
                .json()["session"]["eventsReceived"]
                .get<int>(),
            0);
}

TEST_F(DevServiceTest, SameSeedGivesTheSameLive) {
  // The reset puts the random sequence back to its start as well as the live state; without it the
  // second run would carry on where the first stopped. "at" is removed because it is a time and
  // may differ between runs.
  auto run = [&] {
    admin("POST", "/__admin/reset");
    post("/api/live/capture/start", Json{{"token", kWidgetToken}, {"username", "nora"}});
    admin("POST", "/__admin/live/step?count=10");
    Json activity = snapshot()["recentActivity"];
    for (auto& item : activity) item.erase("at");
    return activity;
  };
  Json first = run();
  // Two empty lists would compare equal and prove nothing, so the first run must have produced
  // something.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(run(), first);
}

TEST_F(DevServiceTest, InjectedFaultsFailDelayOrAnswerHtml) {
  const std::string token = signIn();
  // The fault answers in place of the endpoint even though the token is valid, and the count of 1
  // uses it up.
  admin("POST", "/__admin/faults",
        Json{{"path", "/api/desktop/sync"},
             {"status", 503},
             {"body", Json{{"ok", false}, {"error", "Down."}}},
             {"times", 1}});
  expectFailure(get("/api/desktop/sync", token), 503, "Down.");
  EXPECT_EQ(get("/api/desktop/sync", token).status, 200) << "times 1 fires once";

  // Status 200 with an HTML page is what a login page on a public network looks like, so a client
  // cannot go by the status alone. No "times" is given, and the fault stays until it is cleared.
  admin("POST", "/__admin/faults", Json{{"path", "/api/live/snapshot"}, {"html", true}});
  auto html = get(std::string("/api/live/snapshot?token=") + kWidgetToken);
  EXPECT_EQ(html.status, 200);
  EXPECT_EQ(html.header("content-type"), "text/html; charset=utf-8");
  EXPECT_TRUE(html.json().empty()) << "not JSON";

  // Empty text goes out as no bytes at all, not as a JSON string of two quotes.
  admin("POST", "/__admin/faults",
        Json{{"path", "/api/desktop/commands"}, {"status", 200}, {"body", ""}});
  auto empty = get("/api/desktop/commands?deviceId=x", token);
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "");

  // The method is matched without regard to case, so "get" applies to GET. With no status or body
  // in the fault, the endpoint's own answer follows the delay.
  admin("POST", "/__admin/faults",
        Json{{"path", "/api/desktop/releases/latest"}, {"method", "get"}, {"delayMs", 400}});
  ClientRequest slow;
  slow.target = "/api/desktop/releases/latest";
  // 50 ms is well below the delay of 400 ms, so the client must give up first; the 10 seconds set
  // next leave ample room for the late answer.
  slow.timeout = std::chrono::milliseconds(50);
  EXPECT_TRUE(testing::sendRequest(port_, slow).timedOut);
  slow.timeout = std::chrono::milliseconds(10000);
  auto late = testing::sendRequest(port_, slow);
  EXPECT_EQ(late.status, 200) << "a delay alone still answers normally";
  EXPECT_EQ(late.json()["version"], "0.1.13");

  // Four faults were added. The one for the sync endpoint had a count of 1 and is gone, which
  // leaves three.
  EXPECT_EQ(admin("GET", "/__admin/faults")["faults"].size(), 3u);
  admin("DELETE", "/__admin/faults");
  EXPECT_EQ(get(std::string("/api/live/snapshot?token=") + kWidgetToken).json()["ok"], true);

  // A fault on an admin path could block the very call that clears faults, so those paths are
  // refused.
  auto refused = send("POST", "/__admin/faults", R"({"path":"/__admin/reset","status":500})");
  expectFailure(refused, 400, "path must be an endpoint path without a query, outside /__admin/.");
  auto badStatus = send("POST", "/__admin/faults", R"({"path":"/api/desktop/sync","status":42})");
  expectFailure(badStatus, 400, "status must be from 100 to 599.");
}

TEST_F(DevServiceTest, DroppedConnectionsAndTheLeanReceivedSummary) {
  admin("POST", "/__admin/faults", Json{{"path", "/api/live/snapshot"}, {"drop", true}});
  auto dropped = get(std::string("/api/live/snapshot?token=") + kWidgetToken);
  // Status 0 is how the test client reports that no HTTP answer arrived.
  EXPECT_EQ(dropped.status, 0) << dropped.body;
  // Either a transport error or a timeout will do, since both mean that the connection gave no
  // answer.
  EXPECT_FALSE(dropped.transportError.empty() && !dropped.timedOut) << "no answer at all";
  EXPECT_EQ(admin("GET", "/__admin/faults")["faults"][0]["drop"], true);
  expectFailure(send("POST", "/__admin/faults", R"({"path":"/api/desktop/sync","drop":1})"), 400,
                "drop must be true or false.");
  // These fields describe an answer, and a dropped connection sends none, so the mix is refused
  // instead of one side being ignored.
  expectFailure(
      send("POST", "/__admin/faults", R"({"path":"/api/desktop/sync","drop":true,"status":500})"),
      400, "A dropped connection has no status, body or html.");
  admin("DELETE", "/__admin/faults");

  const std::string token = signIn();
  // Carries one activity entry so that the summary has something to leave out: it must report
  // activityCount 1 and no list.
  Json session{{"id", "live-1"}, {"events", 3}, {"activity", Json::array({Json{{"id", "a-1"}}})}};
  ASSERT_EQ(post("/api/desktop/logs",
                 Json{{"deviceId", kDevice},
                      {"logs", Json::array({Json{{"id", "log-1"}, {"message", "m"}}})},
                      {"sessions", Json::array({session})}},
                 token)
                .status,
            200);
  Json summary = admin("GET", "/__admin/received/summary");
  EXPECT_EQ(summary["logCount"], 1);
  ASSERT_EQ(summary["sessions"].size(), 1u);
  EXPECT_EQ(summary["sessions"][0]["events"], 3);
  EXPECT_EQ(summary["sessions"][0]["activityCount"], 1);
  EXPECT_FALSE(summary["sessions"][0].contains("activity"));
}

TEST(LiveSimulatorTest, TheActivityListKeepsItsCap) {
  // The first cap is small enough to be reached quickly, the second leaves more room. If 180 items
  // had been made, a cap of 50 would keep 50 and a cap of 400 would keep all 180.
  for (std::size_t cap : {std::size_t{50}, std::size_t{400}}) {
    LiveSimulator live(3, cap);
    live.startCapture("nora", false, 1000);
    for (int i = 0; i < 300; ++i) live.step(1000 + i);
    Json activity = live.snapshot()["recentActivity"];
    // Item ids count up from 1 without gaps, so the last id is also the number of items made so
    // far.
    EXPECT_EQ(activity.size(), std::min<std::size_t>(cap, live.lastItemId())) << cap;
    EXPECT_EQ(activity[0]["id"], live.lastItemId()) << "newest first";
  }
}

TEST_F(DevServiceTest, HostileRequestsGetAnAnswerNotACrash) {
  // 5 MiB of plain letters is not JSON either, so 413 shows that the size is judged before the
  // content.
  auto huge = send("POST", "/api/auth/sign-in", std::string(std::size_t{5} * 1024 * 1024, 'a'),
                   {{"Content-Type", "application/json"}});
  expectFailure(huge, 413, "Request body is too large.");
  // The brackets are never closed, so the text is also malformed. The depth error shows that
  // nesting is refused before the syntax is judged.
  expectFailure(send("POST", "/api/auth/sign-in", std::string(100000, '['),
                     {{"Content-Type", "application/json"}}),
                400, "Request body is nested too deeply.");

  // Connects to the local port but names another host, as a browser does when a foreign name has
  // been pointed at this machine. The service has to go by the Host header, because the connection
  // itself looks local.
  ClientRequest rebound;
  rebound.target = "/api/desktop/releases/latest";
  rebound.host = "attacker.example:" + std::to_string(port_);
  expectFailure(testing::sendRequest(port_, rebound), 403, "Host not allowed.");
  // Browsers add Origin to requests made by pages, so its presence sets such a call apart from a
  // local tool; the other admin calls here send none.
  expectFailure(send("POST", "/__admin/reset", "", {{"Origin", "http://attacker.example"}}), 403,
                "Admin calls from web pages are refused.");
  // A known path with the wrong method gives 405, and no token is needed to learn that; an unknown
  // path gives 404.
  expectFailure(send("DELETE", "/api/desktop/sync"), 405, "Method not allowed.");
  expectFailure(get("/api/nothing-here"), 404, "No such endpoint.");
  EXPECT_EQ(get("/").status, 200) << "still serving";
}

TEST(JsonInputTest, BoundsAndQueryDecoding) {
  EXPECT_TRUE(parseJsonBody(R"({"a":[1,{"b":2}]})").value.has_value());
  EXPECT_TRUE(parseJsonBody(
                  R"({"s":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})")
                  .value.has_value())
      << "brackets inside strings do not count";
  std::string wide = "{";
  // The bound is inclusive, so the object ends up with one member more than the limit. The first
  // member is written without a leading comma.
  for (std::size_t i = 0; i <= kMaxObjectMembers; ++i)
    wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  wide += "}";
  EXPECT_EQ(parseJsonBody(wide).error, "Request body has an object with too many members.");

  // The first of two equal names wins, a name without "=" gets an empty value, and "%zz" is no
  // valid escape and stays as typed. "%2B" must end as a plus sign and not be decoded again into a
  // space.
  auto query = parseQuery("token=a%2Bb%20c&deviceId=win-1&deviceId=ignored&flag&bad=%zz");
  EXPECT_EQ(query["token"], "a+b c");
  EXPECT_EQ(query["deviceId"], "win-1");
  EXPECT_EQ(query["flag"], "");
  EXPECT_EQ(query["bad"], "%zz");
}

TEST(OptionsTest, EnvironmentThenCommandLine) {
  // The lookup is passed in as a function, so the test sets variables without touching the
  // environment of the process.
  auto env = [](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "KAVRO_DEVSERVICE_PORT") return "5000";
    if (std::string_view(name) == "KAVRO_DEVSERVICE_PASSWORD") return "from-env";
    return std::nullopt;
  };
  // Covers a value as a separate argument and one joined by "=". The port is also set in the
  // environment to 5000, and the command line wins with 0; --manual-live is what sets the live
  // interval to 0.
  const char* argv[] = {"kavro-devservice", "--port", "0", "--seed=9", "--manual-live"};
  auto parsed = parseOptions(5, argv, env);
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->port, 0);
  // Nothing on the command line sets the password, so the environment's value stands, and the
  // email, set in neither place, keeps its default.
  EXPECT_EQ(parsed.options->password, "from-env");
  EXPECT_EQ(parsed.options->email, "demo@kavro.local");
  EXPECT_EQ(parsed.options->seed, 9u);
  EXPECT_EQ(parsed.options->liveIntervalMs, 0);
  EXPECT_FALSE(parsed.options->logRequests);  // quiet unless asked
  const char* verbose[] = {"kavro-devservice", "--verbose"};
  EXPECT_TRUE(parseOptions(2, verbose, env).options->logRequests);

  // 65535 is the highest port number, so 70000 must give no options at all instead of a value cut
  // to 16 bits.
  const char* bad[] = {"kavro-devservice", "--port", "70000"};
  EXPECT_FALSE(parseOptions(3, bad, env).options);
  const char* unknown[] = {"kavro-devservice", "--frobnicate", "1"};
  EXPECT_EQ(parseOptions(3, unknown, env).error, "unknown option --frobnicate");
}

TEST_F(DevServiceTest, ReadinessRecordsFollowTheLiveAndCanBeCleared) {
  const std::string token = signIn();
  // Fetches the document again on each call, so the copies named offline, live and without are
  // separate states to compare.
  auto sync = [&] { return get("/api/desktop/sync", token).json(); };
  Json offline = sync();
  EXPECT_EQ(offline["summary"]["activeOverlays"], 0);
  EXPECT_FALSE(offline["tiktok"]["oauthConnected"]);
  EXPECT_EQ(offline["capabilities"][0], "account_login");

  ASSERT_EQ(
      post("/api/live/capture/start", Json{{"token", kWidgetToken}, {"username", "nora"}}).status,
      200);
  // The first of these steps makes the connection, and the others bring the viewers and supporters
  // checked below.
  admin("POST", "/__admin/live/step?count=6");
  Json live = sync();
  EXPECT_EQ(live["summary"]["activeOverlays"], 2);
  EXPECT_TRUE(live["summary"]["isLive"]);
  EXPECT_GT(live["summary"]["viewers"].get<double>(), 0);
  EXPECT_TRUE(live["tiktok"]["oauthConnected"]);
  EXPECT_EQ(live["tiktok"]["features"]["profileLogin"], "ready");
  EXPECT_FALSE(live["liveSnapshot"]["topSupporters"].empty());

  // Records are named by dotted path, so one member inside a record can be left out while its
  // neighbours stay. A path that leads nowhere is accepted too, which is why four are reported.
  Json cleared = admin("POST", "/__admin/records",
                       Json{{"records", Json::array({"setup", "liveSnapshot.topSupporters",
                                                     "tiktok.features", "no.such.path"})}});
  EXPECT_EQ(cleared["cleared"].size(), 4u);
  Json without = sync();
  EXPECT_FALSE(without.contains("setup"));
  EXPECT_FALSE(without["liveSnapshot"].contains("topSupporters"));
  EXPECT_TRUE(without["liveSnapshot"].contains("recentActivity"));
  EXPECT_FALSE(without["tiktok"].contains("features"));
  EXPECT_TRUE(without["tiktok"].contains("displayName"));

  // In turn: no list, an empty list, an empty path, and a text where the list belongs. The status
  // is checked directly because admin() would treat a 400 as a failure.
  for (const Json& bad : {Json::object(), Json{{"records", Json::array()}},
                          Json{{"records", Json::array({""})}}, Json{{"records", "setup"}}}) {
    EXPECT_EQ(send("POST", "/__admin/records", bad.dump()).status, 400) << bad;
  }
  // Clearing only hides records from the sync document: once the list of cleared paths is deleted,
  // setup is back without being saved again.
  admin("DELETE", "/__admin/records");
  EXPECT_TRUE(sync().contains("setup"));
}

TEST_F(DevServiceTest, CommunityRecordsFollowTheLiveAndCanBeCleared) {
  const std::string token = signIn();
  auto sync = [&] { return get("/api/desktop/sync", token).json(); };
  Json offline = sync();
  // These records have defaults before any live has run, while the loyalty figures start from 0
  // members.
  EXPECT_EQ(offline["rankings"]["size"], 5);
  EXPECT_EQ(offline["comments"]["theme"], "bubble");
  EXPECT_EQ(offline["autoReplies"]["rules"].size(), 3u);
  EXPECT_EQ(offline["loyalty"]["snapshot"]["totalMembers"], 0);

  ASSERT_EQ(
      post("/api/live/capture/start", Json{{"token", kWidgetToken}, {"username", "nora"}}).status,
      200);
  // Enough steps for supporters to gather, so that reading the first leaderboard entry below finds
  // one.
  admin("POST", "/__admin/live/step?count=40");
  Json live = sync();
  ASSERT_FALSE(live["liveSnapshot"]["topSupporters"].empty());
  EXPECT_GT(live["loyalty"]["snapshot"]["totalMembers"].get<double>(), 0);
  // The loyalty leaderboard and the snapshot's supporter list must agree on who comes first.
  EXPECT_EQ(live["loyalty"]["snapshot"]["leaderboard"][0]["username"],
            live["liveSnapshot"]["topSupporters"][0]["username"]);

  // Whole records and a member of the snapshot can be cleared in one call.
  admin("POST", "/__admin/records",
        Json{{"records", Json::array({"rankings", "comments", "autoReplies", "loyalty",
                                      "liveSnapshot.recentComments"})}});
  Json cleared = sync();
  for (const char* key : {"rankings", "comments", "autoReplies", "loyalty"}) {
    EXPECT_FALSE(cleared.contains(key)) << key;
  }
  EXPECT_FALSE(cleared["liveSnapshot"].contains("recentComments"));
  admin("DELETE", "/__admin/records");
  EXPECT_TRUE(sync().contains("loyalty"));
}

}  // namespace
}  // namespace kavro::devservice
