/*
 * Checks the embedded English and Arabic text tables against each other, and the ways a Dictionary
 * is built from JSON or from lists. Several table tests copy a locale's entries into a map through
 * tableOf and walk it key by key; the placeholder and blank-text tests skip a key that Arabic
 * lacks and leave it to the key comparison. Expectations inside the loops are non-fatal, so one
 * run lists all offending keys. The last tests build small dictionaries and look at lookups and
 * DictionaryError messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/common/text.hpp"
#include "core/i18n/localisation.hpp"

namespace kavro::i18n {
namespace {

// The closed list of placeholder names that texts may use.
const std::set<std::string, std::less<>> kPlaceholderNames{
    "accepted", "coins",  "comment", "count",  "current", "date",   "done",    "elapsed",
    "emote",    "gift",   "key",     "kind",   "label",   "likes",  "logs",    "name",
    "number",   "origin", "path",    "reason", "result",  "screen", "seconds", "sessions",
    "source",   "status", "text",    "time",   "total",   "user",   "username"};

// Plain range checks, unlike std::isalpha, ignore the C locale and are defined for negative char
// values, so the bytes of Arabic UTF-8 text simply count as non-letters.
bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Every "{name}" of a text (a name of ASCII letters) and every plural block "{name, plural, …}"
// (the number it chooses by), sorted so that two lists compare as multisets.
std::vector<std::string> placeholdersOf(std::string_view text) {
  std::vector<std::string> names;
  // The search resumes one past the brace just seen, not past its closing one, so names nested in
  // a plural block are found too: "{count, plural, other {# by {user}}}" gives count and user,
  // while "{# by" gives nothing because no letter follows its brace.
  for (std::size_t open = text.find('{'); open != std::string_view::npos;
       open = text.find('{', open + 1)) {
    std::size_t close = open + 1;
    while (close < text.size() && isAsciiLetter(text[close])) ++close;
    // close is at most text.size(), where substr returns an empty view instead of throwing, so a
    // text that ends in "{count" just yields no name.
    bool plural = text.substr(close).starts_with(", plural,");
    if (close < text.size() && (text[close] == '}' || plural) && close > open + 1) {
      names.emplace_back(text.substr(open + 1, close - open - 1));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string, std::less<>> tableOf(Locale locale) {
  std::map<std::string, std::string, std::less<>> table;
  for (const auto& entry : Dictionary::embedded().entries(locale)) {
    table.emplace(entry.key, entry.text);
  }
  return table;
}

TEST(EmbeddedDictionary, BothTablesLoad) {
  EXPECT_EQ(Dictionary::embeddedLoadError(), "");
  EXPECT_FALSE(Dictionary::embedded().entries(Locale::kEn).empty());
  EXPECT_FALSE(Dictionary::embedded().entries(Locale::kAr).empty());
}

TEST(EmbeddedDictionary, TablesHaveTheSameKeys) {
  auto english = tableOf(Locale::kEn);
  auto arabic = tableOf(Locale::kAr);
  // Both directions are needed: this loop finds keys that Arabic lacks, the next one finds keys
  // that only Arabic has.
  for (const auto& [key, text] : english) EXPECT_TRUE(arabic.contains(key)) << key;
  for (const auto& [key, text] : arabic) EXPECT_TRUE(english.contains(key)) << key;
}

TEST(EmbeddedDictionary, ArabicCarriesTheEnglishPlaceholders) {
  auto arabic = tableOf(Locale::kAr);
  for (const auto& [key, text] : tableOf(Locale::kEn)) {
    auto it = arabic.find(key);
    if (it == arabic.end()) continue;  // reported by the key test
    // Order is free but counts are not: if English uses {user} twice, Arabic must use it twice as
    // well, in whatever places its grammar needs.
    EXPECT_EQ(placeholdersOf(it->second), placeholdersOf(text)) << key;
  }
}

TEST(EmbeddedDictionary, ArabicIsNeverBlankWhereEnglishHasText) {
  auto arabic = tableOf(Locale::kAr);
  for (const auto& [key, text] : tableOf(Locale::kEn)) {
    auto it = arabic.find(key);
    // A blank English text puts no demand on the Arabic one.
    if (it == arabic.end() || common::trim(text).empty()) continue;
    EXPECT_FALSE(common::trim(it->second).empty()) << key;
  }
}

TEST(EmbeddedDictionary, EveryQuotedKeyIsPresent) {
  std::ifstream inventory(KAVRO_QUOTED_KEYS_FILE);
  // Fatal on purpose: with an unreadable file the loop below would read no lines and check no
  // keys.
  ASSERT_TRUE(inventory) << "cannot read " << KAVRO_QUOTED_KEYS_FILE;
  std::size_t quoted = 0;
  for (std::string line; std::getline(inventory, line);) {
    std::string key = common::trim(line);
    if (key.empty()) continue;
    ++quoted;
    for (Locale locale : {Locale::kEn, Locale::kAr}) {
      // find gives an optional, so this asks only whether the key exists; a key with a blank text
      // passes.
      EXPECT_TRUE(Dictionary::embedded().find(locale, key)) << localeCode(locale) << ": " << key;
    }
  }
  // Keeps an empty inventory from passing without a single lookup.
  EXPECT_GT(quoted, 0u);
}

// In Arabic a counted noun takes the form of its number ("٣ عملات", "١١ عملة"), never a definite
// plural after the number ("{count} العملات", "{count} من الإجراءات"): such texts are count
// messages with a plural block.
TEST(EmbeddedDictionary, NoArabicNumberBeforeADefinitePlural) {
  // The names from kPlaceholderNames that this test treats as numbers. A new numeric placeholder
  // has to be added here too, or texts that use it go unchecked.
  const std::set<std::string, std::less<>> numbers{"accepted", "coins",   "count",    "current",
                                                   "done",     "elapsed", "likes",    "logs",
                                                   "number",   "seconds", "sessions", "total"};
  for (const auto& [key, text] : tableOf(Locale::kAr)) {
    std::string_view rest(text);
    for (std::size_t at = 0; at < rest.size(); ++at) {
      std::size_t after = std::string_view::npos;
      // Inside a plural branch, # stands for the number itself.
      if (rest[at] == '#') {
        after = at + 1;
      } else if (rest[at] == '{') {
        // For "{count} x" the first closing brace is at 6, the name between is "count" and the
        // text after starts at 7. For a plural block the piece up to the first closing brace is no
        // bare name, so the opening is passed over and the scan reaches the # signs and names
        // inside it.
        std::size_t close = rest.find('}', at);
        if (close != std::string_view::npos &&
            numbers.contains(rest.substr(at + 1, close - at - 1))) {
          after = close + 1;
        }
      }
      if (after == std::string_view::npos) continue;
      std::string next = common::trim(rest.substr(after));
      // The space belongs to the prefix, so a longer word that merely begins with these two
      // letters is not cut. size() counts UTF-8 bytes, as substr expects.
      if (next.starts_with("من ")) next = common::trim(next.substr(std::string_view("من ").size()));
      EXPECT_FALSE(next.starts_with("ال")) << key << ": " << text;
    }
  }
}

// Complements the comparison of the two languages, which a name misspelt the same way in both
// would pass.
TEST(EmbeddedDictionary, OnlyKnownPlaceholderNames) {
  for (Locale locale : {Locale::kEn, Locale::kAr}) {
    for (const auto& entry : Dictionary::embedded().entries(locale)) {
      for (const std::string& name : placeholdersOf(entry.text)) {
        EXPECT_TRUE(kPlaceholderNames.contains(name))
            << localeCode(locale) << ": " << entry.key << " uses {" << name << "}";
      }
    }
  }
}

TEST(DictionaryJson, ReadsAFlatObjectOfTexts) {
  Dictionary dictionary = Dictionary::fromJson(
      R"({"b.key": "B \"quoted\" \u0041", "a.key": "", "c.key": "مرحبا {user}"})", "{}");
  auto english = dictionary.entries(Locale::kEn);
  // Fatal because the next line indexes the first element.
  ASSERT_EQ(english.size(), 3u);
  EXPECT_EQ(english[0].key, "a.key");  // sorted for lookup
  EXPECT_EQ(dictionary.find(Locale::kEn, "b.key"), "B \"quoted\" A");
  EXPECT_EQ(dictionary.find(Locale::kEn, "a.key"), "");
  EXPECT_EQ(dictionary.find(Locale::kEn, "c.key"), "مرحبا {user}");
  // A missing key gives nullopt, unlike "a.key" above, which is present with a blank text.
  EXPECT_EQ(dictionary.find(Locale::kEn, "d.key"), std::nullopt);
  EXPECT_TRUE(dictionary.entries(Locale::kAr).empty());
}

TEST(DictionaryJson, RefusesTablesOfAnotherShape) {
  struct Case {
    const char* json;
    const char* mentions;
  };
  const Case cases[] = {
      {R"({"a.b": "x", "a.b": "y"})", "a.b is written twice"},
      {R"({"a.b": 1})", "a.b is a number"},
      {R"({"a.b": null})", "a.b is null"},
      {R"({"a.b": {"c": "d"}})", "a.b is an object"},
      {R"({"a.b": ["x"]})", "a.b is a list"},
      {R"(["a.b"])", "the top level is not an object"},
      {R"("a.b")", "the top level is not an object"},
      {R"({"a.b": "x",})", "syntax error"},
      {"", "syntax error"},
      {"{\"a.b\": \"\xff\"}", "syntax error"},
  };
  for (const Case& c : cases) {
    try {
      // The English table is a valid empty object, so the error can only come from the second
      // argument and its message must name the Arabic table.
      Dictionary::fromJson("{}", c.json);
      // Reached only when nothing was thrown.
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const DictionaryError& error) {
      std::string message = error.what();
      EXPECT_NE(message.find("the Arabic table"), std::string::npos) << message;
      EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
    }
  }
}

TEST(DictionaryTables, KeyGivenTwiceIsRefused) {
  // The tables are passed as lists of pairs, so a repeated key gets as far as fromTables and must
  // be refused there rather than silently merged.
  EXPECT_THROW(Dictionary::fromTables({{"a.b", "x"}, {"a.b", "y"}}, {}), DictionaryError);
}

// Uses a short and a long text because std::string commonly stores short ones inside the object
// and long ones on the heap. A copy that still referred to the original's storage could break for
// either kind once reset destroys it.
TEST(DictionaryTables, CopiesOutliveTheOriginal) {
  std::optional<Dictionary> original =
      Dictionary::fromTables({{"short.k", "v"}, {"long.key", std::string(100, 'x')}}, {});
  Dictionary copy = *original;
  original.reset();
  EXPECT_EQ(copy.find(Locale::kEn, "short.k"), "v");
  EXPECT_EQ(copy.find(Locale::kEn, "long.key"), std::string(100, 'x'));
}

}  // namespace
}  // namespace kavro::i18n
