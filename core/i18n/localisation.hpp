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
class DisplayFormats;

// The interface languages. Arabic is laid out right to left.
enum class Locale { kEn, kAr };

// "en" or "ar".
std::string_view localeCode(Locale locale);
// The locale for "en" or "ar"; nothing for any other text.
std::optional<Locale> parseLocale(std::string_view code);
// "ltr" or "rtl", as the page's dir attribute takes it.
std::string_view textDirection(Locale locale);

// The digits of the Arabic interface: those of the system's region (Arabic-Indic "٣" in most
// Arab regions, Western "3" in the Emirates and the Maghreb), or one of the two for every region.
// The English interface always writes Western digits.
enum class Digits { kRegion, kWestern, kArabicIndic };

// "region", "western" or "arabic".
std::string_view digitsCode(Digits digits);
// The choice for one of those codes; nothing for any other text.
std::optional<Digits> parseDigits(std::string_view code);

// The region of the system's regional settings ("SA" for ar_SA.UTF-8); empty when it names none.
std::string systemRegion();

// The ICU locale of the interface's numbers and dates: its language in the given region (none:
// the language alone), the Gregorian calendar, and the digits chosen. "ar-SA-u-ca-gregory".
std::string interfaceLocaleId(Locale locale, Digits digits, std::string_view region);

// The plain decimal text of a number ("1234", "2.5") that a count message takes as its value:
// the message chooses its plural form from it and writes it in the interface's digits.
std::string countValue(double value);

// One value for the placeholder "{name}". A value that a plural block counts is the plain number
// (see countValue), written for the interface where the text shows it.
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
  // Uses the embedded dictionary. The region is the system's until setRegion.
  explicit Translator(Locale locale);
  Translator(Dictionary dictionary, Locale locale);
  ~Translator();
  // Copies share the dictionary but build their own formatters (ICU's are not shared across
  // threads).
  Translator(const Translator& other);
  Translator& operator=(const Translator& other);
  Translator(Translator&&) noexcept;
  Translator& operator=(Translator&&) noexcept;

  Locale locale() const { return locale_; }
  void setLocale(Locale locale);
  Digits digits() const { return digits_; }
  void setDigits(Digits digits);
  const std::string& region() const { return region_; }
  void setRegion(std::string region);
  const Dictionary& dictionary() const { return dictionary_; }

  // The number and date formats of the interface (see formats.hpp), built on first use.
  const DisplayFormats& formats() const;
  const DisplayFormats& formatsIn(Locale locale) const;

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
  std::string fill(Locale locale, std::string_view key, Placeholders values) const;

  Dictionary dictionary_;
  Locale locale_;
  Digits digits_ = Digits::kRegion;
  std::string region_;
  mutable std::unique_ptr<DisplayFormats> formats_[2];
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
