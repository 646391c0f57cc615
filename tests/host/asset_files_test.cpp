/*
 * Checks how an asset source sent by the page becomes a file system path, how a picked path
 * becomes a file URL, and which files are accepted for a kind. The path tests are plain string
 * tables run with an explicit path style, so Windows rules are checked on a POSIX host too. The
 * validation tests use real files, links and a pipe in a temporary folder and compare the whole
 * reply as text. The picker test sends its command through a dispatcher to a fake dialog that
 * records the filters offered. URL and path conversion are also checked as a pair, because each
 * must undo the other.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/commands/asset_commands.hpp"
#include "host/files/local_asset.hpp"
#include "tests/host/fake_dialogs.hpp"
#include "tests/host/temp_folder.hpp"

namespace kavro::host {
namespace {

using files::PathStyle;
using testing::FakeDialogs;
using testing::TempFolder;

// The page's view of a reply: the value's JSON text, or "refused: <text>".
std::string shown(const runtime::NativeReply& reply) {
  // One string holds both outcome and content, so a single comparison covers them. A text value
  // keeps its JSON quotes, while a null value reads as null without quotes.
  return reply.ok ? reply.value.dump() : "refused: " + reply.refusal;
}

TEST(AssetPathTest, WindowsSourcesBecomeThePathsTheyName) {
  // A percent sign is decoded only when two hex digits follow. In C:/x/%+5%G1%41%4 the parts %+5
  // and %G1 stay, %41 becomes A, and the last %4 is one digit short and stays, which gives
  // %+5%G1A%4. A number parser that accepts a sign would wrongly take +5 as a value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"file:///C:/My%20Music/a.mp3", R"(C:\My Music\a.mp3)"},
      {"file:/C:/Music/a.mp3", R"(C:\Music\a.mp3)"},
      {"C:/Music/a.mp3", R"(C:\Music\a.mp3)"},
      {"file://server/share/a.mp3", R"(\\server\share\a.mp3)"},
      // The picker's reference for a network path begins with five slashes.
      {"file://///server/share/a.mp3", R"(\\server\share\a.mp3)"},
      // The prefix test is case-sensitive: taken whole as a path.
      {"FILE:///C:/a.mp3", R"(FILE:\\\C:\a.mp3)"},
      {"C:/x/%+5%G1%41%4", R"(C:\x\%+5%G1A%4)"},
      {"C:/x/100%", R"(C:\x\100%)"},
      {"music/a.mp3", R"(music\a.mp3)"},
      // A decoded byte that is not UTF-8 becomes U+FFFD.
      {"C:/x/%FF.mp3", "C:\\x\\\xEF\xBF\xBD.mp3"},
      {"C:/x/%C3%A9.mp3", "C:\\x\\\xC3\xA9.mp3"},
  };
  for (const auto& [source, path] : cases) {
    // The result is an optional compared with a plain string, so a source that yields no path
    // fails its case as well.
    EXPECT_EQ(files::assetPathFromSource(source, PathStyle::windows), path) << source;
  }
}

TEST(AssetPathTest, PosixSourcesBecomeThePathsTheyName) {
  // A backslash is an ordinary name character in this style and is kept. Of the two hosts,
  // localhost is dropped because it means this machine, while server gives no path at all.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"file:///home/ana/hit.mp3", "/home/ana/hit.mp3"},
      {"file://localhost/home/ana/hit.mp3", "/home/ana/hit.mp3"},
      {"file:/home/ana/hit.mp3", "/home/ana/hit.mp3"},
      {"/home/ana/hit%20song.mp3", "/home/ana/hit song.mp3"},
      {"/home/ana/a\\b.mp3", "/home/ana/a\\b.mp3"},
      // Another machine cannot be reached through the local file system.
      {"file://server/share/a.mp3", std::nullopt},
      {"FILE:///home/a.mp3", "FILE:///home/a.mp3"},
  };
  for (const auto& [source, path] : cases) {
    EXPECT_EQ(files::assetPathFromSource(source, PathStyle::posix), path) << source;
  }
}

TEST(AssetPathTest, ExtensionsFollowTheLastDotAfterTheFirstCharacter) {
  // No extension and an empty extension are different results: README has none, song. has an empty
  // one. The last dot of ..mp3 is at index 1, so it counts, while that of .mp3 is at index 0 and
  // does not. The segment .. has its last dot at index 1 too, yet has no extension.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"song.MP3", "MP3"}, {".mp3", std::nullopt}, {"song.", ""},    {"README", std::nullopt},
      {"a.tar.gz", "gz"},  {"..", std::nullopt},   {"..mp3", "mp3"},
  };
  for (const auto& [segment, extension] : cases) {
    EXPECT_EQ(files::segmentExtension(segment), extension) << segment;
  }
  // The same character splits a path in one style and belongs to the name in the other.
  EXPECT_EQ(files::lastPathSegment(R"(C:\Music\a.mp3)", PathStyle::windows), "a.mp3");
  EXPECT_EQ(files::lastPathSegment(R"(/home/a\b.mp3)", PathStyle::posix), R"(a\b.mp3)");
}

TEST(AssetPathTest, PickerUrlsAreEncodedSoValidationReadsTheSamePath) {
  EXPECT_EQ(files::fileUrlFromPath(R"(C:\Users\Ana\Music\hit song.mp3)", PathStyle::windows),
            "file:///C:/Users/Ana/Music/hit song.mp3");
  EXPECT_EQ(files::fileUrlFromPath(R"(\\server\share\a.mp3)", PathStyle::windows),
            "file://///server/share/a.mp3");
  // A percent sign already in the name has to be escaped, or %41 would be read back as A. Written
  // as %2541 it decodes to %41 again. The # and ? are escaped as well, since in a URL they would
  // end the path.
  EXPECT_EQ(files::fileUrlFromPath("/home/ana/hit song%41#?.mp3", PathStyle::posix),
            "file:///home/ana/hit song%2541%23%3F.mp3");
  // One bad byte changes how the good ones are written: the pair D8 A3 is valid and stays raw in
  // the next check, but is escaped here because FF follows later. The tab is escaped as %09.
  EXPECT_EQ(files::fileUrlFromPath("/home/\xD8\xA3\tb\xFF.mp3", PathStyle::posix),
            "file:///home/%D8%A3%09b%FF.mp3");  // not UTF-8: every high byte escaped
  EXPECT_EQ(files::fileUrlFromPath("/home/\xD8\xA3 b.mp3", PathStyle::posix),
            "file:///home/\xD8\xA3 b.mp3");

  const std::vector<std::pair<std::string, PathStyle>> paths = {
      {R"(C:\Users\Ana\100% é #1.mp3)", PathStyle::windows},
      {R"(\\server\share\a.mp3)", PathStyle::windows},
      {"/home/ana/\xD8\xA3\xD8\xBA\xD9\x86\xD9\x8A\xD8\xA9 %41.mp3", PathStyle::posix},
      {"/home/ana/a\\b;c=d.mp3", PathStyle::posix},
  };
  // Each path must survive the way to a URL and back unchanged, including a bare percent sign, a
  // literal %41 and a backslash inside a POSIX name.
  for (const auto& [path, style] : paths) {
    const std::string url = files::fileUrlFromPath(path, style);
    EXPECT_EQ(files::assetPathFromSource(url, style), path) << url;
  }
}

// GoogleTest builds a new fixture object for each test, so the folder member is constructed anew
// every time.
class ValidateLocalAssetTest : public ::testing::Test {
 protected:
  std::string validate(const std::string& source, const std::string& kind = "audio") {
    return shown(files::validateLocalAsset(source, kind, PathStyle::posix));
  }
  // Replies are compared as text, so the order in which these members are listed matters as much
  // as their values.
  std::string okReply(const std::string& path, const std::string& name, int size) {
    return Json{{"ok", true}, {"path", path}, {"file_name", name}, {"size", size}}.dump();
  }

  TempFolder folder;
};

TEST_F(ValidateLocalAssetTest, AcceptsFilesOfTheKindWithTheirPathNameAndSize) {
  const std::string song = folder.write("hit song.MP3", "12345");
  const std::string logo = folder.write("logo.png", "png");
  const std::string empty = folder.write("empty.wav", "");

  // The reply's members in order: ok, path, file_name, size.
  EXPECT_EQ(validate(song), okReply(song, "hit song.MP3", 5));
  EXPECT_EQ(validate("  file://" + files::fileUrlFromPath(song).substr(7) + "\n"),
            okReply(song, "hit song.MP3", 5));
  EXPECT_EQ(validate("file:///" + song.substr(1)), okReply(song, "hit song.MP3", 5));
  // A file of zero bytes is accepted; size is reported, not judged.
  EXPECT_EQ(validate(empty), okReply(empty, "empty.wav", 0));
  EXPECT_EQ(validate(logo, "media"), okReply(logo, "logo.png", 3));
  // The path is the one that was checked, not a canonical one.
  std::filesystem::create_directory(folder.path() / "sub");
  // The folder sub has to exist, because the system walks through it before going up again.
  // Without it the path counts as not found, as the sub/.. case of the refusal test shows.
  EXPECT_EQ(validate(folder.file("sub/../logo.png"), "media"),
            okReply(folder.file("sub/../logo.png"), "logo.png", 3));
  // Links are followed.
  std::filesystem::create_symlink(song, folder.path() / "link.mp3");
  // The size 5 is that of the song behind the link, while the name and path are those of the link
  // itself.
  EXPECT_EQ(validate(folder.file("link.mp3")), okReply(folder.file("link.mp3"), "link.mp3", 5));
  // A "%" that does not start an escape stays part of the name.
  const std::string odd = folder.write("a%G1%+5.ogg", "x");
  EXPECT_EQ(validate(odd), okReply(odd, "a%G1%+5.ogg", 1));
}

// The checks run in the order empty, not found, not a file, wrong type. /dev/null has no extension
// but is refused as not a file, so the type is looked at last.
TEST_F(ValidateLocalAssetTest, RefusesWithTheFirstFailingCheck) {
  folder.write("logo.png", "png");
  folder.write("README", "text");
  folder.write("hit.mp3", "mp3");
  std::filesystem::create_directory(folder.path() / "folder.mp3");
  std::filesystem::create_symlink(folder.path() / "gone.mp3", folder.path() / "dangling.mp3");
  // The test stops here if the pipe cannot be made, since its case would otherwise report a
  // missing file and mislead.
  ASSERT_EQ(::mkfifo(folder.file("pipe.mp3").c_str(), 0600), 0);

  const std::string empty = "refused: Local asset path is empty.";
  const std::string missing = "refused: Local asset file was not found.";
  const std::string notFile = "refused: Local asset path must point to a file.";
  // A name that is too long, or a path that goes through a file as if it were a folder, makes the
  // system call fail; both must end as not found and not as an exception. The kind is
  // case-sensitive and is repeated as it was given: Media refuses the png that media accepts.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"   ", "audio", empty},
      {"\xE2\x80\x83\t", "audio", empty},  // Unicode white space only
      {folder.file("gone.mp3"), "audio", missing},
      {folder.file("dangling.mp3"), "audio", missing},
      {"FILE://" + folder.file("hit.mp3"), "audio", missing},
      {"file://server" + folder.file("hit.mp3"), "audio", missing},
      // A NUL byte must not cut the path short to the existing hit.mp3.
      {folder.file("hit.mp3%00.mp3"), "audio", missing},
      {folder.file(std::string(5000, 'a') + ".mp3"), "audio", missing},
      {folder.file("hit.mp3/x.mp3"), "audio", missing},
      {folder.file("folder.mp3"), "audio", notFile},
      {folder.file("sub/.."), "audio", missing},
      {folder.path().string() + "/..", "audio", notFile},
      {"/dev/null", "audio", notFile},
      {folder.file("pipe.mp3"), "audio", notFile},
      {folder.file("logo.png"), "audio", "refused: Unsupported audio asset file type: png"},
      {folder.file("logo.png"), "Media", "refused: Unsupported Media asset file type: png"},
      {folder.file("hit.mp3"), "media", "refused: Unsupported media asset file type: mp3"},
      {folder.file("README"), "audio", "refused: Unsupported audio asset file type: "},
  };
  for (const auto& [source, kind, refusal] : cases) {
    // The source is cut to 200 characters so that the case with a 5000-character name does not
    // flood the failure message.
    EXPECT_EQ(validate(source, kind), refusal) << source.substr(0, 200) << " / " << kind;
  }
}

// Reduces the filters to their names, so one comparison checks both their number and their order.
std::vector<std::string> filterNames(const std::vector<files::FileFilter>& filters) {
  std::vector<std::string> names;
  for (const auto& filter : filters) names.push_back(filter.name);
  return names;
}

TEST(PickLocalAssetTest, OffersTheKindsFiltersAndRepliesAFileUrlOrNull) {
  // The test keeps its own pointer to the dialogs handed to the commands, so it can set the next
  // choice and read the filters afterwards.
  auto dialogs = std::make_shared<FakeDialogs>();
  CommandDispatcher dispatcher;
  addAssetCommands(dispatcher, dialogs);

  // Nothing has been chosen yet, so the reply is a successful null and not a refusal.
  EXPECT_EQ(shown(dispatcher.dispatch("pick_local_asset", Json{{"kind", "media"}})), "null");
  EXPECT_EQ(filterNames(dialogs->offered), (std::vector<std::string>{"Media", "Images", "Videos"}));
  EXPECT_EQ(dialogs->offered[2].extensions, (std::vector<std::string>{"mp4", "webm", "mov"}));

  dialogs->chosen = "/home/ana/hit song.mp3";
  EXPECT_EQ(shown(dispatcher.dispatch("pick_local_asset", Json{{"kind", "Media"}})),
            R"("file:///home/ana/hit song.mp3")");
  // Media with a capital is not the kind media and gets the audio filters. The list holds one
  // entry after two calls, so it shows the latest call only.
  EXPECT_EQ(filterNames(dialogs->offered), std::vector<std::string>{"Audio"});
  EXPECT_EQ(dialogs->offered[0].extensions,
            (std::vector<std::string>{"mp3", "wav", "ogg", "m4a", "aac", "flac"}));
}

}  // namespace
}  // namespace kavro::host
