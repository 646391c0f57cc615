#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavro::i18n {
namespace detail {
struct DictionaryTables;
}

// The interface languages. Arabic is laid out right to left.
enum class Locale { kEn, kAr };

// "en" or "ar".
std::string_view localeCode(Locale locale);
// The locale for "en" or "ar"; nothing for any other text.
std::optional<Locale> parseLocale(std::string_view code);
// "ltr" or "rtl", as the page's dir attribute takes it.
std::string_view textDirection(Locale locale);

// One value for the placeholder "{name}". Callers pass numbers as decimal text.
struct Placeholder {
  std::string_view name;
  std::string_view value;
};
using Placeholders = std::span<const Placeholder>;

// The text between the isolate marks of Unicode's bidirectional algorithm: a name or an address
// put inside a sentence of the other direction keeps its own order and leaves the sentence's.
std::string isolate(std::string_view text);

// Replaces, for each value in the order given, every "{name}" in the text so far by the value,
// inserted literally. A value can therefore bring in a placeholder for a later name, and the
// value "{user}" for `user` leaves the placeholder in place. Names without a value stay as
// written.
std::string fillPlaceholders(std::string_view text, Placeholders values);
inline std::string fillPlaceholders(std::string_view text,
                                    std::initializer_list<Placeholder> values) {
  return fillPlaceholders(text, Placeholders(values.begin(), values.size()));
}

// A table that could not be read: not a flat JSON object of texts, or a key written twice.
class DictionaryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The two-language dictionary: one immutable table of key → text per locale. Copies are cheap
// and share the tables.
class Dictionary {
 public:
  struct Entry {
    std::string_view key;
    std::string_view text;
  };
  using Table = std::vector<std::pair<std::string, std::string>>;

  // Two empty tables.
  Dictionary();

  // The tables embedded at build time, read once on first use. A table that cannot be read is
  // left empty (so lookups fall back to English, then to the key) and the reason is kept in
  // embeddedLoadError(); the parity tests keep that from ever shipping.
  static const Dictionary& embedded();
  static std::string_view embeddedLoadError();

  // Reads two JSON tables (flat objects of key → text). Throws DictionaryError.
  static Dictionary fromJson(std::string_view english, std::string_view arabic);
  // Builds the tables from given entries. Throws DictionaryError on a key given twice.
  static Dictionary fromTables(const Table& english, const Table& arabic);

  // The text of `key` in that locale's table alone (no fallback).
  std::optional<std::string_view> find(Locale locale, std::string_view key) const;
  // Every entry of a table, sorted by key.
  std::span<const Entry> entries(Locale locale) const;

 private:
  explicit Dictionary(std::shared_ptr<const detail::DictionaryTables> tables);

  std::shared_ptr<const detail::DictionaryTables> tables_;
};

// The dictionary with the current locale: what every page receives to draw its texts.
class Translator {
 public:
  // Uses the embedded dictionary.
  explicit Translator(Locale locale);
  Translator(Dictionary dictionary, Locale locale);

  Locale locale() const { return locale_; }
  void setLocale(Locale locale) { locale_ = locale; }
  const Dictionary& dictionary() const { return dictionary_; }

  // Whether `key` has a text in the current table or in English (the test that the label
  // helpers make by comparing a lookup with its key).
  bool has(std::string_view key) const;

  // The current locale's text for `key`, else the English text, else the key itself; then the
  // placeholders filled. A key present with an empty text gives the empty text.
  std::string translate(std::string_view key) const;
  std::string translate(std::string_view key, Placeholders values) const;
  std::string translate(std::string_view key, std::initializer_list<Placeholder> values) const {
    return translate(key, Placeholders(values.begin(), values.size()));
  }

  // The same for a given locale.
  std::string translateIn(Locale locale, std::string_view key) const;
  std::string translateIn(Locale locale, std::string_view key, Placeholders values) const;
  std::string translateIn(Locale locale, std::string_view key,
                          std::initializer_list<Placeholder> values) const {
    return translateIn(locale, key, Placeholders(values.begin(), values.size()));
  }

 private:
  std::string_view lookup(Locale locale, std::string_view key) const;

  Dictionary dictionary_;
  Locale locale_;
};

// A text kept as its dictionary key and values rather than as words, so that what is still on
// screen can be drawn again after the language changes. A value may itself be a key (a label),
// drawn in the same language as the text.
class LocalText {
 public:
  LocalText() = default;
  explicit LocalText(std::string key) : key_(std::move(key)) {}
  LocalText(std::string key, std::initializer_list<Placeholder> values);

  // Adds the value of "{name}": as written, or as the text of `labelKey`.
  LocalText& value(std::string_view name, std::string_view text);
  LocalText& label(std::string_view name, std::string_view labelKey);

  [[nodiscard]] bool empty() const { return key_.empty(); }
  [[nodiscard]] const std::string& key() const { return key_; }
  [[nodiscard]] std::string render(const Translator& translator) const;

 private:
  struct Value {
    std::string name;
    std::string text;
    bool isKey = false;
  };
  std::string key_;
  std::vector<Value> values_;
};

// A lookup in the embedded dictionary for a given locale, for texts made before the
// application state (and its translator) exists.
std::string translateIn(Locale locale, std::string_view key, Placeholders values = {});
inline std::string translateIn(Locale locale, std::string_view key,
                               std::initializer_list<Placeholder> values) {
  return translateIn(locale, key, Placeholders(values.begin(), values.size()));
}

}  // namespace kavro::i18n
