/*
 * Checks a folder of settings backups that gains one copy per real change and drops the oldest
 * beyond a limit. save compares with the newest copy and returns an error text, empty on success;
 * list gives the copies newest first, and its names are what read takes. Each test works in a
 * temporary folder of its own.
 */
#include "core/records/settings_history.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/host/temp_folder.hpp"

namespace kavro::records {
namespace {

namespace fs = std::filesystem;
using host::testing::TempFolder;

// The export time varies apart from the token, so a test can change one without the other. The
// token is inserted unescaped, so it must not need JSON escaping.
std::string backup(std::string_view token, std::string_view exportedAt = "2026-12-18T06:00:00Z") {
  return std::string(R"({"schema":"seltavo.desktop.settings","version":1,"exportedAt":")") +
         std::string(exportedAt) + R"(","settings":{"liveToken":")" + std::string(token) + "\"}}";
}

constexpr common::EpochMs kNoon = 1'797'595'200'000;  // 2026-12-18T12:00:00Z

TEST(SettingsHistory, KeepsOneCopyPerChangeNewestFirstAndOnlyTheLastTen) {
  TempFolder temp;
  SettingsHistory history(temp.path() / "settings-backups", 10);
  EXPECT_TRUE(history.list().empty());  // no folder yet

  EXPECT_EQ(history.save(backup("a"), kNoon), "");
  // The same settings at a later time are no change.
  EXPECT_EQ(history.save(backup("a", "2026-12-18T07:00:00Z"), kNoon + 1000), "");
  ASSERT_EQ(history.list().size(), 1u);
  EXPECT_EQ(history.list()[0].savedAt, "2026-12-18T12:00:00.000Z");

  // This makes 13 saved copies in all; the limit of 10 removes a, t0 and t1, so t2 is the oldest
  // left.
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(history.save(backup("t" + std::to_string(i)), kNoon + 60'000 * (i + 1)), "");
  auto copies = history.list();
  ASSERT_EQ(copies.size(), 10u);
  EXPECT_EQ(history.read(copies.front().name), backup("t11"));
  EXPECT_EQ(history.read(copies.back().name), backup("t2"));

  // A new history object over the same folder (the next start) knows the newest copy.
  SettingsHistory again(temp.path() / "settings-backups", 10);
  // Equal to the newest copy on disk, so nothing is written and no old copy is pushed out.
  EXPECT_EQ(again.save(backup("t11"), kNoon + 3'600'000), "");
  EXPECT_EQ(again.list().size(), 10u);
  EXPECT_EQ(again.list().front().name, copies.front().name);

#ifndef _WIN32
  auto perms = fs::status(temp.path() / "settings-backups").permissions();
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
#endif
}

TEST(SettingsHistory, ReadsOnlyItsOwnCopies) {
  TempFolder temp;
  const fs::path folder = temp.path() / "settings-backups";
  SettingsHistory history(folder);
  ASSERT_EQ(history.save(backup("a"), kNoon), "");
  temp.write("secret.json", "{}");
  std::ofstream(folder / "settings-1.json.partial") << "half";  // a write cut short
  std::ofstream(folder / "notes.txt") << "x";

  ASSERT_EQ(history.list().size(), 1u);
  // One name starts like a real copy and then climbs out of the folder, so a matching beginning
  // must not be enough.
  for (std::string_view name : {"../secret.json", "notes.txt", "settings-1.json.partial",
                                "settings-20261218T120000000Z.json/../../secret.json", ""}) {
    EXPECT_FALSE(history.read(name)) << name;
  }
  EXPECT_TRUE(history.read(history.list()[0].name));
}

TEST(SettingsHistory, AFolderThatCannotBeMadeIsAnErrorNotAThrow) {
  TempFolder temp;
  const std::string blocker = temp.write("in-the-way", "a file, not a folder");
  // The parent is a plain file, so the folder cannot be created.
  SettingsHistory history(fs::path(blocker) / "settings-backups");
  EXPECT_NE(history.save(backup("a"), kNoon), "");
  EXPECT_TRUE(history.list().empty());
}

}  // namespace
}  // namespace kavro::records
