/*
 * Drives a whole Application through client messages, as its user interface would, and checks the
 * views, overlays, effects, logs and service requests for the settings, social and challenge
 * pages. AccountService answers requests inside send(), unless a test holds the answer to look at
 * the state in between. Time moves when a test advances the manual scheduler; intent() does so by
 * one view interval after each message, so the helpers that read the last view see its result.
 * Code that acts without intent(), such as running a held answer, has to advance the scheduler
 * itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/records/log_store.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/service/credential_store.hpp"
#include "core/service/service_client.hpp"
#include "core/shell/app/application.hpp"
#include "core/shell/app/service_link.hpp"
#include "core/shell/features/settings/settings_feature.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"
#include "tests/shell_app/fakes.hpp"

namespace kavro::shell::app {
namespace {

constexpr common::EpochMs kStart = runtime::ManualScheduler::kDefaultStart;

// A service that keeps the saved account settings and returns them in later syncs; a save may be
// held until the test answers it, or answered with a fixed reply.
class AccountService final : public service::HttpClient {
 public:
  // Each path is noted before the answer is chosen, so held and refused requests count in paths
  // too. Unless it is held, the answer arrives before send() returns.
  void send(service::HttpRequest request, std::function<void(service::HttpResult)> done) override {
    std::string path = testing::RoutedHttp::pathOf(request.url);
    service::HttpResult result;
    result.transportOk = true;
    result.status = 200;
    result.body = R"({"ok":true})";
    paths.push_back(path);
    if (path == "/api/desktop/sync") {
      result.body = doc.dump();
      if (holdSync) {
        // The held answer carries the document as it was when the request came; later changes to
        // doc do not reach it. holdSync stays on until the test clears it.
        heldSync = [done = std::move(done), result]() mutable { done(result); };
        return;
      }
    } else if (path == "/api/feature-config") {
      // Noted before the outcome is known: saves counts what the app sent, not what the service
      // kept.
      saves.push_back(Json::parse(request.body.value_or("{}")));
      if (hold) {
        // The service keeps the record when the test runs held, not when the request arrives. The
        // closure has its own copy of the save because later requests can grow the vector. hold is
        // checked first, so it wins over saveReply.
        held = [this, done = std::move(done), save = saves.back()]() mutable {
          store(save);
          service::HttpResult ok;
          ok.transportOk = true;
          ok.status = 200;
          ok.body = R"({"ok":true})";
          done(ok);
        };
        return;
      }
      // A fixed reply stores nothing, so a later sync still returns the old account.
      if (saveReply) {
        done(*saveReply);
        return;
      }
      // The record is stored before the answer goes out, so a sync started from the answer's
      // callback already finds the new values.
      store(saves.back());
    }
    done(std::move(result));
  }
  // Replaces the whole account record instead of merging into it; other feature keys are ignored.
  void store(const Json& save) {
    if (save["featureKey"] == "settings.account") doc["setup"]["account"] = save["value"];
  }

  Json doc;
  std::vector<Json> saves;
  std::vector<std::string> paths;
  bool hold = false;
  std::function<void()> held;
  bool holdSync = false;  // holds the answer to the next sync document fetch
  std::function<void()> heldSync;
  std::optional<service::HttpResult> saveReply;
};

class AccountMirrorFeaturesTest : public ::testing::Test {
 protected:
  // The session, the locale and the service origin go into the store before the application is
  // built, and the service is attached before start(), so that the first sync can use them all.
  void start(bool signedIn = true) {
    Json user = {{"id", "u1"}, {"email", "sara@example.com"}, {"creatorName", "sara"}};
    if (signedIn) {
      // The session's time lies 3'600'000 ms, one hour, past the scheduler's start, far beyond
      // what these tests advance.
      service::saveSession(
          store_, secrets_,
          service::ServerSession{"t0k3n", user, static_cast<double>(kStart + 3'600'000)});
    }
    // The overlay token holds a space and a plus sign on purpose: a link that carries it unescaped
    // fails the URL checks, which expect kwt%20token%2B1.
    http_.doc = {{"user", user},
                 {"delivery", {{"overlayToken", "kwt token+1"}}},
                 {"setup",
                  {{"account",
                    {{"displayName", "Sara"},
                     {"email", "sara@example.com"},
                     {"tiktokHandle", "@sara"},
                     {"timezone", "Asia/Riyadh"}}}}}};
    store_.set(store::keys::kLocale, "en");
    service::saveServiceOrigin(store_, "https://kavro.example", service::ServiceSettings{});
    app_ = std::make_unique<Application>(scheduler_, store_, logs_, sender_, nullptr,
                                         "http://127.0.0.1:47800/?overlay=1");
    ServiceDeps deps;
    deps.http = &http_;
    deps.secrets = &secrets_;
    app_->attachService(deps);
    app_->start();
    app_->onClientConnected(1);
    scheduler_.advance(kViewIntervalMs);
  }
  // Sends the message as client 1, the one connected in start(), then lets one view interval pass
  // so that the next view is out before the test reads it.
  void intent(std::string_view name, Json args = Json::object()) {
    app_->onClientMessage(1, Json{{"type", "intent"}, {"name", name}, {"args", std::move(args)}});
    scheduler_.advance(kViewIntervalMs);
  }
  void navigate(std::string_view page) { intent("navigate", Json{{"page", page}}); }
  // A sync cycle with the service's current document.
  void sync() { intent("syncNow"); }
  Json page() const { return sender_.lastView()["page"]; }
  Json shell() const { return sender_.lastView()["shell"]; }
  Json field(std::string_view id) const {
    // The copy keeps the JSON alive during the loop; ranging over a part of the temporary that
    // page() returns would leave the loop with a dangling reference.
    Json shown = page();
    for (const Json& entry : shown["account"]["fields"]) {
      if (entry["id"] == std::string(id)) return entry;
    }
    return nullptr;
  }
  // Found by position: the save button has to stay the first quick action of the settings page.
  Json saveButton() const { return page()["quickActions"]["actions"][0]; }
  // Entry 0 is read as the newest one, so a check must come before anything else is logged.
  Json lastLog() const {
    Json logs = logs_.readLogs();
    return logs.empty() ? Json() : logs[0];
  }
  // Searches from the end, so that after several copies the latest one is found even if other
  // effects followed it.
  Json lastClipboard() const {
    auto effects = sender_.of("effect");
    for (auto it = effects.rbegin(); it != effects.rend(); ++it) {
      if ((*it)["effect"] == "clipboard.write") return *it;
    }
    return nullptr;
  }
  // An unknown design gives an empty text, which fails a comparison with a real link.
  std::string designUrl(std::string_view id) const {
    Json shown = page();
    for (const Json& design : shown["designs"]) {
      if (design["id"] == std::string(id)) return design["link"]["url"];
    }
    return {};
  }

  // Members are destroyed in reverse order, so app_ comes last: it goes first, while the store,
  // scheduler, logs, sender, HTTP fake and credentials it was given still exist. logs_ likewise
  // needs store_ and scheduler_ before it.
  store::MemoryStore store_;
  runtime::ManualScheduler scheduler_;
  records::LogStore logs_{store_, scheduler_, [] { return std::string("win-test"); }};
  testing::FakeSender sender_;
  AccountService http_;
  service::MemoryCredentialStore secrets_;
  std::unique_ptr<Application> app_;
};

// Follows a save all the way round: the draft is sent, the fake keeps it, and the sync after the
// save brings it back into the form and the capture state.
TEST_F(AccountMirrorFeaturesTest, SettingsSaveRoundTripsAndTheCaptureUsernameFollows) {
  start();
  navigate("settings");
  EXPECT_EQ(field("tiktokHandle")["value"], "@sara");
  EXPECT_EQ(field("timezone")["value"], "Asia/Riyadh");
  // The extra at sign and the trailing space must go: "@@nora.live " is sent as "@nora.live",
  // while the capture username below has no at sign at all, "nora.live".
  intent("settings.set", {{"field", "tiktokHandle"}, {"value", "@@nora.live "}});
  intent("settings.set", {{"field", "displayName"}, {"value", "Nora"}});
  // The synced account has no preferences, so the toggle starts from the default, false, and must
  // send true.
  intent("settings.toggle", {{"preference", "betaFeatures"}});
  intent("settings.save");

  ASSERT_EQ(http_.saves.size(), 1u);
  EXPECT_EQ(http_.saves[0]["featureKey"], "settings.account");
  EXPECT_EQ(http_.saves[0]["value"]["tiktokHandle"], "@nora.live");
  EXPECT_EQ(http_.saves[0]["value"]["displayName"], "Nora");
  EXPECT_EQ(http_.saves[0]["value"]["preferences"]["betaFeatures"], true);
  EXPECT_EQ(shell()["statusMessage"], "Runtime status synced with KAVRO.");
  EXPECT_EQ(app_->service().syncState(), "online");
  EXPECT_EQ(app_->service().captureState().username, "nora.live");
  EXPECT_FALSE(app_->service().busy());
  EXPECT_EQ(field("tiktokHandle")["value"], "@nora.live");
  EXPECT_EQ(saveButton()["label"], "Save settings");
  EXPECT_TRUE(saveButton()["enabled"]);

  // A later change on the service replaces the draft; an unchanged sync keeps local edits.
  intent("settings.set", {{"field", "displayName"}, {"value", "typing"}});
  sync();
  EXPECT_EQ(field("displayName")["value"], "typing");
  // The draft gives way when the synced record differs from the one seen before, not whenever it
  // differs from the draft; otherwise the sync above would have wiped "typing".
  http_.doc["setup"]["account"]["displayName"] = "From the web";
  sync();
  EXPECT_EQ(field("displayName")["value"], "From the web");
}

// The first save is left without an answer, so the second click meets a save under way and must
// not send a second request.
TEST_F(AccountMirrorFeaturesTest, ASaveUnderWayIsShownAndASecondClickDoesNothing) {
  start();
  navigate("settings");
  http_.hold = true;
  intent("settings.save");
  intent("settings.save");
  EXPECT_EQ(http_.saves.size(), 1u);
  EXPECT_EQ(saveButton()["label"], "Saving...");
  EXPECT_FALSE(saveButton()["enabled"]);
  EXPECT_TRUE(app_->service().busy());
  EXPECT_TRUE(page()["saving"]);
  ASSERT_TRUE(http_.held);
  // Running the answer does not go through intent(), so the scheduler is advanced by hand to get a
  // view with the button enabled again.
  http_.held();
  scheduler_.advance(kViewIntervalMs);
  EXPECT_FALSE(app_->service().busy());
  EXPECT_EQ(saveButton()["label"], "Save settings");
  EXPECT_EQ(shell()["statusMessage"], "Runtime status synced with KAVRO.");
}

TEST_F(AccountMirrorFeaturesTest, SaveAndSyncNowShareOneBusyState) {
  start();
  navigate("settings");
  // The sync button is on the account page, so this goes there and comes back; without the return,
  // saveButton() would read the wrong page afterwards.
  auto syncButtonEnabled = [this] {
    navigate("account");
    bool enabled = page()["runtime"]["syncNow"]["enabled"];
    navigate("settings");
    return enabled;
  };
  // Checked while idle first, so that a disabled button later can be put down to the save.
  ASSERT_TRUE(syncButtonEnabled());

  // "Sync now" under way: the save button is disabled and a save sends nothing.
  http_.holdSync = true;
  intent("syncNow");
  ASSERT_TRUE(http_.heldSync);
  // Cleared at once so that only this one answer is held; the sync that follows the later save
  // would otherwise hang as well.
  http_.holdSync = false;
  EXPECT_TRUE(app_->service().busy());
  EXPECT_FALSE(saveButton()["enabled"]);
  // The label belongs to the save alone: a running sync disables the button but does not make it
  // say "Saving...".
  EXPECT_EQ(saveButton()["label"], "Save settings");
  intent("settings.save");
  EXPECT_TRUE(http_.saves.empty());
  http_.heldSync();
  scheduler_.advance(kViewIntervalMs);
  EXPECT_FALSE(app_->service().busy());
  EXPECT_TRUE(saveButton()["enabled"]);

  // A save under way: "Sync now" is disabled and does nothing; a sync ending meanwhile (which
  // clears its own part) leaves the save busy.
  http_.hold = true;
  intent("settings.save");
  ASSERT_TRUE(http_.held);
  EXPECT_FALSE(syncButtonEnabled());
  // Counts requests to every path, so the check below fails on any request at all, not just on a
  // sync.
  const std::size_t requests = http_.paths.size();
  intent("syncNow");
  EXPECT_EQ(http_.paths.size(), requests);
  // Stands in for the end of a sync, with no real one running. busy() must stay true because the
  // save holds its own part of the state; with a single shared flag, this call would release the
  // save button too early.
  static_cast<service::ServiceHost&>(app_->service()).setBusy(false);
  EXPECT_TRUE(app_->service().busy());
  EXPECT_FALSE(saveButton()["enabled"]);
  http_.held();
  scheduler_.advance(kViewIntervalMs);
  EXPECT_FALSE(app_->service().busy());
  EXPECT_TRUE(syncButtonEnabled());
}

// The answer to a save can arrive after the user has signed out. It must not fetch, show or apply
// anything, but it still has to end the busy state.
TEST_F(AccountMirrorFeaturesTest, ASaveAnsweredAfterASignOutAppliesNothing) {
  start();
  navigate("settings");
  intent("settings.set", {{"field", "tiktokHandle"}, {"value", "@nora"}});
  http_.hold = true;
  intent("settings.save");
  ASSERT_TRUE(http_.held);
  intent("signOut");
  // The status text and the request count are taken after the sign-out and before the answer, so
  // any difference below comes from the late answer.
  const std::string signedOut = shell()["statusMessage"];
  const std::size_t requests = http_.paths.size();
  http_.held();
  scheduler_.advance(kViewIntervalMs);
  EXPECT_EQ(http_.paths.size(), requests) << "no sync document is fetched for a signed-out app";
  EXPECT_EQ(app_->service().syncDocument(), nullptr);
  EXPECT_FALSE(app_->service().signedIn());
  EXPECT_EQ(shell()["statusMessage"], signedOut);
  EXPECT_EQ(shell()["errorNotice"], "");
  EXPECT_NE(app_->service().captureState().username, "nora");
  // Dropping the answer without clearing these two would leave the save button disabled after the
  // next sign-in.
  EXPECT_FALSE(app_->service().busy());
  EXPECT_FALSE(app_->feature<SettingsFeature>()->saving());
}

TEST_F(AccountMirrorFeaturesTest, FailedSavesShowTheirTextLogItAndKeepTheDraft) {
  start();
  navigate("settings");
  intent("settings.set", {{"field", "displayName"}, {"value", "Nora"}});
  // The service's own error text is shown when the answer has one. An answer without it, or one
  // that is not JSON, gives the general text. The two 200 cases show that the status alone does
  // not make a save succeed: the body must say so too.
  const struct {
    long status;
    std::string body;
    std::string expected;
  } cases[] = {
      {409, R"({"ok":false,"error":"That handle belongs to another creator."})",
       "That handle belongs to another creator."},
      {200, R"({"ok":false})", "Could not save settings."},
      {200, "<html><body>Gateway</body></html>", "Could not save settings."},
      {502, "<html>Bad gateway</html>", "Could not save settings."},
  };
  for (const auto& c : cases) {
    service::HttpResult reply;
    reply.transportOk = true;
    reply.status = c.status;
    reply.body = c.body;
    // The fixed reply stays set for the round, and the fake stores nothing, so "Nora" below can
    // come from the kept draft alone.
    http_.saveReply = reply;
    intent("settings.save");
    EXPECT_EQ(shell()["errorNotice"], c.expected) << c.body;
    EXPECT_EQ(page()["error"], c.expected) << c.body;
    // Each round must log its own error; lastLog() is read right after the save for that reason.
    EXPECT_EQ(lastLog()["level"], "error");
    EXPECT_EQ(lastLog()["area"], "settings");
    EXPECT_EQ(lastLog()["message"], c.expected);
    EXPECT_FALSE(app_->service().busy());
    EXPECT_TRUE(saveButton()["enabled"]);
    EXPECT_EQ(field("displayName")["value"], "Nora");
  }
  // A request that never gets an answer ends at the client's limit as a transfer failure.
  service::HttpResult timedOut;
  timedOut.timedOut = true;
  timedOut.error = "Timeout was reached";
  http_.saveReply = timedOut;
  intent("settings.save");
  // Checks that some error is shown and leaves its wording open.
  EXPECT_FALSE(page()["error"].is_null());
  EXPECT_FALSE(app_->service().busy());

  // A successful save clears the error line.
  http_.saveReply.reset();
  intent("settings.save");
  EXPECT_TRUE(page()["error"].is_null());
  EXPECT_EQ(shell()["errorNotice"], "");
}

TEST_F(AccountMirrorFeaturesTest, BadHandlesAndSignedOutSavesSendNothing) {
  start();
  navigate("settings");
  // 10'000 characters is far past the limit of 64, and the refusal has to come before any request
  // is sent.
  intent("settings.set", {{"field", "tiktokHandle"}, {"value", std::string(10'000, 'n')}});
  intent("settings.save");
  EXPECT_EQ(page()["error"], "The TikTok handle is longer than 64 characters.");
  // A hex escape runs on as long as hex digits follow; the "r" ends it, so this is one control
  // character and then "ra".
  intent("settings.set", {{"field", "tiktokHandle"}, {"value", "no\x07ra"}});
  intent("settings.save");
  EXPECT_EQ(page()["error"], "The tiktokHandle field holds control characters.");
  // The refused value stays in the field for the user to correct.
  EXPECT_EQ(field("tiktokHandle")["value"], "no\x07ra");
  EXPECT_TRUE(http_.saves.empty());
  EXPECT_FALSE(app_->service().busy());

  // After the sign-out the same save stops at the missing session, so the notice asks for a
  // sign-in instead of naming the bad handle.
  intent("signOut");
  intent("settings.save");
  EXPECT_TRUE(http_.saves.empty());
  EXPECT_EQ(shell()["errorNotice"],
            "Sign in and sync this desktop app to load a real creator widget token.");
  EXPECT_EQ(lastLog()["area"], "settings");
}

// Social edits stay in a local draft: they change the card and the links but send no save and
// leave the synced document alone.
TEST_F(AccountMirrorFeaturesTest, SocialDraftChangesLocallyAndASyncedChangeReplacesIt) {
  start();
  navigate("social");
  const std::string base = "https://kavro.example/widget/social?token=kwt%20token%2B1";
  EXPECT_EQ(designUrl("current"), base + "&style=brand&layout=list");
  intent("social.set", {{"field", "displayStyle"}, {"value", "neon"}});
  // 20 is above the range and is cut to 12, as the control shows below.
  intent("social.set", {{"field", "maxVisible"}, {"value", 20}});
  // Account 0 is TikTok. With it switched off, Instagram moves up to the first card entry, hence
  // the badge "IG".
  intent("social.account", {{"index", 0}, {"field", "enabled"}, {"value", false}});
  EXPECT_EQ(designUrl("current"), base + "&style=neon&layout=list");
  // A named design keeps its own style; "neon" from the draft shows up in the "current" link
  // alone.
  EXPECT_EQ(designUrl("orbRotator"), base + "&style=orbRotator&layout=list");
  EXPECT_EQ(page()["card"]["style"], "neon");
  EXPECT_EQ(page()["card"]["entries"][0]["badge"], "IG");
  EXPECT_EQ(page()["controls"]["maxVisible"]["value"], 12);
  EXPECT_EQ(page()["counters"][5]["value"], "Local");
  // The synced document had no social section, and editing the draft must not add one.
  EXPECT_TRUE(app_->service().syncDocument()->find("social") ==
              app_->service().syncDocument()->end());
  EXPECT_TRUE(http_.saves.empty());

  // Bad values leave the draft as it was.
  intent("social.set", {{"field", "displayStyle"}, {"value", 3}});
  intent("social.account", {{"index", 9}, {"field", "name"}, {"value", "x"}});
  EXPECT_EQ(page()["card"]["style"], "neon");

  sync();  // the same synced record: the draft stays
  EXPECT_EQ(page()["card"]["style"], "neon");
  // The new record replaces the whole draft: maxVisible 0 becomes the default 6 and not the
  // draft's 12, the missing layout becomes "list", and rtl false turns the card to "ltr".
  http_.doc["social"] = {{"displayStyle", "minimal"}, {"maxVisible", 0}, {"rtl", false}};
  sync();
  EXPECT_EQ(designUrl("current"), base + "&style=minimal&layout=list");
  EXPECT_EQ(page()["controls"]["maxVisible"]["value"], 6);
  EXPECT_EQ(page()["card"]["dir"], "ltr");
}

TEST_F(AccountMirrorFeaturesTest, SocialAndChallengePreviewsAndCopies) {
  start();
  navigate("social");
  intent("social.preview");
  Json shown = sender_.overlays.back()["overlay"];
  EXPECT_EQ(shown["title"], "Social widget");
  EXPECT_EQ(shown["message"], "TikTok: @kavro  |  Instagram: @kavro  |  YouTube: KAVRO Live");
  EXPECT_EQ(lastLog()["message"], "Social preview shown.");
  EXPECT_EQ(lastLog()["meta"], (Json{{"accounts", 3}, {"style", "brand"}, {"layout", "list"}}));
  EXPECT_EQ(shell()["statusMessage"], "Social preview shown.");
  // intent() has already advanced one view interval, so this reaches 3500 ms after the preview,
  // when the overlay must be gone.
  scheduler_.advance(3500 - kViewIntervalMs);
  EXPECT_TRUE(sender_.overlays.back()["overlay"].is_null());

  intent("social.copy", {{"design", "holoStack"}});
  Json write = lastClipboard();
  // Counted after the copy was asked for and before its result arrives, so the comparison covers
  // the failed result alone.
  std::size_t logsBefore = logs_.readLogs().size();
  app_->onClientMessage(1, Json{{"type", "effectDone"}, {"id", write["id"]}, {"ok", false}});
  scheduler_.advance(kViewIntervalMs);
  EXPECT_EQ(logs_.readLogs().size(), logsBefore);
  // A copy is reported once the client confirms it. This second copy makes a new effect, and its
  // own id has to go back in effectDone.
  intent("social.copy", {{"design", "holoStack"}});
  app_->onClientMessage(1,
                        Json{{"type", "effectDone"}, {"id", lastClipboard()["id"]}, {"ok", true}});
  scheduler_.advance(kViewIntervalMs);
  EXPECT_EQ(shell()["statusMessage"], "Social widget link copied.");
  EXPECT_EQ(
      lastLog()["meta"]["url"],
      "https://kavro.example/widget/social?token=kwt%20token%2B1&style=holoStack&layout=cards");

  navigate("challenges");
  EXPECT_EQ(page()["counters"][4]["value"], "4");
  intent("challenges.select", {{"key", "subathon"}});
  EXPECT_EQ(page()["live"]["label"], "Subathon");
  // The preview takes its key from the message: subathon is selected, yet gift is shown.
  intent("challenges.preview", {{"key", "gift"}});
  EXPECT_EQ(sender_.overlays.back()["overlay"]["title"], "Gift challenge");
  EXPECT_EQ(sender_.overlays.back()["overlay"]["message"], "Team 1: Rose vs Team 2: TikTok");
  EXPECT_EQ(lastLog()["message"], "Challenge preview shown for gift.");
  EXPECT_EQ(shell()["statusMessage"], "Gift challenge preview shown.");
  // The alternate flag picks another widget path for the same challenge; the link is read from the
  // effect itself, before any confirmation.
  intent("challenges.copy", {{"key", "teams"}, {"alternate", true}});
  EXPECT_EQ(lastClipboard()["args"]["text"],
            "https://kavro.example/widget/team-scores-copy3?token=kwt%20token%2B1");
}

}  // namespace
}  // namespace kavro::shell::app
