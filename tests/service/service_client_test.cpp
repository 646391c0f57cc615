/*
 * Exercises the service client and its helpers: origin clean-up, session storage and refresh,
 * expiry reading, request building and error texts. The session tests split a session between a
 * key-value store, which holds the account record, and a credential store, which holds the token,
 * then load it back at a chosen time. The client tests run on a fake HTTP client: a test sets an
 * answer, starts a call, takes the result through capture and inspects the recorded requests.
 * Origins are normalised before they are compared, so a session and a call may spell the same
 * server with different trailing slashes. The last test makes a real transfer to the local
 * machine.
 */
#include <gtest/gtest.h>

#include "core/service/service_client.hpp"
#include "core/store/keys.hpp"
#include "tests/service/fake_http.hpp"

namespace kavro::service {
namespace {

ServiceSettings testSettings() {
  ServiceSettings s;
  s.defaultOrigin = "https://api.kavro.test";
  // Retired origins are listed without a trailing slash, the form that normalising produces, so a
  // stored address with a slash still matches its entry.
  s.retiredOrigins = {"http://127.0.0.1:3010", "http://localhost:3010", "https://old.kavro.test",
                      "http://old.kavro.test"};
  return s;
}

TEST(ServiceOrigin, NormalisesAndRetires) {
  const ServiceSettings s = testSettings();
  // Outer spaces and trailing slashes go, and blank input becomes the default origin. Letter case
  // and a path are left as they are, so this step alone does not prove that a text is a bare
  // origin.
  const std::pair<const char*, const char*> cases[] = {
      {"  https://x.test/// ", "https://x.test"},
      {"   ", "https://api.kavro.test"},
      {"HTTPS://X.test/path/", "HTTPS://X.test/path"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalizeServiceOrigin(in, s), out) << in;

  store::MemoryStore store;
  EXPECT_EQ(loadServiceOrigin(store, s), "https://api.kavro.test");
  EXPECT_FALSE(store.get(store::keys::kServer));  // nothing written at this step
  // The stored text matches a retired origin only once its slash is trimmed. Loading then returns
  // the default and also writes it back, so the old address is replaced in the store.
  store.set(store::keys::kServer, "http://localhost:3010/");
  EXPECT_EQ(loadServiceOrigin(store, s), "https://api.kavro.test");
  EXPECT_EQ(store.get(store::keys::kServer), "https://api.kavro.test");
  // The port is part of the match: 3010 is retired, 3011 is a different server and is kept.
  store.set(store::keys::kServer, "http://localhost:3011");
  EXPECT_EQ(loadServiceOrigin(store, s), "http://localhost:3011");
}

TEST(ServiceOrigin, ARunsNamedOriginMustBeAnOriginOnly) {
  const ServiceSettings s = testSettings();
  // An unset or empty value means that no origin was named, which is not an error. Both cases give
  // an empty origin, so a caller must look at the error text to tell "not named" from "rejected".
  const std::pair<const char*, const char*> accepted[] = {
      {nullptr, ""},
      {"", ""},
      {"http://127.0.0.1:48100/", "http://127.0.0.1:48100"},
      {" https://api.example.test ", "https://api.example.test"},
  };
  for (const auto& [in, out] : accepted) {
    const OriginOverride named = originOverride(in, s);
    EXPECT_EQ(named.origin, out) << (in ? in : "(unset)");
    EXPECT_EQ(named.error, "") << (in ? in : "(unset)");
  }
  // A path, credentials or another scheme could send the session where nobody meant it to go.
  for (const char* in : {"127.0.0.1:48100", "ftp://x.test", "http://", "http://x.test/api",
                         "http://user@x.test", "http://x.test?a=1", "http://x .test"}) {
    const OriginOverride named = originOverride(in, s);
    EXPECT_EQ(named.origin, "") << in;
    // The message has to name the variable, so that whoever started the run knows which setting to
    // correct.
    EXPECT_NE(named.error.find("KAVRO_SERVICE_ORIGIN"), std::string::npos) << in;
  }
}

TEST(ServiceSession, LoadsOnlyCompleteUnexpiredSessions) {
  store::MemoryStore store;
  MemoryCredentialStore secrets;
  const double now = 1'000'000;
  // The expiry lies 10 after now, in the same unit as the time passed to loadSession: loading at
  // now succeeds, loading at now + 11 does not.
  ServerSession session{"tok-1", Json{{"id", "u1"}, {"email", "a@b.c"}, {"creatorName", "Nora"}},
                        now + 10};
  saveSession(store, secrets, session);
  // The token never reaches the key-value store.
  EXPECT_EQ(store.get(store::keys::kSession)->find("tok-1"), std::string::npos);
  auto loaded = loadSession(store, secrets, now);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->token, "tok-1");
  EXPECT_EQ(loaded->user["creatorName"], "Nora");
  EXPECT_FALSE(loadSession(store, secrets, now + 11));  // expired

  // The account record is still stored and unexpired here; without its token it does not make a
  // session.
  MemoryCredentialStore noToken;
  EXPECT_FALSE(loadSession(store, noToken, now));
  // This is well-formed JSON with a usable user and no expiry, so the 5,000 nested arrays are the
  // only reason to refuse it. The reader has to limit depth and treat the record as unreadable.
  std::string deep =
      R"({"user":{"id":"u1"},"x":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
  // The credential store still holds the token, and 9e15 is far in the future, so neither a
  // missing token nor an expiry explains these failures. They come from the record: not JSON, no
  // user, a user that is no object, or nesting that is too deep.
  for (const std::string& raw : {std::string("not json"), std::string("{\"expiresAt\":9e15}"),
                                 std::string("{\"user\":7,\"expiresAt\":9e15}"), deep}) {
    store.set(store::keys::kSession, raw);
    EXPECT_FALSE(loadSession(store, secrets, now)) << raw.substr(0, 40);
  }
  // Clearing must remove both halves, the record and the token, since they live in separate
  // stores.
  clearSession(store, secrets);
  EXPECT_FALSE(store.get(store::keys::kSession));
  EXPECT_FALSE(secrets.get("service-session-token"));
}

class ServiceClientTest : public ::testing::Test {
 protected:
  testing::FakeHttpClient http_;
  store::MemoryStore store_;
  // Built from the two members above it, which must stay declared first. The test settings fix
  // what an empty origin stands for.
  ServiceClient client_{http_, store_, testSettings()};

  // A session issued by `origin` ("" is the default origin).
  static ServerSession session(std::string_view origin, std::string token) {
    // The origin is normalised in the same way as a call's origin, so session("", "t") belongs to
    // the default origin and may be used in calls that pass "". The account is empty and no expiry
    // is known.
    return ServerSession{std::move(token), Json::object(), std::nullopt,
                         normalizeServiceOrigin(origin, testSettings())};
  }

  // Turns a callback call into a returned value. This relies on the fake client replying before
  // start returns: the callback writes to a local variable by reference, so a later reply would
  // reach an object that no longer exists.
  template <class T>
  ServiceResult<T> capture(std::function<void(ServiceReply<T>)> start) {
    ServiceResult<T> out;
    start([&](ServiceResult<T> r) { out = std::move(r); });
    return out;
  }
};

TEST(ServiceSession, TheIssuingOriginIsKeptBesideTheAccount) {
  store::MemoryStore store;
  MemoryCredentialStore secrets;
  saveSession(store, secrets,
              ServerSession{"tok", Json{{"id", "u1"}}, std::nullopt, "https://s.test"});
  EXPECT_EQ(loadSession(store, secrets, 0)->origin, "https://s.test");
  EXPECT_EQ(store.get(store::keys::kSession)->find("tok"), std::string::npos);
  // A record from before origins were kept loads with none; the caller binds it.
  store.set(store::keys::kSession, R"({"user":{"id":"u1"}})");
  EXPECT_EQ(loadSession(store, secrets, 0)->origin, "");
}

// A service that gives no readable expiry gives a session without a known end: it survives
// restarts and is never taken for expired.
TEST(ServiceSession, AnUnknownExpiryIsNoExpiry) {
  store::MemoryStore store;
  MemoryCredentialStore secrets;
  const double now = 1'000'000;
  saveSession(store, secrets, ServerSession{"tok", Json{{"id", "u1"}}, std::nullopt});
  // Compared as text to show that an unknown expiry and an empty origin are left out of the
  // record, not written as null or "".
  EXPECT_EQ(*store.get(store::keys::kSession), R"({"user":{"id":"u1"}})");
  // The token saved above remains in place while the record is replaced, so the form of expiresAt
  // is what varies. Missing, null, wordy, empty and array values all load as "no known end".
  for (const char* raw :
       {R"({"user":{}})", R"({"user":{},"expiresAt":null})", R"({"user":{},"expiresAt":"soon"})",
        R"({"user":{},"expiresAt":""})", R"({"user":{},"expiresAt":[1]})"}) {
    store.set(store::keys::kSession, raw);
    auto loaded = loadSession(store, secrets, now);
    ASSERT_TRUE(loaded) << raw;
    EXPECT_FALSE(loaded->expiresAt) << raw;
  }
  // Numeric text counts as a number: 999999 is one less than now, so this session has expired.
  store.set(store::keys::kSession, R"({"user":{},"expiresAt":"999999"})");
  EXPECT_FALSE(loadSession(store, secrets, now));  // numeric text in the past is a known end

  // A null pointer stands for an absent field and gives no expiry.
  EXPECT_EQ(readExpiry(nullptr), std::nullopt);
  // Numbers pass through, and text is trimmed and read as a number, with hexadecimal allowed: "
  // 18 " gives 18 and "0x10" gives 16. The boolean true is not taken as 1.
  Json values = Json::parse(R"([17, "  18 ", true, "0x10", null, "x", {}])");
  EXPECT_EQ(readExpiry(&values[0]), 17);
  EXPECT_EQ(readExpiry(&values[1]), 18);
  EXPECT_EQ(readExpiry(&values[2]), std::nullopt);
  EXPECT_EQ(readExpiry(&values[3]), 16);
  // Starts at index 4 to cover the remaining values, null, "x" and {}, none of which yields a
  // number.
  for (std::size_t i = 4; i < values.size(); ++i) EXPECT_EQ(readExpiry(&values[i]), std::nullopt);
}

TEST(ServiceSession, RefreshFromSyncIsStableWithoutAnExpiry) {
  // The user equals the one in the document below, so the expiry is the only difference at first.
  ServerSession session{"tok", Json{{"id", "u1"}, {"email", "e"}, {"creatorName", "Nora"}}, 5000};
  Json document = {{"user", {{"id", "u1"}, {"email", "e"}, {"creatorName", "Nora"}}}};
  // The first document without an expiry takes the known one away once, then nothing changes.
  EXPECT_TRUE(refreshSessionFromDocument(session, document));
  EXPECT_FALSE(session.expiresAt);
  EXPECT_FALSE(refreshSessionFromDocument(session, document));
  // Unreadable text means the same as no expiry. The session already has none, so this is no
  // change, although the document itself differs.
  document["expiresAt"] = "later";
  EXPECT_FALSE(refreshSessionFromDocument(session, document));

  // The return value tells whether the session changed: true when 9000 arrives, false when the
  // same document comes again.
  document["expiresAt"] = 9000;
  EXPECT_TRUE(refreshSessionFromDocument(session, document));
  EXPECT_EQ(session.expiresAt, 9000);
  EXPECT_FALSE(refreshSessionFromDocument(session, document));
  document["user"]["creatorName"] = "Sara";
  EXPECT_TRUE(refreshSessionFromDocument(session, document));
  EXPECT_EQ(session.user["creatorName"], "Sara");
  // The sync document carries no token, so a refresh must leave the session's own token alone.
  EXPECT_EQ(session.token, "tok");
  // A user that is not an object voids the whole document. Its expiry of 1 is not taken over
  // either, and 9000 stays.
  EXPECT_FALSE(refreshSessionFromDocument(session, Json{{"user", "x"}, {"expiresAt", 1}}));
  EXPECT_EQ(session.expiresAt, 9000);
}

TEST_F(ServiceClientTest, SignInBuildsTheAccountRecord) {
  // The id is a number and the expiry is text here, to show both being converted: 42 becomes "42"
  // and the expiry becomes a number. With no creatorName in the answer, the email takes its place.
  http_.answer(
      200, R"({"sessionToken":"abc","expiresAt":"1700000000000","user":{"id":42,"email":"e@x"}})");
  auto r = capture<ServerSession>(
      [&](auto reply) { client_.signIn(" https://s.test/ ", " e@x", "pw ", reply); });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value->token, "abc");
  EXPECT_EQ(r.value->expiresAt, std::optional<double>(1700000000000.0));
  EXPECT_EQ(r.value->user, (Json{{"id", "42"}, {"email", "e@x"}, {"creatorName", "e@x"}}));
  const HttpRequest& req = http_.requests.at(0);
  EXPECT_EQ(req.method, "POST");
  // Unlike the email and password, the origin is cleaned: its spaces and final slash are gone
  // before the path is added.
  EXPECT_EQ(req.url, "https://s.test/api/auth/sign-in");
  EXPECT_EQ(*req.body, R"({"email":" e@x","password":"pw "})");  // sent exactly as typed
  EXPECT_EQ(
      req.headers,
      (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"}}));

  // A token without a user object fails the sign-in with its own text.
  http_.answer(200, R"({"sessionToken":"abc"})");
  r = capture<ServerSession>([&](auto reply) { client_.signIn("", "a", "b", reply); });
  EXPECT_EQ(r.error->message, "Login response is missing user details.");
  // An empty user object is enough. With neither a creatorName nor an email to show, the name
  // falls back to "Creator".
  http_.answer(200, R"({"user":{}})");
  r = capture<ServerSession>([&](auto reply) { client_.signIn("", "a", "b", reply); });
  EXPECT_EQ(r.value->user["creatorName"], "Creator");
  EXPECT_FALSE(r.value->expiresAt);  // no expiry given: none known, not "already past"
}

// With status 2xx, only the JSON object the service sends counts; a portal's page, an empty or
// a cut answer fails the call with its fixed text and keeps the parser's words as detail.
TEST_F(ServiceClientTest, ASuccessStatusNeedsTheServiceJson) {
  using Start = std::function<void(ServiceReply<Json>)>;
  // The order matters: the checks after the loops pick entries 1, 3 and 6 by position. The text in
  // an entry is the fixed message expected when its answer cannot be used.
  const std::pair<const char*, Start> calls[] = {
      {"Could not update runtime status.",
       [&](auto reply) {
         client_.postRuntimeStatus("", session("", "t"), "ready", "", Json(), reply);
       }},
      {"Could not upload desktop logs.",
       [&](auto reply) {
         client_.uploadDesktopLogs("", session("", "t"), Json::array(), Json::array(), reply);
       }},
      {"Could not read desktop commands.",
       [&](auto reply) { client_.fetchDesktopCommands("", session("", "t"), reply); }},
      {"Could not sync desktop runtime.",
       [&](auto reply) { client_.fetchDesktopSync("", session("", "t"), reply); }},
      {"Could not read live capture status.",
       [&](auto reply) { client_.readLiveCaptureStatus("", "w", reply); }},
      {"Could not save settings.",
       [&](auto reply) { client_.saveFeatureConfig("", session("", "t"), "k", Json(), reply); }},
      {"Could not check desktop release.",
       [&](auto reply) { client_.fetchLatestRelease("", reply); }},
  };
  // 100,000 nested arrays inside an otherwise valid object: the parser has to refuse by depth,
  // since recursing that far could exhaust the stack.
  std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const std::pair<long, std::string> answers[] = {
      {200, "<!doctype html><title>Hotel Wi-Fi</title>"},
      {200, ""},
      {200, "[1,2]"},
      {200, "\"ok\""},
      {201, R"({"cut":)"},
      {200, "{\"a\":" + deep + "}"},
  };
  for (const auto& [fallback, start] : calls) {
    for (const auto& [status, body] : answers) {
      // Set again for each call, so that a call meets exactly the answer under test.
      http_.answer(status, body);
      auto r = capture<Json>(start);
      ASSERT_FALSE(r.ok()) << fallback << " " << body.substr(0, 30);
      EXPECT_EQ(r.error->message, fallback) << body.substr(0, 30);
      EXPECT_FALSE(r.error->detail.empty()) << body.substr(0, 30);
    }
  }
  // A 204 is an answer only where the endpoint allows it.
  http_.answer(204, "");
  // Entry 1 is the log upload, which needs a JSON object, so 204 fails. Entry 6 is the release
  // check, where 204 is a valid answer.
  EXPECT_FALSE(capture<Json>(calls[1].second).ok());
  http_.answer(204, "");
  EXPECT_TRUE(capture<Json>(calls[6].second).ok());
  // The sync document must carry its account.
  for (const char* body : {"{}", R"({"user":null})", R"({"user":[]})"}) {
    // All three bodies are JSON objects and pass the general check. The call still fails because
    // the user is absent, null or an array.
    http_.answer(200, body);
    EXPECT_EQ(capture<Json>(calls[3].second).error->message, "Could not sync desktop runtime.");
  }
}

TEST_F(ServiceClientTest, EveryCallHasTimeLimitsAndFollowsRedirects) {
  // The replies are ignored, since only the recorded requests matter here. The release check has
  // to stay last, as the final expectation reads its shorter limit from the last request.
  client_.signIn("", "a", "b", [](auto) {});
  client_.fetchDesktopSync("", session("", "t"), [](auto) {});
  client_.readLiveCaptureStatus("", "w", [](auto) {});
  client_.startLiveCapture("", "w", "nora", nullptr, [](auto) {});
  client_.fetchLatestRelease("", [](auto) {});
  for (const HttpRequest& request : http_.requests) {
    EXPECT_GT(request.timeoutMs, 0) << request.url;
    EXPECT_LE(request.timeoutMs, kCallLimitMs) << request.url;
    EXPECT_GT(request.queueLimitMs, 0) << request.url;
    // Waiting in the queue may not be allowed longer than the call as a whole.
    EXPECT_LE(request.queueLimitMs, request.timeoutMs) << request.url;
    EXPECT_TRUE(request.followRedirects) << request.url;
  }
  EXPECT_EQ(http_.requests.back().timeoutMs, 5000);
}

TEST_F(ServiceClientTest, ErrorTextsFollowTheConventions) {
  struct Case {
    long status;
    const char* body;
    const char* expected;  // nullptr: success
  };
  // A body with ok set to false fails even with status 200. The service's own error text is used
  // when it has one, while an empty text or an HTML page gives the fixed message. A commands value
  // that is not an array becomes an empty list, not an error.
  const Case commands[] = {
      {200, R"({"ok":false})", "Could not read desktop commands."},
      {200, R"({"ok":false,"error":"Device unknown."})", "Device unknown."},
      {500, "<html>oops</html>", "Could not read desktop commands."},
      {401, R"({"error":""})", "Could not read desktop commands."},
      {200, R"({"commands":"nope"})", nullptr},
  };
  for (const auto& c : commands) {
    http_.answer(c.status, c.body);
    auto r = capture<Json>(
        [&](auto reply) { client_.fetchDesktopCommands("", session("", "tok"), reply); });
    if (c.expected) {
      EXPECT_EQ(r.error->message, c.expected) << c.body;
    } else {
      EXPECT_EQ(*r.value, Json::array()) << c.body;
    }
  }
  // The sync fetch does not read the ok flag.
  http_.answer(200, R"({"ok":false,"user":{}})");
  auto sync =
      capture<Json>([&](auto reply) { client_.fetchDesktopSync("", session("", "tok"), reply); });
  // The commands call above fails on the same flag; here it is handed on to the caller as part of
  // the document.
  ASSERT_TRUE(sync.ok());
  EXPECT_EQ((*sync.value)["ok"], false);
  // A transport failure is said plainly; the transfer layer's own text is the detail.
  http_.failTransport("Empty reply from server");
  sync =
      capture<Json>([&](auto reply) { client_.fetchDesktopSync("", session("", "tok"), reply); });
  EXPECT_EQ(sync.error->message, kUnreachableText);
  EXPECT_EQ(sync.error->detail, "Empty reply from server");
}

TEST_F(ServiceClientTest, RequestsCarryTheRightShapes) {
  // The space in the device id shows the encoding: the query has %20, while the slash in the token
  // goes into the header unchanged.
  store_.set(store::keys::kDevice, "win-dev 1");
  client_.fetchDesktopCommands("https://s.test", session("https://s.test", "t/ok"), [](auto) {});
  EXPECT_EQ(http_.requests.back().url, "https://s.test/api/desktop/commands?deviceId=win-dev%201");
  EXPECT_EQ(http_.requests.back().headers.at(0).second, "Bearer t/ok");

  client_.postRuntimeStatus("https://s.test", session("https://s.test", "t"), "ready", "Hi",
                            Json{{"a", 1}}, [](auto) {});
  // Compared as text, so the order of the keys counts as well as their values. The device id in
  // the body is not encoded.
  EXPECT_EQ(*http_.requests.back().body,
            R"({"deviceId":"win-dev 1","appVersion":"0.1.13","platform":"windows",)"
            R"("status":"ready","message":"Hi","details":{"a":1}})");

  // Left unencoded, the & would end the token and t=1 would arrive as a separate parameter.
  client_.readLiveCaptureStatus("https://s.test", "w&t=1", [](auto) {});
  EXPECT_EQ(http_.requests.back().url, "https://s.test/api/live/capture/status?token=w%26t%3D1");
  EXPECT_EQ(http_.requests.back().headers.at(0),
            (std::pair<std::string, std::string>{"Accept", "application/json"}));

  client_.sendLiveTestControl("https://s.test", "wt",
                              Json{{"command", "simulateGift"}, {"token", "x"}, {"coins", 5}},
                              [](auto) {});
  // The token in the caller's fields ("x") is dropped in favour of the token argument ("wt"),
  // while the other fields are copied in their order.
  EXPECT_EQ(*http_.requests.back().body, R"({"token":"wt","command":"simulateGift","coins":5})");

  client_.startLiveCapture("https://s.test", "wt", "nora", nullptr, [](auto) {});
  EXPECT_EQ(http_.requests.back().headers.size(), 1u);  // no Authorization when signed out
}

// The one rule that keeps a session from ever leaving its server: a token goes only to the
// origin that issued it, whatever origin a caller passes.
TEST_F(ServiceClientTest, ASessionTokenIsSentOnlyToTheOriginThatIssuedIt) {
  http_.answer(200, R"({"sessionToken":"tok-1","user":{"id":"u1"}})");
  auto signedIn = capture<ServerSession>(
      [&](auto reply) { client_.signIn("https://s.test/ ", "a", "b", reply); });
  ASSERT_TRUE(signedIn.ok());
  EXPECT_EQ(signedIn.value->origin, "https://s.test");
  // A session as sign-in returns it, bound to the normalised origin, against one with the same
  // token whose origin is left empty.
  const ServerSession mine = *signedIn.value;
  const ServerSession unbound{"tok-1", Json::object(), std::nullopt};

  using Start = std::function<void(std::string_view, const ServerSession&, ServiceReply<Json>)>;
  // Wraps the six calls that take a session in one shape, so that the cases below run against all
  // of them. A new call that sends a session token belongs in this list.
  const Start calls[] = {
      [&](auto o, auto& s, auto r) { client_.fetchDesktopSync(o, s, r); },
      [&](auto o, auto& s, auto r) { client_.fetchDesktopCommands(o, s, r); },
      [&](auto o, auto& s, auto r) { client_.postRuntimeStatus(o, s, "ready", "", Json(), r); },
      [&](auto o, auto& s, auto r) {
        client_.uploadDesktopLogs(o, s, Json::array({{{"id", "l"}}}), Json::array(), r);
      },
      [&](auto o, auto& s, auto r) { client_.saveFeatureConfig(o, s, "k", Json(), r); },
      [&](auto o, auto& s, auto r) { client_.startLiveCapture(o, "wt", "nora", &s, r); },
  };
  const struct {
    const char* origin;
    const ServerSession* session;
    bool sent;
  } cases[] = {
      {"https://s.test", &mine, true},
      {" https://s.test//", &mine, true},  // the same origin, normalised
      {"https://evil.example", &mine, false},
      {"https://s.test:8443", &mine, false},  // another port
      {"http://s.test", &mine, false},        // another scheme
      {"https://S.test", &mine, false},       // origins compare as whole texts
      {"", &mine, false},                     // the default origin is another server too
      {"https://s.test", &unbound, false},    // a session of no known origin goes nowhere
  };
  http_.answer(200, R"({"user":{},"session":{}})");
  for (const auto& c : cases) {
    for (const Start& start : calls) {
      // Cleared before each call, so the count of one or zero speaks for that call alone.
      http_.requests.clear();
      auto r = capture<Json>([&](auto reply) { start(c.origin, *c.session, reply); });
      if (c.sent) {
        ASSERT_EQ(http_.requests.size(), 1u) << c.origin;
        // The Authorization header comes last, after whatever other headers the call needs.
        EXPECT_EQ(http_.requests[0].headers.back().second, "Bearer tok-1");
      } else {
        // A refused call must fail before any request is made; an error reply alone would not show
        // that the token stayed here.
        EXPECT_TRUE(http_.requests.empty()) << c.origin;
        ASSERT_FALSE(r.ok()) << c.origin;
        EXPECT_EQ(r.error->message, kForeignSessionText);
      }
    }
  }
}

TEST_F(ServiceClientTest, CaptureFailuresKeepTheReportedSession) {
  http_.answer(409, R"({"ok":false,"error":"Already running.","session":{"status":"connected"}})");
  const ServerSession signedIn = session("", "tok");
  auto r = capture<Json>(
      [&](auto reply) { client_.startLiveCapture("", "wt", "nora", &signedIn, reply); });
  EXPECT_EQ(r.error->message, "Already running.");
  // A failed call keeps the session object from the 409 body in the error, so the caller can still
  // see that a capture is connected.
  EXPECT_EQ(r.error->session["status"], "connected");
}

TEST_F(ServiceClientTest, ReleaseCheckHandlesNoReleaseAndTimeouts) {
  http_.answer(204, "");
  auto r = capture<Json>([&](auto reply) { client_.fetchLatestRelease("", reply); });
  ASSERT_TRUE(r.ok());
  // No release is a success holding JSON null, which a caller must tell apart from a release
  // object.
  EXPECT_TRUE(r.value->is_null());
  EXPECT_EQ(http_.requests.back().timeoutMs, 5000);
  // The flag marks the failure as a timeout, which gets the release check's own text instead of
  // the general one for an unreachable service.
  http_.failTransport("Operation timed out after 5000 milliseconds", true);
  r = capture<Json>([&](auto reply) { client_.fetchLatestRelease("", reply); });
  EXPECT_EQ(r.error->message, "Desktop release check timed out.");
}

TEST(Http, ReadsLenientlyAndEncodesQueries) {
  EXPECT_EQ(readJsonLenient(""), Json::object());
  EXPECT_EQ(readJsonLenient("<html>"), Json::object());
  // Well-formed but 70 levels deep, which is over the depth limit, so it reads as an empty object
  // just as broken text does.
  EXPECT_EQ(readJsonLenient(std::string(70, '[') + std::string(70, ']')), Json::object());
  EXPECT_EQ(readJsonLenient("[1]"), Json::array({1}));
  // Letters, digits and the listed marks pass unchanged, while the space and slash are escaped. A
  // character outside ASCII is escaped byte by byte in UTF-8, so é becomes %C3%A9.
  EXPECT_EQ(encodeQueryValue("a-b_c.d!e~f*g'h(i)j k/é"), "a-b_c.d!e~f*g'h(i)j%20k%2F%C3%A9");
}

TEST(Http, RealTransferFailureCarriesTheLibraryText) {
  HttpRequest request;
  // Relies on nothing listening on port 1 of the local machine: the connection fails without
  // needing an outside network.
  request.url = "http://127.0.0.1:1/api/desktop/sync";
  HttpResult result = performCurl(request);
  EXPECT_FALSE(result.transportOk);
  EXPECT_FALSE(result.error.empty());
}

}  // namespace
}  // namespace kavro::service
