/*
 * Checks how speech settings are read from loose JSON, written back, and changed while the program
 * runs. The first tests call normalizeTtsSettings directly and compare clamped values and
 * defaults, then do the same through a store. The controller tests follow a change from
 * TtsSettingsController into both the store and the engine. They rely on one difference: change()
 * passes numbers on unclamped, while load() and replace() normalise them.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/engine/tts_settings.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/store/keys.hpp"

namespace kavro::engine {
namespace {

TEST(TtsSettingsNormalize, ClampsAndDefaultsEachField) {
  // One bad or extreme value per field, so that each rule shows by itself. Strings holding a
  // number are read as that number: pitch "-1" becomes -1 and is raised to 0, while volume "abc"
  // is no number and takes the default 80.
  TtsSettings s = normalizeTtsSettings(Json{{"enabled", "yes"},
                                            {"voiceURI", 5},
                                            {"rate", 7},
                                            {"pitch", "-1"},
                                            {"volume", "abc"},
                                            {"allowedCommentType", "DOT"},
                                            {"customCommand", ""},
                                            {"allowedRole", "vip"},
                                            {"teamMin", "0"},
                                            {"teamMax", 12.9},
                                            {"topCount", -4},
                                            {"readAtMentions", 1},
                                            {"readEmojis", ""},
                                            {"messageTemplate", nullptr},
                                            {"minFollowTime", "5 minutes"}});
  EXPECT_TRUE(s.enabled);  // only a boolean counts
  EXPECT_EQ(s.voiceURI, "5");
  EXPECT_EQ(s.rate, 2);
  EXPECT_EQ(s.pitch, 0);
  EXPECT_EQ(s.volume, 80);
  // Names are matched exactly, so "DOT" is unknown and falls back to the default.
  EXPECT_EQ(s.allowedCommentType, "any");
  EXPECT_EQ(s.customCommand, ".say");
  EXPECT_EQ(s.allowedRole, "all");
  EXPECT_EQ(s.teamMin, 1);
  // The fraction is cut off, not rounded: 12.9 gives 12.
  EXPECT_EQ(s.teamMax, 12);
  EXPECT_EQ(s.topCount, 1);
  // Unlike enabled, the two read switches accept other types by their truth value: 1 is true and
  // an empty string is false.
  EXPECT_TRUE(s.readAtMentions);
  EXPECT_FALSE(s.readEmojis);
  EXPECT_EQ(s.messageTemplate, "{comment}");
  EXPECT_EQ(s.minFollowTime, "5 minutes");

  // The other side of the limits: a real false is honoured, 0.1 is raised to the lowest rate, and
  // 7 is in range and stays.
  TtsSettings off = normalizeTtsSettings(Json{{"enabled", false}, {"rate", 0.1}, {"teamMin", 7}});
  EXPECT_FALSE(off.enabled);
  EXPECT_EQ(off.rate, 0.5);
  EXPECT_EQ(off.teamMin, 7);
}

TEST(TtsSettingsNormalize, SoundOutputIsOneOfThreePlaces) {
  for (const char* place : {"pc", "overlay", "both"}) {
    EXPECT_EQ(normalizeTtsSettings(Json{{"soundOutput", place}}).soundOutput, place);
  }
  // Includes "Overlay" to show that a known place in the wrong case is refused too.
  for (const Json& other : {Json("OBS"), Json("Overlay"), Json(1), Json(nullptr), Json("")}) {
    EXPECT_EQ(normalizeTtsSettings(Json{{"soundOutput", other}}).soundOutput, "pc") << other;
  }
  EXPECT_EQ(ttsSettingsToJson(normalizeTtsSettings(Json{{"soundOutput", "both"}}))["soundOutput"],
            "both");
}

TEST(TtsSettingsNormalize, NonObjectsAndUnreadableStoreGiveDefaults) {
  // Comparing the JSON forms covers the written fields in one go.
  const Json defaults = ttsSettingsToJson(TtsSettings{});
  for (const Json& value : {Json(nullptr), Json::array({1}), Json("x"), Json(3)}) {
    EXPECT_EQ(ttsSettingsToJson(normalizeTtsSettings(value)), defaults) << value.dump();
  }
  store::MemoryStore store;
  // Nothing has been stored yet, so this is the first start of the program.
  EXPECT_EQ(ttsSettingsToJson(loadTtsSettings(store)), defaults);
  store.set(store::keys::kTtsSettings, "{not json");
  EXPECT_EQ(ttsSettingsToJson(loadTtsSettings(store)), defaults);
  // An infinity could not be written back as JSON, so it takes the default.
  store.set(store::keys::kTtsSettings, R"({"topCount":"Infinity","allowedRole":"top3"})");
  // One unusable field costs only itself: topCount falls back to 3 while allowedRole from the same
  // text is kept.
  EXPECT_EQ(loadTtsSettings(store).topCount, 3);
  EXPECT_EQ(loadTtsSettings(store).allowedRole, "top3");
}

TEST(TtsSettingsNormalize, JsonFormRoundTrips) {
  TtsSettings s;
  s.voiceURI = "urn:voice";
  s.rate = 1.5;
  s.allowedRole = "specific";
  s.specificUsers = "@Bob, alice";
  Json json = ttsSettingsToJson(s);
  EXPECT_EQ(json["rate"], 1.5);
  EXPECT_EQ(json["volume"], 80);
  // Fails when a field is added to or dropped from the JSON form, as a reminder to cover it here.
  EXPECT_EQ(json.size(), 19u);  // with the sound place
  // Holds only because the values above are within their limits; a rate of 3 would come back as 2.
  EXPECT_EQ(ttsSettingsToJson(normalizeTtsSettings(json)), json);
}

// Members are built in the order they are declared, so the store, scheduler and engine must stand
// before the members that take them.
class TtsControllerTest : public ::testing::Test {
 protected:
  store::MemoryStore store_;
  runtime::ManualScheduler scheduler_;
  ActionEngine engine_{scheduler_};
  TtsSettingsController controller_{store_, engine_};
};

TEST_F(TtsControllerTest, TheSoundPlaceChangesOnlyToAKnownPlace) {
  controller_.load();
  EXPECT_TRUE(controller_.change(Json{{"soundOutput", "overlay"}}));
  EXPECT_EQ(engine_.ttsSettings().soundOutput, "overlay");
  // Looks at the raw stored text, which also fixes the compact form without a space after the
  // colon.
  EXPECT_NE(store_.get(store::keys::kTtsSettings)->find(R"("soundOutput":"overlay")"),
            std::string::npos);
  EXPECT_FALSE(controller_.change(Json{{"soundOutput", "speakers"}}));
  EXPECT_EQ(engine_.ttsSettings().soundOutput, "overlay");
}

TEST_F(TtsControllerTest, ChangesAreStoredAndHandedOnUnclamped) {
  // Stored out of range on purpose: load() must clamp 7 to 2 before the engine sees it.
  store_.set(store::keys::kTtsSettings, R"({"rate":7,"voiceURI":"v1"})");
  controller_.load();
  EXPECT_EQ(engine_.ttsSettings().rate, 2);
  EXPECT_EQ(engine_.ttsSettings().voiceURI, "v1");

  // The page's values are taken as they come; clamping waits for the next load.
  EXPECT_TRUE(controller_.change(Json{{"rate", 3}, {"teamMin", ""}, {"readEmojis", true}}));
  EXPECT_EQ(engine_.ttsSettings().rate, 3);
  // An empty string counts as 0 here, although a normalised teamMin is at least 1.
  EXPECT_EQ(engine_.ttsSettings().teamMin, 0);
  EXPECT_TRUE(engine_.ttsSettings().readEmojis);
  Json stored = Json::parse(*store_.get(store::keys::kTtsSettings));
  EXPECT_EQ(stored["rate"], 3);
  EXPECT_EQ(stored["voiceURI"], "v1");

  // Values of the wrong kind, unknown fields and the uneditable field change nothing.
  std::size_t writes = store_.writeCount();
  EXPECT_FALSE(controller_.change(Json{{"rate", "fast"},
                                       {"enabled", "no"},
                                       {"allowedRole", "vip"},
                                       {"minFollowTime", "1 hour"},
                                       {"other", 1}}));
  EXPECT_EQ(store_.writeCount(), writes);
  EXPECT_EQ(controller_.settings().allowedRole, "all");

  // The store still holds rate 3 and teamMin 0 from the change above, so this load brings them to
  // 2 and 1.
  controller_.load();
  EXPECT_EQ(controller_.settings().rate, 2);
  EXPECT_EQ(controller_.settings().teamMin, 1);
}

TEST_F(TtsControllerTest, ReplaceNormalisesAndRefusedWritesKeepTheSettings) {
  controller_.replace(Json{{"volume", 250}, {"allowedCommentType", "slash"}});
  EXPECT_EQ(engine_.ttsSettings().volume, 100);
  EXPECT_EQ(engine_.ttsSettings().allowedCommentType, "slash");

  // When the store refuses the write, the change still counts and reaches the engine; only the
  // stored copy stays behind.
  store_.refuseWrites(true);
  EXPECT_TRUE(controller_.change(Json{{"enabled", false}}));
  EXPECT_FALSE(engine_.ttsSettings().enabled);
}

}  // namespace
}  // namespace kavro::engine
