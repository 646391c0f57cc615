/*
 * Builds gift catalogues and answers questions about them: which picture belongs to a gift name,
 * which entries match a draft name and where a picture is loaded from. Merging keys entries by
 * normalizeGiftName, so spellings that differ in case, spacing or a live-line prefix share one
 * entry. The order of the lists matters, because a later entry overrides fields of an earlier one.
 * The shared lists, the collator and the default lookup are function-local statics, built at first
 * use and then kept. Search results point into the caller's catalogue, whereas a picture lookup
 * owns its index.
 */
#include "core/gifts/gift_catalog.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/utf8.h>

#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/gifts/detail/catalogs.hpp"
#include "core/gifts/detail/names.hpp"

namespace kavro::gifts {
namespace {

// Must name the same fields that giftEntryFromJson reads: a key missing here would also be copied
// into extra.
constexpr std::array<std::string_view, 6> kKnownFields = {"id",       "name",   "coins",
                                                          "imageUrl", "source", "updatedAt"};

std::optional<std::string> stringField(const Json& value, std::string_view key) {
  const Json* member = common::field(value, key);
  if (!member || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

// Prices from outside may be missing, text or nonsense; the catalogue only holds numbers >= 0.
double cleanCoins(double coins) {
  // A price of -5 becomes 0, and so does NaN, which would otherwise break the ordering that
  // mergeGiftCatalog sorts by.
  return std::isnan(coins) ? 0 : std::max(0.0, coins);
}

// ---- Generated badge ----------------------------------------------------------------------

// The 32-bit string hash over UTF-16 code units (hash * 31 + unit, wrapping).
std::int32_t nameHash(std::string_view name) {
  // Unsigned, so that the wrap-around is well defined. For "Ab" the steps are 65, then 65 * 31 +
  // 98 = 2113.
  std::uint32_t hash = 0;
  auto add = [&](std::uint32_t unit) { hash = hash * 31U + unit; };
  std::int32_t i = 0;
  auto length = static_cast<std::int32_t>(name.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // Malformed UTF-8 makes U8_NEXT give a negative value, which is hashed as the replacement
    // character U+FFFD.
    if (c < 0) c = 0xFFFD;
    // Above U+FFFF a character is two UTF-16 units, so it is split into a surrogate pair: U+1F339
    // adds 0xD83C and then 0xDF39.
    if (c > 0xFFFF) {
      add(static_cast<std::uint32_t>(0xD7C0 + (c >> 10)));
      add(static_cast<std::uint32_t>(0xDC00 | (c & 0x3FF)));
    } else {
      add(static_cast<std::uint32_t>(c));
    }
  }
  return static_cast<std::int32_t>(hash);
}

// The first character of the trimmed name, upper-cased, or "G" for a blank name. A whole code
// point is taken so that a name starting with an emoji still gives valid text.
std::string badgeLetter(std::string_view name) {
  std::string_view trimmed = detail::trimSpaces(name);
  if (trimmed.empty()) return "G";
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(trimmed.data()), i,
          static_cast<std::int32_t>(trimmed.size()), c);
  // i is now the byte length of the first character, so the cut does not split it. Malformed bytes
  // give U+FFFD in UTF-8.
  std::string letter = c < 0 ? std::string("\xEF\xBF\xBD")
                             : common::toUpper(trimmed.substr(0, static_cast<std::size_t>(i)));
  // The letter becomes SVG text, where a raw "<" or "&" would break the markup. Escaping comes
  // after upper-casing, which would turn "&lt;" into an unknown entity.
  std::string escaped;
  for (char ch : letter) {
    switch (ch) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped.push_back(ch);
    }
  }
  return escaped;
}

// Percent-encodes everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ), as URI components are.
std::string encodeUriComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 2);
  for (char ch : text) {
    // Unsigned, because a byte of 0x80 or more may be negative as char and would give a bad table
    // index after the shift.
    auto byte = static_cast<unsigned char>(ch);
    bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                 (byte >= '0' && byte <= '9') ||
                 std::string_view("-_.!~*'()").find(ch) != std::string_view::npos;
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

// ---- Merge --------------------------------------------------------------------------------

int sourcePriority(std::string_view source) {
  // The higher rank wins in mergeInto. Empty or unknown sources give -1, which there means that
  // the ranks are not compared at all.
  if (source == "seed") return 0;
  if (source == "live") return 1;
  if (source == "streamtoearn") return 2;
  if (source == "tiktok") return 3;
  return -1;
}

// Folds a later entry of the same name into the kept one. Id and name come from the later entry in
// any case, price and picture only when it has them, so a price of 0 does not wipe out a known
// one. A "seed" entry merged into a "streamtoearn" one brings its id, price and badge, but the
// source stays "streamtoearn", since 0 is below 2.
void mergeInto(GiftCatalogEntry& existing, GiftCatalogEntry&& incoming) {
  int had = sourcePriority(existing.source);
  int comes = sourcePriority(incoming.source);
  // Both ranks must be known, so an entry that started without a source stays without one.
  if (had >= 0 && comes >= 0 && comes >= had) existing.source = std::move(incoming.source);
  if (incoming.coins != 0) existing.coins = incoming.coins;
  if (!incoming.imageUrl.empty()) existing.imageUrl = std::move(incoming.imageUrl);
  existing.id = std::move(incoming.id);
  existing.name = std::move(incoming.name);
  if (incoming.updatedAt) existing.updatedAt = std::move(incoming.updatedAt);
  // Later values win key by key, and keys the later entry lacks stay. The incoming extra must be
  // an object, which mergeUnsorted sees to.
  existing.extra.update(incoming.extra);
}

// Names at equal prices are ordered as the user's locale sorts them; without a collator (ICU
// data missing) byte order keeps the result stable.
const icu::Collator* userCollator() {
  // Made once, so a later change of the default locale has no effect; after a failed creation it
  // stays null.
  static const std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(
        icu::Collator::createInstance(icu::Locale::getDefault(), status));
    return U_FAILURE(status) ? nullptr : std::move(made);
  }();
  return collator.get();
}

// Names that the collator finds equal come before each other neither way, so the stable sort
// leaves them in merge order.
bool nameBefore(const icu::Collator* collator, const std::string& a, const std::string& b) {
  if (collator) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult order = collator->compareUTF8(
        icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
    if (U_SUCCESS(status)) return order == UCOL_LESS;
  }
  return a < b;
}

// ---- Picture address ----------------------------------------------------------------------

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  // Only text is folded to lower case, so prefix has to be passed in lower case.
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char ch = text[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    if (ch != prefix[i]) return false;
  }
  return true;
}

// Follows the URI grammar: a letter, then letters, digits, "+", "-" or "." up to the first colon.
// "images/a:b.webp" has no scheme, because "/" comes before the colon.
bool hasScheme(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  auto alpha = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); };
  if (!alpha(url[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    char ch = url[i];
    if (!alpha(ch) && !(ch >= '0' && ch <= '9') && ch != '+' && ch != '-' && ch != '.') {
      return false;
    }
  }
  return true;
}

}  // namespace

// Known fields are written first and extra only fills keys not yet present, so a stray "name" in
// extra cannot override the real one.
Json GiftCatalogEntry::toJson() const {
  Json out = Json::object();
  out["id"] = id;
  out["name"] = name;
  out["coins"] = common::numberJson(coins);
  out["imageUrl"] = imageUrl;
  out["source"] = source;
  if (updatedAt) out["updatedAt"] = *updatedAt;
  for (const auto& [key, value] : extra.items()) {
    if (!out.contains(key)) out[key] = value;
  }
  return out;
}

GiftCatalogEntry giftEntryFromJson(const Json& value) {
  GiftCatalogEntry entry;
  if (!value.is_object()) return entry;
  entry.id = stringField(value, "id").value_or("");
  const Json* name = common::field(value, "name");
  if (name && (name->is_string() || name->is_number())) entry.name = common::textOf(name);
  entry.coins = cleanCoins(common::numberField(value, "coins", 0));
  entry.imageUrl = stringField(value, "imageUrl").value_or("");
  entry.source = stringField(value, "source").value_or("");
  entry.updatedAt = stringField(value, "updatedAt");
  for (const auto& [key, member] : value.items()) {
    // A known key with the wrong type is neither used nor kept: an id of 7 reads as empty and does
    // not go into extra.
    if (std::find(kKnownFields.begin(), kKnownFields.end(), key) == kKnownFields.end()) {
      entry.extra[key] = member;
    }
  }
  return entry;
}

// The name alone fixes the gradient. A hash of 2113 gives hue 313, and the second hue wraps round:
// 313 + 48 = 361 becomes 1.
std::string giftBadgeImageUrl(std::string_view name, double coins) {
  // Widened to 64 bits before abs, because the smallest 32-bit value has no positive counterpart
  // in 32 bits.
  std::int64_t hue = std::abs(static_cast<std::int64_t>(nameHash(name))) % 360;
  std::int64_t hue2 = (hue + 48) % 360;
  // Appended piece by piece: GCC 12 misreads "literal" + std::string temporaries at -O3.
  std::string svg;
  svg.reserve(720);
  svg += R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 96 96">)svg";
  svg += R"svg(<defs><linearGradient id="g" x1="0" x2="1" y1="0" y2="1">)svg";
  svg += R"svg(<stop offset="0%" stop-color="hsl()svg";
  svg += std::to_string(hue);
  svg += R"svg(, 86%, 60%)"/>)svg";
  svg += R"svg(<stop offset="100%" stop-color="hsl()svg";
  svg += std::to_string(hue2);
  svg += R"svg(, 84%, 48%)"/>)svg";
  svg += R"svg(</linearGradient></defs>)svg";
  svg += R"svg(<rect width="96" height="96" rx="22" fill="url(#g)"/>)svg";
  svg += R"svg(<circle cx="70" cy="24" r="14" fill="#ffffff" fill-opacity="0.24"/>)svg";
  svg += R"svg(<text x="48" y="55" text-anchor="middle" font-family="Arial, sans-serif" )svg";
  svg += R"svg(font-size="36" font-weight="700" fill="#ffffff">)svg";
  svg += badgeLetter(name);
  svg += "</text>";
  svg += R"svg(<text x="48" y="76" text-anchor="middle" font-family="Arial, sans-serif" )svg";
  svg += R"svg(font-size="13" font-weight="700" fill="#ffffff">)svg";
  svg += common::numberToText(coins);
  svg += "</text></svg>";
  std::string url = "data:image/svg+xml;charset=utf-8,";
  // The whole SVG is encoded, since a raw "#" from the colours would start a fragment and cut the
  // data URL short.
  url += encodeUriComponent(svg);
  return url;
}

std::vector<GiftCatalogEntry> detail::buildSeedCatalog() {
  struct Seed {
    std::string_view name;
    double coins;
  };
  static constexpr std::array<Seed, 24> kSeeds = {{
      {"Rose", 1},
      {"TikTok", 1},
      {"Heart Me", 1},
      {"Ice Cream Cone", 1},
      {"Finger Heart", 5},
      {"Perfume", 20},
      {"Doughnut", 30},
      {"Cap", 99},
      {"Little Crown", 99},
      {"Paper Crane", 99},
      {"Hand Heart", 100},
      {"Confetti", 100},
      {"Love You", 199},
      {"Sunglasses", 199},
      {"Diamond Ring", 300},
      {"Concert", 500},
      {"Galaxy", 1000},
      {"Fireworks", 1088},
      {"Garland", 1500},
      {"Cooper Flies Home", 1999},
      {"Whale Diving", 2150},
      {"Motorcycle", 2988},
      {"Lion", 29999},
      {"Universe", 34999},
  }};
  std::vector<GiftCatalogEntry> entries;
  entries.reserve(kSeeds.size());
  for (const Seed& seed : kSeeds) {
    GiftCatalogEntry entry;
    entry.id = "seed-";
    // Turns "Heart Me" into "seed-heart-me"; dashRuns keeps only lower-case letters and digits,
    // hence toLower first.
    entry.id += detail::dashRuns(common::toLower(seed.name), false);
    entry.name = std::string(seed.name);
    entry.coins = seed.coins;
    entry.imageUrl = giftBadgeImageUrl(seed.name, seed.coins);
    entry.source = "seed";
    entries.push_back(std::move(entry));
  }
  return entries;
}

const std::vector<GiftCatalogEntry>& seedGiftCatalog() {
  static const std::vector<GiftCatalogEntry> catalogue = detail::buildSeedCatalog();
  return catalogue;
}

namespace {

// The merge without the final ordering: one entry per normalised name, in first-seen order.
std::vector<GiftCatalogEntry> mergeUnsorted(
    std::initializer_list<std::span<const GiftCatalogEntry>> lists) {
  std::vector<GiftCatalogEntry> kept;
  // Holds indexes into kept rather than pointers, because push_back may move the entries.
  std::unordered_map<std::string, std::size_t> byName;
  for (std::span<const GiftCatalogEntry> list : lists) {
    for (const GiftCatalogEntry& entry : list) {
      if (detail::trimSpaces(entry.name).empty()) continue;
      std::string key = normalizeGiftName(entry.name);
      if (key.empty()) continue;
      GiftCatalogEntry incoming = entry;
      incoming.coins = cleanCoins(incoming.coins);
      if (incoming.id.empty()) {
        // An entry from outside without an id still needs a stable one; a missing source reads
        // as "gift" so the id never starts with a bare "-".
        incoming.id = (incoming.source.empty() ? std::string("gift") : incoming.source) + "-" +
                      detail::dashRuns(key, false);
      }
      if (!incoming.extra.is_object()) incoming.extra = Json::object();
      // kept.size() is the index a new name will get; for a repeated name, found holds the earlier
      // index. The key may have been moved from, so it must not be read after this.
      auto [found, inserted] = byName.try_emplace(std::move(key), kept.size());
      if (inserted) {
        kept.push_back(std::move(incoming));
      } else {
        mergeInto(kept[found->second], std::move(incoming));
      }
    }
  }
  return kept;
}

}  // namespace

std::vector<GiftCatalogEntry> mergeGiftCatalog(
    std::initializer_list<std::span<const GiftCatalogEntry>> lists) {
  std::vector<GiftCatalogEntry> kept = mergeUnsorted(lists);
  const icu::Collator* collator = userCollator();
  std::stable_sort(kept.begin(), kept.end(),
                   [collator](const GiftCatalogEntry& a, const GiftCatalogEntry& b) {
                     // The collation is asked only for equal prices, such as Cap and Little Crown
                     // at 99.
                     if (a.coins != b.coins) return a.coins < b.coins;
                     return nameBefore(collator, a.name, b.name);
                   });
  return kept;
}

std::vector<GiftCatalogEntry> buildDefaultGiftCatalog() {
  std::vector<GiftCatalogEntry> region = detail::buildRegionCatalog();
  std::vector<GiftCatalogEntry> seed = detail::buildSeedCatalog();
  // Region goes first so that seed values win. Keep this order the same in defaultGiftCatalog and
  // defaultGiftPictureLookup, or entries and pictures stop agreeing.
  return mergeGiftCatalog({region, seed});
}

const std::vector<GiftCatalogEntry>& defaultGiftCatalog() {
  static const std::vector<GiftCatalogEntry> catalogue =
      mergeGiftCatalog({regionGiftCatalog(), seedGiftCatalog()});
  return catalogue;
}

engine::GiftPictureLookup makeGiftPictureLookup(std::span<const GiftCatalogEntry> catalogue) {
  // Shared by all copies of the returned function and holding its own strings, so it lives as long
  // as the last copy.
  auto index = std::make_shared<std::unordered_map<std::string, std::string>>();
  index->reserve(catalogue.size());
  for (const GiftCatalogEntry& entry : catalogue) {
    std::string key = normalizeGiftName(entry.name);
    // When two entries normalise to the same name, the first one's picture stays.
    if (!key.empty()) index->try_emplace(std::move(key), entry.imageUrl);
  }
  return [index](std::string_view giftName) -> std::string {
    // Normalised like the keys, so "viewer: gifted the host 5 Rose" finds the picture stored under
    // "rose".
    auto found = index->find(normalizeGiftName(giftName));
    return found == index->end() ? std::string() : found->second;
  };
}

engine::GiftPictureLookup defaultGiftPictureLookup() {
  // The index needs the merged names, not their order, so start-up skips the sort and the
  // collation data it would load; the sorted list is built when the rule editor first asks.
  static const engine::GiftPictureLookup lookup =
      makeGiftPictureLookup(mergeUnsorted({regionGiftCatalog(), seedGiftCatalog()}));
  return lookup;
}

GiftSearchResult searchGiftCatalog(std::span<const GiftCatalogEntry> catalogue,
                                   std::string_view draftName, std::size_t limit) {
  GiftSearchResult result;
  // A blank draft gives an empty text, which find locates in any name, so the first entries match
  // and none is selected.
  std::string wanted = common::toLower(detail::trimSpaces(draftName));
  for (const GiftCatalogEntry& entry : catalogue) {
    bool full = result.matches.size() >= limit;
    // A full match list does not end the search by itself: an exact match further down must still
    // be found, unless the draft is blank.
    if (full && (result.selected || wanted.empty())) break;
    std::string name = common::toLower(entry.name);
    if (!full && name.find(wanted) != std::string::npos) result.matches.push_back(&entry);
    if (!result.selected && !wanted.empty() && name == wanted) result.selected = &entry;
  }
  return result;
}

std::string giftPictureAddress(std::string_view imageUrl, std::string_view serviceOrigin) {
  if (imageUrl.empty()) return {};
  // These are returned untouched; hasScheme covers the other absolute addresses.
  if (startsWithNoCase(imageUrl, "http://") || startsWithNoCase(imageUrl, "https://") ||
      imageUrl.starts_with("data:") || imageUrl.starts_with("/assets/") || hasScheme(imageUrl)) {
    return std::string(imageUrl);
  }
  std::size_t schemeEnd = serviceOrigin.find("://");
  if (schemeEnd == std::string_view::npos || !hasScheme(serviceOrigin)) {
    return std::string(imageUrl);
  }
  // The search starts after "://", so that its slashes are not taken for the start of the path.
  std::size_t authorityEnd = serviceOrigin.find_first_of("/?#", schemeEnd + 3);
  if (authorityEnd == std::string_view::npos) authorityEnd = serviceOrigin.size();
  std::string_view scheme = serviceOrigin.substr(0, schemeEnd);
  std::string_view root = serviceOrigin.substr(0, authorityEnd);
  std::string_view rest = serviceOrigin.substr(authorityEnd);
  std::size_t pathEnd = rest.find_first_of("?#");
  std::string_view basePath = rest.substr(0, pathEnd);
  if (basePath.empty()) basePath = "/";

  // Must come before the "/" case below, which would take the host after "//" for a path.
  if (imageUrl.starts_with("//")) return std::string(scheme) + ":" + std::string(imageUrl);
  if (imageUrl.front() == '?')
    return std::string(root) + std::string(basePath) + std::string(imageUrl);
  // A bare fragment keeps the origin's path and query, whereas a bare query, handled above, keeps
  // only the path.
  if (imageUrl.front() == '#') {
    return std::string(serviceOrigin.substr(0, serviceOrigin.find('#'))) + std::string(imageUrl);
  }
  // Keep any query or fragment of the picture address out of the path clean-up.
  std::size_t tailStart = imageUrl.find_first_of("?#");
  // Not empty, since addresses starting with "?" or "#" have returned by now, so path.front() is
  // valid.
  std::string_view path = imageUrl.substr(0, tailStart);
  std::string_view tail =
      tailStart == std::string_view::npos ? std::string_view() : imageUrl.substr(tailStart);
  // A path starting with "/" replaces the base path. Any other takes the place of its last
  // segment: base "/app/main" and "img/a.webp" give "/app/img/a.webp".
  std::string joined =
      path.front() == '/'
          ? std::string(path)
          : std::string(basePath.substr(0, basePath.rfind('/') + 1)) + std::string(path);
  return std::string(root) + common::removeDotSegments(joined) + std::string(tail);
}

}  // namespace kavro::gifts
