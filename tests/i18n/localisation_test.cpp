#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/i18n/localisation.hpp"
#include "core/i18n/platform_texts.hpp"

namespace kavro::i18n {
namespace {

Dictionary smallDictionary() {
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
    EXPECT_EQ(translator.has(c.key), std::string(c.expected) != c.key) << c.key;
  }
}

TEST(Translate, FillsValuesAndFollowsTheLocale) {
  Translator translator(smallDictionary(), Locale::kAr);
  EXPECT_EQ(translator.translate("setup.progress", {{"done", "3"}, {"total", "9"}}), "3 من 9 جاهز");
  EXPECT_EQ(translator.translate("english.only", {{"count", "4"}}), "English only 4");
  EXPECT_EQ(translator.translateIn(Locale::kEn, "setup.progress", {{"done", "1"}}),
            "1 of {total} ready");

  translator.setLocale(Locale::kEn);
  EXPECT_EQ(translator.translate("both.key"), "English both");
  // A list of values built at run time goes through the span overload.
  std::vector<Placeholder> values{{"done", "2"}, {"total", "5"}};
  EXPECT_EQ(translator.translate("setup.progress", values), "2 of 5 ready");
}

TEST(Translate, TranslateInUsesTheEmbeddedTables) {
  auto english = Dictionary::embedded().find(Locale::kEn, "message.ready");
  ASSERT_TRUE(english);
  EXPECT_EQ(translateIn(Locale::kEn, "message.ready"), *english);
  EXPECT_EQ(translateIn(Locale::kAr, "no.such.key"), "no.such.key");
}

TEST(Plurals, ArabicCountTextsAgreeWithTheirNumber) {
  // The nouns after a number take the form Arabic gives that number; English keeps its texts.
  const Translator arabic(Dictionary::embedded(), Locale::kAr);
  const Translator english(Dictionary::embedded(), Locale::kEn);
  struct Case {
    const char* count;
    const char* coins;
    const char* actions;
  };
  const Case cases[] = {
      {"0", "0 عملة", "لا إجراءات"},
      {"1", "عملة واحدة", "إجراء واحد"},
      {"2", "عملتان", "إجراءان"},
      {"3", "3 عملات", "3 إجراءات"},
      {"11", "11 عملة", "11 إجراءً"},
      {"100", "100 عملة", "100 إجراء"},
      {"1,003", "1,003 عملات", "1,003 إجراءات"},  // grouped: still the number 1003
  };
  for (const Case& c : cases) {
    EXPECT_EQ(arabic.translate("event.coins", {{"count", c.count}}), c.coins) << c.count;
    EXPECT_EQ(arabic.translate("live.actionsCount", {{"count", c.count}}), c.actions) << c.count;
  }
  EXPECT_EQ(english.translate("event.coins", {{"count", "1"}}), "1 coins");
  EXPECT_EQ(english.translate("live.actionsCount", {{"count", "11"}}), "11 action(s)");
}

TEST(Plurals, BlocksChooseExactThenCategoryThenOther) {
  const Dictionary dictionary = Dictionary::fromTables(
      {{"n", "{n, plural, =0 {none} one {# item} other {# items}} in {place}"},
       {"broken", "{n, plural, one {# item} other {# items}"}},
      {{"n", "{n, plural, one {واحد} two {اثنان} other {# عناصر}}"}});
  const Translator english(dictionary, Locale::kEn);
  EXPECT_EQ(english.translate("n", {{"n", "0"}, {"place", "the box"}}), "none in the box");
  EXPECT_EQ(english.translate("n", {{"n", "1"}, {"place", "a"}}), "1 item in a");
  EXPECT_EQ(english.translate("n", {{"n", "7"}, {"place", "a"}}), "7 items in a");
  // Not a number, or no value at all: the "other" branch.
  EXPECT_EQ(english.translate("n", {{"n", "many"}, {"place", "a"}}), "many items in a");
  EXPECT_EQ(english.translate("n", {{"place", "a"}}), "{n} items in a");
  // A block that never closes is shown as written rather than cut.
  EXPECT_EQ(english.translate("broken", {{"n", "2"}}), "{n, plural, one {# item} other {# items}");
  const Translator arabic(dictionary, Locale::kAr);
  EXPECT_EQ(arabic.translate("n", {{"n", "2"}}), "اثنان");
  EXPECT_EQ(arabic.translate("n", {{"n", "5"}}), "5 عناصر");
}

TEST(FillPlaceholders, ReplacesLiterallyInTheOrderGiven) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<Placeholder> values;
    const char* expected;
  };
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
  EXPECT_EQ(english.translate("sidebar.cardTitle"),
            textForPlatform("Windows Runtime", buildPlatform()));
}

}  // namespace
}  // namespace kavro::i18n
