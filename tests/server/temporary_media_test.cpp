/*
 * Drives TemporaryMedia with a hand-moved clock and a real folder on disk, checking the registry
 * and the files together. One path hands bytes straight to add; the other reserves a name, writes
 * the file, then adopts it for a limited life. Both end in a registry id, or an empty string when
 * there is no file to serve.
 */
#include "core/server/temporary_media.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/runtime/manual_scheduler.hpp"

namespace kavro::server {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

class TemporaryMediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() /
        ("kavro-clips-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run may have left under the same name; a missing folder is no error
    // here.
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  // Fixture members outlive the TemporaryMedia each test body creates from them.
  runtime::ManualScheduler scheduler_;
  MediaRegistry registry_;
};

TEST_F(TemporaryMediaTest, AClipIsServedForItsLifeThenGone) {
  TemporaryMedia clips(scheduler_, registry_, folder_);
  // The explicit length keeps the zero byte: 4 + 1 + 4 = 9, where a plain literal would stop after
  // RIFF.
  std::string id = clips.add(std::string("RIFF\0data", 9), ".wav", 60'000);
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(id.ends_with(".wav"));
  auto file = registry_.find(id);
  ASSERT_TRUE(file);
  EXPECT_EQ(readAll(*file), std::string("RIFF\0data", 9));

  // Tests both sides of the limit: found at 59,999, gone at 59,999 + 1 = 60,000.
  scheduler_.advance(59'999);
  EXPECT_TRUE(registry_.find(id));
  scheduler_.advance(1);
  EXPECT_FALSE(registry_.find(id));
  EXPECT_FALSE(fs::exists(*file));
  EXPECT_EQ(clips.size(), 0u);
}

TEST_F(TemporaryMediaTest, EverythingGoesWithTheOwnerAndAnUnwritableFolderGivesNoId) {
  fs::path file;
  {
    TemporaryMedia clips(scheduler_, registry_, folder_);
    std::string id = clips.add("abc", ".wav", 60'000);
    file = *registry_.find(id);
    EXPECT_EQ(registry_.size(), 1u);
  }
  EXPECT_EQ(registry_.size(), 0u);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(folder_));
  scheduler_.advance(120'000);  // the expiry of a gone owner does nothing

  // A folder that is a file: nothing can be written, nothing is registered.
  std::ofstream(folder_.string()) << "x";
  TemporaryMedia blocked(scheduler_, registry_, folder_ / "inner");
  EXPECT_EQ(blocked.add("abc", ".wav", 1000), "");
  EXPECT_EQ(registry_.size(), 0u);
  fs::remove(folder_);
}

TEST_F(TemporaryMediaTest, ClipsAreTheUsersAloneAndWhatAKilledRunLeftGoesAtTheStart) {
  // The files must exist before the constructor runs, because that is where leftovers are removed.
  fs::create_directories(folder_);
  std::ofstream(folder_ / "clip-left-behind.wav") << "old";
  std::ofstream(folder_ / "notes.txt") << "not ours";
  TemporaryMedia clips(scheduler_, registry_, folder_);
  EXPECT_FALSE(fs::exists(folder_ / "clip-left-behind.wav"));
  EXPECT_TRUE(fs::exists(folder_ / "notes.txt")) << "only our own clips are removed";
  // The folder already existed with default permissions, so construction itself has to narrow it
  // to owner access.
  EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);

  // Written where a worker is (any thread), then served as a clip.
  const fs::path file = clips.reserve(".wav");
  EXPECT_EQ(file.parent_path(), folder_);
  ASSERT_TRUE(TemporaryMedia::write(file, "RIFF"));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string id = clips.adopt(file, 1000);
  ASSERT_NE(registry_.entry(id), nullptr);
  EXPECT_TRUE(registry_.entry(id)->clip);
  // Reserving yields just a path, so adopting it without a write in between is refused.
  EXPECT_EQ(clips.adopt(clips.reserve(".wav"), 1000), "") << "nothing was written there";
  EXPECT_FALSE(TemporaryMedia::write(folder_ / "missing" / "clip-x.wav", "RIFF"));
}

}  // namespace
}  // namespace kavro::server
