// The sync page, the archive browser and the release page, driven through the application as a
// view would drive them.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <memory>
#include <string>
#include <vector>

#include "core/engine/tts_settings.hpp"
#include "core/i18n/platform_texts.hpp"
#include "core/obs/obs_client.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/core_thread.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/service/service_client.hpp"
#include "core/shell/app/application.hpp"
#include "core/shell/features/engine/engine_feature.hpp"
#include "core/shell/features/live_input/live_input_feature.hpp"
#include "core/shell/features/release/release_feature.hpp"
#include "core/shell/features/sync/sync_feature.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"
#include "tests/host/temp_folder.hpp"
#include "tests/shell_app/fakes.hpp"

namespace kavro::shell::app {
namespace {

// The dictionary's texts as this build shows them.
std::string onThisPlatform(std::string_view text) {
  // Some sentences name the operating system, so the tests pass the dictionary text through the
  // same platform rewrite as the page and the expectation holds on each build.
  return i18n::textForPlatform(text, i18n::buildPlatform());
}

// The scheduler's clock begins here. signIn() counts the session's expiry from it.
constexpr common::EpochMs kStart = runtime::ManualScheduler::kDefaultStart;
constexpr std::string_view kBackupSchema = "seltavo.desktop.settings";

// Each test drives one Application over in-memory stores, a recorded HTTP client and a clock that
// moves only when a test advances it. The usual order is signIn() if an account is needed, then
// start(), then open() or intent(), then reading page(), statusMessage(), effects() or calls().
// The application is handed pointers and references to the members here, so they must outlive it.
class RecordsPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // English texts, so the expectations read like the page.
    store_.set(store::keys::kLocale, "en");
    // The answer is worked out anew for each command, so a test may change saveReply, openReply or
    // installReply after start() and the next intent sees the new value.
    bridge_.answer = [this](const std::string& command) { return reply(command); };
  }

  // Call this before start(): it only puts a saved session in the stores, which the application
  // picks up as it starts. The session ends 3,600,000 ms, one hour, after kStart, longer than any
  // test here moves the clock.
  void signIn() {
    Json user = {{"id", "u1"}, {"email", "s@x"}};
    service::saveSession(
        store_, secrets_,
        service::ServerSession{"t0k3n-secret", user, static_cast<double>(kStart + 3'600'000)});
    // The service's sync answer names the same account (a document without one is refused).
    http_.routes["/api/desktop/sync"] = {200, Json{{"user", user}}.dump()};
  }

  // Without the bridge the application behaves as the browser preview: saving goes to the
  // clipboard and opening to a file chooser. With it, the same intents become host commands
  // answered by reply(). The service is attached before start(), and the client connects last, so
  // the first view it gets comes from a running application.
  void start(bool withBridge = false) {
    app_ = std::make_unique<Application>(scheduler_, store_, logs_, sender_,
                                         withBridge ? &bridge_ : nullptr,
                                         "http://127.0.0.1:47800/?overlay=1");
    ServiceDeps deps;
    deps.http = &http_;
    deps.secrets = &secrets_;
    // An OBS client that never connects: the OBS feature keeps its part of the backup.
    deps.obs = &obsClient_;
    // Read once here, so a test that wants automatic copies must set historyFolder_ before it
    // calls start().
    deps.settingsHistory = historyFolder_;
    app_->attachService(std::move(deps));
    app_->start();
    // Client 1 is the id that intent() and the file chooser answers use as well.
    app_->onClientConnected(1);
    settle();
  }

  // Sends the message a view would send, then lets one view interval pass, so the next page() or
  // statusMessage() already shows the result.
  void intent(std::string_view name, Json args = Json::object()) {
    app_->onClientMessage(1, Json{{"type", "intent"}, {"name", name}, {"args", std::move(args)}});
    settle();
  }
  // Views go out at most once per interval, so without this step lastView() could still be the
  // view from before the change.
  void settle() { scheduler_.advance(kViewIntervalMs); }
  void open(std::string_view pageId) { intent("navigate", {{"page", pageId}}); }

  Json page() const { return sender_.lastView()["page"]; }
  std::string statusMessage() const { return sender_.lastView()["shell"]["statusMessage"]; }
  // The log store lists the newest line first. With no lines at all, at(0) throws and the test
  // fails there.
  Json newestLog() const { return logs_.readLogs().at(0); }
  // Collects from everything sent since the fixture was built and is never cleared, so counts add
  // up over a test: a second copy gives 2. Take back() for the latest one.
  std::vector<Json> effects(std::string_view name) const {
    std::vector<Json> out;
    for (const Json& effect : sender_.of("effect")) {
      if (effect["effect"] == name) out.push_back(effect);
    }
    return out;
  }
  SyncFeature& sync() { return *app_->feature<SyncFeature>(); }

  // The answer of the fake host for each command; tests set what they need.
  runtime::NativeReply reply(const std::string& command) {
    // The host has one save command for all exports: diagnostics, the settings backup and a live
    // session each arrive here and are told apart by their arguments.
    if (command == "save_diagnostics_bundle") return saveReply;
    if (command == "open_settings_backup") return openReply;
    if (command == "install_desktop_update") return installReply;
    // The host reports linux whatever the tests were built on, which lets the release test tell
    // the host's platform from the build's.
    if (command == "runtime_info") {
      return {true, Json{{"version", "0.1.13"}, {"platform", "linux"}, {"arch", "x86_64"}}, ""};
    }
    // Other commands succeed with no value, so start-up work that calls the host does not fail a
    // test about something else.
    return {true, nullptr, ""};
  }
  // Like effects(), this counts from the start of the test. It returns the arguments of each
  // matching call in call order.
  std::vector<Json> calls(std::string_view command) const {
    std::vector<Json> out;
    for (const auto& [name, args] : bridge_.calls) {
      if (name == command) out.push_back(args);
    }
    return out;
  }

  // A string value is the path the host saved to. Success with a null value means the dialog was
  // closed, and a false first member means the host refused, with its reason in the last member.
  runtime::NativeReply saveReply{true, "C:/Users/me/diagnostics.json", ""};
  // Null stands for a closed dialog. An empty string is different: a file was chosen and had
  // nothing in it.
  runtime::NativeReply openReply{true, nullptr, ""};
  runtime::NativeReply installReply{true, Json{{"ok", true}}, ""};

  store::MemoryStore store_;
  runtime::ManualScheduler scheduler_;
  // Built from store_ and scheduler_, so it has to stay below them in the class.
  records::LogStore logs_{store_, scheduler_, [] { return std::string("win-test"); }};
  testing::FakeSender sender_;
  testing::FakeBridge bridge_;
  testing::RoutedHttp http_;
  service::MemoryCredentialStore secrets_;
  // The tests never run this context, which is why the OBS client above it stays unconnected. The
  // scheduler and client below hold on to it and must be declared after it.
  boost::asio::io_context obsContext_;
  runtime::AsioScheduler obsScheduler_{obsContext_};
  obs::ObsClient obsClient_{obsContext_, obsScheduler_};
  // Declared after everything it is given, because members are destroyed in reverse order and the
  // application must go first. One test also resets it to start again on the same stores.
  std::unique_ptr<Application> app_;
  std::filesystem::path historyFolder_;  // empty: no automatic settings copies
};

// ---------------------------------------------------------------------------------------------
// Sync page

TEST_F(RecordsPagesTest, SyncPageFiguresButtonsAndNewestLogs) {
  // Every third line is an error. The newest, 119 and 118, leave remainders 2 and 1 and are info,
  // while 117 divides by 3 and is an error, which the level checks below rely on.
  for (int i = 0; i < 120; ++i) {
    logs_.writeLog(i % 3 == 0 ? "error" : "info", "sync", "line " + std::to_string(i));
  }
  start();
  open("sync");
  Json view = page();
  EXPECT_EQ(view["kind"], "sync");
  EXPECT_EQ(view["title"], "Sync and logs");
  ASSERT_EQ(view["figures"].size(), 4u);
  EXPECT_EQ(view["figures"][0]["value"], "120");
  EXPECT_EQ(view["figures"][1]["label"], "Pending logs");
  EXPECT_EQ(view["figures"][1]["value"], "50");  // the upload batch, not all 120
  EXPECT_EQ(view["figures"][2]["value"], "0");

  std::vector<std::string> ids;
  for (const Json& action : view["actions"]) ids.push_back(action["id"]);
  // The order matters as well as the set: other checks find the upload button by its index 0.
  EXPECT_EQ(ids, (std::vector<std::string>{"uploadPending", "copyDiagnostics", "saveDiagnostics",
                                           "exportSettings", "importSettings"}));
  EXPECT_FALSE(view["actions"][0]["enabled"]);  // signed out
  EXPECT_EQ(view["backup"]["title"], "Desktop settings backup");

  // Only the five newest of the 120 lines are listed, newest first.
  ASSERT_EQ(view["logs"]["entries"].size(), 5u);
  EXPECT_EQ(view["logs"]["entries"][0]["message"], "line 119");
  EXPECT_EQ(view["logs"]["entries"][1]["level"], "info");
  EXPECT_EQ(view["logs"]["entries"][2]["level"], "error");  // line 117
  EXPECT_EQ(view["logs"]["entries"][0]["area"], "sync");
  EXPECT_EQ(view["history"]["entries"], Json::array());
  EXPECT_EQ(view["history"]["emptyTitle"], "No local lives recorded yet");
}

TEST_F(RecordsPagesTest, UploadPendingGoesThroughTheSyncUpload) {
  signIn();
  start();
  open("sync");
  EXPECT_TRUE(page()["actions"][0]["enabled"]);
  logs_.writeLog("info", "sync", "pending");
  // Starting up has already sent requests of its own. Dropping them makes the count below cover
  // the intent alone.
  http_.requests.clear();
  intent("sync.uploadPending");
  ASSERT_EQ(http_.to("/api/desktop/logs").size(), 1u);
  // Uploaded lines must leave the pending set, or the next upload would send them again.
  EXPECT_TRUE(logs_.pendingLogs().empty());
}

// With no host to write a file, saving falls back to the clipboard. The status explains why, while
// the log line is the same one a plain copy writes.
TEST_F(RecordsPagesTest, DiagnosticsWithoutTheBridgeGoToTheClipboard) {
  signIn();
  start();
  intent("sync.saveDiagnostics");
  auto copies = effects("clipboard.write");
  ASSERT_EQ(copies.size(), 1u);
  std::string text = copies[0]["args"]["text"];
  Json bundle = Json::parse(text);
  EXPECT_EQ(bundle["account"]["userId"], "u1");
  EXPECT_EQ(text.find("t0k3n-secret"), std::string::npos);  // the bearer token never
  EXPECT_EQ(statusMessage(),
            onThisPlatform(
                "Diagnostics copied. Saving to file is available in the packaged Windows app."));
  EXPECT_EQ(newestLog()["message"], "Diagnostics bundle copied to clipboard.");
  EXPECT_EQ(newestLog()["area"], "diagnostics");

  intent("sync.copyDiagnostics");
  // Two because the copy from the save above is still counted.
  EXPECT_EQ(effects("clipboard.write").size(), 2u);
  EXPECT_EQ(statusMessage(), "Diagnostics bundle copied to clipboard.");
}

TEST_F(RecordsPagesTest, DiagnosticsSavedThroughTheHost) {
  start(true);
  intent("sync.saveDiagnostics");
  auto saves = calls("save_diagnostics_bundle");
  ASSERT_EQ(saves.size(), 1u);
  // The prefix is 20 characters and the date 10, so substr(30) is the rest of the name as it was
  // sent. Only the prefix and the UTC date are really compared, and the remainder may be anything.
  EXPECT_EQ(saves[0]["fileName"], "seltavo-diagnostics-" +
                                      common::formatIsoUtc(scheduler_.nowMs()).substr(0, 10) +
                                      saves[0]["fileName"].get<std::string>().substr(30));
  // Nobody signed in for this test, so the account is null rather than an object with empty
  // fields.
  EXPECT_EQ(Json::parse(saves[0]["content"].get<std::string>())["account"], nullptr);
  // The path is isolated: it keeps its own order inside an Arabic sentence.
  const std::string saved = "Diagnostics saved to \u2068C:/Users/me/diagnostics.json\u2069.";
  EXPECT_EQ(statusMessage(), saved);
  EXPECT_EQ(newestLog()["meta"]["path"], "C:/Users/me/diagnostics.json");

  // A cancelled dialog changes nothing; a refusal shows the fixed text and writes no log line.
  std::size_t logCount = logs_.readLogs().size();
  // Success without a path is a closed dialog, so the earlier status must stay on the page.
  saveReply = {true, nullptr, ""};
  intent("sync.saveDiagnostics");
  EXPECT_EQ(statusMessage(), saved);
  // The host's own reason is not shown. The user gets the fixed sentence from the dictionary.
  saveReply = {false, nullptr, "Access is denied."};
  intent("sync.saveDiagnostics");
  EXPECT_EQ(statusMessage(), "Could not save diagnostics.");
  EXPECT_EQ(logs_.readLogs().size(), logCount);
}

// ---------------------------------------------------------------------------------------------
// Settings backup

TEST_F(RecordsPagesTest, SettingsRoundTripThroughTheHost) {
  // Values that differ from the defaults are set first, exported, changed and imported again. The
  // defaults, gift, 10 coins and F13, would not show whether the backup was read at all.
  start(true);
  app_->service().setLiveToken("kwt_live_token");
  intent("simulator.set", {{"field", "kind"}, {"value", "follow"}});
  intent("simulator.set", {{"field", "coins"}, {"value", 99}});
  app_->feature<EngineFeature>()->setKeyboardTestKey("F9");
  app_->service().setLocalActionsPaused(true);
  intent("sync.exportSettings");
  auto saves = calls("save_diagnostics_bundle");
  ASSERT_EQ(saves.size(), 1u);
  std::string backup = saves[0]["content"];
  EXPECT_EQ(Json::parse(backup)["schema"], kBackupSchema);
  EXPECT_EQ(statusMessage(), "Desktop settings backup exported.");

  // Everything changes, then the backup brings it back.
  app_->service().setLiveToken("other");
  intent("simulator.set", {{"field", "kind"}, {"value", "gift"}});
  app_->feature<EngineFeature>()->setKeyboardTestKey("F1");
  app_->service().setLocalActionsPaused(false);
  // The text the host was given to save comes back unchanged as the opened file, so writer and
  // reader are checked against each other.
  openReply = {true, backup, ""};
  intent("sync.importSettings");
  EXPECT_EQ(statusMessage(), "Desktop settings restored. Sync again if the server URL changed.");
  EXPECT_EQ(newestLog()["message"], "Desktop settings backup imported.");
  EXPECT_EQ(app_->service().liveToken(), "kwt_live_token");
  EXPECT_EQ(app_->feature<LiveInputFeature>()->simulator().kind, "follow");
  EXPECT_EQ(app_->feature<LiveInputFeature>()->simulator().coins, 99);
  EXPECT_EQ(app_->feature<EngineFeature>()->keyboardTestKey(), "F9");
  EXPECT_TRUE(app_->engine().rules().paused());
  // The pause must reach both the running rules and the store, otherwise it would be lost at the
  // next start.
  EXPECT_EQ(*store_.get(store::keys::kLocalActionsPaused), "true");
}

TEST_F(RecordsPagesTest, SettingsAreCopiedWhenTheyChangeAndACopyRestoresThroughTheImportChecks) {
  host::testing::TempFolder temp;
  historyFolder_ = temp.path() / "settings-backups";
  start();
  app_->service().setLiveToken("kwt_first");
  open("sync");
  EXPECT_EQ(page()["backup"]["earlier"]["entries"].size(), 0u);
  // The first copy holds the first token. The token then changes, so the next 30 seconds give a
  // second copy, and the 30 after that find the settings unchanged and add none.
  scheduler_.advance(5'000);  // the first copy, a few seconds after start
  app_->service().setLiveToken("kwt_second");
  scheduler_.advance(30'000);
  scheduler_.advance(30'000);  // nothing changed: no third copy
  settle();
  Json entries = page()["backup"]["earlier"]["entries"];
  // Newest first: entry 0 holds the second token and entry 1 the first.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1]["action"]["intent"]["name"], "sync.restoreEarlier");

  intent("sync.restoreEarlier", {{"name", entries[1]["name"]}});  // the older one
  EXPECT_EQ(app_->service().liveToken(), "kwt_first");
  EXPECT_EQ(newestLog()["message"], "Desktop settings backup imported.");

  // Only the listed copies can be named, and a damaged copy is refused as a damaged file is.
  intent("sync.restoreEarlier", {{"name", "../storage.sqlite3"}});
  EXPECT_EQ(statusMessage(), "That automatic backup is no longer on this PC.");
  // The stream is a temporary, so the file is closed and written out at the end of this statement,
  // before the intent reads it. Opening it this way also cuts the old content.
  std::ofstream(historyFolder_ / entries[0]["name"].get<std::string>()) << "{not json";
  intent("sync.restoreEarlier", {{"name", entries[0]["name"]}});
  EXPECT_EQ(app_->service().liveToken(), "kwt_first");
  EXPECT_EQ(newestLog()["level"], "error");
}

// Missing members mean "back to the default", with two exceptions: the server origin and the OBS
// address keep their current values.
TEST_F(RecordsPagesTest, AnEmptySettingsObjectRestoresTheDefaults) {
  start(true);
  std::string origin = app_->service().serviceOrigin();
  app_->service().setLiveToken("kwt_live_token");
  store_.set(store::keys::kObsUrl, "ws://10.0.0.2:4455");
  store_.set(store::keys::kObsScene, "Gaming");
  store_.set(store::keys::kTtsSettings, R"({"rate":2})");
  store_.set(store::keys::kLocalAssets, R"([{"id":"a"}])");
  app_->feature<EngineFeature>()->setKeyboardTestKey("F9");
  // An object with no members is a valid backup. A settings value that is not an object is
  // refused, as the next test shows.
  openReply = {true, R"({"schema":"seltavo.desktop.settings","settings":{}})", ""};
  intent("sync.importSettings");
  EXPECT_EQ(app_->service().serviceOrigin(), origin);
  EXPECT_EQ(*store_.get(store::keys::kObsUrl), "ws://10.0.0.2:4455");
  EXPECT_EQ(app_->service().liveToken(), "");
  EXPECT_EQ(*store_.get(store::keys::kObsScene), "");
  EXPECT_EQ(*store_.get(store::keys::kObsSource), "KAVRO Desktop Overlay");
  EXPECT_EQ(Json::parse(*store_.get(store::keys::kTtsSettings)),
            engine::ttsSettingsToJson(engine::TtsSettings{}));
  EXPECT_EQ(app_->engine().engine().ttsSettings().rate, 1);  // handed on by the speech feature
  EXPECT_EQ(Json::parse(*store_.get(store::keys::kLocalAssets)), Json::array());
  EXPECT_EQ(app_->engine().rules().activeScreen(), 1);
  EXPECT_EQ(app_->feature<LiveInputFeature>()->simulator().kind, "gift");
  EXPECT_EQ(app_->feature<LiveInputFeature>()->simulator().coins, 10);
  EXPECT_FALSE(app_->engine().rules().paused());
  EXPECT_EQ(app_->feature<EngineFeature>()->keyboardTestKey(), "F13");
}

// A refusal must come before the first write. The values set here span the service, the rules, the
// engine and the store, and are checked after each case, so a half-applied import would show up.
TEST_F(RecordsPagesTest, RefusedBackupsRestoreNothing) {
  start(true);
  app_->service().setLiveToken("kept");
  app_->service().setLocalActionsPaused(true);
  app_->feature<EngineFeature>()->setKeyboardTestKey("F9");
  store_.set(store::keys::kLocalAssets, R"([{"id":"a"}])");
  const std::string assets = *store_.get(store::keys::kLocalAssets);
  const std::string notObject =
      "This settings backup is damaged: its settings are not a set of named entries. Nothing "
      "was restored.";
  // Puts a raw JSON value in the place of settings, so the cases can pass a string, array,
  // boolean, number or null.
  auto backupWith = [](const char* settings) {
    return std::string(R"({"schema":"seltavo.desktop.settings","version":1,"settings":)") +
           settings + "}";
  };
  struct Case {
    std::string text;
    std::string shown;  // the status message, also the error log line
  };
  // 50u << 20 is 52,428,800 letters, so with the wrapper around them the text is a little over 50
  // MiB. It is valid JSON with the right schema, so size is the only reason to refuse it.
  std::string huge = R"({"schema":"seltavo.desktop.settings","settings":{"liveToken":")" +
                     std::string(50u << 20, 'x') + "\"}}";
  // The schema must match exactly: one trailing space is enough to refuse. The byte C3 opens a
  // two-byte UTF-8 character, and the bracket after it cannot complete one. A null settings value
  // counts as missing, so it gets the same message as a file without that member.
  const Case cases[] = {
      {"hello, not json", ""},  // the parser's own message
      {R"({"schema":"seltavo.desktop.settings ","settings":{"liveToken":"x"}})",
       "This is not a KAVRO desktop settings backup."},
      {R"({"schema":"seltavo.desktop.settings"})", "This is not a KAVRO desktop settings backup."},
      {huge, "The settings file is too large to be a settings backup."},
      {std::string(R"({"schema":"seltavo.desktop.settings","settings":{"liveToken":"x)") + "\xC3(" +
           R"("}})",
       "The settings file is not UTF-8 text."},
      // `settings` of any type but an object: restoring "every member missing" would wipe it all.
      {backupWith(R"("garbage")"), notObject},
      {backupWith("[1,2]"), notObject},
      {backupWith("true"), notObject},
      {backupWith("12"), notObject},
      {backupWith("null"), "This is not a KAVRO desktop settings backup."},
  };
  for (const Case& c : cases) {
    openReply = {true, c.text, ""};
    intent("sync.importSettings");
    Json log = newestLog();
    EXPECT_EQ(log["level"], "error");
    EXPECT_EQ(log["area"], "settings");
    // The log line and the page must say the same, so a log sent to support matches what the user
    // saw.
    EXPECT_EQ(log["message"], statusMessage());
    // The parser words its own message, so only its fixed part is looked for.
    if (c.shown.empty()) {
      EXPECT_NE(statusMessage().find("parse error"), std::string::npos);
    } else {
      EXPECT_EQ(statusMessage(), c.shown);
    }
    EXPECT_EQ(app_->service().liveToken(), "kept");
    EXPECT_TRUE(app_->engine().rules().paused());
    EXPECT_EQ(app_->feature<EngineFeature>()->keyboardTestKey(), "F9");
    EXPECT_EQ(*store_.get(store::keys::kLocalAssets), assets);
  }

  // The host's refusal is a plain text: the fixed sentences. An empty file says so; a closed
  // dialog ends silently.
  openReply = {false, nullptr, "The file is not UTF-8 text."};
  intent("sync.importSettings");
  EXPECT_EQ(statusMessage(), "Settings backup could not be imported.");
  EXPECT_EQ(newestLog()["message"], "Settings backup could not be imported.");
  openReply = {true, "", ""};
  intent("sync.importSettings");
  EXPECT_EQ(statusMessage(), "The chosen settings file is empty.");
  std::size_t logCount = logs_.readLogs().size();
  // Null again, a closed dialog: no new log line, in contrast to the empty file just above.
  openReply = {true, nullptr, ""};
  intent("sync.importSettings");
  EXPECT_EQ(logs_.readLogs().size(), logCount);
  EXPECT_EQ(app_->service().liveToken(), "kept");
}

// An entry of the wrong type is skipped and the rest of the file still counts, so the import
// succeeds with a warning. A bad service address is stricter and stops the whole import.
TEST_F(RecordsPagesTest, AGarbageBackupKeepsWhatItCannotReadAndNamesIt) {
  start(true);
  const std::string origin = app_->service().serviceOrigin();
  app_->service().setLiveToken("kept-token");
  store_.set(store::keys::kObsScene, "Gaming");
  app_->service().setLocalActionsPaused(true);
  // All six entries have a wrong type, including a screen number written as a string and a pause
  // flag given as a word. The status names each by its dotted path.
  openReply = {true,
               R"({"schema":"seltavo.desktop.settings","settings":{"baseUrl":7,"liveToken":[1],
                   "obs":{"scene":false},"tts":"x","activeScreen":"2",
                   "safety":{"localActionsPaused":"no"}}})",
               ""};
  intent("sync.importSettings");
  EXPECT_EQ(app_->service().serviceOrigin(), origin);
  EXPECT_EQ(app_->service().liveToken(), "kept-token");
  EXPECT_EQ(*store_.get(store::keys::kObsScene), "Gaming");
  EXPECT_TRUE(app_->engine().rules().paused());
  EXPECT_EQ(statusMessage(),
            "Desktop settings restored. Sync again if the server URL changed. These entries had "
            "the wrong type and kept their current values: baseUrl, liveToken, obs.scene, tts, "
            "activeScreen, safety.localActionsPaused.");
  EXPECT_EQ(newestLog()["level"], "warning");

  // A service address that is not http(s) refuses the whole file.
  openReply = {true,
               R"json({"schema":"seltavo.desktop.settings",
                       "settings":{"baseUrl":"javascript:alert(1)","liveToken":"new"}})json",
               ""};
  intent("sync.importSettings");
  EXPECT_EQ(app_->service().serviceOrigin(), origin);
  // The token in the same file was well formed, yet it is not taken over either.
  EXPECT_EQ(app_->service().liveToken(), "kept-token");
  EXPECT_EQ(newestLog()["level"], "error");

  // A retired origin from a backup is used for this run once confirmed; the next start replaces
  // it.
  openReply = {true,
               R"json({"schema":"seltavo.desktop.settings",
                       "settings":{"baseUrl":"http://localhost:3010/"}})json",
               ""};
  // Importing only raises the question. The origin changes when the confirm intent follows, and it
  // is stored without the trailing slash.
  intent("sync.importSettings");
  intent("sync.confirmOrigin");
  EXPECT_EQ(app_->service().serviceOrigin(), "http://localhost:3010");
  // Reads the origin the way the next start would: the retired one is gone and the default is
  // back.
  EXPECT_EQ(service::loadServiceOrigin(store_, service::ServiceSettings{}), origin);
}

// A backup may name another server; the session never follows it. Every request the app makes
// is recorded: none that reaches the backup's server carries the old session or widget token,
// whether the creator declines the switch or confirms it (and then signs in there anew).
TEST_F(RecordsPagesTest, ABackupNeverCarriesTheSessionToAnotherServer) {
  const std::string home = service::normalizeServiceOrigin("", service::ServiceSettings{});
  // The scheme prefixes are 8 and 7 characters long, so this keeps the host and swaps http for
  // https or the reverse. The same host under another scheme must count as another server.
  const std::string otherScheme =
      home.rfind("https://", 0) == 0 ? "http://" + home.substr(8) : "https://" + home.substr(7);
  const std::string hostile[] = {"https://evil.example", "http://127.0.0.1:47999", otherScheme};
  const std::string widgetToken = "kwt_widget_token_of_home_0123";
  // Joins address, body and all headers into one text, so a secret is found wherever it was put.
  auto carriesOldSecrets = [&](const service::HttpRequest& request) {
    std::string all = request.url + (request.body ? *request.body : "");
    for (const auto& [name, value] : request.headers) all += name + ": " + value + "\n";
    return all.find("t0k3n-secret") != std::string::npos ||
           all.find(widgetToken) != std::string::npos ||
           all.find("Authorization: Bearer t0k3n-secret") != std::string::npos;
  };
  // Three origins, each declined and confirmed, make six runs on the same stores and clock.
  for (const std::string& origin : hostile) {
    for (bool confirm : {false, true}) {
      SCOPED_TRACE(origin + (confirm ? " confirmed" : " declined"));
      // The old application goes first, so that it can neither send requests nor write to the
      // store once the next run has been set up.
      app_.reset();
      http_.requests.clear();
      // A confirmed run leaves the other server in the store, so each run starts by putting the
      // home server back.
      store_.set(store::keys::kServer, home);
      signIn();
      Json user = {{"id", "u1"}, {"email", "s@x"}};
      // Must follow signIn(), which installs a plainer answer for the same address. This one also
      // delivers the widget token.
      http_.routes["/api/desktop/sync"] = {
          200, Json{{"user", user}, {"delivery", {{"overlayToken", widgetToken}}}}.dump()};
      start(true);
      scheduler_.advance(25'000);
      // Without a widget token in use, the search for it further down would pass without proving
      // anything, so the run stops here.
      ASSERT_EQ(app_->service().widgetToken(), widgetToken);

      openReply = {true,
                   Json{{"schema", "seltavo.desktop.settings"},
                        {"settings", {{"baseUrl", origin + "/"}, {"liveToken", "kwt_backup"}}}}
                       .dump(),
                   ""};
      intent("sync.importSettings");
      // Named in the result, asked on the settings page; nothing switched yet.
      EXPECT_NE(statusMessage().find(origin), std::string::npos) << statusMessage();
      EXPECT_EQ(app_->service().serviceOrigin(), home);
      EXPECT_TRUE(app_->service().signedIn());
      open("settings");
      ASSERT_TRUE(page()["server"]["change"].is_object());
      EXPECT_EQ(page()["server"]["change"]["origin"], origin);
      open("sync");
      EXPECT_EQ(page()["originChange"]["actions"][0]["intent"]["name"], "sync.confirmOrigin");
      scheduler_.advance(60'000);  // syncs and capture polls while the question waits

      intent(confirm ? "sync.confirmOrigin" : "sync.keepOrigin");
      // Another minute of regular traffic after the answer, so a request that still used the old
      // session would be recorded.
      scheduler_.advance(60'000);
      open("settings");
      EXPECT_TRUE(page()["server"]["change"].is_null());
      if (confirm) {
        EXPECT_EQ(app_->service().serviceOrigin(), origin);
        EXPECT_FALSE(app_->service().signedIn());
        // The session is removed from the store, not just dropped in memory, so a restart cannot
        // bring it back for the new server.
        EXPECT_FALSE(store_.get(store::keys::kSession));
        EXPECT_EQ(app_->service().widgetToken(), "");
        EXPECT_NE(statusMessage().find(origin), std::string::npos) << statusMessage();
        // Signing in again there gives a session of that server, used there (with its own
        // widget token).
        http_.routes["/api/desktop/sync"] = {
            200,
            Json{{"user", user}, {"delivery", {{"overlayToken", "kwt_of_the_new_server"}}}}.dump()};
        http_.routes["/api/auth/sign-in"] = {
            200, Json{{"sessionToken", "new-session"}, {"user", user}}.dump()};
        app_->service().signIn("s@x", "pw", nullptr);
        scheduler_.advance(25'000);
        EXPECT_TRUE(app_->service().signedIn());
      } else {
        EXPECT_EQ(app_->service().serviceOrigin(), home);
        EXPECT_TRUE(app_->service().signedIn());
        EXPECT_EQ(app_->service().widgetToken(), widgetToken);
      }
      std::size_t toHostile = 0;
      std::size_t bearerHome = 0;
      for (const service::HttpRequest& request : http_.requests) {
        // The slash after the origin keeps a longer host name or port with the same beginning from
        // matching.
        bool atHostile = request.url.rfind(origin + "/", 0) == 0;
        if (atHostile) {
          ++toHostile;
          EXPECT_FALSE(carriesOldSecrets(request)) << request.url;
        } else {
          // Whatever did not go to the other server must have gone home, so no third destination
          // is possible.
          EXPECT_EQ(request.url.rfind(home + "/", 0), 0u) << request.url;
          for (const auto& header : request.headers) {
            if (header.first == "Authorization") ++bearerHome;
          }
        }
      }
      EXPECT_GT(bearerHome, 0u);  // the session was in use at home all along
      // Holds both ways: no request at all reaches the other server when declined, not even one
      // without secrets, and at least one does when confirmed.
      EXPECT_EQ(toHostile > 0, confirm);
    }
  }
}

TEST_F(RecordsPagesTest, BrowserPreviewExportsToTheClipboardAndImportsThroughTheFileChooser) {
  start();
  app_->service().setLiveToken("kwt_preview");
  intent("sync.exportSettings");
  ASSERT_EQ(effects("clipboard.write").size(), 1u);
  std::string backup = effects("clipboard.write")[0]["args"]["text"];
  EXPECT_EQ(statusMessage(),
            onThisPlatform(
                "Settings backup copied. File export is available in the packaged Windows app."));
  EXPECT_EQ(newestLog()["message"], "Desktop settings backup copied to clipboard.");

  app_->service().setLiveToken("changed");
  // Plays the browser's part. It takes the newest file.choose effect and answers with that
  // effect's id, which ties the reply to the question it belongs to.
  auto choose = [&](Json done) {
    intent("sync.importSettings");
    Json effect = effects("file.choose").back();
    EXPECT_EQ(effect["args"]["accept"], "application/json,.json");
    done["type"] = "effectDone";
    done["id"] = effect["id"];
    app_->onClientMessage(1, done);
    settle();
  };
  std::size_t logCount = logs_.readLogs().size();
  // Success with a null value is a closed chooser, the same meaning as a null value from the host.
  choose(Json{{"ok", true}, {"value", nullptr}});  // closed without a file
  EXPECT_EQ(logs_.readLogs().size(), logCount);
  choose(Json{{"ok", false}, {"message", "NotReadableError"}});
  EXPECT_EQ(statusMessage(), "Could not read selected settings file.");
  choose(Json{{"ok", true}, {"value", {{"name", "b.json"}, {"text", backup}}}});
  EXPECT_EQ(app_->service().liveToken(), "kwt_preview");
  EXPECT_EQ(statusMessage(), "Desktop settings restored. Sync again if the server URL changed.");
}

// ---------------------------------------------------------------------------------------------
// Archive

TEST_F(RecordsPagesTest, ArchiveBrowserNumbersLivesAndFallsBackToTheFirst) {
  start();
  // Starting a live ends the one before it, so only the last of the three is still open. The
  // minute between them gives each its own start time.
  for (const char* token : {"a", "b", "c"}) {
    app_->liveSessions().startLiveSession(token);
    scheduler_.advance(60'000);
  }
  Json gift = {{"id", "e1"},         {"source", "alert"}, {"kind", "gift"},      {"username", "x"},
               {"giftName", "Rose"}, {"giftCoins", 1500}, {"countryName", "UAE"}};
  // The event goes to the open live. The 2 passed here returns on the page as "2 actions", and the
  // single gift of 1,500 coins as 1,500 points.
  app_->liveSessions().recordLiveEvent(2, &gift);
  // The records were changed directly and not through an intent, so the application has to be
  // told.
  app_->recordsChanged();
  open("web-dashboard");
  Json archive = page()["archive"];
  EXPECT_EQ(archive["savedLives"], "3 saved lives");
  ASSERT_EQ(archive["entries"].size(), 3u);
  EXPECT_EQ(archive["entries"][0]["number"], "Live #3");  // the newest has the highest number
  EXPECT_EQ(archive["entries"][2]["number"], "Live #1");
  EXPECT_EQ(archive["entries"][0]["state"], "Open");
  EXPECT_EQ(archive["entries"][1]["state"], "Ended");
  EXPECT_TRUE(archive["entries"][0]["selected"]);
  Json details = archive["details"];
  EXPECT_EQ(details["badge"], "1 event");
  EXPECT_EQ(details["times"][1]["value"], "Live still open");
  EXPECT_EQ(details["supporters"]["entries"][0]["points"], "1,500 pts - 1,500 coins");
  EXPECT_EQ(details["gifts"]["entries"][0]["senders"], "1 sender");
  EXPECT_EQ(details["activity"]["entries"][0]["detail"], "Rose - 1,500 coins - Country: UAE");
  EXPECT_EQ(details["activity"]["entries"][0]["actions"], "2 actions");

  std::string oldest = archive["entries"][2]["id"];
  intent("archive.select", {{"id", oldest}});
  EXPECT_TRUE(page()["archive"]["entries"][2]["selected"]);
  EXPECT_EQ(page()["archive"]["details"]["id"], oldest);
  EXPECT_EQ(page()["archive"]["details"]["activity"]["empty"],
            "No detailed activity saved for this live yet.");
  // An id that is no longer saved selects the first entry, so the details pane is never left
  // without a live.
  intent("archive.select", {{"id", "live-gone"}});
  EXPECT_TRUE(page()["archive"]["entries"][0]["selected"]);

  // Export in browser preview: the clipboard, with the session and its summary.
  intent("archive.export", {{"id", oldest}});
  Json exported = Json::parse(effects("clipboard.write").back()["args"]["text"].get<std::string>());
  EXPECT_EQ(exported["session"]["id"], oldest);
  EXPECT_EQ(statusMessage(), "Live session export copied to clipboard.");
  EXPECT_EQ(newestLog()["meta"]["sessionId"], oldest);
}

TEST_F(RecordsPagesTest, LiveExportThroughTheHost) {
  start(true);
  Json session = app_->liveSessions().startLiveSession("tok");
  app_->recordsChanged();
  std::string id = session["id"];
  intent("archive.export", {{"id", id}});
  auto saves = calls("save_diagnostics_bundle");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0]["fileName"].get<std::string>().rfind("seltavo-live-", 0), 0u);
  EXPECT_EQ(statusMessage(), "Live session exported.");
  EXPECT_EQ(newestLog()["meta"],
            (Json{{"sessionId", id}, {"path", "C:/Users/me/diagnostics.json"}}));
  // Unlike a refused diagnostics save, a refused live export also writes an error line to the log.
  saveReply = {false, nullptr, "Disk full."};
  intent("archive.export", {{"id", id}});
  EXPECT_EQ(statusMessage(), "Live session could not be exported.");
  EXPECT_EQ(newestLog()["level"], "error");
}

// Each kind has a text for when its details are missing: a gift without a name is "Gift", a like
// without a total counts 0. An unknown kind is shown as it stands, and an entry without a kind
// shows its source.
TEST(ActivityDetailText, ByKind) {
  i18n::Translator t(i18n::Locale::kEn);
  struct Case {
    const char* entry;
    const char* text;
  };
  for (const Case& c : {
           Case{R"({"kind":"gift"})", "Gift"},
           Case{R"({"kind":"comment","comment":"hi","countryCode":"SA"})", "hi - Country: SA"},
           Case{R"({"kind":"comment"})", "Comment"},
           Case{R"({"kind":"like","totalLikes":12000})", "12,000 total likes"},
           Case{R"({"kind":"like"})", "0 total likes"},
           Case{R"({"kind":"follow"})", "New follower"},
           Case{R"({"kind":"join","isSuperFan":true})", "Super Fan joined"},
           Case{R"({"kind":"join"})", "Joined live"},
           Case{R"({"kind":"live_ended"})", "Live ended"},
           Case{R"({"kind":"superfan"})", "Super Fan event"},
           Case{R"({"kind":"share"})", "share"},
           Case{R"({"source":"alert"})", "alert"},
       }) {
    EXPECT_EQ(activityDetailText(Json::parse(c.entry), t), c.text) << c.entry;
  }
}

// ---------------------------------------------------------------------------------------------
// Release

TEST_F(RecordsPagesTest, ReleasePageInBrowserPreview) {
  start();
  open("release");
  Json view = page();
  EXPECT_EQ(view["kind"], "release");
  EXPECT_EQ(view["figures"][0]["value"], "0.1.13");
  EXPECT_EQ(view["figures"][1]["value"], "not checked yet");
  EXPECT_EQ(view["figures"][2]["value"], "idle");
  EXPECT_EQ(view["figures"][3]["value"], "Browser preview mode");
  EXPECT_EQ(view["figures"][4]["value"], "webview");
  EXPECT_FALSE(view["bridges"]["tiles"][0]["ready"]);
  EXPECT_EQ(view["bridges"]["tiles"][1]["text"], "Paste paths in preview");
  EXPECT_TRUE(view["bridges"]["tiles"][3]["ready"]);
  EXPECT_EQ(view["checklist"].size(), 4u);
  EXPECT_EQ(view["check"]["message"], "Release check has not run yet.");
  EXPECT_EQ(view["check"]["detail"],
            "Use the in-app updater to install the latest KAVRO Desktop build.");
  ASSERT_EQ(view["actions"].size(), 1u);  // no install button before a release is known

  // 204 means the server has nothing published. That is the status "missing", not an error.
  http_.routes["/api/desktop/releases/latest"] = {204, ""};
  intent("release.check");
  EXPECT_EQ(page()["check"]["status"], "missing");
  EXPECT_EQ(page()["check"]["message"],
            "No published desktop release manifest found on this server.");
  // Checked, and still nothing published: now the latest version is unknown.
  EXPECT_EQ(page()["figures"][1]["value"], "unknown");

  // A newer release, but no entry for this platform: shown, not installable.
  http_.routes["/api/desktop/releases/latest"] = {
      200, R"({"version":"0.2.0","notes":"Faster","platforms":{"windows-x86_64":{"url":"u"}}})"};
  intent("release.check");
  // On a 64-bit Windows build the manifest entry does match, so these three checks would not apply
  // there.
  if (buildPlatformKey() != "windows-x86_64") {
    EXPECT_EQ(page()["check"]["status"], "available");
    EXPECT_EQ(page()["actions"][1]["id"], "installUpdate");
    EXPECT_FALSE(page()["actions"][1]["enabled"]);
  }
  EXPECT_EQ(page()["figures"][1]["value"], "0.2.0");
  EXPECT_EQ(page()["check"]["detail"], "Faster");

  // The manifest is built around this build's own key, so the install button becomes available
  // wherever the tests run.
  std::string key = buildPlatformKey();
  http_.routes["/api/desktop/releases/latest"] = {
      200, R"({"version":"0.2.0","notes":"Faster","pub_date":"2026-01-01T00:00:00.000Z",
               "platforms":{")" +
               key + R"(":{"url":"https://s/uploads/desktop-releases/k.exe"}}})"};
  intent("release.check");
  EXPECT_TRUE(page()["actions"][1]["enabled"]);
  // With a publication date the detail starts with it. The earlier manifest had none and showed
  // the notes alone.
  EXPECT_EQ(page()["check"]["detail"].get<std::string>().rfind("Published ", 0), 0u);
  intent("release.install");
  EXPECT_EQ(page()["check"]["status"], "error");
  EXPECT_EQ(page()["check"]["message"], onThisPlatform("Install from the packaged Windows app."));
  EXPECT_EQ(page()["figures"][1]["value"], "0.2.0");  // version and notes stay shown
}

TEST_F(RecordsPagesTest, ReleaseInstallThroughTheHost) {
  start(true);
  open("release");
  EXPECT_EQ(page()["figures"][3]["value"], "linux");
  EXPECT_TRUE(page()["bridges"]["tiles"][0]["ready"]);
  // The host's platform picks the manifest entry.
  http_.routes["/api/desktop/releases/latest"] = {
      200, R"({"version":"0.1.14","platforms":{"linux-x86_64":{"url":"https://evil.example/x"}}})"};
  intent("release.check");
  EXPECT_EQ(page()["check"]["status"], "available");
  installReply = {false, nullptr, "Update URL is not an approved KAVRO installer."};
  intent("release.install");
  auto installs = calls("install_desktop_update");
  ASSERT_EQ(installs.size(), 1u);
  // The application passes address and version on as the manifest gave them. Approving the address
  // is the host's job, and its refusal shows up as the fixed sentence below.
  EXPECT_EQ(installs[0], (Json{{"url", "https://evil.example/x"}, {"version", "0.1.14"}}));
  EXPECT_EQ(page()["check"]["status"], "error");
  EXPECT_EQ(page()["check"]["message"], "Could not check desktop release.");

  // A new check clears the error and makes the release installable again, so a failed install can
  // be retried.
  intent("release.check");
  installReply = {true, Json{{"ok", true}}, ""};
  intent("release.install");
  // A started installer does not finish the update, so the release stays "available" and only the
  // message changes.
  EXPECT_EQ(page()["check"]["status"], "available");
  EXPECT_EQ(page()["check"]["message"],
            onThisPlatform("The update installer is open. Follow the Windows steps to finish."));
}

}  // namespace
}  // namespace kavro::shell::app
