/*
 * Checks the way from a service's widget catalogue to the link a user sees and copies. A JSON
 * document, or none, goes through widgetCatalog, which filters and caps its entries or falls back
 * to the built-in rows; widgetLink joins an entry's path to the origin and token; widgetLinksPanel
 * lays out the result in groups. Tokens are masked for display by maskToken, and inside a whole
 * link by maskedWidgetLink. The cases share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/text.hpp"
#include "core/i18n/localisation.hpp"
#include "core/shell/app/mirror_kit.hpp"
#include "core/shell/app/widget_links.hpp"

namespace kavro::shell::app {
namespace {

constexpr std::string_view kOrigin = "https://kavro.example";

// Keeps the catalogue's order, so comparing the result checks positions as well as membership.
std::vector<std::string> keysOf(const std::vector<WidgetEntry>& catalog) {
  std::vector<std::string> out;
  for (const WidgetEntry& entry : catalog) out.push_back(entry.key);
  return out;
}

// Puts any JSON value where the reader looks, at access.widgetCatalog. The argument need not be a
// list, which lets a test pass a wrong type there.
Json docWithCatalog(Json catalog) {
  return Json{{"access", {{"widgetCatalog", std::move(catalog)}}}};
}

// Up to 16 characters are shown whole; from 17 on, the first ten and last six stay with "..."
// between. At 17 only the "k" is hidden. Lengths count characters, not bytes: 15 two-byte letters
// are 30 bytes and still come back whole. An empty token gives the word "none".
TEST(MaskedTokenTest, ShowsShortTokensWholeAndLongOnesByTheirEnds) {
  const struct {
    std::string token;
    std::string shown;
  } cases[] = {
      {"", "none"},
      {"abcdefghijklmnop", "abcdefghijklmnop"},             // 16
      {"abcdefghijklmnopq", "abcdefghij...lmnopq"},         // 17
      {"kwt_0123456789abcdef0123", "kwt_012345...ef0123"},  // a real length
      {"ééééééééééééééé", "ééééééééééééééé"},               // 15 characters, 30 bytes
      {"éééééééééé1234567", "éééééééééé...234567"},         // counted in characters
  };
  for (const auto& c : cases) EXPECT_EQ(common::maskToken(c.token), c.shown) << c.token;
}

// One control character makes the whole token unusable; it is not stripped out to leave a shorter
// token.
TEST(WidgetTokenTest, ATokenWithControlCharactersIsNoToken) {
  EXPECT_EQ(usableWidgetToken("kwt_ok"), "kwt_ok");
  EXPECT_EQ(usableWidgetToken("kwt\nbad"), "");
  // The explicit length of 5 keeps the NUL and the "x". Built from the bare literal, the string
  // would end at "kwt" and hold no control character at all.
  EXPECT_EQ(usableWidgetToken(std::string("kwt\0x", 5)), "");
  // DEL lies above the printable ASCII range, so a check for bytes below 0x20 alone would let it
  // through.
  EXPECT_EQ(usableWidgetToken("kwt\x7f"), "");
}

TEST(WidgetCatalogTest, BuiltInCatalogHasSeventeenRowsAndTheLastTwoMadeFromTheirKeys) {
  std::vector<WidgetEntry> catalog = builtInWidgetCatalog();
  // Fatal on purpose: the lines below index up to 16, which is out of bounds for a shorter
  // catalogue.
  ASSERT_EQ(catalog.size(), 17u);
  EXPECT_EQ(catalog[0].key, "alert.follow");
  EXPECT_EQ(catalog[14].key, "loyalty-bot");
  EXPECT_EQ(catalog[14].group, "bot");
  // The key of this row is "leaderboard.combined": its dot becomes a dash in the path, while the
  // label key keeps it after the "access." prefix.
  EXPECT_EQ(catalog[15].path, "/widget/leaderboard-combined");
  EXPECT_EQ(catalog[15].group, "studio");
  EXPECT_EQ(catalog[15].labelKey, "access.leaderboard.combined");
  EXPECT_EQ(catalog[16].path, "/widget/challenge");
  EXPECT_TRUE(catalog[16].label.has_value());
}

// The fallback is decided after filtering, not on the list's type alone. A list whose entries are
// all disabled, or all have paths outside /widget/, counts as no catalogue, so a service that
// disables each of its entries gets the 17 built-in rows rather than an empty panel.
TEST(WidgetCatalogTest, UnusableServiceCataloguesGiveTheBuiltInOne) {
  const Json cases[] = {
      Json(nullptr),
      Json{{"access", "all"}},
      docWithCatalog("not a list"),
      docWithCatalog(Json::array()),
      docWithCatalog(Json::array({1, "x", nullptr, Json::array(), true})),
      docWithCatalog(Json::array({{{"key", "a"}, {"path", "/widget/a"}, {"enabled", false}},
                                  {{"key", "b"}, {"path", "/widget/b"}, {"enabled", false}}})),
      docWithCatalog(Json::array({{{"key", "a"}, {"path", "javascript:alert(1)"}},
                                  {{"key", "b"}, {"path", "https://evil.example/widget/b"}},
                                  {{"key", "c"}, {"path", "/dashboard/c"}},
                                  {{"key", "d"}, {"path", 7}},
                                  {{"key", "e"}}})),
  };
  for (const Json& doc : cases) {
    EXPECT_EQ(widgetCatalog(&doc).size(), 17u) << doc.dump();
  }
  // A null pointer means there is no document at all, which differs from the JSON null tried first
  // in the table.
  EXPECT_EQ(widgetCatalog(nullptr).size(), 17u);
}

TEST(WidgetCatalogTest, ServiceEntriesAreGroupedKeyedAndLabelled) {
  Json doc = docWithCatalog(Json::array({
      {{"key", "fx"}, {"group", "effects"}, {"path", "/widget/effects"}},
      {{"key", "alert.gift"}, {"group", "alerts"}, {"path", "/widget/alert?kind=gift"}},
      {{"key", "vip"}, {"group", 4}, {"accessKey", "loyalty-bot"}, {"path", "/widget/vip"}},
      {{"key", "timer"}, {"group", "bot"}, {"path", "/widget/timer"}, {"labelAr", "مؤقت"}},
      {{"key", "clock"},
       {"group", "bot"},
       {"path", "/widget/clock"},
       {"label", "Clock"},
       {"labelAr", "ساعة"}},
      {{"key", "bare-one"}, {"path", "/widget/bare"}},
      // Same key as the second row: replaces it in its place.
      {{"key", "alert.gift"}, {"group", "alerts"}, {"path", "/widget/alert?kind=gift&v=2"}},
      {{"key", "off"}, {"path", "/widget/off"}, {"enabled", false}},
      {{"key", "foreign"}, {"path", "//evil.example/widget/x"}},
  }));
  // Nine entries give six rows: the repeated "alert.gift" merges into its first row, "off" is
  // disabled, and "foreign" has a path that names another host.
  std::vector<WidgetEntry> catalog = widgetCatalog(&doc);
  EXPECT_EQ(keysOf(catalog),
            (std::vector<std::string>{"fx", "alert.gift", "vip", "timer", "clock", "bare-one"}));
  // "effects" is not a group the catalogue knows, so the entry moves to "studio" instead of being
  // dropped.
  EXPECT_EQ(catalog[0].group, "studio");
  // The later duplicate wins on content while the earlier one keeps its position, second in the
  // list.
  EXPECT_EQ(catalog[1].path, "/widget/alert?kind=gift&v=2");
  // A group of the wrong type (the number 4) is treated like an unknown name.
  EXPECT_EQ(catalog[2].group, "studio");
  // accessKey takes the place of the key when the label key is built; otherwise this would be
  // "access.vip".
  EXPECT_EQ(catalog[2].labelKey, "access.loyalty-bot");

  i18n::Translator en(i18n::Locale::kEn);
  EXPECT_EQ(widgetEntryLabel(en, catalog[1]), "Gift alerts");  // the dictionary
  EXPECT_EQ(widgetEntryLabel(en, catalog[2]), "Loyalty bot");  // by its access key
  EXPECT_EQ(widgetEntryLabel(en, catalog[3]), "مؤقت");         // only an Arabic label
  EXPECT_EQ(widgetEntryLabel(en, catalog[4]), "Clock");        // English before Arabic
  EXPECT_EQ(widgetEntryLabel(en, catalog[5]), "Bare One");     // the key's words
}

// A service list of any length gives at most kWidgetCatalogCap widgets, read from its first
// kWidgetCatalogRead items, so every view push that shows it costs the same.
TEST(WidgetCatalogTest, AHugeServiceCatalogueStaysWithinItsBound) {
  // Each key differs, so no entry replaces another and the cap alone decides how many rows remain.
  Json huge = Json::array();
  for (int i = 0; i < 100000; ++i) {
    huge.push_back({{"key", "w" + std::to_string(i)},
                    {"group", "studio"},
                    {"path", "/widget/w" + std::to_string(i)}});
  }
  Json doc = docWithCatalog(huge);
  std::vector<WidgetEntry> catalog = widgetCatalog(&doc);
  ASSERT_EQ(catalog.size(), kWidgetCatalogCap);
  // The first entries are the ones kept, in order: from w0 up to the cap minus one, with no gap.
  EXPECT_EQ(catalog.front().key, "w0");
  EXPECT_EQ(catalog.back().key, "w" + std::to_string(kWidgetCatalogCap - 1));
  mirror::WidgetAccess access{std::string(kOrigin), "kwt_1", "kwt_1"};
  i18n::Translator en(i18n::Locale::kEn);
  // Goes through the panel as well, since its rows are what a view push carries; the bound must
  // hold there once the entries are spread over groups.
  Json panel = mirror::widgetLinksPanel(en, &doc, access, "http://127.0.0.1:47800/?overlay=1");
  std::size_t rows = 0;
  for (const Json& group : panel["groups"]) rows += group["rows"].size();
  EXPECT_EQ(rows, kWidgetCatalogCap);

  // Items past the read bound are not looked at: a list of unusable entries with a usable one at
  // its end gives the built-in catalogue.
  Json unusable = Json::array();
  // The path does not begin with /widget/, so none of these entries can become a row. They only
  // push the usable one to index 100000.
  for (int i = 0; i < 100000; ++i) unusable.push_back({{"key", "x"}, {"path", "/elsewhere"}});
  unusable.push_back({{"key", "late"}, {"path", "/widget/late"}});
  Json lateDoc = docWithCatalog(unusable);
  // Reading to the end would find "late" and give a catalogue of one row; stopping early finds
  // nothing usable and falls back.
  EXPECT_EQ(widgetCatalog(&lateDoc).size(), builtInWidgetCatalog().size());
}

// An empty result means "no link". It comes back for an empty token, an origin without an http or
// https scheme, or a path that is not a plain one under /widget/, including dot segments written
// as %2e. The token goes last and is percent-encoded, because a raw "&" would start another
// parameter and "+" can be read as a space: "a&b c+d" becomes "a%26b%20c%2Bd". Old token
// parameters are dropped first, even one without a value, so "?token=old&a=1&token" keeps only
// "a=1".
TEST(WidgetLinkTest, LinksCarryTheEncodedTokenUnderTheServiceOrigin) {
  const struct {
    std::string_view origin, path, token, link;
  } cases[] = {
      {kOrigin, "/widget/alert?kind=gift", "a&b c+d",
       "https://kavro.example/widget/alert?kind=gift&token=a%26b%20c%2Bd"},
      {"https://kavro.example/", "/widget/loyalty-bot", "kwt_1",
       "https://kavro.example/widget/loyalty-bot?token=kwt_1"},
      // An existing token is replaced, wherever it stands.
      {kOrigin, "/widget/x?token=old&a=1&token", "new",
       "https://kavro.example/widget/x?a=1&token=new"},
      {kOrigin, "/widget/x?", "t", "https://kavro.example/widget/x?token=t"},
      {"http://127.0.0.1:47900", "/widget/firework?widget=firework", "é",
       "http://127.0.0.1:47900/widget/firework?widget=firework&token=%C3%A9"},
      // Nothing leaves the origin or the widget pages.
      {kOrigin, "/widget/alert", "", ""},
      {kOrigin, "javascript:alert(1)", "t", ""},
      {kOrigin, "https://evil.example/widget/x", "t", ""},
      {kOrigin, "//evil.example/widget/x", "t", ""},
      {kOrigin, "/widget/../api/desktop/sync", "t", ""},
      {kOrigin, "/widget/%2e%2e/api", "t", ""},
      {kOrigin, "/widget\\..\\api", "t", ""},
      {kOrigin, "/widget/x y", "t", ""},
      {kOrigin, "/widget/x#frag", "t", ""},
      {"", "/widget/x", "t", ""},
      {"kavro.example", "/widget/x", "t", ""},
      {"javascript:alert(1)", "/widget/x", "t", ""},
  };
  for (const auto& c : cases) {
    // Origin and path are both printed on failure, since several cases share one or the other.
    EXPECT_EQ(widgetLink(c.origin, c.path, c.token), c.link) << c.origin << " " << c.path;
  }
}

// The defaults decide which fields exist and what type each has; the synced record only supplies
// values that fit.
TEST(MirrorKitTest, ARecordIsLaidOverItsDefaultsFieldByFieldKeepingTypes) {
  Json defaults = {{"enabled", true}, {"glow", 82}, {"name", "x"}, {"list", Json::array()}};
  Json synced = {
      {"enabled", false}, {"glow", "bright"}, {"name", nullptr}, {"list", {1, 2}}, {"extra", 1}};
  // enabled and list fit and are taken, the list as a whole rather than item by item. glow arrives
  // as text and name as null, so both keep their defaults, and extra is dropped because the
  // defaults have no such field.
  Json laid = mirror::recordOver(defaults, &synced);
  EXPECT_EQ(laid, (Json{{"enabled", false}, {"glow", 82}, {"name", "x"}, {"list", {1, 2}}}));
  // Integer and floating-point values count as the same type here, so 12.5 may replace the default
  // 82.
  Json floatGlow = {{"glow", 12.5}};
  EXPECT_EQ(mirror::recordOver(defaults, &floatGlow)["glow"], 12.5);
  // A record that is not an object is ignored as a whole, just like a missing one.
  Json notObject = Json::array({1});
  EXPECT_EQ(mirror::recordOver(defaults, &notObject), defaults);
  EXPECT_EQ(mirror::recordOver(defaults, nullptr), defaults);
}

TEST(WidgetLinksPanelTest, WithoutATokenEveryRowIsLockedButTheLocalOverlayCopies) {
  i18n::Translator en(i18n::Locale::kEn);
  mirror::WidgetAccess access{"https://kavro.example", "", "none"};
  // No document is passed, so the rows come from the built-in catalogue.
  Json panel = mirror::widgetLinksPanel(en, nullptr, access, "http://127.0.0.1:47800/?overlay=1");
  EXPECT_EQ(panel["token"]["value"], "none");
  EXPECT_EQ(panel["notice"], en.translate("token.required"));
  // The local overlay address needs no token, so its copy button stays enabled when the widget
  // rows are locked.
  EXPECT_TRUE(panel["local"]["copy"]["enabled"].get<bool>());
  ASSERT_EQ(panel["groups"].size(), 5u);
  std::size_t rows = 0;
  for (const Json& group : panel["groups"]) {
    for (const Json& row : group["rows"]) {
      ++rows;
      // The url stays empty so that no half-built link can be opened; the text carries the reason
      // instead.
      EXPECT_EQ(row["link"]["url"], "");
      EXPECT_EQ(row["link"]["text"], en.translate("token.required"));
      EXPECT_EQ(row["copy"]["label"], "Locked");
      EXPECT_FALSE(row["copy"]["enabled"].get<bool>());
      EXPECT_EQ(row["open"]["label"], "Locked");
      EXPECT_FALSE(row["open"]["enabled"].get<bool>());
    }
  }
  // Proves that the loops above visited real rows; with empty groups their checks would pass
  // without testing anything.
  EXPECT_EQ(rows, 17u);
}

TEST(WidgetLinksPanelTest, WithATokenRowsFollowTheCatalogueGroups) {
  i18n::Translator en(i18n::Locale::kEn);
  mirror::WidgetAccess access{"https://kavro.example", "kwt_abcdefghijklmnopqrst",
                              common::maskToken("kwt_abcdefghijklmnopqrst")};
  Json panel = mirror::widgetLinksPanel(en, nullptr, access, "http://127.0.0.1:47800/?overlay=1");
  // The notice is JSON null, not an empty string, once a token is present.
  EXPECT_EQ(panel["notice"], nullptr);
  EXPECT_EQ(panel["token"]["value"], "kwt_abcdef...opqrst");
  std::vector<std::string> groups;
  for (const Json& group : panel["groups"]) groups.push_back(group["label"]);
  EXPECT_EQ(groups, (std::vector<std::string>{"Alerts", "Goals", "Rankings", "Studio widgets",
                                              "Bot and loyalty"}));
  // Group 3 is "Studio widgets", as the label list above confirms. Row 5 in it is entry 15 of the
  // built-in catalogue.
  const Json& studio = panel["groups"][3]["rows"];
  ASSERT_EQ(studio.size(), 7u);
  EXPECT_EQ(studio[5]["label"], "Combined leaderboard");
  EXPECT_EQ(studio[5]["link"]["url"],
            "https://kavro.example/widget/leaderboard-combined?token=kwt_abcdefghijklmnopqrst");
  // On screen the token is masked; Copy and Open keep the whole link.
  EXPECT_EQ(studio[5]["link"]["text"],
            "https://kavro.example/widget/leaderboard-combined?token=kwt_abcdef...opqrst");
  // The copy intent names the widget by its key rather than carrying the link.
  EXPECT_EQ(studio[5]["copy"]["intent"]["args"]["key"], "leaderboard.combined");
  EXPECT_EQ(studio[5]["open"]["href"], studio[5]["link"]["url"]);
}

// A value is masked only if its name is exactly "token", it follows "?" or "&", and it stands
// before any "#". The value ends at the next "&" or "#", so what follows, such as
// "&target=150#top", is left as it was. An empty value stays empty here, although maskToken alone
// would turn it into "none".
TEST(MaskedWidgetLinkTest, MasksEveryTokenQueryValueAndNothingElse) {
  const struct {
    std::string link;
    std::string shown;
  } cases[] = {
      {"https://k.example/widget/alert?kind=gift&token=kwt_abcdefghijklmnopqrst",
       "https://k.example/widget/alert?kind=gift&token=kwt_abcdef...opqrst"},
      {"https://k.example/widget/goal?token=kwt_abcdefghijklmnopqrst&target=150#top",
       "https://k.example/widget/goal?token=kwt_abcdef...opqrst&target=150#top"},
      // A name that merely ends in "token", a short token, no query, an empty value.
      {"https://k.example/w?mytoken=kwt_abcdefghijklmnopqrst",
       "https://k.example/w?mytoken=kwt_abcdefghijklmnopqrst"},
      {"https://k.example/w?token=short", "https://k.example/w?token=short"},
      {"https://k.example/widget/token=kwt_abcdefghijklmnopqrst",
       "https://k.example/widget/token=kwt_abcdefghijklmnopqrst"},
      {"https://k.example/w?token=&a=1", "https://k.example/w?token=&a=1"},
      // After the fragment nothing is a query value.
      {"https://k.example/w#x?token=kwt_abcdefghijklmnopqrst",
       "https://k.example/w#x?token=kwt_abcdefghijklmnopqrst"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(maskedWidgetLink(c.link), c.shown) << c.link;
}

}  // namespace
}  // namespace kavro::shell::app
