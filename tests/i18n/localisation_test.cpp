/*
 * Checks how a key becomes shown text: the lookup with its fallback to English and then to the
 * key, the choice of a plural form, the digits of the region, the filling of placeholders and the
 * wording for each platform. Small tables built in the tests cover the edge cases, while the
 * embedded tables are checked as they are. Counts are passed as plain numbers, because the plural
 * form must be chosen before the number is written for display. For the embedded count messages
 * the expected text is worked out from the raw dictionary text by branchOf and withNumber, so new
 * wording needs no change here.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/i18n/formats.hpp"
#include "core/i18n/localisation.hpp"
#include "core/i18n/platform_texts.hpp"

namespace kavro::i18n {
namespace {

Dictionary smallDictionary() {
  // The first table is English and the second Arabic. The keys cover the states a lookup can meet:
  // present in both, missing from Arabic, and present in Arabic but empty.
  return Dictionary::fromTables(
      {{"both.key", "English both"},
       {"english.only", "English only {count}"},
       {"empty.text", "English text behind an empty Arabic one"},
       {"setup.progress", "{done} of {total} ready"}},
      {{"both.key", "عربي"}, {"empty.text", ""}, {"setup.progress", "{done} من {total} جاهز"}});
}

TEST(Locale, CodesAndDirection) {
  EXPECT_EQ(localeCode(Locale::kEn), "en");
  EXPECT_EQ(localeCode(Locale::kAr), "ar");
  EXPECT_EQ(parseLocale("ar"), Locale::kAr);
  EXPECT_EQ(parseLocale("en"), Locale::kEn);
  // Codes are matched exactly. Upper case or an empty string gives no locale, so choosing a
  // default is left to the caller.
  EXPECT_EQ(parseLocale("EN"), std::nullopt);
  EXPECT_EQ(parseLocale(""), std::nullopt);
  EXPECT_EQ(textDirection(Locale::kAr), "rtl");
  EXPECT_EQ(textDirection(Locale::kEn), "ltr");
}

TEST(Translate, FallsBackToEnglishThenToTheKey) {
  struct Case {
    Locale locale;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {Locale::kAr, "both.key", "عربي"},
      {Locale::kEn, "both.key", "English both"},
      {Locale::kAr, "english.only", "English only {count}"},  // missing from Arabic
      {Locale::kAr, "missing.key", "missing.key"},            // missing from both
      {Locale::kEn, "missing.key", "missing.key"},
      {Locale::kAr, "empty.text", ""},  // present but empty: no fallback
  };
  for (const Case& c : cases) {
    Translator translator(smallDictionary(), c.locale);
    EXPECT_EQ(translator.translate(c.key), c.expected) << localeCode(c.locale) << " " << c.key;
    // A missing key comes back as itself, so an expected text that differs from its key means that
    // the key exists. This works because no text in the small dictionary equals its own key. The
    // empty Arabic text differs too, so has() must be true for it. Wrapping one side in
    // std::string makes this compare characters and not pointers.
    EXPECT_EQ(translator.has(c.key), std::string(c.expected) != c.key) << c.key;
  }
}

TEST(Translate, FillsValuesAndFollowsTheLocale) {
  Translator translator(smallDictionary(), Locale::kAr);
  EXPECT_EQ(translator.translate("setup.progress", {{"done", "3"}, {"total", "9"}}), "3 من 9 جاهز");
  // The text falls back to English while the locale is Arabic, and its placeholder is still
  // filled.
  EXPECT_EQ(translator.translate("english.only", {{"count", "4"}}), "English only 4");
  // The locale given here overrides the translator's own, which is Arabic at this point. No value
  // is given for "total", so its placeholder stays visible.
  EXPECT_EQ(translator.translateIn(Locale::kEn, "setup.progress", {{"done", "1"}}),
            "1 of {total} ready");

  // The same object serves both languages: the next lookup reads the other table without a new
  // translator.
  translator.setLocale(Locale::kEn);
  EXPECT_EQ(translator.translate("both.key"), "English both");
  // A list of values built at run time goes through the span overload.
  std::vector<Placeholder> values{{"done", "2"}, {"total", "5"}};
  EXPECT_EQ(translator.translate("setup.progress", values), "2 of 5 ready");
}

TEST(Translate, TranslateInUsesTheEmbeddedTables) {
  auto english = Dictionary::embedded().find(Locale::kEn, "message.ready");
  // Stops the test when the key is missing, because the next check dereferences the result.
  ASSERT_TRUE(english);
  EXPECT_EQ(translateIn(Locale::kEn, "message.ready"), *english);
  EXPECT_EQ(translateIn(Locale::kAr, "no.such.key"), "no.such.key");
}

// A translator for the interface in a given region, with the digits that region uses.
Translator inRegion(Locale locale, std::string region, Digits digits = Digits::kRegion) {
  Translator translator(Dictionary::embedded(), locale);
  translator.setRegion(std::move(region));
  translator.setDigits(digits);
  return translator;
}

TEST(Plurals, ArabicCountTextsAgreeWithTheirNumber) {
  // The form comes from the number, then the number is written in the region's digits: Saudi
  // Arabia and Egypt write Arabic-Indic digits, the Emirates and Morocco Western ones.
  struct Case {
    double count;
    const char* saudi;
    const char* emirates;
    const char* english;
  };
  // The Arabic forms for 0, 1 and 2 hold no number at all, so both regions expect the same words.
  // From 3 on the number is written: 103 takes the same form as 3 because its last two digits are
  // 03. 1003 does so too, and also shows the grouping mark, ٬ with Arabic-Indic digits and a comma
  // with Western ones.
  const Case coins[] = {
      {0, "لا عملات", "لا عملات", "0 coins"},
      {1, "عملة واحدة", "عملة واحدة", "1 coin"},
      {2, "عملتان", "عملتان", "2 coins"},
      {3, "٣ عملات", "3 عملات", "3 coins"},
      {11, "١١ عملة", "11 عملة", "11 coins"},
      {15, "١٥ عملة", "15 عملة", "15 coins"},
      {100, "١٠٠ عملة", "100 عملة", "100 coins"},
      {103, "١٠٣ عملات", "103 عملات", "103 coins"},
      {1003, "١٬٠٠٣ عملات", "1,003 عملات", "1,003 coins"},
  };
  const Translator saudi = inRegion(Locale::kAr, "SA");
  const Translator emirates = inRegion(Locale::kAr, "AE");
  // The region is Saudi Arabia on purpose: English text keeps Western digits and the comma even
  // there.
  const Translator english = inRegion(Locale::kEn, "SA");
  for (const Case& c : coins) {
    // Gives "1003", not "1,003". Grouping and digits are added during translation, after the form
    // is chosen.
    std::string value = countValue(c.count);
    EXPECT_EQ(saudi.translate("event.coins", {{"count", value}}), c.saudi) << value;
    EXPECT_EQ(emirates.translate("event.coins", {{"count", value}}), c.emirates) << value;
    EXPECT_EQ(english.translate("event.coins", {{"count", value}}), c.english) << value;
  }
  // The tag the rule editor shows for 11-99 likes takes the counted singular.
  EXPECT_EQ(saudi.translate("engine.minLikesTag", {{"likes", "15"}}), "١٥ إعجابًا أو أكثر");
  // A count placeholder elsewhere in the text shows the same written number.
  const Translator pinned(
      Dictionary::fromTables({}, {{"n", "{n, plural, one {واحد} other {# عناصر}} ({n})"}}),
      Locale::kAr);
  // The setters change the object, so each variant works on its own copy of the constant
  // translator.
  Translator western = pinned;
  western.setDigits(Digits::kWestern);
  // 1234 ends in 34 and so asks for the "many" form, which this text lacks; "other" is used in its
  // place. The {n} outside the block gets the same grouped number as the # inside it.
  EXPECT_EQ(western.translate("n", {{"n", "1234"}}), "1,234 عناصر (1,234)");
  Translator arabicIndic = pinned;
  arabicIndic.setDigits(Digits::kArabicIndic);
  // This region alone would give Western digits, so the expected ٥ shows that an explicit choice
  // of digits beats the region.
  arabicIndic.setRegion("AE");
  EXPECT_EQ(arabicIndic.translate("n", {{"n", "5"}}), "٥ عناصر (٥)");
}

// The plural category of a count in a texts's output: which branch the block chose.
std::string_view branchOf(std::string_view text, std::string_view category) {
  // The leading space and the brace make this match a branch label and not the same letters inside
  // a word. For "{n, plural, one {# item} other {# items}}" and "one", the result is "# item".
  std::string needle = " " + std::string(category) + " {";
  std::size_t at = text.find(needle);
  if (at == std::string_view::npos) return {};
  // The needle ends with the opening brace, so this is the brace's position.
  std::size_t open = at + needle.size() - 1;
  // Braces are counted so that a placeholder inside the branch, as in "few {# of {total}}", does
  // not end it early.
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return text.substr(open + 1, i - open - 1);
  }
  // A branch that never closes gives the same empty result as a missing one, and callers treat
  // both as absent. A found branch is a view into the text and is valid only as long as that text.
  return {};
}

bool hasWesternDigit(std::string_view text) {
  return text.find_first_of("0123456789") != std::string_view::npos;
}

// U+0660..U+0669 are D9 A0..D9 A9 in UTF-8.
bool hasArabicIndicDigit(std::string_view text) {
  // Written as i + 1 < size because size() - 1 would wrap around to a huge value for an empty
  // text.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    // Plain char may be signed, and 0xD9 would then be negative and never equal the constant
    // below.
    auto lead = static_cast<unsigned char>(text[i]);
    auto next = static_cast<unsigned char>(text[i + 1]);
    // Both bytes are needed: Arabic letters share the lead byte, for example ف, which is D9 81.
    if (lead == 0xD9 && next >= 0xA0 && next <= 0xA9) return true;
  }
  return false;
}

// Does to a raw branch what translation does to it: each # becomes the number, so "# items" with
// "3" gives "3 items".
std::string withNumber(std::string_view branch, std::string_view digits) {
  std::string out;
  for (char c : branch) {
    if (c == '#') {
      out += digits;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

TEST(Plurals, EveryCountMessageChoosesByTheNumberInEveryRegion) {
  // CLDR's Arabic categories: 0 zero, 1 one, 2 two, 3-10 few, 11-99 many, 100-102 other, and
  // again by the last two digits (103 is few).
  struct Number {
    double value;
    const char* arabic;
    const char* english;
    const char* saudiDigits;
    const char* westernDigits;
  };
  // Every value is below 1000, so no grouping mark appears and the digit columns can be searched
  // for as they stand.
  const Number numbers[] = {
      {0, "zero", "other", "٠", "0"},        {1, "one", "one", "١", "1"},
      {2, "two", "other", "٢", "2"},         {3, "few", "other", "٣", "3"},
      {11, "many", "other", "١١", "11"},     {15, "many", "other", "١٥", "15"},
      {100, "other", "other", "١٠٠", "100"}, {103, "few", "other", "١٠٣", "103"},
  };
  struct Region {
    const char* region;
    bool arabicIndic;
  };
  const Region regions[] = {{"SA", true}, {"EG", true}, {"AE", false}, {"MA", false}};
  int messages = 0;
  for (const Dictionary::Entry& entry : Dictionary::embedded().entries(Locale::kAr)) {
    std::size_t marker = entry.text.find(", plural,");
    if (marker == std::string_view::npos) continue;
    ++messages;
    // Searches backwards from the marker to the nearest brace, which opens the block. In "{count,
    // plural, ..." the text between the two is "count", the name under which the value must be
    // passed.
    std::size_t open = entry.text.rfind('{', marker);
    std::string name(entry.text.substr(open + 1, marker - open - 1));
    // Arabic needs all six forms. branchOf gives an empty view for a missing form and for an empty
    // one, so both fail here.
    for (const char* category : {"zero", "one", "two", "few", "many", "other"}) {
      EXPECT_FALSE(branchOf(entry.text, category).empty())
          << entry.key << " has no " << category << " form";
    }
    auto english = Dictionary::embedded().find(Locale::kEn, entry.key);
    ASSERT_TRUE(english) << entry.key;
    for (const Region& region : regions) {
      const Translator arabic = inRegion(Locale::kAr, region.region);
      const Translator inEnglish = inRegion(Locale::kEn, region.region);
      for (const Number& n : numbers) {
        std::string value = countValue(n.value);
        // Only the count gets a value. Other placeholders stay as written, in the output and in
        // the raw branch alike, so the search below still finds the branch.
        std::string shown = arabic.translate(entry.key, {{name, value}});
        std::string digits = region.arabicIndic ? n.saudiDigits : n.westernDigits;
        // The chosen form: the text of that branch with the number written in.
        EXPECT_NE(shown.find(withNumber(branchOf(entry.text, n.arabic), digits)), std::string::npos)
            << entry.key << " " << value << " in " << region.region << ": " << shown;
        // A number in the wrong digits anywhere in the message fails, not just one inside the
        // chosen branch.
        EXPECT_FALSE(region.arabicIndic ? hasWesternDigit(shown) : hasArabicIndicDigit(shown))
            << entry.key << " " << value << " in " << region.region << ": " << shown;
        std::string inEnglishText = inEnglish.translate(entry.key, {{name, value}});
        std::string_view englishBranch = branchOf(*english, n.english);
        // An English text may lack a "one" form, and translation then uses "other", so the
        // expectation follows the same rule.
        if (englishBranch.empty()) englishBranch = branchOf(*english, "other");
        EXPECT_NE(inEnglishText.find(withNumber(englishBranch, n.westernDigits)), std::string::npos)
            << entry.key << " " << value << ": " << inEnglishText;
      }
    }
  }
  // Without this the test would pass with nothing checked if the marker matched no entry.
  EXPECT_GE(messages, 20);
}

TEST(Plurals, FormattedTextIsNotACount) {
  // A number already written for display says nothing about its form: the "other" branch,
  // shown as given. Counts travel as plain numbers.
  const Translator arabic = inRegion(Locale::kAr, "SA");
  EXPECT_EQ(arabic.translate("event.coins", {{"count", "٣"}}), "٣ عملة");
  EXPECT_EQ(arabic.translate("event.coins", {{"count", "1,003"}}), "1,003 عملة");
  EXPECT_EQ(countValue(1003), "1003");
  EXPECT_EQ(countValue(2.5), "2.5");
  // A value that is not a number is written as 0, so no "nan" reaches the text.
  EXPECT_EQ(countValue(std::numeric_limits<double>::quiet_NaN()), "0");
}

TEST(Plurals, BlocksChooseExactThenCategoryThenOther) {
  // The "broken" text closes both of its branches but not the block around them. The Arabic text
  // has only three forms, so that 5, which asks for "few", must fall back to "other".
  const Dictionary dictionary = Dictionary::fromTables(
      {{"n", "{n, plural, =0 {none} one {# item} other {# items}} in {place}"},
       {"broken", "{n, plural, one {# item} other {# items}"}},
      {{"n", "{n, plural, one {واحد} two {اثنان} other {# عناصر}}"}});
  const Translator english(dictionary, Locale::kEn);
  // English puts 0 in the "other" category, which would give "0 items"; the exact "=0" branch is
  // tried first.
  EXPECT_EQ(english.translate("n", {{"n", "0"}, {"place", "the box"}}), "none in the box");
  EXPECT_EQ(english.translate("n", {{"n", "1"}, {"place", "a"}}), "1 item in a");
  EXPECT_EQ(english.translate("n", {{"n", "7"}, {"place", "a"}}), "7 items in a");
  // Not a number, or no value at all: the "other" branch.
  EXPECT_EQ(english.translate("n", {{"n", "many"}, {"place", "a"}}), "many items in a");
  // With no value to write, # becomes the placeholder itself, which keeps the gap visible.
  EXPECT_EQ(english.translate("n", {{"place", "a"}}), "{n} items in a");
  // A block that never closes is shown as written rather than cut.
  EXPECT_EQ(english.translate("broken", {{"n", "2"}}), "{n, plural, one {# item} other {# items}");
  const Translator arabic(dictionary, Locale::kAr);
  EXPECT_EQ(arabic.translate("n", {{"n", "2"}}), "اثنان");
  // No region is set here, so the number is taken from the translator's own formats and the check
  // holds for either set of digits.
  EXPECT_EQ(arabic.translate("n", {{"n", "5"}}), arabic.formats().formatGrouped(5) + " عناصر");
}

TEST(FillPlaceholders, ReplacesLiterallyInTheOrderGiven) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<Placeholder> values;
    const char* expected;
  };
  // Values are applied one after another, each to the whole text as it stands by then. "{label}"
  // first becomes "{count} gifts" and then "7 gifts", but with "count" given first, a "{count}"
  // brought in by the label arrives too late and stays. A value's own text is not searched again
  // for its own name, so "{user}" given for "user" ends after one replacement.
  const Case cases[] = {
      {"both values", "{done} of {total} ready", {{"done", "3"}, {"total", "9"}}, "3 of 9 ready"},
      {"missing value stays", "{done} of {total} ready", {{"done", "3"}}, "3 of {total} ready"},
      {"dollar signs are literal", "Thanks {user}!", {{"user", "$$"}}, "Thanks $$!"},
      {"replacement patterns are literal",
       "{user}",
       {{"user", "$& $1 $` $' \\1"}},
       "$& $1 $` $' \\1"},
      {"a value naming its own placeholder stays", "Hi {user}", {{"user", "{user}"}}, "Hi {user}"},
      {"a value feeds a later name",
       "{label}",
       {{"label", "{count} gifts"}, {"count", "7"}},
       "7 gifts"},
      {"an earlier name is not revisited",
       "{count} {label}",
       {{"count", "7"}, {"label", "{count}"}},
       "7 {count}"},
      {"every occurrence", "{n}-{n}-{n}", {{"n", "x"}}, "x-x-x"},
      {"unknown names untouched", "{user} {User} { user}", {{"user", "ok"}}, "ok {User} { user}"},
      {"empty value", "[{text}]", {{"text", ""}}, "[]"},
      {"no values", "{count} left", {}, "{count} left"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fillPlaceholders(c.text, c.values), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kavro::i18n

namespace kavro::i18n {
namespace {

TEST(PlatformTexts, OtherBuildsNameTheirOwnPlatformAndPaths) {
  struct Case {
    std::string_view text;
    Platform platform;
    std::string_view shown;
  };
  // On Windows the text is unchanged. Elsewhere the word "Windows" is replaced, and "C:\" becomes
  // a home folder with the later backslashes turned into slashes, so "C:\a b" reads "/Users/you/a
  // b" on macOS. The web address in the same text keeps its form.
  for (const Case& c : {
           Case{"Windows Runtime", Platform::kWindows, "Windows Runtime"},
           Case{"https://example.com/gift.mp3 or C:\\Sounds\\gift.mp3", Platform::kWindows,
                "https://example.com/gift.mp3 or C:\\Sounds\\gift.mp3"},
           Case{"Windows Runtime", Platform::kLinux, "Linux Runtime"},
           Case{"بيئة تشغيل Windows", Platform::kLinux, "بيئة تشغيل Linux"},
           Case{"https://example.com/gift.mp3 or C:\\Sounds\\gift.mp3", Platform::kLinux,
                "https://example.com/gift.mp3 or /home/you/Sounds/gift.mp3"},
           Case{"C:\\a b", Platform::kMacOs, "/Users/you/a b"},
           Case{"the packaged Windows app", Platform::kMacOs, "the packaged macOS app"},
       }) {
    EXPECT_EQ(textForPlatform(c.text, c.platform), c.shown) << c.text;
  }
  // The embedded dictionary is what this build shows.
  const Translator english(Locale::kEn);
  // The expected text goes through the same conversion for the platform being built, so this check
  // is not tied to one system.
  EXPECT_EQ(english.translate("sidebar.cardTitle"),
            textForPlatform("Windows Runtime", buildPlatform()));
}

}  // namespace
}  // namespace kavro::i18n
