/*
 * Turns JSON lists of audio and media entries into LocalAsset values, writes them back, and counts
 * or sets the references that rules hold to them by url. The stored library and an imported one
 * both pass through readEntry, which filters and rebuilds a single entry; the importer then also
 * normalises the url. Loading and saving use the same store key, and nothing is cached here
 * between calls. The counting functions compare urls as exact text, so a rule holding another
 * spelling of the same path does not match.
 */
#include "core/assets/local_assets.hpp"

#include <algorithm>
#include <array>

#include "core/common/note.hpp"
#include "core/common/text.hpp"
#include "core/common/uuid.hpp"
#include "core/common/value.hpp"
#include "core/store/keys.hpp"

namespace kavro::assets {
namespace {

// Only `text` is folded, and only for ASCII letters, so `prefix` must be passed in lower case; a
// capital in it could never match.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string slashed(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// One entry of a stored or imported list, or nothing when it is not an asset.
std::optional<LocalAsset> readEntry(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const Json* type = common::field(entry, "type");
  if (type == nullptr || !type->is_string() || !isAssetType(type->get<std::string>())) {
    return std::nullopt;
  }
  LocalAsset asset;
  const Json* id = common::field(entry, "id");
  // isSet treats an empty string, 0, false and null like a missing id. Each of those gets a fresh
  // random id, so reading the same entry twice gives two different ids.
  asset.id = common::isSet(id) ? common::textOf(id) : common::prefixedId("asset");
  const Json* name = common::field(entry, "name");
  asset.name = common::isSet(name) ? common::textOf(name) : "Local asset";
  asset.type = type->get<std::string>();
  asset.url = common::textField(entry, "url");
  return asset;
}

bool ruleFieldIs(const Json& rule, std::string_view key, std::string_view url) {
  const Json* value = common::field(rule, key);
  return value != nullptr && value->is_string() && value->get<std::string>() == url;
}

}  // namespace

Json LocalAsset::toJson() const {
  return Json{{"id", id}, {"name", name}, {"type", type}, {"url", url}};
}

bool isAssetType(std::string_view type) {
  return type == "audio" || type == "media";
}

bool isRemoteAsset(std::string_view url) {
  return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://") ||
         startsWithNoCase(url, "data:") || startsWithNoCase(url, "blob:");
}

bool isLocalAsset(std::string_view url) {
  return !url.empty() && !isRemoteAsset(url);
}

std::string normalizeAssetPath(std::string_view text) {
  std::string value = common::trim(text);
  if (value.empty()) return value;
  for (std::string_view scheme : {"http:", "https:", "file:", "blob:", "data:"}) {
    if (startsWithNoCase(value, scheme)) return value;
  }
  if (value.size() >= 3 && isAsciiLetter(value[0]) && value[1] == ':' &&
      (value[2] == '\\' || value[2] == '/')) {
    return "file:///" + slashed(value);
  }
  if (value.starts_with("\\\\")) return "file:" + slashed(value);
  return value;
}

// Walks back from the end, skipping empty segments. For "a/b//" the cuts at 4 and 3 leave nothing
// after them, so `end` drops to 3; the next cut at 1 gives the range 2 to 3, which is "b".
std::string lastPathSegment(std::string_view text, bool backslash) {
  std::string_view separators = backslash ? std::string_view("/\\") : std::string_view("/");
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t cut = text.find_last_of(separators, end - 1);
    std::size_t begin = cut == std::string_view::npos ? 0 : cut + 1;
    if (begin < end) return std::string(text.substr(begin, end - begin));
    if (cut == std::string_view::npos) break;
    end = cut;
  }
  return "";
}

AssetList readLocalAssets(const Json& value) {
  AssetList out;
  if (!value.is_array()) return out;
  for (const Json& entry : value) {
    std::optional<LocalAsset> asset = readEntry(entry);
    // Tests the raw field, not asset->url: a url of 0 or false has become the text "0" or "false"
    // in readEntry, yet counts as not set.
    if (asset && common::fieldSet(entry, "url")) out.push_back(std::move(*asset));
  }
  return out;
}

AssetList loadLocalAssets(const store::KeyValueStore& store) {
  std::string refusal;
  std::optional<Json> stored = store::readStoredJson(store, store::keys::kLocalAssets, &refusal);
  if (!stored) {
    if (!refusal.empty()) {
      common::operatorNote("assets", "stored asset library unreadable, read as empty: " +
                                         common::truncateUtf16(refusal, 200));
    }
    return {};
  }
  return readLocalAssets(*stored);
}

AssetList importLocalAssets(const Json& value) {
  AssetList out;
  if (!value.is_array()) return out;
  for (const Json& entry : value) {
    std::optional<LocalAsset> asset = readEntry(entry);
    if (!asset) continue;
    // Must run before the empty test, since a url made of blanks is empty only once trimmed.
    asset->url = normalizeAssetPath(asset->url);
    if (!asset->url.empty()) out.push_back(std::move(*asset));
  }
  return out;
}

Json assetsToJson(const AssetList& assets) {
  Json out = Json::array();
  for (const LocalAsset& asset : assets) out.push_back(asset.toJson());
  return out;
}

void storeLocalAssets(store::KeyValueStore& store, const AssetList& assets) {
  try {
    store.set(store::keys::kLocalAssets, assetsToJson(assets).dump());
  } catch (const store::StoreError&) {
    // The library in memory stays in force for this run.
  }
}

std::optional<std::string> firstAssetUrl(const AssetList& assets, std::string_view type) {
  for (const LocalAsset& asset : assets) {
    if (asset.type == type) return asset.url;
  }
  return std::nullopt;
}

std::size_t assetUseCount(std::string_view url, const Json& rules) {
  if (!rules.is_array()) return 0;
  std::size_t count = 0;
  for (const Json& rule : rules) {
    // The two fields are counted separately, so a rule that names the url in both adds 2.
    count += ruleFieldIs(rule, "audioName", url) ? 1 : 0;
    count += ruleFieldIs(rule, "mediaName", url) ? 1 : 0;
  }
  return count;
}

std::size_t libraryUseCount(const AssetList& assets, const Json& rules) {
  if (!rules.is_array()) return 0;
  auto listed = [&](std::string_view type, const Json& rule, std::string_view key) {
    // Stops at the first match, so two entries sharing a url still count a rule's field once.
    return std::any_of(assets.begin(), assets.end(), [&](const LocalAsset& asset) {
      return asset.type == type && ruleFieldIs(rule, key, asset.url);
    });
  };
  std::size_t count = 0;
  for (const Json& rule : rules) {
    count += listed("audio", rule, "audioName") ? 1 : 0;
    count += listed("media", rule, "mediaName") ? 1 : 0;
  }
  return count;
}

void useAssetInDraft(Json& draft, const LocalAsset& asset) {
  // Subscripting a string, number or list by key would throw, so any such draft is replaced by an
  // empty object.
  if (!draft.is_object()) draft = Json::object();
  const bool audio = asset.type == "audio";
  const std::string output = audio ? "audio" : "media";
  // A missing key is added as null here, which the array test below then turns into the default
  // list.
  Json& outputs = draft["outputs"];
  if (!outputs.is_array()) outputs = Json::array({"message"});
  if (std::find(outputs.begin(), outputs.end(), Json(output)) == outputs.end()) {
    outputs.push_back(output);
  }
  // Stays last: adding a member can move the ordered object's storage, which would leave the
  // `outputs` reference dangling.
  draft[audio ? "audioName" : "mediaName"] = asset.url;
}

}  // namespace kavro::assets
