/*
 * Runs a whole Application in one process and checks what it shows, sends, stores and logs when
 * the service answers well, badly or not at all. A test sets the replies in http_, may put a
 * session into the stores, calls start() and then sends client messages with intent(). Results are
 * read from the last view sent, the recorded requests, the log store and the application's own
 * accessors. Replies and stored sessions have to be in place before start(), because the first
 * sync already runs there. Time is the manual scheduler's and moves only when a test settles; the
 * keyring test alone also waits in real time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/service/desktop_sync.hpp"
#include "core/service/service_client.hpp"
#include "core/shell/app/application.hpp"
#include "core/shell/frame/frame.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"
#include "tests/service/hanging_credential_store.hpp"
#include "tests/shell_app/fakes.hpp"

namespace kavro::shell::app {
namespace {

// The manual clock begins here, so an expiry of kStart + 3'600'000 ms lies one hour ahead of the
// start. The waits in these tests add up to a few minutes at most and stay well inside that hour.
constexpr common::EpochMs kStart = runtime::ManualScheduler::kDefaultStart;
constexpr std::string_view kSessionToken = "session-token-abcdef";
// 23 characters long, so both shortened forms differ from the whole: the log keeps the first 12
// ("widget-token") and the capture page shows "widget-tok...456789".
constexpr std::string_view kWidgetToken = "widget-token-0123456789";

// The default argument is an empty object, so an intent without arguments still carries an `args`
// object.
Json intentMessage(std::string_view name, Json args = Json::object()) {
  return Json{{"type", "intent"}, {"name", name}, {"args", std::move(args)}};
}

// Carries a creatorName but no live handle. Captures run under "Sara" unless the sync document
// brings a handle of its own.
Json accountUser() {
  return {{"id", "u1"}, {"email", "sara@example.com"}, {"creatorName", "Sara"}};
}

// The smallest good sync answer. Its `rules` array is present but empty, which counts as a sent
// rule set and empties the rules; a test that wants them kept has to remove or null `actions`.
Json syncDocument() {
  return {{"ok", true},
          {"user", accountUser()},
          {"expiresAt", kStart + 3'600'000},
          {"delivery", {{"overlayToken", kWidgetToken}}},
          {"actions", {{"allEnabled", true}, {"rules", Json::array()}}}};
}

// Owns all that the application borrows, so an application can be destroyed and a second one
// started over the same stores, clock and HTTP fake. That is how the restart tests work.
class ServiceWiringTest : public ::testing::Test {
 protected:
  // Default replies for a healthy service. A test overrides one by assigning to the same path, and
  // a change made later takes effect at the next request.
  void SetUp() override {
    http_.routes["/api/desktop/sync"] = {200, syncDocument().dump()};
    http_.routes["/api/desktop/commands"] = {200, R"({"ok":true,"commands":[]})"};
  }

  // Writes to store_ and secrets_ directly, as an earlier run would have left them. Call it before
  // start(), which is when the session is picked up.
  void storeSession() {
    service::saveSession(store_, secrets_,
                         service::ServerSession{std::string(kSessionToken), accountUser(),
                                                static_cast<double>(kStart + 3'600'000)});
  }

  // The order matters: the locale is stored before the application exists, the service is attached
  // before the application starts, and client 1 connects before the first settle so that a view is
  // there to read. With english false no locale is written and the application's default shows,
  // which is Arabic.
  void start(bool english = true) {
    if (english) store_.set(store::keys::kLocale, "en");
    app_ = std::make_unique<Application>(scheduler_, store_, logs_, sender_, nullptr,
                                         "http://127.0.0.1:47800/?overlay=1");
    // The secret store pointer is read here, so a test that wants another store has to change
    // secretStore_ before start().
    app_->attachService({&http_, secretStore_});
    app_->start();
    app_->onClientConnected(1);
    settle();
  }

  // Speaks as client 1, the one start() connected. Each call also moves the clock by one view
  // interval, so a view with the result has gone out when it returns.
  void intent(std::string_view name, Json args = Json::object()) {
    app_->onClientMessage(1, intentMessage(name, std::move(args)));
    settle();
  }
  // One view interval is enough for a pending view; tests that wait for polls, retries or sync
  // cycles pass their own milliseconds.
  void settle(std::int64_t ms = kViewIntervalMs) { scheduler_.advance(ms); }

  // Reads the last view that was sent, not the live state. After a change made directly on app_,
  // settle first or this returns the view from before it.
  Json shell() const { return sender_.lastView()["shell"]; }
  Json page() const { return sender_.lastView()["page"]; }
  // Needs the whole message to match, in any record written so far, including those of an earlier
  // application on the same store.
  bool logged(std::string_view message) const {
    for (const Json& record : logs_.readLogs()) {
      if (record.value("message", "") == message) return true;
    }
    return false;
  }
  // Searches the serialized text of every recorded view, not just the last, so a token that
  // appeared only briefly is found too.
  bool anyViewHas(std::string_view text) const {
    for (const Json& view : sender_.of("view")) {
      if (view.dump().find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Members are destroyed in reverse order. The log store follows the store and scheduler it
  // refers to, and app_ comes last so that it goes first, while everything it points to is still
  // alive.
  store::MemoryStore store_;
  runtime::ManualScheduler scheduler_;
  records::LogStore logs_{store_, scheduler_, [] { return std::string("win-test"); }};
  testing::FakeSender sender_;
  testing::RoutedHttp http_;
  service::MemoryCredentialStore secrets_;
  std::unique_ptr<service::QueuedCredentialStore> keyring_;  // outlives the application
  // The plain memory store unless a test points this at keyring_.
  service::CredentialStore* secretStore_ = &secrets_;
  std::unique_ptr<Application> app_;
};

// Follows one sign-in from the typed form to the stored session, the first sync, the heartbeat and
// the automatic capture start.
TEST_F(ServiceWiringTest, SignInStoresTheSessionAndAppliesTheFirstSync) {
  Json answer = {
      {"sessionToken", kSessionToken}, {"expiresAt", kStart + 3'600'000}, {"user", accountUser()}};
  http_.routes["/api/auth/sign-in"] = {200, answer.dump()};
  start();
  // The messages compared below are the English ones, so the test stops here if the stored locale
  // was not taken up.
  ASSERT_EQ(app_->shell().locale, i18n::Locale::kEn);
  intent("signIn.email", {{"value", "sara@example.com"}});
  intent("signIn.password", {{"value", "pw"}});
  intent("signIn.submit");
  settle();

  EXPECT_EQ(shell()["screen"], "app");
  EXPECT_EQ(shell()["errorNotice"], "");
  EXPECT_FALSE(shell()["busy"]);
  // After a successful sign-in the password field is emptied and its generation goes from 0 to 1,
  // while the email stays filled in.
  EXPECT_EQ(app_->feature<Frame>()->passwordGeneration(), 1u);
  EXPECT_TRUE(app_->feature<Frame>()->signInPassword().empty());
  EXPECT_EQ(app_->feature<Frame>()->signInEmail(), "sara@example.com");
  EXPECT_TRUE(logged("Desktop signed in as sara@example.com."));
  // The token is in the credential store and the bearer header, nowhere in state or views.
  EXPECT_EQ(secrets_.get("service-session-token"), std::string(kSessionToken));
  ASSERT_NE(app_->service().session(), nullptr);
  EXPECT_EQ(app_->service().session()->token, kSessionToken);
  EXPECT_FALSE(anyViewHas(kSessionToken));
  EXPECT_EQ(logs_.readLogs().dump().find(kSessionToken), std::string::npos);
  auto syncs = http_.to("/api/desktop/sync");
  ASSERT_FALSE(syncs.empty());
  bool bearer = false;
  // Headers are name and value pairs in no assumed order, so all are looked at; one exact match is
  // enough.
  for (const auto& [name, value] : syncs[0].headers) {
    bearer |= name == "Authorization" && value == "Bearer " + std::string(kSessionToken);
  }
  EXPECT_TRUE(bearer);

  // The document is applied: its widget token fills the live token field, the loop is online
  // and the heartbeat went out with the connected message.
  EXPECT_EQ(app_->service().liveToken(), kWidgetToken);
  EXPECT_EQ(app_->service().widgetToken(), kWidgetToken);
  EXPECT_TRUE(app_->service().syncDocument());
  EXPECT_EQ(shell()["frame"]["topbar"]["syncPill"]["state"], "online");
  // Status message changes made in one core task restart the loop once, with the latest text.
  auto heartbeats = http_.to("/api/desktop/status");
  ASSERT_FALSE(heartbeats.empty());
  Json last = Json::parse(*heartbeats.back().body);
  EXPECT_EQ(last["message"], app_->shell().message);
  EXPECT_EQ(last["details"]["liveInput"]["running"], false);
  EXPECT_EQ(last["details"]["sync"]["state"], "offline");  // before the first cycle ended
  // With a widget token and the account's name the capture starts by itself.
  EXPECT_EQ(app_->service().captureState().username, "Sara");
  // Exactly one start, although the sign-in, the sync and the token each could have led to one.
  ASSERT_EQ(http_.to("/api/live/capture/start").size(), 1u);
  EXPECT_EQ(shell()["statusMessage"], "TikTok cloud capture started.");
}

// The automatic capture start waits for the account's handle from the first sync document and
// keeps 45 s between two attempts, whichever way the session began.
TEST_F(ServiceWiringTest, AutomaticCaptureStartsOnceUnderTheSyncedHandle) {
  // The handle is written with a leading "@", which the capture request must not carry:
  // "@sara.live" goes out as "sara.live".
  Json withHandle = syncDocument();
  withHandle["setup"] = {{"account", {{"tiktokHandle", "@sara.live"}}}};
  // The HTTP status is 200 but the body says the start failed. The capture therefore stays stopped
  // and a second attempt becomes due.
  http_.routes["/api/live/capture/start"] = {
      200, R"({"ok":false,"error":"Room not live.","session":{"status":"error"}})"};
  // Lists the username of each start request in order. It reads the whole request record, so that
  // record is cleared before the second half.
  auto startedAs = [this] {
    std::vector<std::string> names;
    for (const auto& request : http_.to("/api/live/capture/start")) {
      names.push_back(Json::parse(*request.body).value("username", ""));
    }
    return names;
  };

  {
    SCOPED_TRACE("sign-in, then the first sync");
    http_.routes["/api/desktop/sync"] = {200, withHandle.dump()};
    http_.routes["/api/auth/sign-in"] = {200, Json{{"sessionToken", kSessionToken},
                                                   {"expiresAt", kStart + 3'600'000},
                                                   {"user", accountUser()}}
                                                  .dump()};
    start();
    // With this token and the name "Sara" a start would already be possible at sign-in, before the
    // handle is known. The list below shows that no such early request went out.
    app_->service().setLiveToken(std::string(kWidgetToken));  // a token typed before sign-in
    intent("signIn.email", {{"value", "sara@example.com"}});
    intent("signIn.password", {{"value", "pw"}});
    intent("signIn.submit");
    EXPECT_EQ(startedAs(), std::vector<std::string>{"sara.live"});
    // 44 s is just under the 45 s gap, so the count must still be one. Two polls of 3 s then bring
    // the total to about 50 s: past the first gap and far from a second, hence exactly two starts.
    settle(44'000);
    EXPECT_EQ(startedAs().size(), 1u);
    // Retried by the first check after 45 s (the status poll runs one every 3 s).
    settle(2 * service::CloudCapture::kPollMs);
    EXPECT_EQ(startedAs(), (std::vector<std::string>{"sara.live", "sara.live"}));
  }

  // Only the application and the request record are dropped. The stores and the clock carry on, so
  // the second half begins at a later time than kStart.
  app_.reset();
  http_.requests.clear();
  {
    SCOPED_TRACE("a stored session, a failed sync, then a good one");
    storeSession();
    // Status 200 with a page instead of JSON, as a network's login portal would send. The sync has
    // to fail on the body, since the status looks fine.
    http_.routes["/api/desktop/sync"] = {200, "<html>Sign in to the Wi-Fi</html>"};
    start();
    app_->service().setLiveToken(std::string(kWidgetToken));
    // A full sync interval passes with a session, a name and a token all present, and still no
    // capture starts, because no sync document has arrived.
    settle(service::DesktopSync::kIntervalMs);
    EXPECT_TRUE(startedAs().empty());
    http_.routes["/api/desktop/sync"] = {200, withHandle.dump()};
    settle(service::DesktopSync::kIntervalMs);
    ASSERT_TRUE(app_->service().syncDocument());
    EXPECT_EQ(startedAs(), std::vector<std::string>{"sara.live"});
    settle(44'000);
    EXPECT_EQ(startedAs().size(), 1u);
  }
}

// A keyring whose prompt nobody answers: the sign-in and the sync loop go on with the session in
// memory, and the save and the later clear reach the keyring in that order once it answers.
TEST_F(ServiceWiringTest, AKeyringThatNeverAnswersDoesNotHoldTheSignIn) {
  // The test and the hanging store share this gate. The factory captures the pointer by value, so
  // the gate lives as long as either of them needs it.
  auto gate = std::make_shared<service::testing::KeyringGate>();
  keyring_ = std::make_unique<service::QueuedCredentialStore>(scheduler_, [gate] {
    return std::make_unique<service::testing::HangingCredentialStore>(gate);
  });
  // Both the store and the closed gate have to be set before start(), so that the very first
  // keyring call already hangs.
  secretStore_ = keyring_.get();
  gate->setOpen(false);
  http_.routes["/api/auth/sign-in"] = {200, Json{{"sessionToken", kSessionToken},
                                                 {"expiresAt", kStart + 3'600'000},
                                                 {"user", accountUser()}}
                                                .dump()};
  start();
  intent("signIn.email", {{"value", "sara@example.com"}});
  intent("signIn.password", {{"value", "pw"}});
  intent("signIn.submit");
  EXPECT_EQ(shell()["screen"], "app");
  ASSERT_NE(app_->service().session(), nullptr);
  EXPECT_EQ(app_->service().session()->token, kSessionToken);
  // The queued store answers with the value still waiting to be written, while the write itself
  // stays pending.
  EXPECT_EQ(keyring_->get("service-session-token"), std::string(kSessionToken));
  EXPECT_EQ(keyring_->pendingWrites(), 1u);
  // Counted after the sign-in's own sync, so any growth comes from the loop's timer.
  std::size_t syncs = http_.to("/api/desktop/sync").size();
  settle(service::DesktopSync::kIntervalMs);
  EXPECT_GT(http_.to("/api/desktop/sync").size(), syncs);  // the loop's timer still runs

  intent("signOut");
  EXPECT_EQ(shell()["screen"], "signIn");
  EXPECT_EQ(keyring_->pendingWrites(), 2u);
  gate->setOpen(true);
  // Advancing the manual clock cannot make the keyring progress, so this sleeps in real time and
  // runs what has been posted to the scheduler in between. The loop gives up after 5000 rounds;
  // the checks below then fail instead of the test hanging.
  for (int i = 0; i < 5000 && keyring_->pendingWrites() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    scheduler_.runPosted();
  }
  // The order is the point: if the removal overtook the save, the token would be left in the
  // keyring after sign-out.
  EXPECT_EQ(gate->callList(),
            (std::vector<std::string>{"set service-session-token=" + std::string(kSessionToken),
                                      "remove service-session-token"}));
  EXPECT_TRUE(gate->secretList().empty());
}

TEST_F(ServiceWiringTest, SignInFailuresShowTheirText) {
  // One service reply and the notice it must lead to. A reply is given as status, body and
  // transfer error.
  struct Case {
    testing::RoutedHttp::Reply reply;
    std::string notice;
  };
  // In order: the service's own error text is shown as it is; a body that is not JSON gives the
  // general text; a 200 without user details is refused although it has a token; status 0 stands
  // for no answer at all.
  const Case cases[] = {
      {{401, R"({"error":"Wrong password."})", ""}, "Wrong password."},
      {{500, "<html>", ""}, "Could not sign in."},
      {{200, R"({"sessionToken":"x","expiresAt":1})", ""},
       "Login response is missing user details."},
      // The transfer layer's own words stay out of the notice.
      {{0, "", "Connection refused"}, "The service could not be reached."},
  };
  start();
  intent("signIn.email", {{"value", "sara@example.com"}});
  intent("signIn.password", {{"value", "pw"}});
  // The form is filled in once and submitted for each case. After every failure the screen, the
  // busy flag and the session must be as before, or the next case would start from a different
  // state.
  for (const Case& c : cases) {
    http_.routes["/api/auth/sign-in"] = c.reply;
    intent("signIn.submit");
    EXPECT_EQ(shell()["screen"], "signIn") << c.notice;
    EXPECT_EQ(shell()["signIn"]["errorNotice"], c.notice);
    EXPECT_FALSE(shell()["busy"]);
    EXPECT_EQ(app_->service().session(), nullptr);
  }
  EXPECT_FALSE(service::loadSession(store_, secrets_, static_cast<double>(kStart)));
}

// Signing in and syncing succeed or fail separately: a failed first sync shows a notice but
// neither takes back the session nor leaves the screen busy.
TEST_F(ServiceWiringTest, FirstSyncFailureLeavesTheUserSignedIn) {
  Json answer = {
      {"sessionToken", kSessionToken}, {"expiresAt", kStart + 3'600'000}, {"user", accountUser()}};
  http_.routes["/api/auth/sign-in"] = {200, answer.dump()};
  http_.routes["/api/desktop/sync"] = {503, "{}"};
  start();
  intent("signIn.email", {{"value", "sara@example.com"}});
  intent("signIn.password", {{"value", "pw"}});
  intent("signIn.submit");
  EXPECT_EQ(shell()["screen"], "app");
  EXPECT_EQ(shell()["errorNotice"], "Could not sync desktop runtime.");
  // The name is wrapped in the Unicode marks U+2068 and U+2069, which isolate its text direction,
  // so an Arabic or a Latin name does not reorder the words around it.
  EXPECT_EQ(shell()["statusMessage"], "Connected as \u2068Sara\u2069.");
  EXPECT_FALSE(shell()["busy"]);
}

// Starts from a stored session instead of the form, so it also covers resuming one.
TEST_F(ServiceWiringTest, SignOutClearsTheSessionAndStopsTheLoop) {
  storeSession();
  start();
  ASSERT_EQ(shell()["screen"], "app");
  ASSERT_EQ(app_->service().liveToken(), kWidgetToken);  // the loop's first cycle ran at start

  intent("signOut");
  EXPECT_EQ(shell()["screen"], "signIn");
  EXPECT_EQ(app_->service().session(), nullptr);
  EXPECT_FALSE(app_->service().syncDocument());
  // Asked as of kStart, an hour before the stored expiry, so an empty result means the session was
  // removed and not that it had run out.
  EXPECT_FALSE(service::loadSession(store_, secrets_, static_cast<double>(kStart)));
  EXPECT_TRUE(logged("Desktop signed out."));
  EXPECT_EQ(shell()["statusMessage"], "Desktop runtime is signed out.");
  EXPECT_EQ(app_->service().syncState(), "offline");
  // The live token field keeps the last synced token; no more heartbeats.
  EXPECT_EQ(app_->service().widgetToken(), kWidgetToken);
  // Taken after the sign-out, so a last heartbeat sent by the sign-out itself would not count
  // against the minute of silence that follows.
  std::size_t heartbeats = http_.to("/api/desktop/status").size();
  settle(60'000);
  EXPECT_EQ(http_.to("/api/desktop/status").size(), heartbeats);
}

// A changed status or message is reported to the service at once, by one extra cycle, without
// waiting for the timer.
TEST_F(ServiceWiringTest, StatusChangesRestartTheLoopOnce) {
  storeSession();
  start();
  // start() has already sent heartbeats, so the checks compare with this count and not with fixed
  // numbers.
  std::size_t heartbeats = http_.to("/api/desktop/status").size();
  intent("runtimeStatus.set", {{"status", "error"}});
  EXPECT_EQ(http_.to("/api/desktop/status").size(), heartbeats + 1);
  EXPECT_EQ(Json::parse(*http_.to("/api/desktop/status").back().body)["status"], "error");
  intent("runtimeStatus.set", {{"status", "error"}});   // no change, no cycle
  intent("runtimeStatus.set", {{"status", "paused"}});  // not a status
  // Still one more than at the start: neither the repeated status nor the unknown one caused a
  // request.
  EXPECT_EQ(http_.to("/api/desktop/status").size(), heartbeats + 1);
  intent("statusMessage.set", {{"value", "Going live"}});
  EXPECT_EQ(Json::parse(*http_.to("/api/desktop/status").back().body)["message"], "Going live");

  intent("navigate", {{"page", "account"}});
  Json account = page();
  EXPECT_EQ(account["kind"], "account");
  EXPECT_EQ(account["connection"]["displayName"], "Sara");
  EXPECT_EQ(account["connection"]["email"], "sara@example.com");
  EXPECT_EQ(account["connection"]["origin"], app_->service().serviceOrigin());
  EXPECT_EQ(account["connection"]["signOut"]["label"], "Sign out");
  // The fourth entry is the "error" status set above, and the page shows it as selected.
  EXPECT_EQ(account["runtime"]["statuses"][3]["selected"], true);
  EXPECT_EQ(account["runtime"]["statuses"][0]["selected"], false);
  EXPECT_EQ(account["runtime"]["message"]["value"], "Going live");
  EXPECT_TRUE(account["runtime"]["syncNow"]["enabled"]);
}

// A notice belongs to the result of an action. Editing the status message changes the same text
// but must not raise one.
TEST_F(ServiceWiringTest, ActionResultsShowAsNoticesButTypingTheMessageDoesNot) {
  storeSession();
  start();
  // The plain auto return type copies the value out of the temporary that shell() returns; a
  // reference into it would dangle.
  auto toast = [&] { return shell()["frame"]["toast"]; };
  const Json before = toast();
  intent("statusMessage.set", {{"value", "Going live"}});
  EXPECT_EQ(toast(), before);

  // Called on the application and not sent as an intent, so the test has to settle by itself
  // before the view shows it.
  app_->setStatusMessage("Widget link copied.");
  settle(kViewIntervalMs);
  const Json first = toast();
  EXPECT_EQ(first["text"], "Widget link copied.");
  EXPECT_EQ(first["failure"], false);
  // The same result again is a new notice.
  app_->setStatusMessage("Widget link copied.");
  settle(kViewIntervalMs);
  // The text is the same both times, so only the growing serial tells a client that this is a
  // second notice.
  EXPECT_GT(toast()["serial"].get<int>(), first["serial"].get<int>());

  app_->setFailureMessage("Could not save the file.");
  settle(kViewIntervalMs);
  EXPECT_EQ(toast()["failure"], true);
  EXPECT_EQ(shell()["statusMessage"], "Could not save the file.");
}

// Follows one polled alert into the feed, the log and the live session, then through an outage and
// back. No session is stored: a typed widget token is enough for live input.
TEST_F(ServiceWiringTest, PolledEventReachesTheEngineTheSessionAndTheLog) {
  // The alert's id 7 comes back as the feed entry "alert-7".
  Json snapshot = {{"seq", 4},
                   {"isLive", false},
                   {"latestAlert",
                    {{"id", 7},
                     {"kind", "gift"},
                     {"username", "nora"},
                     {"displayName", "Nora"},
                     {"giftName", "Rose"},
                     {"giftCoins", 5}}}};
  http_.routes["/api/live/snapshot"] = {200, Json{{"snapshot", snapshot}}.dump()};
  start();

  // No widget token yet: blocked, with the message and a warning.
  intent("liveInput.start");
  EXPECT_EQ(shell()["statusMessage"],
            "Sign in and sync this desktop app to load a real creator widget token.");
  EXPECT_TRUE(logged("Live input blocked because no widget token is synced."));
  EXPECT_FALSE(app_->service().liveInput().running);

  intent("liveToken.set", {{"value", std::string(kWidgetToken)}});
  intent("liveInput.start");
  settle(100);
  EXPECT_EQ(app_->service().status(), "running");
  EXPECT_TRUE(logged("Live input started."));
  EXPECT_EQ(app_->service().liveInput().eventsReceived, 1);
  ASSERT_EQ(app_->engine().feed().entries().size(), 1u);
  EXPECT_EQ(app_->engine().feed().entries().front().id, "alert-7");
  EXPECT_TRUE(logged("gift event received from nora."));
  auto active = app_->liveSessions().activeLiveSession();
  ASSERT_TRUE(active);
  EXPECT_EQ((*active)["events"], 1);
  EXPECT_EQ((*active)["token"], kWidgetToken);
  // The log line carries only the token's first 12 characters.
  for (const Json& record : logs_.readLogs()) {
    if (record.value("message", "") == "Live input started.") {
      EXPECT_EQ(record["meta"]["token"], std::string(kWidgetToken.substr(0, 12)));
    }
  }

  // The top bar's notice (this test never signs in, so it asks the frame for it).
  auto missedNotice = [this] { return app_->feature<Frame>()->missedEventsView(); };
  EXPECT_TRUE(missedNotice().is_null());

  // A failure streak with one text: one warning, one error count.
  http_.routes["/api/live/snapshot"] = {500, R"({"error":"Snapshot store down."})"};
  settle(60'000);
  EXPECT_GE(app_->service().liveInput().reconnects, 3);
  // Meanwhile the top bar says events may be missed, and how long ago the last one came.
  ASSERT_FALSE(missedNotice().is_null());
  EXPECT_EQ(missedNotice()["label"], "Events may have been missed");
  EXPECT_NE(missedNotice()["detail"].get<std::string>().find("ago"), std::string::npos);
  int warnings = 0;
  for (const Json& record : logs_.readLogs()) {
    warnings += record.value("message", "") == "Snapshot store down." ? 1 : 0;
  }
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ((*app_->liveSessions().activeLiveSession())["errors"], 1);

  // Answers again: the notice goes, and the session keeps when events may have been missed.
  http_.routes["/api/live/snapshot"] = {200, Json{{"snapshot", snapshot}}.dump()};
  settle(20'000);
  EXPECT_TRUE(missedNotice().is_null());
  Json gaps = (*app_->liveSessions().activeLiveSession())["inputGaps"];
  ASSERT_EQ(gaps.size(), 1u);
  // The polls failed for the full 60 s and the gap lasts until the next good answer, so it cannot
  // be shorter than that.
  EXPECT_GE(gaps[0]["seconds"].get<double>(), 60);
  EXPECT_TRUE(logged("Live input was interrupted; events may have been missed."));

  intent("liveInput.stop");
  EXPECT_EQ(app_->service().status(), "ready");
  EXPECT_TRUE(logged("Live input stopped."));
  EXPECT_FALSE(app_->liveSessions().activeLiveSession());
}

// Only a document that carries a rule set replaces the rules: one without `actions` (or with a
// null) keeps them in memory and in the store; an empty rule set that is sent empties them.
TEST_F(ServiceWiringTest, ASyncDocumentWithoutActionsKeepsTheRules) {
  // Reads the rules in memory, while the next helper counts those in the store. Both are checked
  // after each sync so that the two cannot drift apart unnoticed.
  auto ruleIds = [this] {
    std::vector<std::string> ids;
    for (const Json& rule : app_->engine().rules().config()["rules"]) ids.push_back(rule["id"]);
    return ids;
  };
  auto storedRuleCount = [this] {
    return Json::parse(*store_.get(store::keys::kActionsConfig))["rules"].size();
  };
  // Begins with a fresh document each time, so the "null" case inherits nothing from the "absent"
  // one. The new reply is seen only at the next sync, which is why each use is followed by a full
  // interval.
  auto serve = [this](const std::function<void(Json&)>& change) {
    Json document = syncDocument();
    change(document);
    http_.routes["/api/desktop/sync"] = {200, document.dump()};
  };
  serve([](Json& d) {
    d["actions"]["rules"] = Json::array({{{"id", "r1"}, {"name", "Gift alert"}}});
  });
  storeSession();
  start();
  ASSERT_EQ(ruleIds(), std::vector<std::string>{"r1"});
  ASSERT_EQ(storedRuleCount(), 1u);

  for (const char* kept : {"absent", "null"}) {
    SCOPED_TRACE(kept);
    serve([kept](Json& d) {
      // Compared as a string_view because `kept` is a char pointer, and == on two pointers would
      // compare addresses.
      if (std::string_view(kept) == "absent") {
        d.erase("actions");
      } else {
        d["actions"] = nullptr;
      }
    });
    settle(service::DesktopSync::kIntervalMs);
    EXPECT_TRUE(http_.to("/api/desktop/sync").size() >= 2u);
    EXPECT_EQ(ruleIds(), std::vector<std::string>{"r1"});
    EXPECT_EQ(storedRuleCount(), 1u);
  }

  serve([](Json&) {});  // an explicitly empty rule set
  settle(service::DesktopSync::kIntervalMs);
  EXPECT_TRUE(ruleIds().empty());
  EXPECT_EQ(storedRuleCount(), 0u);
}

// The app is closed (or killed) during a live and started again on the same store: the events
// the service sent meanwhile, still in its first snapshot, are delivered once each and counted
// as late in the live session that goes on.
TEST_F(ServiceWiringTest, EventsSentWhileTheAppRestartsAreDeliveredOnceEach) {
  // Lists every activity from `top` down to 1, newest first, so old items are always sent again.
  // After snapshotUpTo(5), a call with 8 sends 8 to 1, and only 6, 7 and 8 are new. All items take
  // the current clock time.
  auto snapshotUpTo = [this](int top) {
    Json items = Json::array();
    for (int id = top; id >= 1; --id) {
      items.push_back({{"id", id},
                       {"kind", "gift"},
                       {"username", "v" + std::to_string(id)},
                       {"giftName", "Rose"},
                       {"at", common::formatIsoUtc(scheduler_.nowMs())}});
    }
    Json snapshot = {{"isLive", true}, {"recentActivity", std::move(items)}};
    http_.routes["/api/live/snapshot"] = {200, Json{{"snapshot", snapshot}}.dump()};
  };
  auto feedIds = [this] {
    std::vector<std::string> ids;
    // The feed holds its newest entry first; inserting each id at the front turns the list round
    // to oldest first.
    for (const auto& entry : app_->engine().feed().entries()) ids.insert(ids.begin(), entry.id);
    return ids;
  };
  storeSession();
  snapshotUpTo(5);
  start();
  intent("liveInput.start");
  settle(100);  // a first start: what is there is the starting point
  snapshotUpTo(8);
  settle(1000);
  EXPECT_EQ(feedIds(), (std::vector<std::string>{"activity-6", "activity-7", "activity-8"}));

  // Only the application goes away. What it knows about delivered events after the restart has to
  // come from store_.
  app_.reset();
  snapshotUpTo(12);  // sent while the app is down
  start();
  intent("liveInput.start");
  settle(100);
  settle(5000);  // later polls of the same snapshot deliver nothing again
  EXPECT_EQ(feedIds(),
            (std::vector<std::string>{"activity-9", "activity-10", "activity-11", "activity-12"}));
  auto active = app_->liveSessions().activeLiveSession();
  ASSERT_TRUE(active);
  // Three events before the restart (6 to 8) and four after it (9 to 12) make 7 in one continued
  // session. The four that came while the app was down are the late ones, and 12 is the highest id
  // delivered.
  EXPECT_EQ((*active)["events"], 7);
  EXPECT_EQ((*active)["lateEvents"], 4);
  EXPECT_EQ((*active)["lastActivityId"], 12);
}

TEST_F(ServiceWiringTest, LiveInputPageInBothLanguages) {
  storeSession();
  // No locale is stored, so the page first appears in Arabic; the toggle below switches the same
  // running application to English.
  start(false);
  intent("navigate", {{"page", "live-input"}});
  Json arabic = page();
  EXPECT_EQ(arabic["kind"], "live-input");
  EXPECT_EQ(arabic["title"], "استقبال أحداث البث");
  EXPECT_EQ(arabic["toggle"]["label"], "بدء الاستقبال");
  EXPECT_EQ(arabic["statusLine"], "استقبال أحداث البث متوقف.");
  EXPECT_EQ(arabic["recent"]["emptyTitle"], "لا توجد أحداث بث بعد");
  EXPECT_EQ(arabic["token"]["value"], kWidgetToken);

  intent("toggleLocale");
  intent("simulator.set", {{"field", "kind"}, {"value", "like"}});
  intent("simulator.set", {{"field", "coins"}, {"value", "25"}});
  intent("simulator.set", {{"field", "kind"}, {"value", "dance"}});  // not a kind: ignored
  Json english = page();
  EXPECT_EQ(english["title"], "Live event input");
  ASSERT_EQ(english["figures"].size(), 6u);
  EXPECT_EQ(english["figures"][0]["label"], "Input");
  EXPECT_EQ(english["figures"][0]["value"], "stopped");
  // Stopped is not offline, and the token in the field is the one a start would use.
  EXPECT_EQ(english["figures"][1]["value"], "not started");
  EXPECT_EQ(english["figures"][5]["value"], "ready");
  EXPECT_EQ(english["statusLine"], "Live input is stopped.");
  Json fields = english["simulator"]["fields"];
  EXPECT_EQ(fields[0]["value"], "like");
  EXPECT_EQ(fields[0]["options"][5]["label"], "Super Fan");
  EXPECT_FALSE(fields[2]["enabled"]);  // gift name: gifts only
  EXPECT_TRUE(fields[3]["enabled"]);   // coins / likes
  // The coins field doubles as the like count, so it stays enabled for a like and keeps its 25.
  EXPECT_EQ(fields[3]["value"], "25");
  EXPECT_FALSE(english["recent"]["clear"]["enabled"]);

  intent("simulator.simulate");
  Json after = page();
  ASSERT_EQ(after["recent"]["entries"].size(), 1u);
  EXPECT_EQ(after["recent"]["entries"][0]["kindLabel"], "Like");
  EXPECT_EQ(after["recent"]["entries"][0]["actions"], "0 actions");
  EXPECT_TRUE(after["recent"]["clear"]["enabled"]);
  EXPECT_EQ(shell()["statusMessage"], "Manual Like event queued with 0 matched actions.");
  EXPECT_TRUE(logged("Manual like event simulated."));
  // Simulated events are not counted in a live session.
  EXPECT_FALSE(app_->liveSessions().activeLiveSession());

  intent("liveEvents.clear");
  EXPECT_TRUE(page()["recent"]["entries"].empty());
}

// Everything live on these pages comes from the sync document and the capture status. Live input
// is never started here.
TEST_F(ServiceWiringTest, CapturePagesReadTheCaptureAndTheSnapshot) {
  Json document = syncDocument();
  // The extra pair of braces around a supporter or a comment makes a list with one object in it.
  document["liveSnapshot"] = {
      {"isLive", true},
      {"seq", 12},
      {"viewers", 1500},
      {"topSupporters",
       {{{"name", "Nora"}, {"points", 1200}, {"giftCoins", 300}, {"giftCount", 4}}}},
      {"recentComments", {{{"username", "ali"}, {"comment", "hi"}, {"isTopFan", true}}}}};
  http_.routes["/api/desktop/sync"] = {200, document.dump()};
  // The "connected" status is what turns the start button off and the stop button on, and
  // "session" is shown as "Session".
  http_.routes["/api/live/capture/status"] = {
      200, R"({"ok":true,"session":{"status":"connected","username":"Sara","authMode":"session",
              "roomId":"r-9","eventsReceived":7}})"};
  storeSession();
  start();

  intent("navigate", {{"page", "live-capture"}});
  Json capture = page()["capture"];
  EXPECT_EQ(capture["headline"], "Capture is live");
  EXPECT_EQ(capture["status"]["tone"], "ok");
  // Shown masked: a window shared on stream never shows the whole token.
  EXPECT_EQ(capture["token"]["value"], "widget-tok...456789");
  EXPECT_FALSE(capture["actions"][0]["enabled"]);  // start: already connected
  EXPECT_TRUE(capture["actions"][1]["enabled"]);
  EXPECT_EQ(capture["figures"][1]["value"], "Session");
  EXPECT_EQ(capture["figures"][2]["value"], "r-9");
  Json snapshot = page()["snapshot"];
  EXPECT_EQ(snapshot["headline"], "Live now");
  EXPECT_EQ(snapshot["seq"], "seq 12");
  // The row joins the supporter's 1200 points, written with a thousands separator, and the 300
  // gift coins; the gift count of 4 is not part of it.
  EXPECT_EQ(snapshot["lists"][0]["rows"][0]["text"], "1,200 pts / 300 coins");
  EXPECT_EQ(snapshot["lists"][2]["rows"][0]["label"], "Top Fan Emote");
  // The snapshot has no data for the second list, so the list is still there but has no rows.
  EXPECT_TRUE(snapshot["lists"][1]["rows"].empty());
  EXPECT_EQ(shell()["frame"]["topbar"]["capture"]["running"], true);

  intent("navigate", {{"page", "live-test"}});
  Json test = page();
  EXPECT_EQ(test["figures"][0]["value"], "Live");
  EXPECT_EQ(test["figures"][5]["value"], common::maskToken(kWidgetToken));
  EXPECT_EQ(test["local"]["gift"], "Rose / 10");
  EXPECT_EQ(test["buttons"][3]["danger"], true);
  intent("liveTest.send", {{"kind", "likes"}});
  auto controls = http_.to("/api/actions/control");
  ASSERT_EQ(controls.size(), 1u);
  // The page shows the token masked, but the request has to carry it whole.
  EXPECT_EQ(Json::parse(*controls[0].body)["token"], kWidgetToken);
}

}  // namespace
}  // namespace kavro::shell::app
