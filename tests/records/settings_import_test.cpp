#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/records/documents.hpp"

namespace kavro::records {
namespace {

const std::string kInvalid = "This is not a KAVRO desktop settings backup.";
const std::string kBadOrigin = "Not an http(s) service address.";

// The refusal text of a backup, or "" when it is accepted.
std::string refusal(const std::string& text) {
  try {
    readSettingsBackup(text, kInvalid, kBadOrigin);
    return "";
  } catch (const std::runtime_error& error) {
    return error.what();
  }
}

TEST(SettingsImport, HostileFilesAreRefusedWithAShortClearSentence) {
  const std::string valid =
      R"({"schema":"seltavo.desktop.settings","version":1,"settings":{"liveToken":"kwt"}})";
  // A huge file is refused before it is parsed, even when it is a valid backup.
  std::string huge = valid;
  huge.insert(huge.size() - 2, R"(,"padding":")" + std::string(50u << 20, 'x') + "\"");
  EXPECT_EQ(refusal(huge), "The settings file is too large to be a settings backup.");

  // Bytes that are not UTF-8 (a Latin-1 or UTF-16 file) never reach the parser or the log.
  EXPECT_EQ(
      refusal(std::string(R"({"schema":"seltavo.desktop.settings","settings":{"liveToken":"caf)") +
              "\xE9" + R"("}})"),
      "The settings file is not UTF-8 text.");
  EXPECT_EQ(refusal(std::string("\xFF\xFE{\0\"\0", 6)), "The settings file is not UTF-8 text.");

  // Nesting beyond the limit of outside JSON is refused before any value is built from it.
  auto withExtra = [&valid](std::size_t depth) {
    std::string text = valid;
    text.insert(text.size() - 2,
                R"(,"extra":)" + std::string(depth, '[') + std::string(depth, ']'));
    return text;
  };
  EXPECT_EQ(refusal(withExtra(62)), "");  // the backup, its settings and 62 more: 64 levels
  EXPECT_EQ(refusal(withExtra(63)), "The JSON is nested deeper than 64 levels.");
  EXPECT_EQ(refusal(withExtra(50'000)), "The JSON is nested deeper than 64 levels.");

  // A truncated file fails with the parser's message, kept short even when the parser quotes a
  // long unfinished text.
  std::string truncated = valid.substr(0, valid.size() / 2) + std::string(100000, 'a');
  std::string message = refusal(truncated);
  EXPECT_NE(message.find("parse error"), std::string::npos);
  EXPECT_LE(message.size(), 300u);
}

TEST(SettingsImport, ExtraMembersAreIgnored) {
  // A newer runtime may write more: unknown members are left alone, known ones still restored.
  RestoredSettings r = readSettingsBackup(
      R"({"schema":"seltavo.desktop.settings","version":7,"extra":[1,2],
          "settings":{"liveToken":"kwt_1","future":{"x":1},"obs":{"url":"ws://h:1","password":"p"},
                      "simulator":{"kind":"follow","other":true}}})",
      kInvalid, kBadOrigin);
  EXPECT_EQ(r.liveToken, "kwt_1");
  EXPECT_EQ(*r.obsUrl, "ws://h:1");
  EXPECT_EQ(r.simulator["kind"], "follow");
  EXPECT_FALSE(r.simulator.contains("other"));
}

TEST(SettingsImport, MembersOfTheWrongTypeKeepTheCurrentValueAndAreNamed) {
  struct Case {
    const char* settings;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {R"({"liveToken":"kwt","obs":{"scene":"Main"},"safety":{"localActionsPaused":true}})", {}},
      // Null counts as absent, as before.
      {R"({"liveToken":null,"tts":null})", {}},
      {R"({"baseUrl":7,"liveToken":["x"],"obs":"ws://h","tts":"loud","localAssets":{},
           "activeScreen":"2","simulator":[],"safety":5})",
       {"baseUrl", "liveToken", "obs", "tts", "localAssets", "activeScreen", "simulator",
        "safety"}},
      {R"({"obs":{"url":1,"scene":true,"source":"S"},"simulator":{"kind":3,"giftCoins":"7"},
           "safety":{"localActionsPaused":"yes","keyboardTestKey":{}}})",
       {"obs.url", "obs.scene", "simulator.kind", "safety.localActionsPaused",
        "safety.keyboardTestKey"}},
  };
  for (const Case& c : cases) {
    RestoredSettings r = readSettingsBackup(
        std::string(R"({"schema":"seltavo.desktop.settings","settings":)") + c.settings + "}",
        kInvalid, kBadOrigin);
    EXPECT_EQ(r.keptFields, c.kept) << c.settings;
  }
  RestoredSettings r = readSettingsBackup(
      R"({"schema":"seltavo.desktop.settings","settings":{"obs":5,"safety":{"keyboardTestKey":1}}})",
      kInvalid, kBadOrigin);
  EXPECT_TRUE(r.keeps("obs.scene"));  // inside a kept object
  EXPECT_TRUE(r.keeps("safety.keyboardTestKey"));
  EXPECT_FALSE(r.keeps("safety.localActionsPaused"));
  EXPECT_FALSE(r.keeps("obsx"));
}

TEST(SettingsImport, OnlyAnHttpServiceAddressIsRestored) {
  struct Case {
    const char* baseUrl;
    bool accepted;
  };
  for (const Case& c :
       {Case{"https://api.kavro.example", true}, Case{"HTTP://127.0.0.1:3010", true},
        Case{"http://localhost:5000/", true}, Case{"javascript:alert(1)", false},
        Case{"file:///etc/passwd", false}, Case{"https://", false},
        Case{"https://user@evil.example", false}, Case{"ws://h:1", false}}) {
    const std::string text = std::string(R"({"schema":"seltavo.desktop.settings","settings":)") +
                             R"({"liveToken":"kwt","baseUrl":)" + Json(c.baseUrl).dump() + "}}";
    EXPECT_EQ(refusal(text), c.accepted ? "" : kBadOrigin) << c.baseUrl;
  }
}

}  // namespace
}  // namespace kavro::records
