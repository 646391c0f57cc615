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
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  runtime::ManualScheduler scheduler_;
  MediaRegistry registry_;
};

TEST_F(TemporaryMediaTest, AClipIsServedForItsLifeThenGone) {
  TemporaryMedia clips(scheduler_, registry_, folder_);
  std::string id = clips.add(std::string("RIFF\0data", 9), ".wav", 60'000);
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(id.ends_with(".wav"));
  auto file = registry_.find(id);
  ASSERT_TRUE(file);
  EXPECT_EQ(readAll(*file), std::string("RIFF\0data", 9));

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

}  // namespace
}  // namespace kavro::server
