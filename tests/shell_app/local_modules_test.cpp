/*
 * Runs the whole application on an in-memory store, simulated time and fake network parts, and
 * follows speech settings, reported voices and library assets to the engine, the page view and the
 * demo rules. A test first puts stored settings into store_, then calls start(), which loads them,
 * and from there acts as client 1 by sending messages. Views go out on simulated time, so a
 * message has to be followed by an advance of the clock before page() can show its effect.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/records/log_store.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/shell/app/application.hpp"
#include "core/shell/features/assets/assets_feature.hpp"
#include "core/shell/features/engine/engine_feature.hpp"
#include "core/shell/features/tts/tts_feature.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"
#include "tests/shell_app/fakes.hpp"

namespace kavro::shell::app {
namespace {

// The speech and asset modules inside the application: what they load at start, and how their
// state reaches the engine and the demo rules.
class LocalModulesTest : public ::testing::Test {
 protected:
  // Stored values must be set before this call to be seen at start. The service parts are attached
  // before the application starts, and the client connects after it. No OBS client is passed.
  void start() {
    app_ = std::make_unique<Application>(scheduler_, store_, logs_, sender_, nullptr,
                                         "http://127.0.0.1:47800/?overlay=1");
    ServiceDeps deps;
    deps.http = &http_;
    deps.secrets = &secrets_;
    app_->attachService(deps);
    app_->start();
    app_->onClientConnected(1);
  }
  // The advance by one view interval lets the next view go out; without it page() would still
  // return the view from before the intent.
  void intent(std::string_view name, Json args = Json::object()) {
    app_->onClientMessage(1, Json{{"type", "intent"}, {"name", name}, {"args", std::move(args)}});
    scheduler_.advance(kViewIntervalMs);
  }
  // Reads what was last sent to the client, not a view built on request.
  Json page() const { return sender_.lastView()["page"]; }

  // The application works on these objects by reference, so app_ is declared last and is destroyed
  // first.
  store::MemoryStore store_;
  runtime::ManualScheduler scheduler_;
  records::LogStore logs_{store_, scheduler_, [] { return std::string("win-test"); }};
  testing::FakeSender sender_;
  testing::RoutedHttp http_;
  service::MemoryCredentialStore secrets_;
  std::unique_ptr<Application> app_;
};

TEST_F(LocalModulesTest, SpeechSettingsReachTheEngineAtStartAndOnEveryChange) {
  store_.set(store::keys::kTtsSettings, R"({"rate":7,"allowedRole":"vip"})");
  start();
  // Stored values are brought into range as they load: rate 7 becomes 2, and the unknown role
  // "vip" becomes "all".
  EXPECT_EQ(app_->engine().engine().ttsSettings().rate, 2);
  EXPECT_EQ(app_->engine().engine().ttsSettings().allowedRole, "all");

  intent("navigate", Json{{"page", "tts"}});
  EXPECT_EQ(page()["kind"], "tts");
  intent("tts.set", Json{{"field", "allowedRole"}, {"value", "top3"}});
  EXPECT_EQ(app_->engine().engine().ttsSettings().allowedRole, "top3");
  // Choosing "top3" also changes the form: the first field of the roles part is now the one for
  // the count.
  EXPECT_EQ(page()["roles"]["fields"][0]["id"], "topCount");
  EXPECT_EQ(Json::parse(*store_.get(store::keys::kTtsSettings))["allowedRole"], "top3");

  intent("tts.test");
  // The newest history entry comes first, and the test speech appears there under a translated
  // rule name.
  EXPECT_EQ(app_->engine().engine().snapshot().history.front().ruleName,
            app_->translator().translate("tts.testRule"));

  // A settings backup import hands the feature its part, which it stores and hands on.
  records::RestoredSettings restored;
  restored.tts = Json{{"enabled", false}};
  // Called directly and not through a message, so the checks read the engine and the store, which
  // need no new view.
  app_->feature<TtsFeature>()->restoreBackup(restored);
  EXPECT_FALSE(app_->engine().engine().ttsSettings().enabled);
  EXPECT_EQ(Json::parse(*store_.get(store::keys::kTtsSettings))["enabled"], false);
}

TEST_F(LocalModulesTest, TheEngineFigureSaysMissingOnlyWithoutSpeechSynthesis) {
  start();
  intent("navigate", Json{{"page", "tts"}});
  struct Case {
    Json message;
    std::string engine;
  };
  const Json voice = Json::array({Json{{"name", "A"}, {"lang", "en"}, {"voiceURI", "a"}}});
  for (const Case& c : {
           // Voices load late in some webviews: an empty list alone is no missing engine.
           Case{Json{{"voices", Json::array()}, {"speech", true}}, "local"},
           Case{Json{{"voices", Json::array()}, {"speech", false}}, "missing"},
           Case{Json{{"voices", voice}, {"speech", true}}, "local"},
           // A view that does not say is judged by its list.
           Case{Json{{"voices", Json::array()}}, "missing"},
           Case{Json{{"voices", voice}}, "local"},
       }) {
    // The case is const and holds just what differs, so the message type is added to a copy.
    Json message = c.message;
    message["type"] = "voices";
    app_->onClientMessage(1, message);
    scheduler_.advance(kViewIntervalMs);
    // The figure is compared with the translation of "tts.local" or "tts.missing", so the check
    // does not depend on the interface language.
    EXPECT_EQ(page()["figures"][1]["value"], app_->translator().translate("tts." + c.engine))
        << message.dump();
  }
}

TEST_F(LocalModulesTest, DemoRulesTakeTheLibrarysFirstSoundAndPicture) {
  store_.set(store::keys::kLocalAssets,
             R"([{"id":"m","name":"Clip","type":"media","url":"file:///C:/clip.mp4"}])");
  start();
  intent("navigate", Json{{"page", "assets"}});
  intent("assets.url", Json{{"value", "C:\\Sounds\\roar.mp3"}});
  intent("assets.add");
  // The new sound is listed ahead of the clip that was already stored.
  EXPECT_EQ(page()["library"]["entries"][0]["name"], "roar.mp3");

  // The rules are loaded after the library holds both a sound and a clip, as they take their files
  // from it: rule 0 gets the sound, rule 2 the clip.
  app_->engine().rules().loadDemoRules();
  const Json& rules = app_->engine().rules().config()["rules"];
  EXPECT_EQ(rules[0]["audioName"], "file:///C:/Sounds/roar.mp3");
  EXPECT_EQ(rules[2]["mediaName"], "file:///C:/clip.mp4");
  // The rules were loaded without a client message, so this intent is also what gets a view with
  // the new figures sent.
  intent("navigate", Json{{"page", "assets"}});
  // Used by rules; the Arabic interface writes it in the digits its region uses.
  const std::string used = page()["head"]["figures"][2]["value"];
  // U+0662 is the Arabic-Indic digit two, so both spellings mean the same count.
  EXPECT_TRUE(used == "2" || used == "\u0662") << used;

  intent("assets.useInDraft", Json{{"id", "m"}});
  EXPECT_EQ(app_->feature<EngineFeature>()->draft()["mediaName"], "file:///C:/clip.mp4");
}

}  // namespace
}  // namespace kavro::shell::app
