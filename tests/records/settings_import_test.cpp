#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/records/documents.hpp"

namespace kavro::records {
namespace {

const std::string kInvalid = "This is not a KAVRO desktop settings backup.";

// The refusal text of a backup, or "" when it is accepted.
std::string refusal(const std::string& text) {
  try {
    readSettingsBackup(text, kInvalid);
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
      kInvalid);
  EXPECT_EQ(r.liveToken, "kwt_1");
  EXPECT_EQ(*r.obsUrl, "ws://h:1");
  EXPECT_EQ(r.simulator["kind"], "follow");
  EXPECT_FALSE(r.simulator.contains("other"));
}

}  // namespace
}  // namespace kavro::records
