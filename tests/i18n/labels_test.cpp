/*
 * Checks the helpers that turn stored keys, status words and engine or OBS sentences into the text
 * a user reads, comparing whole strings. Two translators feed them: one on the embedded English
 * table, and one whose Arabic table repeats those texts behind "ع ". Under the second, the mark in
 * an expected value shows that the text came from the dictionary, and its absence that the input
 * came back as it was. The larger tests are tables of rows run through one loop, with rows chosen
 * so that the expected text tells which rule won when several could apply.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/i18n/labels.hpp"
#include "tests/i18n/test_dictionaries.hpp"

namespace kavro::i18n {
namespace {

// The embedded English table: every key a helper looks up must exist there, or the helper
// would show the key itself and these expectations fail.
Translator english() {
  return Translator(Dictionary::embedded(), Locale::kEn);
}
// Western digits, so that the marked texts read like their English sentences.
Translator arabic() {
  Translator translator(testing::markedArabic(), Locale::kAr);
  translator.setDigits(Digits::kWestern);
  return translator;
}

// The one-argument overload has no dictionary, so a label is either a fixed one or made from the
// key's words. By the word rule "leaderboard.combined" would read "Leaderboard Combined", so the
// expected text shows that the fixed label comes first. In other keys each '.', '-' or '_' becomes
// one space, which is why "a..b" keeps two. Each word then gets a capital, also beyond ASCII, and
// the whole words obs and tts become OBS and TTS.
TEST(SectionLabel, WithoutATranslator) {
  struct Case {
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"leaderboard.combined", "Combined leaderboard"},
      {"bot-chat", "Auto replies"},
      {"alert.followers", "Follower alert"},
      {"challenge", "Challenges"},
      {"widget.obs-scene", "Widget OBS Scene"},
      {"tts_voice.Obs", "TTS Voice OBS"},
      {"obsidian-ttsx", "Obsidian Ttsx"},  // only whole words are capitalised
      {"._live-feed_.", "Live Feed"},      // outer separators trimmed
      {"a..b", "A  B"},
      {"élan.vital", "Élan Vital"},
      {"2nd.place", "2nd Place"},
      {"", ""},
  };
  // The key goes into the message because a failure in any row reports this same source line.
  for (const Case& c : cases) EXPECT_EQ(sectionLabel(c.key), c.expected) << c.key;
}

TEST(SectionLabel, DictionaryFirstThenFallbackTable) {
  EXPECT_EQ(sectionLabel(english(), "default"), "Default");
  EXPECT_EQ(sectionLabel(english(), "neon"), "Neon");
  EXPECT_EQ(sectionLabel(english(), "alert.follow"), "Follower alerts");  // access. wins
  // The word rule would give "TTS", so the marked text shows that the dictionary was asked first.
  EXPECT_EQ(sectionLabel(arabic(), "tts"), "ع Text to speech");

  // Without an entry in the dictionary the fixed English label still applies.
  Translator bare(Dictionary::fromTables({{"access.other", "Other"}}, {}), Locale::kAr);
  EXPECT_EQ(sectionLabel(bare, "leaderboard.combined"), "Combined leaderboard");
  // With no entry for this key, the label is built from its words, as in the overload without a
  // translator.
  EXPECT_EQ(sectionLabel(bare, "custom.obs_scene"), "Custom OBS Scene");
}

using Helper = std::string (*)(const Translator&, std::string_view);

// Gives the live input helper the two-argument shape of Helper so that it can sit in the same
// table as the others. It is called here without the event kind and name, so a line such as "gift
// from nora" has no event to be matched with and stays as it is.
std::string liveStatus(const Translator& translator, std::string_view text) {
  return liveInputStatusText(translator, text);
}

TEST(LabelHelpers, EnglishTable) {
  struct Case {
    // Used only in the failure message, since the function pointer beside it would not say which
    // helper failed.
    const char* helper;
    Helper label;
    const char* value;
    const char* expected;
  };
  // Rows that return their value unchanged, such as "paused" or "banned", cover words without a
  // text of their own. Sync state and live network differ in one word: "syncing" reads "desktop
  // sync" in the first and "connecting" does in the second, and each passes the other's word
  // through. Settings sources are matched without regard to case, and order matters: "Waiting for
  // ADMIN" holds both "waiting" and "admin", and the waiting text wins. An unknown capability has
  // its underscores swapped for spaces, so "remote_cmd_v2_" keeps a space at its end.
  const Case cases[] = {
      {"runtime status", runtimeStatusLabel, "running", "running"},
      {"runtime status", runtimeStatusLabel, "paused", "paused"},
      {"capture status", captureStatusLabel, "connecting", "connecting"},
      {"capture status", captureStatusLabel, "banned", "banned"},
      {"live session status", liveSessionStatusLabel, "ended", "ended"},
      {"release status", releaseStatusLabel, "installing", "installing"},
      {"release status", releaseStatusLabel, "later", "later"},
      {"engine word", engineWordLabel, "none", "none"},
      {"engine word", engineWordLabel, "whatever", "whatever"},
      {"tiktok state", tiktokStateLabel, "", "Waiting for sync"},
      {"tiktok state", tiktokStateLabel, "ready", "Ready"},
      {"tiktok state", tiktokStateLabel, "needs_login", "Needs TikTok Login Kit login"},
      {"ranking metric", rankingMetricLabel, "likes", "Likes"},
      {"obs result", obsResultLabel, "created", "created"},
      {"sync state", syncStateLabel, "online", "running"},
      {"sync state", syncStateLabel, "syncing", "desktop sync"},
      {"sync state", syncStateLabel, "offline", "Offline"},
      {"sync state", syncStateLabel, "connecting", "connecting"},
      {"live network", liveNetworkLabel, "online", "running"},
      {"live network", liveNetworkLabel, "connecting", "desktop sync"},
      {"live network", liveNetworkLabel, "offline", "Offline"},
      {"live network", liveNetworkLabel, "syncing", "syncing"},
      {"capability", capabilityLabel, "account_login", "account login"},
      {"capability", capabilityLabel, "desktop_sync", "desktop sync"},
      {"capability", capabilityLabel, "runtime_heartbeat", "runtime heartbeat"},
      {"capability", capabilityLabel, "local_actions_shell", "local actions shell"},
      {"capability", capabilityLabel, "remote_cmd_v2_", "remote cmd v2 "},
      {"event kind", eventKindLabel, "gift", "Gift"},
      {"event kind", eventKindLabel, "live_ended", "Live ended"},
      {"event kind", eventKindLabel, "challenges", "Challenges"},  // access. entry
      {"event kind", eventKindLabel, "super_chat", "Super Chat"},
      {"rule filter", ruleFilterLabel, "all", "All"},
      {"rule filter", ruleFilterLabel, "minCoins", "Min Coins"},
      {"rule filter", ruleFilterLabel, "tts", "TTS"},  // output.tts
      {"rule filter", ruleFilterLabel, "giftComboStreak", "Gift Combo Streak"},
      {"rule output", ruleOutputLabel, "keyboard", "Keyboard key"},
      {"rule output", ruleOutputLabel, "specificGift", "Specific Gift"},
      {"rule output", ruleOutputLabel, "webhookCall", "Webhook Call"},
      {"live input status", liveStatus, "Live input is stopped.", "Live input is stopped."},
      {"live input status", liveStatus, "Live input is stopped", "Live input is stopped"},
      {"live input status", liveStatus, "Live token is missing.", "Live token is missing."},
      {"live input status", liveStatus, "gift from nora", "gift from nora"},  // not its event
      {"settings source", settingsSourceLabel, "", "desktop sync"},
      {"settings source", settingsSourceLabel, "Waiting for ADMIN", "Waiting for sync"},
      {"settings source", settingsSourceLabel, "admin-panel", "Admin settings"},
      {"settings source", settingsSourceLabel, "Widget delivery", "desktop sync"},
      {"settings source", settingsSourceLabel, "cloud_SYNC", "desktop sync"},
      {"settings source", settingsSourceLabel, "default", "Default"},
      {"settings source", settingsSourceLabel, "creator_preset", "Creator Preset"},
  };
  // One translator serves all rows: Helper takes it by const reference, so a row leaves the locale
  // and digits as they were for the next.
  Translator translator = english();
  for (const Case& c : cases) {
    EXPECT_EQ(c.label(translator, c.value), c.expected) << c.helper << ": " << c.value;
  }
}

TEST(LabelHelpers, UseTheCurrentLocale) {
  Translator translator = arabic();
  EXPECT_EQ(runtimeStatusLabel(translator, "running"), "ع running");
  // No mark here: a word without a dictionary text is returned as the caller gave it, whatever the
  // locale.
  EXPECT_EQ(runtimeStatusLabel(translator, "paused"), "paused");
  EXPECT_EQ(syncStateLabel(translator, "online"), "ع running");
  EXPECT_EQ(ruleFilterLabel(translator, "all"), "ع All");
  EXPECT_EQ(liveInputStatusText(translator, "Live input is stopped."), "ع Live input is stopped.");
  EXPECT_EQ(liveInputStatusText(translator, "Listening for live events."),
            "ع Listening for live events.");
  EXPECT_EQ(settingsSourceLabel(translator, "default"), "ع Default");
  EXPECT_EQ(obsConnectionLabel(translator, false, true), "ع Connecting");
}

TEST(LabelHelpers, TheLastLiveEventIsSaidInTheLanguageShownWithTheNameIsolated) {
  // The name may be in either direction (and may itself say " from "): it is isolated, so it
  // neither takes the sentence's order nor changes it.
  Translator translator = english();
  // The name comes from the last argument and is not cut out of the line, so the second " from "
  // does no harm. U+2068 opens a bidirectional isolate and U+2069 closes it; both must be present,
  // or the name could reorder the text around it.
  EXPECT_EQ(liveInputStatusText(translator, "gift from nora from home", "gift", "nora from home"),
            "Gift from \u2068nora from home\u2069");
  Translator arabicTable = arabic();
  // Two marks, because two texts are looked up: the sentence pattern and the word for the event,
  // which is then filled into the pattern.
  EXPECT_EQ(liveInputStatusText(arabicTable, "like from نورة", "like", "نورة"),
            "ع ع Like from \u2068نورة\u2069");
  // A line the event did not make is left as it is.
  EXPECT_EQ(liveInputStatusText(translator, "Live input error: 500", "gift", "nora"),
            "Live input error: 500");
}

TEST(LabelHelpers, RuleFilterWords) {
  // A space goes in where a lower-case letter meets a capital, and the first letter is raised:
  // "topFanEmote" splits before F and before E.
  EXPECT_EQ(ruleFilterLabel("topFanEmote"), "Top Fan Emote");
  EXPECT_EQ(ruleFilterLabel("all"), "All");
  EXPECT_EQ(ruleFilterLabel("HTTPRequest"),
            "HTTPRequest");  // no lower-case letter before a capital
  EXPECT_EQ(ruleFilterLabel("ünicodeWord"), "Ünicode Word");
  EXPECT_EQ(ruleFilterLabel(""), "");
  // With a dictionary that lacks the trigger, the words of the value are shown.
  Translator bare(Dictionary(), Locale::kEn);
  EXPECT_EQ(ruleFilterLabel(bare, "topFanEmote"), "Top Fan Emote");
  // "all" has a dictionary key of its own, and a key missing from both tables is shown as the key.
  // It does not fall back to the words of the value as "topFanEmote" does.
  EXPECT_EQ(ruleFilterLabel(bare, "all"), "filter.all");
}

TEST(LabelHelpers, ObsConnection) {
  Translator translator = english();
  // The first flag is "connected" and the second "connecting". When both are set, connected wins.
  EXPECT_EQ(obsConnectionLabel(translator, true, true), "OBS connected");
  EXPECT_EQ(obsConnectionLabel(translator, false, true), "Connecting");
  EXPECT_EQ(obsConnectionLabel(translator, false, false), "OBS disconnected");
}

// Every engine sentence the translator knows reads back as itself in English (the English texts
// are the sentences), so a wrong key shows up here as the key.
TEST(EngineMessages, KnownSentences) {
  struct Case {
    const char* sentence;
    const char* arabic;             // under the marked Arabic table
    // Rows that leave this out get nullptr, and the loop then expects the English text to equal
    // the sentence.
    const char* english = nullptr;  // when not the sentence itself: a name or reason isolated
  };
  // A count is read as a number and not copied as text, so "007" comes out as 7, and 1 picks
  // "rule" over "rules". A name is everything between "Running " and the final full stop, so "a.b"
  // keeps its inner stop and a name that looks like another engine sentence is still a name. A
  // reason is the whole rest of the text, line breaks and closing stop included.
  const Case cases[] = {
      {"12 action rule(s) loaded.", "ع 12 action rules loaded.", "12 action rules loaded."},
      {"1 action rule(s) loaded.", "ع 1 action rule loaded.", "1 action rule loaded."},
      {"12 action(s) queued.", "ع 12 actions queued.", "12 actions queued."},
      {"007 action(s) queued.", "ع 7 actions queued.", "7 actions queued."},
      {"Running Gift alert.", "ع Running \u2068Gift alert\u2069.",
       "Running \u2068Gift alert\u2069."},
      // A name, not the cleared queue.
      {"Running Queue cleared.", "ع Running \u2068Queue cleared\u2069.",
       "Running \u2068Queue cleared\u2069."},
      {"Running a.b.", "ع Running \u2068a.b\u2069.", "Running \u2068a.b\u2069."},
      {"Running 12 action(s) queued.", "ع Running \u206812 action(s) queued\u2069.",
       "Running \u206812 action(s) queued\u2069."},
      {"Screen 3 selected. Queue cleared.", "ع Screen 3 selected. Queue cleared."},
      {"Action failed locally: OBS is not connected.",
       "ع Action failed locally: \u2068OBS is not connected.\u2069",
       "Action failed locally: \u2068OBS is not connected.\u2069"},
      {"Action failed locally: line 1\nline 2",
       "ع Action failed locally: \u2068line 1\nline 2\u2069",
       "Action failed locally: \u2068line 1\nline 2\u2069"},
      {"Queue cleared.", "ع Queue cleared."},
      {"Action engine is idle.", "ع Action engine is idle."},
      {"Action completed locally.", "ع Action completed locally."},
      {"Action failed locally.", "ع Action failed locally."},
      {"No action matched this event.", "ع No action matched this event."},
      {"Actions are disabled in the dashboard.", "ع Actions are disabled in the dashboard."},
      {"Actions are paused or disabled.", "ع Actions are paused or disabled."},
      {"Queue is full. Action was dropped to protect the PC.",
       "ع Queue is full. Action was dropped to protect the PC."},
      {"Queue limit reached. Action was dropped to protect the PC.",
       "ع Queue limit reached. Action was dropped to protect the PC."},
      {"Test action queued.", "ع Test action queued."},
      {"Queued for local execution.", "ع Queued for local execution."},
      {"Dashboard actions are disabled.", "ع Dashboard actions are disabled."},
      {"Action output failed.", "ع Action output failed."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translateEngineMessage(english(), c.sentence),
              c.english != nullptr ? c.english : c.sentence);
    EXPECT_EQ(translateEngineMessage(arabic(), c.sentence), c.arabic);
  }
}

TEST(EngineMessages, CarryTheMatchedValue) {
  // These Arabic texts share no wording with the engine's sentences, so only the captured value
  // can carry over into the result.
  Translator translator(
      Dictionary::fromTables({}, {{"engine.actionsQueued", "أضيف {count} إجراء."},
                                  {"engine.runningAction", "تشغيل «{name}»."},
                                  {"engine.actionFailedWithReason", "فشل: {reason}"}}),
      Locale::kAr);
  EXPECT_EQ(translateEngineMessage(translator, "12 action(s) queued."), "أضيف 12 إجراء.");
  EXPECT_EQ(translateEngineMessage(translator, "Running Queue cleared."),
            "تشغيل «\u2068Queue cleared\u2069».");
  // The reason is put in once and literally: its own "{reason}" is not filled again, and "$1" is
  // not taken as a reference to a matched group.
  EXPECT_EQ(translateEngineMessage(translator, "Action failed locally: a {reason} $1"),
            "فشل: \u2068a {reason} $1\u2069");
}

// A sentence must match from its first to its last character, with the same case, spacing and
// final stop. A count or screen number needs at least one ASCII digit and nothing else, which
// rules out "-1", "1.5" and "١٢", and a name or reason may not be empty.
TEST(EngineMessages, NearMissesStayUnchanged) {
  const char* sentences[] = {
      "12 action(s) queued",
      "12  action(s) queued.",
      " action(s) queued.",
      "x action(s) queued.",
      "-1 action(s) queued.",
      "١٢ action(s) queued.",
      "1.5 action(s) queued.",
      "Running .",
      "Running x",
      "running x.",
      "Screen two selected. Queue cleared.",
      "Screen  selected. Queue cleared.",
      "Action failed locally: ",
      "Action failed locally:x",
      "Queue cleared",
      "Queue cleared. ",
      " Queue cleared.",
      "queue cleared.",
      "",
      "OBS connection failed.",
  };
  for (const char* sentence : sentences) {
    // The marked table is needed here. In English a wrongly matched "Queue cleared. " would differ
    // by one space at most, while in Arabic the mark gives any match away.
    EXPECT_EQ(translateEngineMessage(arabic(), sentence), sentence);
  }
}

TEST(ObsMessages, MatchTheCurrentSceneAndSource) {
  struct Case {
    const char* message;
    const char* expected;
  };
  // Scene and source messages match only when they contain the names passed in by the loop, "Main
  // Scene" and "KAVRO Overlay". The result then names the action and drops both names: "Showed
  // KAVRO Overlay in Main Scene." becomes "Show source".
  const Case cases[] = {
      {"OBS is disconnected.", "OBS is disconnected."},
      {"Connecting to OBS...", "Connecting"},
      {"OBS connected.", "OBS connected"},
      {"OBS connected. No scenes found.", "OBS connected. No scenes found."},
      {"Switched OBS to Main Scene.", "Switch scene"},
      {"Showed KAVRO Overlay in Main Scene.", "Show source"},
      {"Hid KAVRO Overlay in Main Scene.", "Hide source"},
      {"Updated KAVRO Overlay in Main Scene.", "OBS browser source updated."},
      {"Created KAVRO Overlay in Main Scene.", "OBS browser source created."},
      // Other names than the current settings, and unknown texts, stay as they are.
      {"Switched OBS to Gaming.", "Switched OBS to Gaming."},
      {"Showed Camera in Main Scene.", "Showed Camera in Main Scene."},
      {"Hid KAVRO Overlay in Gaming.", "Hid KAVRO Overlay in Gaming."},
      {"Created KAVRO Overlay in Main Scene", "Created KAVRO Overlay in Main Scene"},
      {"OBS authentication failed.", "OBS authentication failed."},
  };
  for (const Case& c : cases) {
    // The scene is passed before the source, although the messages name the source first. Swapping
    // the two strings would still compile.
    EXPECT_EQ(translateObsMessage(english(), c.message, "Main Scene", "KAVRO Overlay"), c.expected)
        << c.message;
  }
  // The second mark belongs to the word "updated", which is translated by itself and then filled
  // into the sentence.
  EXPECT_EQ(translateObsMessage(arabic(), "Updated Src in Sc.", "Sc", "Src"),
            "ع OBS browser source ع updated.");
  // Messages without names still match when no scene or source is set.
  EXPECT_EQ(translateObsMessage(arabic(), "OBS connected. No scenes found.", "", ""),
            "ع OBS connected. No scenes found.");
}

}  // namespace
}  // namespace kavro::i18n
