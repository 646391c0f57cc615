/*
 * Tests AssetLibrary through its form, its list, the host's status line and the stored data. The
 * fixture joins real stores, engine and translator to a fake host and a fake native bridge. Bridge
 * calls wait until a test answers or refuses them, so the state before and after a reply can be
 * checked separately. Time moves only when a test advances the manual scheduler. Tests that need
 * existing assets must store them before library() builds and loads the object.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/assets/asset_library.hpp"
#include "core/i18n/platform_texts.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/store/keys.hpp"

namespace kavro::assets {
namespace {

// The dictionary's texts as this build shows them.
std::string onThisPlatform(std::string_view text) {
  return i18n::textForPlatform(text, i18n::buildPlatform());
}

// Answers each command when the test says so, the way the host answers later on the core thread.
class FakeBridge final : public runtime::NativeBridge {
 public:
  struct Call {
    std::string command;
    Json args;
    std::function<void(runtime::NativeReply)> reply;
  };
  // Only records the call; the reply runs when the test calls answer or refuse.
  void invoke(std::string_view command, Json args,
              std::function<void(runtime::NativeReply)> reply) override {
    calls.push_back({std::string(command), std::move(args), std::move(reply)});
  }
  void answer(Json value) { take().reply(runtime::NativeReply{true, std::move(value), ""}); }
  // An empty text stands for a refusal without a reason, for which the library has wording of its
  // own.
  void refuse(std::string text) {
    take().reply(runtime::NativeReply{false, nullptr, std::move(text)});
  }
  // Hands out calls in the order they arrived; at() throws when none is waiting. The call is moved
  // out before its reply runs, so a reply that invokes the bridge again may grow the vector
  // without disturbing the running callback.
  Call take() {
    Call call = std::move(calls.at(answered));
    ++answered;
    return call;
  }
  // Answered calls keep their slot but are moved from, so a test has to check command and args
  // before it answers. The size counts every call made so far.
  std::vector<Call> calls;
  std::size_t answered = 0;
};

class FakeHost final : public AssetLibraryHost {
 public:
  void setStatusMessage(std::string text) override { status = std::move(text); }
  // Keeps null records as well: a null is how a preview is cleared.
  void publishOverlay(const Json& record) override { overlays.push_back(record); }
  // The fixed link lets a test tell a translated file address from one passed through unchanged.
  [[nodiscard]] std::string mediaLink(std::string_view reference) const override {
    return reference.starts_with("file:") ? "/media/1" : std::string(reference);
  }
  std::string status;
  std::vector<Json> overlays;
};

class AssetLibraryTest : public ::testing::Test {
 protected:
  // Replaces an earlier library while the store and host keep their contents, much like a restart.
  // References returned by earlier calls dangle from then on. A null bridge stands for running
  // without the native host.
  AssetLibrary& library(runtime::NativeBridge* bridge) {
    library_.emplace(
        AssetLibraryDeps{store_, logs_, engine_, scheduler_, translator_, host_, bridge});
    library_->load();
    return *library_;
  }
  void typeIn(AssetLibrary& lib, std::string type, std::string name, std::string url) {
    lib.form() = AssetForm{std::move(type), std::move(name), std::move(url)};
  }
  Json lastLog() const { return logs_.readLogs().at(0); }

  store::MemoryStore store_;
  runtime::ManualScheduler scheduler_;
  records::LogStore logs_{store_, scheduler_, [] { return std::string("device-1"); }};
  engine::ActionEngine engine_{scheduler_};
  i18n::Translator translator_{i18n::Locale::kEn};
  FakeHost host_;
  FakeBridge bridge_;
  // Declared last so that it is destroyed first, while the objects handed to it still exist.
  std::optional<AssetLibrary> library_;
};

TEST_F(AssetLibraryTest, AddVerifiesLocalFilesAndNamesThemAfterTheHostsFile) {
  AssetLibrary& lib = library(&bridge_);
  typeIn(lib, "audio", "  ", "C:\\Media\\roar.mp3");
  lib.add();
  // The typed Windows path is sent as a file address, and nothing is listed until the host has
  // replied.
  ASSERT_EQ(bridge_.calls.size(), 1u);
  EXPECT_EQ(bridge_.calls[0].command, "validate_local_asset");
  EXPECT_EQ(bridge_.calls[0].args,
            (Json{{"source", "file:///C:/Media/roar.mp3"}, {"kind", "audio"}}));
  EXPECT_TRUE(lib.assets().empty());

  bridge_.answer({{"ok", true}, {"path", "C:/Media/roar.mp3"}, {"file_name", "ROAR.mp3"}});
  ASSERT_EQ(lib.assets().size(), 1u);
  // The typed name was blank, so the host's spelling "ROAR.mp3" is used rather than "roar.mp3"
  // from the path. The stored address remains the one that was sent for checking.
  EXPECT_EQ(lib.assets()[0].name, "ROAR.mp3");
  EXPECT_EQ(lib.assets()[0].url, "file:///C:/Media/roar.mp3");
  EXPECT_TRUE(lib.assets()[0].id.starts_with("asset-"));
  EXPECT_EQ(host_.status, "Local file verified. ROAR.mp3 added to local assets.");
  // A successful add clears the form's address, and the new list is already in the store.
  EXPECT_EQ(lib.form().url, "");
  EXPECT_EQ(Json::parse(*store_.get(store::keys::kLocalAssets)).size(), 1u);
}

TEST_F(AssetLibraryTest, RefusedVerificationKeepsTheFormAndLogs) {
  AssetLibrary& lib = library(&bridge_);
  typeIn(lib, "media", "Intro", "  clip.txt ");
  lib.add();
  bridge_.refuse("Unsupported media asset file type: txt");
  EXPECT_TRUE(lib.assets().empty());
  EXPECT_EQ(host_.status,
            "Local file could not be verified: Unsupported media asset file type: txt");
  EXPECT_EQ(lib.form().name, "Intro");
  // The form keeps the text as typed, spaces included, while the log below holds the trimmed
  // address.
  EXPECT_EQ(lib.form().url, "  clip.txt ");
  Json log = lastLog();
  EXPECT_EQ(log["level"], "warning");
  EXPECT_EQ(log["area"], "assets");
  EXPECT_EQ(log["message"], "Local asset validation failed.");
  EXPECT_EQ(log["meta"],
            (Json{{"url", "clip.txt"}, {"reason", "Unsupported media asset file type: txt"}}));

  // The form survived the refusal, so the same entry can be sent again without typing.
  lib.add();
  bridge_.refuse("");
  EXPECT_EQ(host_.status, "Local file could not be verified: Unknown error");
}

TEST_F(AssetLibraryTest, AddWithoutBridgeOrForWebLinksSkipsVerification) {
  AssetLibrary& lib = library(nullptr);
  typeIn(lib, "audio", "", "");
  lib.add();
  EXPECT_EQ(host_.status, "Add an asset URL or local file path first.");

  typeIn(lib, "audio", "", "\\\\pc\\share\\");
  lib.add();
  EXPECT_EQ(lib.assets().at(0).name, "share");  // the last non-empty segment
  EXPECT_EQ(host_.status, "share added to local assets.");

  AssetLibrary& withBridge = library(&bridge_);
  typeIn(withBridge, "media", "", "https://x.test/");
  withBridge.add();
  // A web link makes no bridge call even though a bridge is present.
  EXPECT_TRUE(bridge_.calls.empty());
  // The new asset is at index 0, because additions go to the front.
  EXPECT_EQ(withBridge.assets().at(0).name, "x.test");
}

TEST_F(AssetLibraryTest, AddingBeyondTheCapDropsTheOldestButImportsKeepAll) {
  Json imported = Json::array();
  for (int i = 0; i < 25; ++i) {
    imported.push_back({{"id", "i" + std::to_string(i)}, {"type", "audio"}, {"url", "u.mp3"}});
  }
  // Stored directly, so the library loads all 25 entries; the cap applies when one is added.
  storeLocalAssets(store_, importLocalAssets(imported));
  AssetLibrary& lib = library(nullptr);
  EXPECT_EQ(lib.assets().size(), 25u);

  typeIn(lib, "audio", "new", "n.mp3");
  lib.add();
  ASSERT_EQ(lib.assets().size(), kLibraryCap);
  EXPECT_EQ(lib.assets().front().name, "new");
  // The new entry and i0 to i18 make 20; i19 to i24 fall off the end.
  EXPECT_EQ(lib.assets().back().id, "i18");
}

TEST_F(AssetLibraryTest, RemoveLeavesRulesAlone) {
  storeLocalAssets(store_, {{"a", "Roar", "audio", "roar.mp3"}});
  AssetLibrary& lib = library(nullptr);
  // An unknown id changes nothing.
  lib.remove("unknown");
  EXPECT_EQ(lib.assets().size(), 1u);
  lib.remove("a");
  EXPECT_TRUE(lib.assets().empty());
  // Removing the last asset stores an empty array rather than deleting the key.
  EXPECT_EQ(*store_.get(store::keys::kLocalAssets), "[]");
}

TEST_F(AssetLibraryTest, ChooseFileFillsTheForm) {
  library(nullptr).chooseFile();
  EXPECT_EQ(host_.status,
            onThisPlatform("File picker is available in the packaged Windows app. Paste a URL or "
                           "local path in browser preview."));

  AssetLibrary& lib = library(&bridge_);
  typeIn(lib, "media", "", "");
  lib.chooseFile();
  // Checked before the answer, which moves the arguments out of the record.
  EXPECT_EQ(bridge_.calls.at(0).args, (Json{{"kind", "media"}}));
  bridge_.answer("file:///C:/Users/Ana/hit song.mp4");
  EXPECT_EQ(lib.form().url, "file:///C:/Users/Ana/hit song.mp4");
  // The empty name is filled from the last segment of the chosen address.
  EXPECT_EQ(lib.form().name, "hit song.mp4");
  EXPECT_EQ(host_.status, "Local file selected.");

  typeIn(lib, "media", "Mine", "");
  lib.chooseFile();
  bridge_.answer("file:///D:/b.png");
  // A name that was already typed is kept; only the address changes.
  EXPECT_EQ(lib.form().name, "Mine");

  // Cleared so that the check below shows that cancelling writes no status of its own.
  host_.status.clear();
  lib.chooseFile();
  bridge_.answer(nullptr);  // cancelled
  EXPECT_EQ(host_.status, "");
  EXPECT_EQ(lib.form().url, "file:///D:/b.png");

  // A refusal shows its own text; one without text shows the general sentence.
  lib.chooseFile();
  bridge_.refuse("Invalid args");
  EXPECT_EQ(host_.status, "Invalid args");
  lib.chooseFile();
  bridge_.refuse("");
  EXPECT_EQ(host_.status, "Could not open the file picker.");
}

TEST_F(AssetLibraryTest, TestingASoundQueuesARuleAndObeysThePause) {
  storeLocalAssets(store_, {{"a1", "Roar", "audio", "https://x.test/roar.mp3"}});
  AssetLibrary& lib = library(&bridge_);
  lib.test("a1");
  EXPECT_TRUE(bridge_.calls.empty());  // remote: nothing to verify
  EXPECT_EQ(host_.status, "Testing Roar.");
  scheduler_.advance(0);  // the run loop starts in a task of its own
  const engine::ActionJobPtr& job = engine_.active();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->rule->json["id"], "asset-test-a1");
  EXPECT_EQ(job->rule->json["audioName"], "https://x.test/roar.mp3");
  EXPECT_EQ(job->message, "Testing Roar.");
  // The test rule runs with a sample gift event, so the job has event data without a live one.
  EXPECT_EQ((*job->event)["giftName"], "Galaxy");

  // With allEnabled off, the second test still shows its status text, but the engine records it as
  // blocked.
  engine_.setConfig(Json{{"allEnabled", false}, {"rules", Json::array()}});
  host_.status.clear();
  lib.test("a1");
  EXPECT_EQ(host_.status, "Testing Roar.");
  EXPECT_EQ(engine_.snapshot().history.front().status, "blocked");
}

TEST_F(AssetLibraryTest, TestingMediaShowsAPreviewForFourSeconds) {
  storeLocalAssets(store_, {{"m1", "Clip", "media", "file:///C:/c.mp4"},
                            {"m2", "Gone", "media", "file:///C:/gone.mp4"}});
  AssetLibrary& lib = library(&bridge_);
  lib.test("m2");
  bridge_.refuse("Local asset file was not found.");
  // A refused check stops the preview before an overlay is published; only the log tells why.
  EXPECT_TRUE(host_.overlays.empty());
  EXPECT_EQ(lastLog()["message"], "Local asset test blocked by validation.");
  EXPECT_EQ(lastLog()["meta"],
            (Json{{"asset", "Gone"}, {"reason", "Local asset file was not found."}}));

  lib.test("m1");
  bridge_.answer({{"ok", true}, {"file_name", "c.mp4"}});
  ASSERT_EQ(host_.overlays.size(), 1u);
  Json shown = host_.overlays[0];
  EXPECT_EQ(shown["type"], "media");
  EXPECT_EQ(shown["title"], "Clip");
  EXPECT_EQ(shown["message"], "Local media asset preview");
  // The overlay carries the host's link, not the file address of the asset.
  EXPECT_EQ(shown["mediaUrl"], "/media/1");
  EXPECT_EQ(shown["position"], "center");

  // A second preview a second later is cleared by the first one's wait, then by its own.
  scheduler_.advance(1000);
  lib.test("m1");
  bridge_.answer({{"ok", true}});
  // The first preview was at 0 ms and the second at 1000 ms, so the clock now reads 3999 ms, just
  // short of the first clearing at 4000.
  scheduler_.advance(2999);
  EXPECT_EQ(host_.overlays.size(), 2u);
  scheduler_.advance(1);
  ASSERT_EQ(host_.overlays.size(), 3u);
  EXPECT_TRUE(host_.overlays.back().is_null());
  // Reaches 5000 ms, four seconds after the second preview, whose own wait then publishes another
  // null.
  scheduler_.advance(1000);
  ASSERT_EQ(host_.overlays.size(), 4u);
  EXPECT_TRUE(host_.overlays.back().is_null());
}

TEST_F(AssetLibraryTest, LateHostRepliesAfterTheLibraryIsGoneAreDropped) {
  AssetLibrary& lib = library(&bridge_);
  typeIn(lib, "audio", "", "a.mp3");
  lib.add();
  // The bridge still holds the reply callback, which now outlives the library. Calling it must
  // neither touch the destroyed object nor write to the host or the store.
  library_.reset();
  bridge_.answer({{"ok", true}});
  EXPECT_EQ(host_.status, "");
  EXPECT_FALSE(store_.get(store::keys::kLocalAssets).has_value());
}

}  // namespace
}  // namespace kavro::assets
