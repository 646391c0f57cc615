#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/store/store.hpp"

namespace kavro::assets {

// The library keeps at most this many entries when one is added (an import may bring more).
inline constexpr std::size_t kLibraryCap = 20;

// One registered sound ("audio") or video/picture ("media"). Rules refer to it by `url`.
struct LocalAsset {
  std::string id;
  std::string name;
  std::string type;
  std::string url;
  [[nodiscard]] Json toJson() const;
  bool operator==(const LocalAsset&) const = default;
};
using AssetList = std::vector<LocalAsset>;  // newest first

[[nodiscard]] bool isAssetType(std::string_view type);

// Remote: http(s) in any letter case, data: or blob:. Every other non-empty reference is local.
[[nodiscard]] bool isRemoteAsset(std::string_view url);
[[nodiscard]] bool isLocalAsset(std::string_view url);

// The stored form of a typed URL or path: Windows drive and UNC paths become file: URLs, web,
// file, blob and data URLs and anything else stay as they are (trimmed).
[[nodiscard]] std::string normalizeAssetPath(std::string_view text);

// The last non-empty segment of the text split at "/" and "\" (also "\" only when `backslash`),
// or "" when there is none.
[[nodiscard]] std::string lastPathSegment(std::string_view text, bool backslash = true);

// The stored library: entries of a known type with a url, rebuilt field by field (a missing id
// gets a new one, a missing name "Local asset"). Anything unreadable gives the empty list.
[[nodiscard]] AssetList readLocalAssets(const Json& value);
[[nodiscard]] AssetList loadLocalAssets(const store::KeyValueStore& store);
// A settings backup's library: like the stored form, but urls are normalised, entries whose url
// normalises to nothing are dropped, and the list is not cut to the cap.
[[nodiscard]] AssetList importLocalAssets(const Json& value);
[[nodiscard]] Json assetsToJson(const AssetList& assets);
// Writes the library; a refused write is ignored (the list in memory stays in force).
void storeLocalAssets(store::KeyValueStore& store, const AssetList& assets);

// The url of the first entry of the type, if any (the demo rules' sound and picture).
[[nodiscard]] std::optional<std::string> firstAssetUrl(const AssetList& assets,
                                                       std::string_view type);

// How many rules refer to the url: rules whose audioName equals it plus rules whose mediaName
// equals it, whatever the entry's type.
[[nodiscard]] std::size_t assetUseCount(std::string_view url, const Json& rules);
// The library's total: rules whose audioName is the url of an audio entry plus rules whose
// mediaName is the url of a media entry.
[[nodiscard]] std::size_t libraryUseCount(const AssetList& assets, const Json& rules);

// "Use in draft": adds the entry's output to the rule draft (no repeat) and points the draft's
// audioName or mediaName at the entry's url.
void useAssetInDraft(Json& draft, const LocalAsset& asset);

}  // namespace kavro::assets
