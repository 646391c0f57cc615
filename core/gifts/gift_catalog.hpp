#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/engine/records.hpp"

namespace kavro::gifts {

// One gift the rule editor can offer: name, coin price and picture.
struct GiftCatalogEntry {
  std::string id;
  std::string name;
  double coins = 0;
  // A bundle path (/assets/tiktok-gifts/ae/<slug>.webp), a data: URL or a service address.
  std::string imageUrl;
  // "seed", "live", "streamtoearn" or "tiktok"; empty when the entry names none.
  std::string source;
  // A date in words as the source gave it; absent when the source gave none.
  std::optional<std::string> updatedAt;
  // Fields this program does not read, kept through merges (always an object).
  Json extra = Json::object();

  [[nodiscard]] Json toJson() const;
  bool operator==(const GiftCatalogEntry&) const = default;
};

// Reads an entry from an open record. `coins` is converted to a number (absent or not a number
// give 0, at least 0); texts that are not strings read as absent. Never throws.
GiftCatalogEntry giftEntryFromJson(const Json& value);

// The key under which gift names are compared: trimmed, a leading "<anything>: gifted the host
// <n> " or "gifted the host <n> " removed, white space runs folded to one space, lower-cased.
std::string normalizeGiftName(std::string_view name);

// The file name stem of a region gift: lower-cased, "&" read as " and ", every run of other
// characters than a-z and 0-9 turned into "-", outer "-" removed. Repeats are not numbered here.
std::string giftSlug(std::string_view name);

// One row of the region table as shipped: the name as TikTok shows it and its price in coins.
struct RegionGiftRow {
  std::string_view name;
  std::int64_t coins = 0;
};

// The 516 rows of the region ("AE") table in table order (coins ascending).
std::span<const RegionGiftRow> regionGiftRows();

// The region table as catalogue entries: ids "ae-<slug>" (the k-th repeat of a slug gets "-k"),
// bundle pictures, source "streamtoearn". Built once, read-only afterwards.
const std::vector<GiftCatalogEntry>& regionGiftCatalog();

// The generated badge picture of a seed gift: an SVG data: URL with the gift's first letter and
// price on a gradient whose hue comes from the name's hash.
std::string giftBadgeImageUrl(std::string_view name, double coins);

// The twenty-four well-known gifts with generated badges, in their fixed order.
const std::vector<GiftCatalogEntry>& seedGiftCatalog();

// One list without repeated (normalised) names, sorted by coins and then by name in the user's
// locale collation. Later lists win the fields they set; the source keeps the better priority.
std::vector<GiftCatalogEntry> mergeGiftCatalog(
    std::initializer_list<std::span<const GiftCatalogEntry>> lists);

// The region table merged with the seed list. buildDefaultGiftCatalog() makes a fresh copy;
// defaultGiftCatalog() builds it on first use and keeps it for the run.
std::vector<GiftCatalogEntry> buildDefaultGiftCatalog();
const std::vector<GiftCatalogEntry>& defaultGiftCatalog();

// The picture of the catalogue entry whose normalised name equals the given one's, else "".
// The lookup keeps its own index, so the catalogue need not outlive it.
engine::GiftPictureLookup makeGiftPictureLookup(std::span<const GiftCatalogEntry> catalogue);
// The lookup over the default catalogue; cheap to call again (the index is built once).
engine::GiftPictureLookup defaultGiftPictureLookup();

// The rule editor's gift list for a draft gift name. Pointers refer into the searched catalogue.
struct GiftSearchResult {
  // At most `limit` entries whose lower-cased name contains the trimmed, lower-cased draft name,
  // in catalogue order; the first `limit` entries when the draft name is blank.
  std::vector<const GiftCatalogEntry*> matches;
  // The first entry whose lower-cased name equals the trimmed, lower-cased draft name.
  const GiftCatalogEntry* selected = nullptr;
};
inline constexpr std::size_t kGiftSearchLimit = 18;
GiftSearchResult searchGiftCatalog(std::span<const GiftCatalogEntry> catalogue,
                                   std::string_view draftName,
                                   std::size_t limit = kGiftSearchLimit);

// Where a view loads a gift picture from: absolute http(s) addresses, data: URLs and bundle paths
// (/assets/...) as they are; anything else resolved against the service origin.
std::string giftPictureAddress(std::string_view imageUrl, std::string_view serviceOrigin);

}  // namespace kavro::gifts
