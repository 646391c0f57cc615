/*
 * Checks version comparison and the release checker's states without a network or a real
 * installer. A canned HTTP answer passes through a ServiceClient into the checker, whose callback
 * records each status it reports, while the translation stub returns the key in angle brackets so
 * that the chosen text can be recognised. Installing goes through a fake bridge that records
 * commands and replies with a preset result. Within a test the steps share one checker, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include "core/service/release.hpp"
#include "tests/service/fake_http.hpp"

namespace kavro::service {
namespace {

TEST(CompareVersions, ReadsLeadingDigitsPieceByPiece) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // A piece counts as the number its leading digits form, and as 0 with none: "13-beta" reads as
  // 13 and "v2" as 0. Missing pieces are 0 too, so "1.2" equals "1.2.0". The twenty-digit row must
  // still compare as larger and not wrap round.
  const Case cases[] = {
      {"0.1.14", "0.1.13", 1},
      {"0.1.13", "0.1.13", 0},
      {"0.1.13.0", "0.1.13", 0},
      {"0.1.12", "0.1.13", -1},
      {"0.2", "0.1.13", 1},
      {"", "0", 0},
      {"1.2", "1.2.0", 0},
      {"0.1.13-beta", "0.1.13", 0},
      {"v2", "0", 0},
      {"13-beta.1", "13.0", 1},
      {"99999999999999999999", "1", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

class FakeBridge final : public runtime::NativeBridge {
 public:
  void invoke(std::string_view command, Json args,
              std::function<void(runtime::NativeReply)> reply) override {
    calls.emplace_back(std::string(command), std::move(args));
    // Replies before invoke returns, so a test can check the checker's state on the very next
    // line.
    reply(next);
  }
  std::vector<std::pair<std::string, Json>> calls;
  runtime::NativeReply next{true, Json{{"ok", true}}, ""};
};

class ReleaseTest : public ::testing::Test {
 protected:
  testing::FakeHttpClient http_;
  store::MemoryStore store_;
  ServiceClient client_{http_, store_};
  std::vector<std::string> seen_;
  // Declared last because members are built in declaration order: client_ and seen_ must exist
  // before the checker that refers to them.
  ReleaseChecker checker_{
      client_, [](std::string_view key) { return "<" + std::string(key) + ">"; },
      [this](const ReleaseState& s) { seen_.push_back(s.status); }, "0.1.13", "windows-x86_64"};

  void manifest(const char* version, const char* url) {
    Json m = {{"version", version}, {"notes", "Fixes"}, {"pub_date", "2026-01-01T00:00:00Z"}};
    // A null url leaves out the platforms block, giving a newer version that has no address to
    // install from.
    if (url) m["platforms"] = {{"windows-x86_64", {{"url", url}}}};
    http_.answer(200, m.dump());
  }
};

TEST_F(ReleaseTest, CheckOutcomes) {
  EXPECT_EQ(checker_.state().message, "<release.notRun>");
  manifest("0.1.14", "https://s/uploads/desktop-releases/a.exe");
  checker_.checkRelease("https://s");
  // seen_ is never cleared, so this exact list holds only for the first check.
  EXPECT_EQ(seen_, (std::vector<std::string>{"checking", "available"}));
  EXPECT_EQ(checker_.state().message, "<release.available>");
  EXPECT_EQ(checker_.state().url, "https://s/uploads/desktop-releases/a.exe");
  EXPECT_EQ(checker_.state().notes, "Fixes");

  // A manifest without a version gives "current" with an empty version text, whereas the 204 below
  // gives "missing" with no version at all.
  http_.answer(200, R"({"notes":"n"})");
  checker_.checkRelease("https://s");
  EXPECT_EQ(checker_.state().status, "current");
  EXPECT_EQ(checker_.state().version, "");

  http_.answer(204, "");
  checker_.checkRelease("https://s");
  EXPECT_EQ(checker_.state().status, "missing");
  EXPECT_FALSE(checker_.state().version);

  http_.failTransport("timeout", true);
  checker_.checkRelease("https://s");
  EXPECT_EQ(checker_.state().status, "error");
  EXPECT_EQ(checker_.state().message, "Desktop release check timed out.");
}

TEST_F(ReleaseTest, InstallHandsOverToTheUpdater) {
  manifest("0.2", nullptr);
  checker_.checkRelease("https://s");
  FakeBridge bridge;
  checker_.installRelease(&bridge);  // no address: nothing happens
  EXPECT_TRUE(bridge.calls.empty());
  EXPECT_EQ(checker_.state().status, "available");

  manifest("0.2", "https://s/uploads/desktop-releases/b.exe");
  checker_.checkRelease("https://s");
  checker_.installRelease(nullptr);
  EXPECT_EQ(checker_.state().status, "error");
  EXPECT_EQ(checker_.state().message, "<release.installUnavailable>");
  EXPECT_EQ(checker_.state().version, "0.2");  // kept for the page

  checker_.installRelease(&bridge);
  ASSERT_EQ(bridge.calls.size(), 1u);
  EXPECT_EQ(bridge.calls[0].first, "install_desktop_update");
  EXPECT_EQ(bridge.calls[0].second,
            (Json{{"url", "https://s/uploads/desktop-releases/b.exe"}, {"version", "0.2"}}));
  EXPECT_EQ(checker_.state().status, "available");
  EXPECT_EQ(checker_.state().message, "<release.installerStarted>");

  // On a refusal the page gets the translated failure text, not the bridge's own words.
  bridge.next =
      runtime::NativeReply{false, Json(), "Update URL is not an approved KAVRO installer."};
  checker_.installRelease(&bridge);
  EXPECT_EQ(checker_.state().status, "error");
  EXPECT_EQ(checker_.state().message, "<release.checkFailed>");
}

}  // namespace
}  // namespace kavro::service
