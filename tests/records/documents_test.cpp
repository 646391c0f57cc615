/*
 * Checks the JSON documents the program hands out, namely diagnostics, settings backups and live
 * session exports, and the reading of a backup on import. Inputs are plain structs plus a fixed
 * time, so whole texts can be compared. Two rules run through the tests: documents meant for
 * sharing mask the token while a backup keeps it, and an import either refuses the text with an
 * exception or fills the gaps with defaults.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/records/documents.hpp"

namespace kavro::records {
namespace {

constexpr common::EpochMs kNow = 1714571110123;  // 2024-05-01T13:45:10.123Z
// Both messages are handed to readSettingsBackup by its caller; the import test expects kInvalid
// back word for word.
const std::string kInvalid = "This is not a KAVRO desktop settings backup.";
const std::string kBadOrigin = "Not an http(s) service address.";

// Diagnostics names go down to the second, but settings names stop at the day, so two backups of
// one day share a name. A live session is named after its own start, not after the time of export.
TEST(Documents, FileNames) {
  EXPECT_EQ(diagnosticsFileName(kNow), "seltavo-diagnostics-2024-05-01-13-45-10.json");
  EXPECT_EQ(settingsFileName(kNow), "seltavo-desktop-settings-2024-05-01.json");
  EXPECT_EQ(liveSessionFileName(Json{{"startedAt", "2024-04-30T20:01:02.000Z"}}),
            "seltavo-live-2024-04-30-20-01-02.json");
}

TEST(Documents, SettingsBackupIsWrittenMemberByMember) {
  SettingsBackupInputs in;
  in.baseUrl = "https://s.test";
  in.liveToken = "wt";
  in.obsUrl = "ws://127.0.0.1:4455";
  in.obsSource = "KAVRO Desktop Overlay";
  in.tts = Json{{"enabled", true}};
  in.activeScreen = 2;
  in.simulator = Json{{"kind", "gift"}};
  in.keyboardTestKey = "F13";
  std::string text = settingsBackup(in, kNow);
  // The whole text is compared, so member order and the two-space indent are part of the format.
  // Members left unset, such as the scene and localAssets, are still written with their empty
  // values.
  EXPECT_EQ(text, R"({
  "schema": "seltavo.desktop.settings",
  "version": 1,
  "exportedAt": "2024-05-01T13:45:10.123Z",
  "settings": {
    "baseUrl": "https://s.test",
    "liveToken": "wt",
    "obs": {
      "url": "ws://127.0.0.1:4455",
      "scene": "",
      "source": "KAVRO Desktop Overlay"
    },
    "tts": {
      "enabled": true
    },
    "localAssets": [],
    "activeScreen": 2,
    "simulator": {
      "kind": "gift"
    },
    "safety": {
      "localActionsPaused": false,
      "keyboardTestKey": "F13"
    }
  }
})");
  // What a backup writes, an import reads back.
  RestoredSettings back = readSettingsBackup(text, kInvalid, kBadOrigin);
  EXPECT_EQ(back.baseUrl, "https://s.test");
  EXPECT_EQ(back.activeScreen, 2);
  EXPECT_EQ(back.keyboardTestKey, "F13");
}

TEST(Documents, DiagnosticsBundleIsTheTextJsonDumpWritesOfTheShortenedLists) {
  Json logs = Json::array();
  for (int i = 0; i < 120; ++i) {
    logs.push_back({{"id", "log-" + std::to_string(i)},
                    {"message", "caf\xC3\xA9 \xFF\"quoted\"\n"},  // a broken byte is replaced
                    {"meta", i % 2 ? Json::object()
                                   : Json{{"ratio", 0.25},
                                          {"count", -i},
                                          {"big", 18446744073709551615ULL},
                                          {"ok", true},
                                          {"none", nullptr},
                                          {"list", Json::array()}}}});
  }
  Json sessions = Json::array();
  for (int i = 0; i < 60; ++i) {
    sessions.push_back({{"id", "live-" + std::to_string(i)},
                        {"activity", i % 3 ? Json::array() : Json::array({{{"kind", "gift"}}})}});
  }
  DiagnosticsInputs in;
  in.recentEvents = Json::array({{{"id", "e1"}}});
  // Logs and sessions are passed by pointer, so both lists must live until the bundle is written.
  in.logs = &logs;
  in.sessions = &sessions;
  const std::string text = diagnosticsBundle(in, kNow);
  const Json doc = Json::parse(text);
  // Parsing the text and dumping it again must give the same bytes, which pins spacing, escapes
  // and number forms at once.
  EXPECT_EQ(doc.dump(2), text);
  ASSERT_EQ(doc["logs"].size(), 100u);
  // The first 100 of the 120 logs are kept and the tail is cut.
  EXPECT_EQ(doc["logs"][99]["id"], "log-99");
  // The byte FF cannot occur in UTF-8, so it is written as the replacement character U+FFFD, the
  // bytes EF BF BD.
  EXPECT_EQ(doc["logs"][0]["message"], "caf\xC3\xA9 \xEF\xBF\xBD\"quoted\"\n");
  ASSERT_EQ(doc["sessions"].size(), 50u);
  // 48 divides by 3, so this session is one with an activity entry, and nested content is compared
  // too.
  EXPECT_EQ(doc["sessions"][48], sessions[48]);

  // Absent or unreadable lists are empty lists.
  const Json notAList = {{"id", "x"}};
  in.logs = nullptr;
  // A pointer to something other than an array is treated like a null pointer.
  in.sessions = &notAList;
  const std::string empty = diagnosticsBundle(in, kNow);
  EXPECT_EQ(Json::parse(empty).dump(2), empty);
  EXPECT_EQ(Json::parse(empty)["logs"], Json::array());
  EXPECT_EQ(Json::parse(empty)["sessions"], Json::array());
}

TEST(Documents, DiagnosticsNeverCarrySecretsAndSignedOutAccountIsNull) {
  DiagnosticsInputs in;
  in.version = "0.1.13";
  in.status = "ready";
  in.lastSyncDocument = Json{{"runtime", {{"status", "running"}}}};
  Json logs = Json::array();
  for (int i = 0; i < 150; ++i) logs.push_back({{"id", i}});
  in.logs = &logs;
  Json doc = Json::parse(diagnosticsBundle(in, kNow));
  EXPECT_TRUE(doc["account"].is_null());
  // The runtime status in the sync document goes before the plain status, "ready".
  EXPECT_EQ(doc["app"]["statusLabel"], "running");
  EXPECT_EQ(doc["logs"].size(), 100u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  // Names every top-level member in order, so a newly added one fails here until it is listed.
  EXPECT_EQ(keys, (std::vector<std::string>{"generatedAt", "app", "account", "liveInput",
                                            "recentEvents", "obs", "actionEngine", "tts", "assets",
                                            "release", "logs", "sessions"}));
  // Where sounds play and how fast overlays reach the screen go with the speech and engine parts.
  in.ttsSettings = Json{{"soundOutput", "both"}};
  in.overlayLatency = Json{{"overlay", {{"count", 3}, {"p50Ms", 4}, {"p95Ms", 9}, {"maxMs", 9}}}};
  doc = Json::parse(diagnosticsBundle(in, kNow));
  EXPECT_EQ(doc["tts"]["soundOutput"], "both");
  EXPECT_EQ(doc["actionEngine"]["overlayLatency"]["overlay"]["p95Ms"], 9);
  in.sessionUser = Json{{"id", "u1"}, {"email", "e@x"}, {"creatorName", "Nora"}};
  in.sessionExpiresAt = 1e12;
  doc = Json::parse(diagnosticsBundle(in, kNow));
  // The account is compared as a whole: id is renamed to userId, and a further member would fail
  // the test.
  EXPECT_EQ(doc["account"], (Json{{"userId", "u1"},
                                  {"email", "e@x"},
                                  {"creatorName", "Nora"},
                                  {"expiresAt", 1000000000000}}));
}

TEST(Documents, SharedDocumentsShowTheWidgetTokenMaskedTheBackupKeepsIt) {
  const std::string token = "kwt_0123456789abcdef0123";
  // The first 10 and last 6 characters stay, and the 8 between them become three dots.
  const std::string masked = "kwt_012345...ef0123";
  DiagnosticsInputs in;
  in.liveInput = Json{{"running", true}, {"token", token}};
  Json sessions = Json::array({{{"id", "s1"}, {"token", token}, {"activity", Json::array()}},
                               {{"id", "s2"}, {"token", ""}}});
  in.sessions = &sessions;
  const std::string bundle = diagnosticsBundle(in, kNow);
  // Searches the whole text, so the token is found even in a member that the checks below do not
  // look at.
  EXPECT_EQ(bundle.find(token), std::string::npos);
  Json doc = Json::parse(bundle);
  EXPECT_EQ(doc["liveInput"]["token"], masked);
  EXPECT_EQ(doc["sessions"][0]["token"], masked);
  EXPECT_EQ(doc["sessions"][1]["token"], "none");
  EXPECT_EQ(sessions[0]["token"], token);  // the stored record is left as it is

  const std::string exported = liveSessionExport(sessions[0], "0.1.13", "win-x", "https://s", kNow);
  EXPECT_EQ(exported.find(token), std::string::npos);
  EXPECT_EQ(Json::parse(exported)["session"]["token"], masked);

  SettingsBackupInputs backupIn;
  backupIn.liveToken = token;
  // The backup has to hold the real token, or an import could not restore it.
  EXPECT_EQ(Json::parse(settingsBackup(backupIn, kNow))["settings"]["liveToken"], token);
}

TEST(Documents, LiveSessionExportCarriesItsSummary) {
  Json session = {{"id", "live-1"},
                  {"activity", Json::array({{{"kind", "follow"}, {"username", "bob"}}})}};
  Json doc = Json::parse(liveSessionExport(session, "0.1.13", "win-d", "https://s", kNow));
  EXPECT_EQ(doc["schema"], "seltavo.desktop.live-session");
  // The single follow gives its user 5 points. A session without activity gets an empty list
  // below, not null.
  EXPECT_EQ(doc["summary"]["supporters"][0]["points"], 5);
  doc = Json::parse(liveSessionExport(Json{{"id", "x"}}, "0.1.13", "win-d", "https://s", kNow));
  EXPECT_EQ(doc["summary"]["supporters"], Json::array());
}

TEST(Documents, ImportRefusesWhatIsNotABackup) {
  EXPECT_THROW(
      {
        try {
          readSettingsBackup("not json", kInvalid, kBadOrigin);
        } catch (const std::runtime_error& e) {
          EXPECT_NE(std::string(e.what()).find("parse error"), std::string::npos);
          // Passes the exception on after its text is checked; without this EXPECT_THROW would see
          // nothing thrown.
          throw;
        }
      },
      std::runtime_error);
  // All of these parse as JSON but miss the exact schema name or a settings object. Even one
  // trailing space in the name is refused.
  for (const char* text :
       {R"({"schema":"seltavo.desktop.settings "})", R"({"schema":"seltavo.desktop.settings"})",
        R"({"schema":"seltavo.desktop.settings","settings":0})", "null", "[]", "\"\""}) {
    try {
      readSettingsBackup(text, kInvalid, kBadOrigin);
      ADD_FAILURE() << text;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), kInvalid) << text;
    }
  }
  // A higher version and unknown settings are accepted, so neither is a reason to refuse a backup.
  EXPECT_NO_THROW(
      readSettingsBackup(R"({"schema":"seltavo.desktop.settings","version":2,"settings":{"x":1}})",
                         kInvalid, kBadOrigin));
}

TEST(Documents, ImportOfAnEmptySettingsObjectRestoresDefaults) {
  RestoredSettings r = readSettingsBackup(
      R"({"schema":"seltavo.desktop.settings","settings":{"obs":{}}})", kInvalid, kBadOrigin);
  // The two addresses stay without a value, which keeps "not in the backup" apart from an empty
  // text. The other members get defaults.
  EXPECT_FALSE(r.baseUrl);
  EXPECT_FALSE(r.obsUrl);
  EXPECT_EQ(r.liveToken, "");
  EXPECT_EQ(r.obsScene, "");
  EXPECT_EQ(r.obsSource, "KAVRO Desktop Overlay");
  EXPECT_TRUE(r.tts.is_null());
  EXPECT_EQ(r.activeScreen, 1);
  EXPECT_EQ(r.simulator, Json::parse(R"({"kind":"gift","username":"sampleviewer","giftName":"Rose",
      "giftCoins":10,"comment":".say hello","country":"AE"})"));
  EXPECT_FALSE(r.localActionsPaused);
  EXPECT_EQ(r.keyboardTestKey, "F13");
}

// The members differ in strictness. activeScreen must be a real number of at least 1, so "3", -4
// and 0 all give 1, while 2.5 is kept. giftCoins also takes numeric text, so "25" gives 25; "abc"
// and -5 give 0, and null gives the default 10. The pause flag is set only by a true boolean, not
// by "yes".
TEST(Documents, ImportReadsNumbersAndFlagsStrictly) {
  struct Case {
    const char* settings;
    double screen;
    double coins;
    bool paused;
  };
  const Case cases[] = {
      {R"({"activeScreen":2.5,"simulator":{"giftCoins":"abc"}})", 2.5, 0, false},
      {R"({"activeScreen":"3","simulator":{"giftCoins":-5}})", 1, 0, false},
      {R"({"activeScreen":-4,"simulator":{"giftCoins":null},"safety":{"localActionsPaused":"yes"}})",
       1, 10, false},
      {R"({"activeScreen":0,"simulator":{"giftCoins":"25"},"safety":{"localActionsPaused":true}})",
       1, 25, true},
  };
  for (const auto& c : cases) {
    std::string text =
        std::string(R"({"schema":"seltavo.desktop.settings","settings":)") + c.settings + "}";
    RestoredSettings r = readSettingsBackup(text, kInvalid, kBadOrigin);
    EXPECT_EQ(r.activeScreen, c.screen) << c.settings;
    EXPECT_EQ(r.simulator["giftCoins"].get<double>(), c.coins) << c.settings;
    EXPECT_EQ(r.localActionsPaused, c.paused) << c.settings;
  }
}

}  // namespace
}  // namespace kavro::records
