/*
 * Tests the text file functions directly and then through the two native commands that use them.
 * The direct tests cover UTF-8 checking, byte-exact round trips, the size bound and the error
 * texts. The command tests put a fake dialog in place of the user's choice of path and compare the
 * reply, the dialog's recorded arguments and the bytes on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/commands/file_commands.hpp"
#include "host/files/text_files.hpp"
#include "tests/host/fake_dialogs.hpp"
#include "tests/host/temp_folder.hpp"

namespace kavro::host {
namespace {

using testing::FakeDialogs;
using testing::readBytes;
using testing::TempFolder;

// Folds a reply into one string so that a single comparison covers both outcomes: a text value
// appears in JSON quotes, a null value as null, and a refusal with its prefix.
std::string shown(const runtime::NativeReply& reply) {
  return reply.ok ? reply.value.dump() : "refused: " + reply.refusal;
}

TEST(Utf8CheckTest, AcceptsOnlyWellFormedUtf8) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain {\"a\":1}\r\n", true},
      {"caf\xC3\xA9 \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A \xF0\x9F\x8E\x81", true},
      {"caf\xE9", false},           // a legacy single-byte encoding
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x80\xAF", false},      // overlong "/"
      {"\xED\xA0\x80", false},      // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xE2\x82", false},          // cut short at the end
      {"\xE2\x28\xA1", false},      // a continuation byte missing
      {"\xEF\xBB\xBF{}", true},     // a byte-order mark is text like any other
  };
  for (const auto& [bytes, valid] : cases) {
    // The bytes may not be valid UTF-8, so a failure prints them in escaped form.
    EXPECT_EQ(files::isValidUtf8(bytes), valid) << ::testing::PrintToString(bytes);
  }
}

TEST(TextFilesTest, WritesAndReadsTheTextUnchanged) {
  TempFolder folder;
  const std::string path = folder.file("report.json");
  const std::string text = "{\"name\":\"\xD8\xB3\xD9\x84\xD9\x85\xD9\x89\"}\r\n\n";
  ASSERT_EQ(files::writeTextFile(path, text), std::nullopt);
  EXPECT_EQ(readBytes(path), text);  // no byte-order mark, no line-ending change
  EXPECT_EQ(files::readTextFile(path).text, text);

  // A shorter text replaces the whole earlier content.
  ASSERT_EQ(files::writeTextFile(path, "{}"), std::nullopt);
  EXPECT_EQ(readBytes(path), "{}");

  ASSERT_EQ(files::writeTextFile(path, ""), std::nullopt);
  const files::TextFileRead empty = files::readTextFile(path);
  // An empty file and a failed read both give an empty text; only `error` tells them apart.
  EXPECT_EQ(empty.error, std::nullopt);
  EXPECT_EQ(empty.text, "");
}

TEST(TextFilesTest, ALargeFileTravelsWhole) {
  TempFolder folder;
  const std::string path = folder.file("big.json");
  std::string text;
  // 50u << 20 is 52,428,800 bytes. Each appended line has 23 bytes, so the edges of power-of-two
  // blocks fall at shifting places in it, also inside a multi-byte character.
  text.reserve(50u << 20);
  while (text.size() < (50u << 20)) text += "{\"line\":\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\x81\"},\n";
  ASSERT_EQ(files::writeTextFile(path, text), std::nullopt);
  EXPECT_EQ(std::filesystem::file_size(path), text.size());
  const files::TextFileRead read = files::readTextFile(path);
  EXPECT_EQ(read.error, std::nullopt);
  // Compared inside EXPECT_TRUE so that a mismatch does not print both 50 MiB strings.
  EXPECT_TRUE(read.text == text);
  // With a bound, the same file is refused without being read whole; at the bound it is read.
  const files::TextFileRead bounded = files::readTextFile(path, 8u << 20);
  EXPECT_EQ(bounded.error, std::string(files::kTooLargeText));
  EXPECT_TRUE(bounded.text.empty());
  // The bound is inclusive: a file of exactly that many bytes is still read.
  EXPECT_EQ(files::readTextFile(path, text.size()).error, std::nullopt);
}

TEST(TextFilesTest, FailuresCarryTheSystemsText) {
  TempFolder folder;
  const std::string file = folder.write("plain.txt", "x");
  EXPECT_EQ(files::writeTextFile(folder.file("missing/a.json"), "{}"), "No such file or directory");
  EXPECT_EQ(files::writeTextFile(file + "/a.json", "{}"), "Not a directory");
  EXPECT_EQ(files::writeTextFile(folder.path().string(), "{}"), "Is a directory");
  // Each write to this Linux device fails with ENOSPC, which tests a full disk without filling
  // one.
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_EQ(files::writeTextFile("/dev/full", std::string(1 << 20, 'x')),
              "No space left on device");
  }

  EXPECT_EQ(files::readTextFile(folder.file("gone.json")).error, "No such file or directory");
  EXPECT_EQ(files::readTextFile(folder.path().string()).error, "Is a directory");
  const files::TextFileRead legacy = files::readTextFile(folder.write("latin1.json", "caf\xE9"));
  EXPECT_EQ(legacy.error, std::string(files::kNotUtf8Text));
  // The bytes were read but are not handed out, so a caller cannot mistake them for text.
  EXPECT_EQ(legacy.text, "");
}

class FileCommandsTest : public ::testing::Test {
 protected:
  // The members are constructed before this body runs, so the dispatcher and the shared dialogs
  // are ready to be registered. The tests keep changing `dialogs` afterwards, and the commands see
  // it through the same pointer.
  FileCommandsTest() { addFileCommands(dispatcher, dialogs); }

  std::string save(const std::string& fileName, const std::string& content) {
    return shown(dispatcher.dispatch("save_diagnostics_bundle",
                                     Json{{"fileName", fileName}, {"content", content}}));
  }
  std::string open() { return shown(dispatcher.dispatch("open_settings_backup", nullptr)); }

  TempFolder folder;
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  CommandDispatcher dispatcher;
};

TEST_F(FileCommandsTest, SavesWhereTheUserChoseAndOpensItAgain) {
  const std::string text = "{\"version\":1,\"note\":\" kept \\u00e9 \"}\n";
  dialogs->chosen = folder.file("kavro backup.json");
  EXPECT_EQ(save(" kavro:backup?.json ", text), Json(*dialogs->chosen).dump());
  // The suggested name goes to the dialog exactly as received, with the JSON filter.
  EXPECT_EQ(dialogs->suggested, " kavro:backup?.json ");
  ASSERT_EQ(dialogs->offered.size(), 1u);
  EXPECT_EQ(dialogs->offered[0].name, "JSON");
  EXPECT_EQ(dialogs->offered[0].extensions, std::vector<std::string>{"json"});
  EXPECT_EQ(dialogs->extension, "json");
  EXPECT_EQ(readBytes(*dialogs->chosen), text);

  // The reply carries the file as one JSON string, not as the parsed document.
  EXPECT_EQ(open(), Json(text).dump());
  EXPECT_EQ(dialogs->offered[0].name, "JSON");

  folder.write("empty.json", "");
  dialogs->chosen = folder.file("empty.json");
  // An empty file answers with an empty string, which stays distinct from the null of a cancelled
  // dialog.
  EXPECT_EQ(open(), "\"\"");
}

TEST_F(FileCommandsTest, CancelledDialogsReplyNullAndTouchNothing) {
  const std::string existing = folder.write("keep.json", "{\"keep\":true}");
  dialogs->chosen.reset();
  EXPECT_EQ(save("keep.json", "{}"), "null");
  EXPECT_EQ(readBytes(existing), "{\"keep\":true}");
  EXPECT_EQ(open(), "null");
}

TEST_F(FileCommandsTest, FailedWritesAndReadsAreRefusedWithTheSystemsText) {
  dialogs->chosen = folder.file("no-such-folder/report.json");
  EXPECT_EQ(save("report.json", "{}"), "refused: No such file or directory");
  EXPECT_EQ(open(), "refused: No such file or directory");
  // The byte E9 announces a three-byte character, but a quote follows it, so the text is not
  // UTF-8.
  dialogs->chosen = folder.write("legacy.json", "{\"name\":\"Jos\xE9\"}");
  EXPECT_EQ(open(), "refused: " + std::string(files::kNotUtf8Text));
}

}  // namespace
}  // namespace kavro::host
