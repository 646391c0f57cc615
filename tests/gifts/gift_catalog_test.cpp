/*
 * Checks the gift catalogue end to end: the region table with its pictures, the seed list with
 * generated badges, and the merge that joins both into the default catalogue. Most checks go
 * through normalizeGiftName, since merging and lookup treat two names as one gift when their
 * normalised forms agree. Later tests use the merged catalogue for the editor search, for filling
 * in rule pictures and for turning picture addresses into absolute ones. The expected counts and
 * row numbers hang together, so a change to the table data usually touches several tests at once.
 * The tests keep no state between them beyond the catalogues the library hands out by reference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/engine/records.hpp"
#include "core/gifts/gift_catalog.hpp"

namespace kavro::gifts {
namespace {

// Returns a pointer into the list, so it is usable only while that vector lives unchanged. An
// unknown id gives nullptr, which callers must check before reading fields.
const GiftCatalogEntry* findById(const std::vector<GiftCatalogEntry>& list, std::string_view id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.id == id; });
  return it == list.end() ? nullptr : &*it;
}

// Compares the spelling exactly, with case and spaces, unlike normalizeGiftName. The default
// catalogue test relies on this to tell "Love You" from "Love you".
const GiftCatalogEntry* findByName(const std::vector<GiftCatalogEntry>& list,
                                   std::string_view name) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == name; });
  return it == list.end() ? nullptr : &*it;
}

// Undoes the percent-encoding of a badge so tests can read its SVG.
std::string badgeSvg(const std::string& url) {
  const std::string prefix = "data:image/svg+xml;charset=utf-8,";
  // With start position 0, rfind can match only at the very beginning, so this is a prefix check.
  // It does not stop the helper: a shorter url skips the loop and gives an empty string.
  EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
  std::string out;
  for (std::size_t i = prefix.size(); i < url.size(); ++i) {
    // Both hex digits must lie inside the string. An escape cut off at the end is copied as plain
    // characters instead.
    if (url[i] == '%' && i + 2 < url.size()) {
      // "%3C" becomes "3C", then 0x3C, which is '<'. The extra step of 2 together with the loop's
      // own increment passes all three characters.
      out.push_back(static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(url[i]);
    }
  }
  return out;
}

// Leaves updatedAt and extra at their defaults, so tests that need them set them afterwards. An
// empty id makes the merge build one from the source and the name.
GiftCatalogEntry entry(std::string name, double coins, std::string source, std::string id = "",
                       std::string imageUrl = "") {
  GiftCatalogEntry e;
  e.id = std::move(id);
  e.name = std::move(name);
  e.coins = coins;
  e.source = std::move(source);
  e.imageUrl = std::move(imageUrl);
  return e;
}

// ---- Region table -------------------------------------------------------------------------

TEST(RegionGiftTable, HasAllRowsInOrderWithSourceDateAndBundlePicture) {
  const auto& region = regionGiftCatalog();
  // Fatal on purpose: the fixed indexes below would read past the end of a shorter table.
  ASSERT_EQ(region.size(), 516u);
  ASSERT_EQ(regionGiftRows().size(), 516u);
  EXPECT_EQ(region.front().name, "TikTok");
  EXPECT_EQ(region[1].name, "Rose");
  EXPECT_EQ(region[2].name, "GG");
  EXPECT_EQ(region[26].name, "Music  Album");  // two spaces, as TikTok shows it
  EXPECT_EQ(region.back().name, "TikTok Universe");
  std::set<std::string> ids;
  for (std::size_t i = 0; i < region.size(); ++i) {
    const auto& row = region[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.source, "streamtoearn");
    EXPECT_EQ(row.updatedAt, "May 6, 2026");
    // Must hold before the next line, which cuts exactly these three characters off the id to get
    // the picture's file name: "ae-rose" gives "rose.webp".
    ASSERT_EQ(row.id.rfind("ae-", 0), 0u);
    EXPECT_EQ(row.imageUrl, "/assets/tiktok-gifts/ae/" + row.id.substr(3) + ".webp");
    EXPECT_TRUE(ids.insert(row.id).second) << "repeated id " << row.id;
    // Equal neighbours are allowed, as many gifts share a price; only a drop in price fails.
    if (i > 0) {
      EXPECT_LE(region[i - 1].coins, row.coins);
    }
  }
}

TEST(RegionGiftTable, SlugsAndRepeatsFollowTheNamingRule) {
  const auto& region = regionGiftCatalog();
  // The row is a zero-based index into the table. Pairs such as 30 and 467 show that a repeated
  // slug gets its number however far apart the rows are.
  struct Case {
    std::size_t row;
    const char* id;
  };
  // Repeats are numbered by slug, not by name: "TikTok Universe+" takes the plain slug first.
  for (const Case& c : std::vector<Case>{{0, "ae-tiktok"},
                                         {21, "ae-heart"},
                                         {53, "ae-heart-2"},
                                         {22, "ae-love-you"},
                                         {116, "ae-love-you-2"},
                                         {26, "ae-music-album"},
                                         {27, "ae-yalla-habibi"},
                                         {30, "ae-red-lightning"},
                                         {467, "ae-red-lightning-2"},
                                         {484, "ae-party-on-and-on"},
                                         {507, "ae-tiktok-universe"},
                                         {514, "ae-tiktok-universe-2"},
                                         {515, "ae-tiktok-universe-3"}}) {
    // Uses at() so that a row number beyond the table throws instead of reading foreign memory.
    EXPECT_EQ(region.at(c.row).id, c.id) << region.at(c.row).name;
  }
  const GiftCatalogEntry* adam = findByName(region, "Adam\u2019s Dream");
  ASSERT_NE(adam, nullptr);
  // The typographic apostrophe is no ASCII letter or digit, so the slug has a hyphen in its place,
  // while normalizeGiftName keeps the character.
  EXPECT_EQ(adam->id, "ae-adam-s-dream");

  // Fifteen names repeat (compared as gift names, so "Love you" and "Love You" are one).
  std::map<std::string, int> counts;
  // Together the two counts fix the shape of the repeats: 516 rows less 501 distinct names leaves
  // 15 extra rows, and 15 names repeat, so each of those occurs exactly twice.
  for (const auto& row : region) ++counts[normalizeGiftName(row.name)];
  EXPECT_EQ(std::count_if(counts.begin(), counts.end(), [](auto& kv) { return kv.second > 1; }),
            15);
  EXPECT_EQ(counts.size(), 501u);

  // A run of other characters becomes one hyphen and the ends are trimmed: in "Café Éclair" the
  // "é", the space and the "É" form one run, giving "caf-clair". An ampersand turns into the word
  // "and", and a name with nothing usable gives an empty slug.
  for (auto [name, slug] :
       std::vector<std::pair<const char*, const char*>>{{"Party On&On", "party-on-and-on"},
                                                        {"  --Hi! Rosie!--  ", "hi-rosie"},
                                                        {"Like-Pop", "like-pop"},
                                                        {"Caf\u00e9 \u00c9clair", "caf-clair"},
                                                        {"&", "and"},
                                                        {"!!!", ""}}) {
    EXPECT_EQ(giftSlug(name), slug) << name;
  }
}

TEST(RegionGiftTable, QuotedPricesHold) {
  const auto& region = regionGiftCatalog();
  for (auto [id, coins] :
       std::vector<std::pair<const char*, double>>{{"ae-tiktok", 1},
                                                   {"ae-rose", 1},
                                                   {"ae-heart", 1},
                                                   {"ae-red-lightning", 1},
                                                   {"ae-finger-heart", 5},
                                                   {"ae-heart-2", 10},
                                                   {"ae-galaxy", 1000},
                                                   {"ae-red-lightning-2", 12000},
                                                   {"ae-party-on-and-on", 15000},
                                                   {"ae-lion", 29999},
                                                   {"ae-tiktok-universe-2", 44999},
                                                   {"ae-tiktok-universe-3", 44999}}) {
    const GiftCatalogEntry* row = findById(region, id);
    ASSERT_NE(row, nullptr) << id;
    EXPECT_EQ(row->coins, coins) << id;
  }
  // Only the two last rows reach the top price, so the merged list ends with them.
  EXPECT_LT(region[513].coins, 44999);
}

// Every row's picture ships in the UI bundle, and nothing else does.
TEST(RegionGiftTable, EveryRowHasItsPictureInTheBundle) {
  // KAVRO_SOURCE_DIR has to come from the build as a string literal; the pictures are read from
  // the source tree, not from a built bundle.
  const std::filesystem::path folder =
      std::filesystem::path(KAVRO_SOURCE_DIR) / "ui/public/assets/tiktok-gifts/ae";
  std::set<std::string> expected;
  for (const auto& row : regionGiftCatalog()) {
    std::string file = row.imageUrl.substr(std::string("/assets/tiktok-gifts/ae/").size());
    expected.insert(file);
    std::ifstream in(folder / file, std::ios::binary);
    ASSERT_TRUE(in) << "missing picture " << file;
    // A WebP file starts with "RIFF", four bytes of size, then "WEBP", twelve bytes in all. The
    // zero fill makes a file that is too short fail the comparisons below instead of comparing
    // leftover memory.
    char header[12] = {};
    in.read(header, sizeof header);
    EXPECT_EQ(std::string(header, 4), "RIFF") << file;
    EXPECT_EQ(std::string(header + 8, 4), "WEBP") << file;
  }
  std::set<std::string> present;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    present.insert(item.path().filename().string());
  }
  // Comparing whole sets catches both directions: a stray file in the folder fails just as a
  // missing picture does.
  EXPECT_EQ(present, expected);
}

// ---- Seed list and badges -----------------------------------------------------------------

TEST(SeedGiftCatalog, TwentyFourGiftsWithIdsAndBadges) {
  const auto& seed = seedGiftCatalog();
  ASSERT_EQ(seed.size(), 24u);
  EXPECT_EQ(seed.front().id, "seed-rose");
  EXPECT_EQ(seed[2].id, "seed-heart-me");
  EXPECT_EQ(seed[19].id, "seed-cooper-flies-home");
  EXPECT_EQ(seed.back().name, "Universe");
  EXPECT_EQ(seed.back().coins, 34999);
  for (const auto& gift : seed) {
    EXPECT_EQ(gift.source, "seed");
    EXPECT_FALSE(gift.updatedAt.has_value());
    // The badge is computed from name and price, so changing a seed gift's price changes its
    // picture address as well.
    EXPECT_EQ(gift.imageUrl, giftBadgeImageUrl(gift.name, gift.coins));
  }
}

// Pins the complete address, so any change to the markup, the attribute order or the escaping
// fails here. The hash follows h = h * 31 + character: "Rose" runs through 82, 2653, 82358 and
// 2553199. That modulo 360 is 79, and adding 48 gives the second stop, 127.
TEST(GiftBadge, RoseBadgeIsExact) {
  // hash("Rose") = 2553199, hue 79, second stop 127.
  EXPECT_EQ(
      giftBadgeImageUrl("Rose", 1),
      "data:image/svg+xml;charset=utf-8,"
      "%3Csvg%20xmlns%3D%22http%3A%2F%2Fwww.w3.org%2F2000%2Fsvg%22%20viewBox%3D%220%200%2096%2096%"
      "22"
      "%3E%3Cdefs%3E%3ClinearGradient%20id%3D%22g%22%20x1%3D%220%22%20x2%3D%221%22%20y1%3D%220%22%"
      "20"
      "y2%3D%221%22%3E%3Cstop%20offset%3D%220%25%22%20stop-color%3D%22hsl(79%2C%2086%25%2C%2060%25)"
      "%22%2F%3E%3Cstop%20offset%3D%22100%25%22%20stop-color%3D%22hsl(127%2C%2084%25%2C%2048%25)%22"
      "%2F%3E%3C%2FlinearGradient%3E%3C%2Fdefs%3E%3Crect%20width%3D%2296%22%20height%3D%2296%22%20"
      "rx%3D%2222%22%20fill%3D%22url(%23g)%22%2F%3E%3Ccircle%20cx%3D%2270%22%20cy%3D%2224%22%20r%3D"
      "%2214%22%20fill%3D%22%23ffffff%22%20fill-opacity%3D%220.24%22%2F%3E%3Ctext%20x%3D%2248%22%20"
      "y%3D%2255%22%20text-anchor%3D%22middle%22%20font-family%3D%22Arial%2C%20sans-serif%22%20"
      "font-size%3D%2236%22%20font-weight%3D%22700%22%20fill%3D%22%23ffffff%22%3ER%3C%2Ftext%3E%3C"
      "text%20x%3D%2248%22%20y%3D%2276%22%20text-anchor%3D%22middle%22%20font-family%3D%22Arial%2C"
      "%20sans-serif%22%20font-size%3D%2213%22%20font-weight%3D%22700%22%20fill%3D%22%23ffffff%22"
      "%3E1%3C%2Ftext%3E%3C%2Fsvg%3E");
}

TEST(GiftBadge, HueLetterAndPriceFollowTheName) {
  // The second hue is the first plus 48 in each row, for example 228 and 276.
  struct Case {
    const char* name;
    double coins;
    int hue;
    int hue2;
    const char* letter;
    const char* price;
  };
  // For "&x" the hash is 38 * 31 + 120 = 1298, and 1298 modulo 360 is 218. Its letter is written
  // as an entity because a bare ampersand would break the SVG. The empty name hashes to 0 and
  // falls back to the letter "G". The gem is hashed as two UTF-16 units with 32-bit wrap-around,
  // but shown as one whole character.
  for (const Case& c : std::vector<Case>{
           {"Universe", 34999, 19, 67, "U", "34999"},  // negative hash: its absolute value counts
           {"Cooper Flies Home", 1999, 92, 140, "C", "1999"},
           {"  lion", 29999, 228, 276, "L", "29999"},  // hashed untrimmed, lettered trimmed
           {"&x", 2.5, 218, 266, "&amp;", "2.5"},
           {"", 0, 0, 48, "G", "0"},
           {"\xF0\x9F\x92\x8E Gem", 7, 136, 184, "\xF0\x9F\x92\x8E", "7"},  // 💎: a surrogate pair
       }) {
    SCOPED_TRACE(c.name);
    std::string svg = badgeSvg(giftBadgeImageUrl(c.name, c.coins));
    EXPECT_NE(svg.find("hsl(" + std::to_string(c.hue) + ", 86%, 60%)"), std::string::npos) << svg;
    EXPECT_NE(svg.find("hsl(" + std::to_string(c.hue2) + ", 84%, 48%)"), std::string::npos) << svg;
    // The closing tag right after the letter proves that nothing but that one character is drawn.
    EXPECT_NE(svg.find(std::string("fill=\"#ffffff\">") + c.letter + "</text>"), std::string::npos)
        << svg;
    // Anchored to the end of the picture, because a short price such as "0" or "7" would also be
    // found elsewhere in the markup.
    EXPECT_NE(svg.find(std::string(">") + c.price + "</text></svg>"), std::string::npos) << svg;
  }
}

// ---- Default catalogue --------------------------------------------------------------------

TEST(DefaultGiftCatalog, MergesRegionTableAndSeedList) {
  const auto& catalogue = defaultGiftCatalog();
  // The 501 distinct table names plus the four seed-only gifts checked below make 505; the other
  // 20 seed gifts fall together with table rows.
  ASSERT_EQ(catalogue.size(), 505u);
  EXPECT_EQ(catalogue.front().coins, 1);
  EXPECT_EQ(catalogue.back().name, "TikTok Universe");
  EXPECT_EQ(catalogue.back().id, "ae-tiktok-universe-3");
  EXPECT_EQ(catalogue.back().coins, 44999);
  std::set<std::string> names;
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    // Uniqueness is tested on normalised names, so two spellings of one gift would count as a
    // repeat.
    EXPECT_TRUE(names.insert(normalizeGiftName(catalogue[i].name)).second) << catalogue[i].name;
    if (i > 0) {
      EXPECT_LE(catalogue[i - 1].coins, catalogue[i].coins);
    }
  }
  // The shared catalogue must equal a freshly built one, so building it has to be repeatable,
  // including the order of gifts with equal prices.
  EXPECT_EQ(catalogue, buildDefaultGiftCatalog());

  // Seed gifts that the table also has: the seed's id, coins and badge, the table's source and
  // date.
  const GiftCatalogEntry* rose = findByName(catalogue, "Rose");
  ASSERT_NE(rose, nullptr);
  EXPECT_EQ(rose->id, "seed-rose");
  EXPECT_EQ(rose->coins, 1);
  EXPECT_EQ(rose->source, "streamtoearn");
  EXPECT_EQ(rose->updatedAt, "May 6, 2026");
  EXPECT_EQ(rose->imageUrl, giftBadgeImageUrl("Rose", 1));
  const GiftCatalogEntry* loveYou = findByName(catalogue, "Love You");
  ASSERT_NE(loveYou, nullptr);
  EXPECT_EQ(loveYou->id, "seed-love-you");
  // The seed's spelling replaced the table's, and the exact comparison in findByName shows that
  // the old one is gone.
  EXPECT_EQ(findByName(catalogue, "Love you"), nullptr);

  // Repeated table names keep their last row.
  const GiftCatalogEntry* heart = findByName(catalogue, "Heart");
  ASSERT_NE(heart, nullptr);
  // Row 21 has the plain "ae-heart" at 1 coin and row 53 "ae-heart-2" at 10; the later row
  // replaces the earlier one.
  EXPECT_EQ(heart->id, "ae-heart-2");
  EXPECT_EQ(heart->coins, 10);

  // Seed-only gifts keep the seed source.
  for (const char* name : {"Diamond Ring", "Concert", "Garland", "Universe"}) {
    const GiftCatalogEntry* gift = findByName(catalogue, name);
    ASSERT_NE(gift, nullptr) << name;
    EXPECT_EQ(gift->source, "seed") << name;
  }
  const GiftCatalogEntry* universe = findByName(catalogue, "Universe");
  // The pointer points into the catalogue's own storage, so the subtraction gives its index. Both
  // neighbours exist, since the first gift costs 1 and the last 44999, and the loop above has
  // already ruled out nullptr.
  auto at = static_cast<std::size_t>(universe - catalogue.data());
  EXPECT_EQ(universe->coins, 34999);
  EXPECT_LE(catalogue[at - 1].coins, 34999);
  EXPECT_GE(catalogue[at + 1].coins, 34999);
}

// ---- Merge --------------------------------------------------------------------------------

TEST(MergeGiftCatalog, IncomingWinsFieldsWhileSourceKeepsTheBestPriority) {
  GiftCatalogEntry seedLion = entry("Lion", 29999, "seed", "seed-lion", "data:lion");
  seedLion.updatedAt = "May 1, 2026";
  seedLion.extra = Json{{"rarity", "epic"}};
  // Leaves out the id, picture and date and gives a price of 0, so that one merge shows how each
  // gap in the incoming entry is handled.
  GiftCatalogEntry liveLion = entry("lion", 0, "tiktok");
  liveLion.extra = Json{{"tier", 3}};
  std::vector<GiftCatalogEntry> first{seedLion};
  std::vector<GiftCatalogEntry> second{liveLion};
  auto merged = mergeGiftCatalog({first, second});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].coins, 29999);              // incoming 0 keeps the price
  EXPECT_EQ(merged[0].source, "tiktok");          // higher priority replaces
  EXPECT_EQ(merged[0].imageUrl, "data:lion");     // no incoming picture keeps the picture
  EXPECT_EQ(merged[0].name, "lion");              // the later list wins the name
  EXPECT_EQ(merged[0].id, "tiktok-lion");         // and the id it was given
  EXPECT_EQ(merged[0].updatedAt, "May 1, 2026");  // a field the incoming lacks stays
  // The open fields are joined key by key, not replaced as a whole.
  EXPECT_EQ(merged[0].extra, (Json{{"rarity", "epic"}, {"tier", 3}}));

  struct Case {
    const char* existing;
    const char* incoming;
    const char* result;
  };
  // Only the seed and streamtoearn row changes the source. An unranked source such as "custom" or
  // an empty one neither replaces a known source nor gives way to one.
  for (const Case& c : std::vector<Case>{{"tiktok", "live", "tiktok"},
                                         {"live", "live", "live"},
                                         {"seed", "streamtoearn", "streamtoearn"},
                                         {"custom", "tiktok", "custom"},
                                         {"tiktok", "custom", "tiktok"},
                                         {"", "seed", ""}}) {
    std::vector<GiftCatalogEntry> a{entry("Rose", 1, c.existing, "a")};
    std::vector<GiftCatalogEntry> b{entry("Rose", 5, c.incoming, "b", "b.png")};
    auto result = mergeGiftCatalog({a, b});
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].source, c.result) << c.existing << " + " << c.incoming;
    // Price and picture come from the later entry even in the rows where the source stays with the
    // earlier one.
    EXPECT_EQ(result[0].coins, 5);
    EXPECT_EQ(result[0].imageUrl, "b.png");
  }
}

TEST(MergeGiftCatalog, SkipsBlankNamesMakesIdsCleansPricesAndSorts) {
  // Six entries go in and five come out, as the blank name is dropped. The negative price and the
  // NaN both become 0; a NaN left in place would also upset the ordering by price.
  std::vector<GiftCatalogEntry> list{
      entry("   ", 5, "live"),
      entry("Fudge", 10, "live"),
      entry("\u00c9clair Deluxe!", 10, "live"),
      entry("Zebra", -4, "live", "zebra-id"),
      entry("Nothing", std::nan(""), "tiktok"),
      entry("viewer: gifted the host 3 Big  Star", 50, ""),
  };
  auto merged = mergeGiftCatalog({list});
  std::vector<std::string> ids;
  for (const auto& e : merged) ids.push_back(e.id + "=" + std::to_string(int(e.coins)));
  // Equal prices sort by collation ("É" with "E", before "F"), not by bytes.
  EXPECT_EQ(ids,
            (std::vector<std::string>{"tiktok-nothing=0", "zebra-id=0", "live--clair-deluxe-=10",
                                      "live-fudge=10", "gift-big-star=50"}));

  // The same name from one list twice: the later entry wins, at the place of the first.
  std::vector<GiftCatalogEntry> twice{entry("Star", 1, "live", "one"),
                                      entry(" STAR ", 2, "live", "two")};
  auto single = mergeGiftCatalog({twice});
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].id, "two");
  EXPECT_EQ(mergeGiftCatalog({}).size(), 0u);
}

TEST(GiftEntryJson, ReadsOpenRecordsAndWritesThemBack) {
  // Mixes types on purpose: the price is text with spaces, the picture is a number and giftId is a
  // key the entry has no field for.
  Json record = {
      {"name", "Rose"}, {"coins", " 12 "}, {"source", "live"}, {"giftId", 5655}, {"imageUrl", 7}};
  GiftCatalogEntry e = giftEntryFromJson(record);
  EXPECT_EQ(e.name, "Rose");
  EXPECT_EQ(e.coins, 12);
  EXPECT_EQ(e.imageUrl, "");
  EXPECT_FALSE(e.updatedAt.has_value());
  // Only unknown keys land in extra; the unusable imageUrl is dropped, not kept there.
  EXPECT_EQ(e.extra, (Json{{"giftId", 5655}}));
  EXPECT_EQ(giftEntryFromJson(Json{{"name", "x"}, {"coins", "many"}}).coins, 0);
  EXPECT_EQ(giftEntryFromJson(Json{{"name", "x"}, {"coins", -3}}).coins, 0);
  // A record that is no object gives an empty entry instead of throwing.
  EXPECT_EQ(giftEntryFromJson(Json::array()).name, "");
  // Compares the text itself, so the order of the keys counts, and so does writing the price as 1
  // and not 1.0.
  EXPECT_EQ(regionGiftCatalog()[1].toJson().dump(),
            R"({"id":"ae-rose","name":"Rose","coins":1,"imageUrl":"/assets/tiktok-gifts/ae/)"
            R"(rose.webp","source":"streamtoearn","updatedAt":"May 6, 2026"})");
}

// ---- Names --------------------------------------------------------------------------------

TEST(NormalizeGiftName, ComparesGiftNamesLikeTheService) {
  // The gifting phrase is cut only when a count and a name both follow it, so "gifted the host 5"
  // and "gifted the host Rose" stay whole. No-break and ideographic spaces count as blanks, and
  // runs of blanks shrink to one space. Lower-casing covers Unicode, where "İ" becomes an "i" with
  // a combining dot.
  for (auto [input, expected] : std::vector<std::pair<const char*, const char*>>{
           {"viewer1: gifted the host 5 Rose", "rose"},
           {" ROSE ", "rose"},
           {"Gifted the host 12  Golden  Party", "golden party"},
           {"Adam\u2019s Dream", "adam\u2019s dream"},  // typographic apostrophe stays
           {"Party On&On", "party on&on"},
           {"Music  Album", "music album"},
           {"\u3000Rose\u00a0\tBear\n", "rose bear"},
           {"viewer:gifted the host\t7\u00a0Lion", "lion"},
           {"a: b: GIFTED THE HOST 3 Lion", "lion"},
           // The shortest beginning goes, so a second phrase stays part of the name.
           {"x: gifted the host 3 a: gifted the host 4 Lion", "a: gifted the host 4 lion"},
           {"gifted the host Rose", "gifted the host rose"},
           {"gifted the host 5", "gifted the host 5"},
           {"Rose: gifted the host", "rose: gifted the host"},
           {"\u00c9CLAIR \u0130", "\u00e9clair i\u0307"},
           {"", ""},
           {" \t ", ""}}) {
    EXPECT_EQ(normalizeGiftName(input), expected) << input;
  }
}

// ---- Editor search and pictures -----------------------------------------------------------

TEST(SearchGiftCatalog, ListsTheFirstEighteenMatchesAndTheSelectedGift) {
  const auto& catalogue = defaultGiftCatalog();
  // The query is trimmed and its case ignored, so this finds the same gifts as "heart" would.
  GiftSearchResult hearts = searchGiftCatalog(catalogue, "  HEART ");
  ASSERT_EQ(hearts.matches.size(), 18u);
  for (std::size_t i = 0; i < hearts.matches.size(); ++i) {
    std::string lower = hearts.matches[i]->name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    EXPECT_NE(lower.find("heart"), std::string::npos) << lower;
    if (i > 0) {
      EXPECT_LE(hearts.matches[i - 1]->coins, hearts.matches[i]->coins);
    }
  }
  // The selected gift needs the whole name to match, not just a part; that is why "Hear" at the
  // end of this test selects nothing although it matches many gifts.
  ASSERT_NE(hearts.selected, nullptr);
  EXPECT_EQ(hearts.selected->id, "ae-heart-2");

  GiftSearchResult all = searchGiftCatalog(catalogue, "");
  ASSERT_EQ(all.matches.size(), 18u);
  // Compares addresses, not contents: results point into the catalogue passed in, so they must not
  // outlive it.
  EXPECT_EQ(all.matches.front(), &catalogue.front());
  EXPECT_EQ(all.matches.back(), &catalogue[17]);
  EXPECT_EQ(all.selected, nullptr);

  // The selected gift is found even beyond the listed ones.
  GiftSearchResult universe = searchGiftCatalog(catalogue, "universe", 1);
  // The limit of 1 cuts the list of matches only, while the search for the selected gift still
  // covers the whole catalogue.
  ASSERT_EQ(universe.matches.size(), 1u);
  ASSERT_NE(universe.selected, nullptr);
  EXPECT_EQ(universe.selected->name, "Universe");

  GiftSearchResult none = searchGiftCatalog(catalogue, "no such gift");
  EXPECT_TRUE(none.matches.empty());
  EXPECT_EQ(none.selected, nullptr);
  EXPECT_EQ(searchGiftCatalog(catalogue, "Hear").selected, nullptr);
}

TEST(GiftPictureLookup, FillsRuleGiftPicturesWhenNormalisingRuleSets) {
  // One rule for each way a picture is decided: three spellings that need normalising, one with
  // its own picture, one unknown gift and one rule without any gift.
  Json config = {{"rules", Json::array({
                               {{"giftName", " rose "}},
                               {{"giftName", "party on&on"}},
                               {{"giftName", "viewer: gifted the host 2 Heart"}},
                               {{"giftName", "Lion"}, {"giftImageUrl", "own.png"}},
                               {{"giftName", "Not a gift"}},
                               {{"trigger", "follow"}},
                           })}};
  Json rules = engine::normalizeActionsConfig(config, defaultGiftPictureLookup())["rules"];
  EXPECT_EQ(rules[0]["giftImageUrl"], giftBadgeImageUrl("Rose", 1));
  EXPECT_EQ(rules[1]["giftImageUrl"], "/assets/tiktok-gifts/ae/party-on-and-on.webp");
  // The phrase and count are stripped before the lookup, leaving "heart", which the merged
  // catalogue holds as its later, 10-coin row.
  EXPECT_EQ(rules[2]["giftImageUrl"], "/assets/tiktok-gifts/ae/heart-2.webp");
  EXPECT_EQ(rules[3]["giftImageUrl"], "own.png");
  // An unknown gift still gets the field, as an empty string, and so does the rule without a gift.
  EXPECT_EQ(rules[4]["giftImageUrl"], "");
  EXPECT_EQ(rules[5]["giftImageUrl"], "");

  // The default lookup agrees with the default catalogue for every gift.
  engine::GiftPictureLookup defaults = defaultGiftPictureLookup();
  // Can hold for all gifts only because normalised names are unique in the catalogue; with a
  // repeat, one of the two pictures would lose.
  for (const auto& gift : defaultGiftCatalog()) EXPECT_EQ(defaults(gift.name), gift.imageUrl);

  // A lookup keeps its own index: the catalogue it came from may go away.
  engine::GiftPictureLookup lookup;
  {
    // The vector is destroyed at the end of this block, so the calls below work only if the lookup
    // copied the names and pictures.
    std::vector<GiftCatalogEntry> small{entry("Tiny", 1, "live", "", "tiny.png")};
    lookup = makeGiftPictureLookup(small);
  }
  EXPECT_EQ(lookup(" TINY "), "tiny.png");
  EXPECT_EQ(lookup("Rose"), "");
}

TEST(GiftPictureAddress, KeepsBundleAndAbsoluteAddressesAndResolvesTheRest) {
  // The trailing slash matters: relative addresses resolve inside /app/, a leading slash replaces
  // that path, and ".." climbs out of it. An address starting with two slashes takes over just the
  // scheme.
  const char* origin = "https://kavro.example/app/";
  for (auto [url, expected] : std::vector<std::pair<const char*, const char*>>{
           {"/assets/tiktok-gifts/ae/rose.webp", "/assets/tiktok-gifts/ae/rose.webp"},
           {"HTTPS://cdn.example/r.png", "HTTPS://cdn.example/r.png"},
           {"http://cdn.example/r.png", "http://cdn.example/r.png"},
           {"data:image/svg+xml;charset=utf-8,%3Csvg", "data:image/svg+xml;charset=utf-8,%3Csvg"},
           {"/gifts/rose.png", "https://kavro.example/gifts/rose.png"},
           {"gifts/rose.png?v=2", "https://kavro.example/app/gifts/rose.png?v=2"},
           {"../gifts/./rose.png", "https://kavro.example/gifts/rose.png"},
           {"//cdn.example/r.png", "https://cdn.example/r.png"},
           {"", ""}}) {
    EXPECT_EQ(giftPictureAddress(url, origin), expected) << url;
  }
  // An origin without a path resolves as if it ended in a slash.
  EXPECT_EQ(giftPictureAddress("gifts/rose.png", "https://kavro.example"),
            "https://kavro.example/gifts/rose.png");
}

}  // namespace
}  // namespace kavro::gifts
