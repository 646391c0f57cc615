/*
 * Pins how typed media paths become stored URLs, how the asset list is read from and written to
 * the key-value store, and how rules and drafts refer to assets. Loading and importing are
 * separate entry points: loading keeps URLs as written, importing normalises them, and both drop
 * entries without a usable type or URL. Usage counts and draft edits work on plain JSON and match
 * assets by URL, not by id.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/assets/local_assets.hpp"
#include "core/store/keys.hpp"

namespace kavro::assets {
namespace {

TEST(AssetPaths, NormaliseAndClassify) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  C:\\Media\\roar.mp3 ", "file:///C:/Media/roar.mp3"},
      {"d:/clips/a.mp4", "file:///d:/clips/a.mp4"},
      {"\\\\pc\\share\\a.mp3", "file://pc/share/a.mp3"},
      {"HTTPS://x.test/a.mp3", "HTTPS://x.test/a.mp3"},
      {"File:///C:\\keep", "File:///C:\\keep"},
      {"data:audio/mp3;base64,AA", "data:audio/mp3;base64,AA"},
      {"sounds/a.mp3", "sounds/a.mp3"},
      {"C:", "C:"},
      {"   ", ""},
  };
  for (const auto& [typed, stored] : cases) EXPECT_EQ(normalizeAssetPath(typed), stored) << typed;

  EXPECT_TRUE(isRemoteAsset("Http://x"));
  EXPECT_TRUE(isRemoteAsset("BLOB:x"));
  EXPECT_TRUE(isRemoteAsset("data:x"));
  EXPECT_TRUE(isLocalAsset("file:///C:/a.mp3"));
  EXPECT_TRUE(isLocalAsset("a.mp3"));
  EXPECT_TRUE(isLocalAsset("http:/x"));  // not a web link without both slashes
  EXPECT_FALSE(isLocalAsset(""));

  // Trailing separators are skipped before the last segment is taken, so text made of separators
  // alone gives an empty name.
  EXPECT_EQ(lastPathSegment("C:\\Media\\roar.mp3"), "roar.mp3");
  EXPECT_EQ(lastPathSegment("https://x.test/a/b.png//"), "b.png");
  // With false passed, a backslash is an ordinary character and the segment runs back to the last
  // forward slash.
  EXPECT_EQ(lastPathSegment("file:///C:/dir\\x.mp3", false), "dir\\x.mp3");
  EXPECT_EQ(lastPathSegment("///"), "");
}

TEST(AssetStore, LoadKeepsKnownEntriesAndRebuildsThem) {
  store::MemoryStore store;
  EXPECT_TRUE(loadLocalAssets(store).empty());
  store.set(store::keys::kLocalAssets, "{broken");
  EXPECT_TRUE(loadLocalAssets(store).empty());
  store.set(store::keys::kLocalAssets, R"({"id":"x"})");
  EXPECT_TRUE(loadLocalAssets(store).empty());

  // Two of the six elements survive: "video" is not an accepted type, a4 has an empty url, and the
  // last two are not objects. The second has no id or name, so both are filled in.
  store.set(store::keys::kLocalAssets, R"([
    {"id":"a1","name":"Roar","type":"audio","url":"C:\\raw.mp3","extra":1},
    {"type":"media","url":"https://x.test/p.png"},
    {"id":"a3","type":"video","url":"v.mp4"},
    {"id":"a4","type":"audio","url":""},
    "text", null
  ])");
  AssetList loaded = loadLocalAssets(store);
  ASSERT_EQ(loaded.size(), 2u);
  // Stored entries are taken as they are: no path normalisation at load.
  EXPECT_EQ(loaded[0], (LocalAsset{"a1", "Roar", "audio", "C:\\raw.mp3"}));
  EXPECT_TRUE(loaded[1].id.starts_with("asset-"));
  EXPECT_EQ(loaded[1].name, "Local asset");

  storeLocalAssets(store, loaded);
  // The unknown "extra" member is gone, because an entry is rebuilt from its four known fields.
  EXPECT_EQ(Json::parse(*store.get(store::keys::kLocalAssets))[0],
            (Json{{"id", "a1"}, {"name", "Roar"}, {"type", "audio"}, {"url", "C:\\raw.mp3"}}));
}

TEST(AssetStore, ImportNormalisesAndKeepsEveryEntry) {
  Json value = Json::array();
  for (int i = 0; i < 25; ++i) {
    value.push_back({{"id", "i" + std::to_string(i)}, {"type", "audio"}, {"url", "C:\\s.mp3"}});
  }
  // These three are refused: a url that is empty once trimmed, an unknown type, and a number in
  // place of a record.
  value.push_back({{"type", "media"}, {"url", "   "}});
  value.push_back({{"type", "other"}, {"url", "x"}});
  value.push_back(7);
  AssetList imported = importLocalAssets(value);
  ASSERT_EQ(imported.size(), 25u);
  EXPECT_EQ(imported[0].url, "file:///C:/s.mp3");
  EXPECT_TRUE(importLocalAssets(Json::object()).empty());
}

TEST(AssetUsage, CountsPerUrlAndForTheLibrary) {
  AssetList library = {{"a", "Roar", "audio", "roar.mp3"}, {"m", "Clip", "media", "clip.mp4"}};
  Json rules = Json::array({
      {{"audioName", "roar.mp3"}},
      {{"audioName", "clip.mp4"}},  // a media entry used as a sound
      {{"mediaName", "clip.mp4"}, {"audioName", "roar.mp3"}},
      {{"mediaName", "other.png"}},
  });
  // roar.mp3 is the sound of the first and third rules; clip.mp4 is a sound once and a medium
  // once.
  EXPECT_EQ(assetUseCount("roar.mp3", rules), 2u);
  EXPECT_EQ(assetUseCount("clip.mp4", rules), 2u);
  EXPECT_EQ(assetUseCount("none", rules), 0u);
  // The cross-typed use counts for the entry's tag but not for the library's total.
  EXPECT_EQ(libraryUseCount(library, rules), 3u);
  EXPECT_EQ(libraryUseCount(library, Json::object()), 0u);

  EXPECT_EQ(firstAssetUrl(library, "media"), "clip.mp4");
  EXPECT_EQ(firstAssetUrl({}, "audio"), std::nullopt);
}

TEST(AssetDraft, AddsTheOutputOnceAndSetsThePath) {
  Json draft = {{"outputs", Json::array({"message", "audio"})}, {"name", "kept"}};
  // "audio" is already an output, so only "media" is appended, while both paths are set.
  useAssetInDraft(draft, {"a", "Roar", "audio", "roar.mp3"});
  useAssetInDraft(draft, {"m", "Clip", "media", "clip.mp4"});
  EXPECT_EQ(draft["outputs"], Json::array({"message", "audio", "media"}));
  EXPECT_EQ(draft["audioName"], "roar.mp3");
  EXPECT_EQ(draft["mediaName"], "clip.mp4");
  EXPECT_EQ(draft["name"], "kept");

  // A null draft turns into an object whose outputs start with "message".
  Json fresh = nullptr;
  useAssetInDraft(fresh, {"m", "Clip", "media", "clip.mp4"});
  EXPECT_EQ(fresh["outputs"], Json::array({"message", "media"}));
}

}  // namespace
}  // namespace kavro::assets
