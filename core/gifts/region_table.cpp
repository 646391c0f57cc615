/*
 * Parses an embedded text table of gifts while compiling, then serves it as constant rows and as a
 * list of catalogue entries. The text is walked twice with the same line splitter: countRows fixes
 * the array size and parseRows fills it, so both must agree on which lines count as rows. A
 * malformed line, a wrong row count or a falling price stops the build. The entries are made from
 * the constant rows at run time, on the first request for the shared list.
 */
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/gifts/detail/catalogs.hpp"
#include "core/gifts/gift_catalog.hpp"

namespace kavro::gifts {
namespace {

// The shipped table text: a "name<TAB>coins" header line, then one row per gift.
constexpr std::string_view kTableText =
#include "core/gifts/region_table.inc"
    ;

constexpr std::string_view kHeader = "name\tcoins";

// Splits off the next line (without its line break) and advances `rest`; "" at the end.
constexpr std::string_view nextLine(std::string_view& rest) {
  // Without a further line break `end` is npos: substr then takes the whole remainder and `rest`
  // becomes empty, which ends the callers' loops.
  std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

constexpr std::size_t countRows(std::string_view text) {
  std::string_view rest = text;
  if (nextLine(rest) != kHeader) throw "the gift table must start with its header line";
  std::size_t rows = 0;
  while (!rest.empty()) {
    if (!nextLine(rest).empty()) ++rows;
  }
  return rows;
}

constexpr RegionGiftRow parseRow(std::string_view line) {
  std::size_t tab = line.find('\t');
  // A throw reached during constant evaluation is a compile error, so these checks cost nothing at
  // run time. A tab at position 0 means an empty name.
  if (tab == 0 || tab == std::string_view::npos) throw "a gift row needs a name and a tab";
  std::string_view coins = line.substr(tab + 1);
  if (coins.empty()) throw "a gift row needs a price";
  std::int64_t value = 0;
  for (char ch : coins) {
    if (ch < '0' || ch > '9') throw "a gift price is a whole number of coins";
    // "105" builds up as 1, 10, 105. Overflow is not allowed in a constant expression, so a price
    // too large for 64 bits also stops the build.
    value = value * 10 + (ch - '0');
  }
  return RegionGiftRow{line.substr(0, tab), value};
}

template <std::size_t N>
constexpr std::array<RegionGiftRow, N> parseRows(std::string_view text) {
  std::array<RegionGiftRow, N> rows{};
  std::string_view rest = text;
  nextLine(rest);
  std::size_t i = 0;
  while (!rest.empty()) {
    std::string_view line = nextLine(rest);
    // Blank lines are skipped exactly as in countRows; otherwise `i` would run past N or leave
    // empty rows at the end.
    if (!line.empty()) rows[i++] = parseRow(line);
  }
  return rows;
}

constexpr auto kRows = parseRows<countRows(kTableText)>(kTableText);

constexpr bool pricesAscend() {
  for (std::size_t i = 1; i < kRows.size(); ++i) {
    if (kRows[i].coins < kRows[i - 1].coins) return false;
  }
  return true;
}

static_assert(kRows.size() == 516, "the region table has 516 gifts");
static_assert(pricesAscend(), "the region table is ordered by coins ascending");

constexpr std::string_view kPictureFolder = "/assets/tiktok-gifts/ae/";
constexpr std::string_view kRegionSource = "streamtoearn";
constexpr std::string_view kRegionUpdatedAt = "May 6, 2026";

}  // namespace

std::vector<GiftCatalogEntry> detail::buildRegionCatalog() {
  std::vector<GiftCatalogEntry> entries;
  entries.reserve(kRows.size());
  std::map<std::string, int, std::less<>> seen;
  for (const RegionGiftRow& row : kRows) {
    std::string slug = giftSlug(row.name);
    // The first gift with a slug keeps it, the second gets "-2", the third "-3". The numbers
    // follow row order, and both the id and the picture name use them, so reordering equal slugs
    // moves their ids and pictures.
    int count = ++seen[slug];
    if (count > 1) {
      slug += '-';
      slug += std::to_string(count);
    }
    GiftCatalogEntry entry;
    entry.id = "ae-" + slug;
    entry.name = std::string(row.name);
    entry.coins = static_cast<double>(row.coins);
    entry.imageUrl = std::string(kPictureFolder) + slug + ".webp";
    entry.source = std::string(kRegionSource);
    entry.updatedAt = std::string(kRegionUpdatedAt);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::span<const RegionGiftRow> regionGiftRows() {
  return kRows;
}

const std::vector<GiftCatalogEntry>& regionGiftCatalog() {
  // Built once, on the first call, even when several threads arrive together; the reference stays
  // valid until the program ends.
  static const std::vector<GiftCatalogEntry> catalogue = detail::buildRegionCatalog();
  return catalogue;
}

}  // namespace kavro::gifts
