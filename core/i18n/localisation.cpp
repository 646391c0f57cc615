/*
 * Keeps the English and Arabic texts as sorted in-memory tables and turns a key plus values into
 * display text. JSON or key-text pairs go into an arena, are indexed and checked for repeated
 * keys, and are then shared as constant data behind a Dictionary. The embedded tables take this
 * path once, on first use, and are adapted to the build's platform. A Translator tries its own
 * locale, then English, then shows the key itself; with values, it settles plural blocks before
 * plain placeholders. LocalText keeps a key with its values so that a message can be rendered
 * again after a language switch.
 */
#include "core/i18n/localisation.hpp"

#include <algorithm>
#include <cstddef>

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>

#include "core/common/json.hpp"
#include "core/i18n/detail/embedded_locales.hpp"
#include "core/i18n/formats.hpp"
#include "core/i18n/platform_texts.hpp"

namespace kavro::i18n {

namespace detail {

// One table: every key and text in one arena, and a sorted index of views into it. It is built
// in place inside the shared DictionaryTables and never moved afterwards, so the views stay valid.
struct TableData {
  // A short std::string holds its characters inside the object itself, so even moving this struct
  // could leave the views in `entries` pointing at the old place.
  std::string arena;
  std::vector<Dictionary::Entry> entries;
};

struct DictionaryTables {
  TableData english;
  TableData arabic;

  const TableData& of(Locale locale) const { return locale == Locale::kAr ? arabic : english; }
};

}  // namespace detail

namespace {

using detail::TableData;

std::string_view tableName(Locale locale) {
  return locale == Locale::kAr ? "the Arabic table" : "the English table";
}

// Offsets into the arena while it may still grow.
struct Span {
  std::size_t keyAt;
  std::size_t keyLength;
  std::size_t textAt;
  std::size_t textLength;
};

// Must run after the last append to the arena, because the views made here would dangle if the
// arena grew again. It leaves the entries in the key order that Dictionary::find searches by.
void finishTable(TableData& table, const std::vector<Span>& spans, Locale locale) {
  const std::string& arena = table.arena;
  table.entries.reserve(spans.size());
  for (const Span& span : spans) {
    table.entries.push_back({std::string_view(arena).substr(span.keyAt, span.keyLength),
                             std::string_view(arena).substr(span.textAt, span.textLength)});
  }
  std::stable_sort(
      table.entries.begin(), table.entries.end(),
      [](const Dictionary::Entry& a, const Dictionary::Entry& b) { return a.key < b.key; });
  // After the sort equal keys are neighbours, so one pass over adjacent pairs finds a repeated
  // key.
  auto twice = std::adjacent_find(
      table.entries.begin(), table.entries.end(),
      [](const Dictionary::Entry& a, const Dictionary::Entry& b) { return a.key == b.key; });
  if (twice != table.entries.end()) {
    throw DictionaryError(std::string(tableName(locale)) + ": the key " + std::string(twice->key) +
                          " is written twice");
  }
}

// Streams a flat JSON object of texts straight into the arena, without building a document.
class TableReader final : public nlohmann::json_sax<Json> {
 public:
  TableReader(TableData& table, std::vector<Span>& spans) : table_(table), spans_(spans) {}

  const std::string& problem() const { return problem_; }

  bool null() override { return refuse("null"); }
  bool boolean(bool /*value*/) override { return refuse("a flag"); }
  bool number_integer(number_integer_t /*value*/) override { return refuse("a number"); }
  bool number_unsigned(number_unsigned_t /*value*/) override { return refuse("a number"); }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override {
    return refuse("a number");
  }
  bool binary(binary_t& /*value*/) override { return refuse("binary data"); }
  bool start_array(std::size_t /*elements*/) override { return refuse("a list"); }
  // start_array has already stopped the parse by returning false, so the parser does not get here;
  // the base class still requires the method.
  bool end_array() override { return false; }

  bool start_object(std::size_t /*elements*/) override {
    // Only the outermost object is accepted, which keeps the table flat: {"a": {"b": "c"}} fails
    // at the inner brace with "the value of a is an object, not a text".
    if (depth_ != 0) return refuse("an object");
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }

  // Only notes where the key lies in the arena; the span is written once its text arrives in
  // string(). refuse() uses the same position to name the key whose value is wrong.
  bool key(string_t& key) override {
    keyAt_ = table_.arena.size();
    keyLength_ = key.size();
    table_.arena += key;
    haveKey_ = true;
    return true;
  }

  bool string(string_t& text) override {
    if (depth_ != 1 || !haveKey_) return refuse("a text outside the object");
    // For {"a": "bc"} this stores {0, 1, 1, 2}: the key at 0 with length 1, the text at 1 with
    // length 2. The text's offset has to be taken before the append below.
    spans_.push_back({keyAt_, keyLength_, table_.arena.size(), text.size()});
    table_.arena += text;
    haveKey_ = false;
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& error) override {
    problem_ = error.what();
    return false;
  }

 private:
  // Returns false so that callers can pass it straight on, which ends the parse and makes
  // readTable throw with this problem. At depth 0 no key has been read yet, so the message speaks
  // of the top level instead.
  bool refuse(std::string_view what) {
    if (depth_ == 0) {
      problem_ = "the top level is not an object";
    } else {
      std::string_view key(table_.arena.data() + keyAt_, keyLength_);
      problem_ = "the value of " + std::string(key) + " is " + std::string(what) + ", not a text";
    }
    return false;
  }

  TableData& table_;
  std::vector<Span>& spans_;
  std::string problem_;
  int depth_ = 0;
  bool haveKey_ = false;
  std::size_t keyAt_ = 0;
  std::size_t keyLength_ = 0;
};

// Throws DictionaryError for malformed JSON, for a value that is not a text and, through
// finishTable, for a repeated key. An empty object is accepted and gives an empty table.
void readTable(TableData& table, std::string_view json, Locale locale) {
  // Unescaped keys and texts are never longer than their JSON, so the arena never reallocates.
  table.arena.reserve(json.size());
  std::vector<Span> spans;
  TableReader reader(table, spans);
  if (!Json::sax_parse(json.begin(), json.end(), &reader)) {
    throw DictionaryError(std::string(tableName(locale)) + ": " + reader.problem());
  }
  finishTable(table, spans, locale);
}

// Sums the sizes first so that the arena is allocated once. Spans hold offsets here too, and
// finishTable turns them into views when the arena is complete.
void copyTable(TableData& table, const Dictionary::Table& entries, Locale locale) {
  std::size_t size = 0;
  for (const auto& [key, text] : entries) size += key.size() + text.size();
  table.arena.reserve(size);
  std::vector<Span> spans;
  spans.reserve(entries.size());
  for (const auto& [key, text] : entries) {
    std::size_t keyAt = table.arena.size();
    table.arena += key;
    spans.push_back({keyAt, key.size(), table.arena.size(), text.size()});
    table.arena += text;
  }
  finishTable(table, spans, locale);
}

struct EmbeddedLoad {
  Dictionary dictionary;
  std::string error;
};

// The tables as this build shows them (see platform_texts.hpp).
Dictionary forBuildPlatform(const Dictionary& dictionary) {
  const Platform platform = buildPlatform();
  // The texts are written for Windows, so that build shares the given tables. Other platforms need
  // a rebuilt dictionary, since a changed text may have another length and cannot be edited inside
  // the arena.
  if (platform == Platform::kWindows) return dictionary;
  Dictionary::Table english;
  Dictionary::Table arabic;
  for (auto [locale, table] : {std::pair{Locale::kEn, &english}, std::pair{Locale::kAr, &arabic}}) {
    for (const Dictionary::Entry& entry : dictionary.entries(locale)) {
      table->emplace_back(std::string(entry.key), textForPlatform(entry.text, platform));
    }
  }
  return Dictionary::fromTables(english, arabic);
}

// Does not throw for a bad table: `error` keeps the message of the first failure and the
// dictionary holds what could be read. English is read first, so when both tables are bad the
// message is about English and the dictionary stays empty, which makes lookups fall back to the
// keys.
EmbeddedLoad loadEmbeddedAsWritten() {
  EmbeddedLoad load;
  std::string_view english = detail::embeddedEnglishJson();
  std::string_view arabic = detail::embeddedArabicJson();
  try {
    load.dictionary = Dictionary::fromJson(english, arabic);
    return load;
  } catch (const DictionaryError& error) {
    load.error = error.what();
  }
  // Keep whichever table still reads, so one bad table costs its own texts only.
  for (auto [kept, empty] :
       {std::pair{english, std::string_view("{}")}, std::pair{std::string_view("{}"), arabic}}) {
    try {
      load.dictionary = Dictionary::fromJson(kept, empty);
      return load;
    } catch (const DictionaryError&) {
    }
  }
  return load;
}

EmbeddedLoad loadEmbedded() {
  EmbeddedLoad load = loadEmbeddedAsWritten();
  load.dictionary = forBuildPlatform(load.dictionary);
  return load;
}

// Where the next "{name}" starts at or after `from`, or npos.
std::size_t findPlaceholder(std::string_view text, std::string_view name, std::size_t from) {
  for (from = text.find('{', from); from != std::string_view::npos;
       from = text.find('{', from + 1)) {
    // The index where the closing brace must stand. In "Hi {name}" the brace is at 3, so for
    // "name" this is 3 + 1 + 4 = 8, the last character. Checking it first means "{names}" does not
    // match "name".
    std::size_t close = from + 1 + name.size();
    if (close < text.size() && text[close] == '}' && text.substr(from + 1, name.size()) == name) {
      return from;
    }
  }
  return std::string_view::npos;
}

// The function-local static is built on the first call, and the language makes concurrent first
// calls wait for it. The text and the error therefore come from the same single load.
const EmbeddedLoad& embeddedLoad() {
  static const EmbeddedLoad load = loadEmbedded();
  return load;
}

}  // namespace

std::string_view localeCode(Locale locale) {
  return locale == Locale::kAr ? "ar" : "en";
}

// Accepts just the two exact codes; "EN" or "en-US" gives nullopt, so a caller with a full locale
// tag must cut it down first.
std::optional<Locale> parseLocale(std::string_view code) {
  if (code == "en") return Locale::kEn;
  if (code == "ar") return Locale::kAr;
  return std::nullopt;
}

std::string_view textDirection(Locale locale) {
  return locale == Locale::kAr ? "rtl" : "ltr";
}

std::string_view digitsCode(Digits digits) {
  switch (digits) {
    case Digits::kWestern:
      return "western";
    case Digits::kArabicIndic:
      return "arabic";
    case Digits::kRegion:
      break;
  }
  return "region";
}

// Compares with digitsCode so that the two directions cannot drift apart. A new Digits value has
// to be added both to this list and to that switch.
std::optional<Digits> parseDigits(std::string_view code) {
  for (Digits each : {Digits::kRegion, Digits::kWestern, Digits::kArabicIndic}) {
    if (code == digitsCode(each)) return each;
  }
  return std::nullopt;
}

std::string systemRegion() {
  const icu::Locale& system = icu::Locale::getDefault();
  // The "C" locale reads as en_US_POSIX: no region was chosen.
  if (std::string_view(system.getVariant()) == "POSIX") return {};
  return system.getCountry();
}

// Builds the locale identifier that the display formats are made from. Arabic with region digits
// and "EG" gives "ar-EG-u-ca-gregory", leaving the digits to the region; with no region it gives
// "ar-u-ca-gregory-nu-latn". English gets Western digits whatever `digits` says.
std::string interfaceLocaleId(Locale locale, Digits digits, std::string_view region) {
  std::string id(localeCode(locale));
  bool letters = region.size() == 2 && std::all_of(region.begin(), region.end(),
                                                   [](char c) { return c >= 'A' && c <= 'Z'; });
  bool digitsOnly = region.size() == 3 && std::all_of(region.begin(), region.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
  // A region that is neither two capitals nor three digits is dropped, so "eg" or an empty string
  // counts as no region and cannot produce a malformed identifier.
  if (letters || digitsOnly) id.append("-").append(region);
  // Gregorian everywhere: live dates come from the service in that calendar.
  id += "-u-ca-gregory";
  // No region known (a "C" locale): Western digits, which every Arabic reader knows; the account
  // page's setting chooses Arabic-Indic ones.
  const bool regionKnown = letters || digitsOnly;
  if (locale == Locale::kEn || digits == Digits::kWestern ||
      (digits == Digits::kRegion && !regionKnown)) {
    id += "-nu-latn";
  }
  if (locale == Locale::kAr && digits == Digits::kArabicIndic) id += "-nu-arab";
  return id;
}

// Writes a number for the plural code to read back, not for display: to_chars picks the shortest
// exact form, so 100000 becomes "1e+05". Infinity and NaN become "0", because numberOf would
// reject them and no plural form could be chosen.
std::string countValue(double value) {
  if (!std::isfinite(value)) return "0";
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return "0";
  return std::string(buffer, end);
}

// Wraps a text, such as a name, so that its own direction does not reorder the sentence around it,
// for instance a Latin name within Arabic text.
std::string isolate(std::string_view text) {
  // U+2068 FIRST STRONG ISOLATE ... U+2069 POP DIRECTIONAL ISOLATE
  std::string out = "\u2068";
  out += text;
  out += "\u2069";
  return out;
}

namespace {

// The CLDR plural category ("zero", "one", "two", "few", "many", "other") of a number in a
// locale. Arabic has all six; English "one" and "other".
std::string pluralCategory(Locale locale, double value) {
  static std::once_flag once;
  static std::unique_ptr<icu::PluralRules> rules[2];
  // Both rule sets are made together on the first call. A slot stays null when ICU reports a
  // failure, and that locale then uses "other" for each number.
  std::call_once(once, [] {
    for (Locale each : {Locale::kEn, Locale::kAr}) {
      UErrorCode status = U_ZERO_ERROR;
      icu::Locale icuLocale(each == Locale::kAr ? "ar" : "en");
      std::unique_ptr<icu::PluralRules> made(icu::PluralRules::forLocale(icuLocale, status));
      if (U_SUCCESS(status)) rules[each == Locale::kAr ? 1 : 0] = std::move(made);
    }
  });
  const auto& chosen = rules[locale == Locale::kAr ? 1 : 0];
  if (!chosen) return "other";
  std::string category;
  chosen->select(value).toUTF8String(category);
  return category;
}

// The number of a count value: plain decimal text as countValue writes it. Nothing for any other
// text, formatted numbers included: the form is chosen from the number, never from its display.
std::optional<double> numberOf(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  // The general format reads both "12" and "1e+05", the two shapes countValue can produce.
  // Requiring `stop` to reach the end rejects "1,234", where parsing halts at the comma; "inf"
  // does parse and is turned away by the finite check.
  auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A count as the interface shows it: grouped, in its digits.
std::string writeNumber(const Translator& translator, Locale locale, double value) {
  return translator.formatsIn(locale).formatGrouped(value);
}

// The index just past the brace that closes the one at `open`; npos when it is never closed.
std::size_t pastClosingBrace(std::string_view text, std::size_t open) {
  // Counts nested braces, so the inner pairs of a plural block's branches do not end the block.
  // For "{a {b}}" with `open` at 0 the depth goes 1, 2, 1, 0 and the result is 7.
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return i + 1;
  }
  return std::string_view::npos;
}

// Replaces each "{name, plural, one {…} few {…} other {…}}" by the branch the value of `name`
// takes in the locale ("=N" branches first), with "#" in it standing for that value. A text
// without such a block is returned as it is; a block that cannot be read is left as written.
// The value of each counted name is then written as the interface writes numbers, in place of
// "#" and, through `counted`, of its "{name}" elsewhere in the text.
std::string choosePlurals(std::string_view text, Locale locale, Placeholders values,
                          const Translator& translator,
                          std::vector<std::pair<std::string_view, std::string>>& counted) {
  // Matched literally, spaces included: "{count,plural, ..." is not recognised as a block and
  // stays in the text.
  static constexpr std::string_view kMarker = ", plural,";
  if (text.find(kMarker) == std::string_view::npos) return std::string(text);
  std::string out;
  std::size_t from = 0;
  while (true) {
    std::size_t marker = text.find(kMarker, from);
    // The nearest brace before the marker opens the block. If it lies before `from` it belongs to
    // text already written out, so the check below copies the remainder unchanged and ends the
    // loop.
    std::size_t open = marker == std::string_view::npos ? marker : text.rfind('{', marker);
    std::size_t close = open == std::string_view::npos ? open : pastClosingBrace(text, open);
    if (open == std::string_view::npos || open < from || close == std::string_view::npos) {
      out.append(text.substr(from));
      return out;
    }
    out.append(text.substr(from, open - from));
    std::string_view name = text.substr(open + 1, marker - open - 1);
    std::string_view shownValue;
    bool found = false;
    for (const Placeholder& value : values) {
      if (value.name == name) {
        shownValue = value.value;
        found = true;
      }
    }
    std::optional<double> number = found ? numberOf(shownValue) : std::nullopt;
    std::string category = number ? pluralCategory(locale, *number) : "other";
    std::string exact;
    // Only whole numbers can match an "=N" selector: 3 gives "=3", while 2.5 leaves `exact` empty.
    // The size limit keeps the cast within the range of long long, outside which it would be
    // undefined.
    if (number && *number == std::floor(*number) && std::abs(*number) < 1e15) {
      exact = "=" + std::to_string(static_cast<long long>(*number));
    }
    // The branches: selector, then its text in braces.
    std::string_view chosen;
    std::string_view other;
    bool exactFound = false;
    std::size_t at = marker + kMarker.size();
    // `close` is one past the block's final brace, so close - 1 is that brace and the branches end
    // before it.
    while (at < close - 1) {
      while (at < close - 1 && text[at] == ' ') ++at;
      std::size_t brace = text.find('{', at);
      if (brace == std::string_view::npos || brace >= close - 1) break;
      std::size_t end = pastClosingBrace(text, brace);
      std::string_view selector = text.substr(at, brace - at);
      while (!selector.empty() && selector.back() == ' ') selector.remove_suffix(1);
      // `end` is one past the branch's closing brace, so taking off 2 drops both braces: "{#
      // item}" has 8 characters and leaves the 6 of "# item".
      std::string_view branch = text.substr(brace + 1, end - brace - 2);
      // An exact match wins wherever it stands. In "one {a} =1 {b}" it replaces the earlier
      // category match, and in "=1 {b} one {a}" the flag stops the later category from replacing
      // it.
      if (!exact.empty() && selector == exact) {
        chosen = branch;
        exactFound = true;
      } else if (!exactFound && selector == category) {
        chosen = branch;
      }
      if (selector == "other") other = branch;
      at = end;
    }
    // Tests the pointer rather than emptiness, because a matched branch may be empty on purpose:
    // "=0 {}" shows nothing for 0 and must not fall through to "other".
    if (chosen.data() == nullptr) chosen = other;
    // A missing value leaves "{name}" visible instead of a gap. A value that is not a plain number
    // is shown as given, and its block has used the "other" category.
    std::string shown = !found   ? "{" + std::string(name) + "}"
                        : number ? writeNumber(translator, locale, *number)
                                 : std::string(shownValue);
    // The name is a view into `text`, so the caller has to keep that text alive for as long as it
    // uses `counted`.
    if (number) counted.emplace_back(name, shown);
    for (char c : chosen) {
      if (c == '#') {
        out += shown;
      } else {
        out.push_back(c);
      }
    }
    from = close;
  }
}

}  // namespace

// Replaces each occurrence of each given name; placeholders without a value stay as written.
// `next` and `result` swap buffers after a replaced name, so memory is reused between names.
std::string fillPlaceholders(std::string_view text, Placeholders values) {
  std::string result(text);
  std::string next;
  for (const Placeholder& placeholder : values) {
    std::size_t at = findPlaceholder(result, placeholder.name, 0);
    if (at == std::string::npos) continue;
    std::size_t tokenSize = placeholder.name.size() + 2;
    next.clear();
    std::size_t from = 0;
    while (at != std::string::npos) {
      next.append(result, from, at - from).append(placeholder.value);
      from = at + tokenSize;
      // The search resumes after the token in the old text, so an inserted value that contains its
      // own "{name}" is not expanded again and cannot loop forever.
      at = findPlaceholder(result, placeholder.name, from);
    }
    next.append(result, from);
    result.swap(next);
  }
  return result;
}

// Points at two empty tables instead of holding null, so find() and entries() work on a default
// dictionary and simply have nothing to return.
Dictionary::Dictionary() : tables_(std::make_shared<const detail::DictionaryTables>()) {}

Dictionary::Dictionary(std::shared_ptr<const detail::DictionaryTables> tables)
    : tables_(std::move(tables)) {}

const Dictionary& Dictionary::embedded() {
  return embeddedLoad().dictionary;
}

std::string_view Dictionary::embeddedLoadError() {
  return embeddedLoad().error;
}

// The tables are filled in their final place on the heap, and only the pointer moves afterwards.
// If either table is bad the exception leaves before a Dictionary exists, so half-read tables are
// not handed out.
Dictionary Dictionary::fromJson(std::string_view english, std::string_view arabic) {
  auto tables = std::make_shared<detail::DictionaryTables>();
  readTable(tables->english, english, Locale::kEn);
  readTable(tables->arabic, arabic, Locale::kAr);
  return Dictionary(std::move(tables));
}

Dictionary Dictionary::fromTables(const Table& english, const Table& arabic) {
  auto tables = std::make_shared<detail::DictionaryTables>();
  copyTable(tables->english, english, Locale::kEn);
  copyTable(tables->arabic, arabic, Locale::kAr);
  return Dictionary(std::move(tables));
}

// The binary search relies on finishTable's order and must compare keys the same way. The returned
// view points into the arena, so it lasts only while some Dictionary holds these tables.
std::optional<std::string_view> Dictionary::find(Locale locale, std::string_view key) const {
  const std::vector<Entry>& entries = tables_->of(locale).entries;
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const Entry& entry, std::string_view k) { return entry.key < k; });
  if (it == entries.end() || it->key != key) return std::nullopt;
  return it->text;
}

std::span<const Dictionary::Entry> Dictionary::entries(Locale locale) const {
  return tables_->of(locale).entries;
}

Translator::Translator(Locale locale) : Translator(Dictionary::embedded(), locale) {}

Translator::Translator(Dictionary dictionary, Locale locale)
    : dictionary_(std::move(dictionary)), locale_(locale), region_(systemRegion()) {}

Translator::~Translator() = default;
Translator::Translator(Translator&&) noexcept = default;
Translator& Translator::operator=(Translator&&) noexcept = default;

// The cached formats are left out: they are uniquely owned, and the copy builds its own from the
// same digits and region when first asked.
Translator::Translator(const Translator& other)
    : dictionary_(other.dictionary_),
      locale_(other.locale_),
      digits_(other.digits_),
      region_(other.region_) {}

Translator& Translator::operator=(const Translator& other) {
  // Copies into a temporary and moves that in, so the old cached formats, made for the previous
  // digits and region, are replaced by empty slots.
  if (this != &other) *this = Translator(other);
  return *this;
}

// Keeps the cached formats, unlike the two setters below, because each locale has its own slot.
void Translator::setLocale(Locale locale) {
  locale_ = locale;
}

void Translator::setDigits(Digits digits) {
  if (digits == digits_) return;
  digits_ = digits;
  // Both slots are dropped because the digits are part of the identifier each was built from.
  // References obtained earlier from formats() or formatsIn() end here, and likewise in setRegion.
  for (auto& formats : formats_) formats.reset();
}

void Translator::setRegion(std::string region) {
  if (region == region_) return;
  region_ = std::move(region);
  for (auto& formats : formats_) formats.reset();
}

const DisplayFormats& Translator::formats() const {
  return formatsIn(locale_);
}

// Builds a locale's formats on first use and keeps them, so the returned reference stays usable
// until the digits or region change. Although const, it writes the slot without a lock, so threads
// sharing one Translator have to take turns.
const DisplayFormats& Translator::formatsIn(Locale locale) const {
  std::unique_ptr<DisplayFormats>& slot = formats_[locale == Locale::kAr ? 1 : 0];
  if (!slot) {
    slot = std::make_unique<DisplayFormats>(
        RegionalSettings{interfaceLocaleId(locale, digits_, region_), {}});
  }
  return *slot;
}

// Plurals come first for two reasons: the form is chosen from the raw number, and the chosen
// branch may itself contain placeholders that the second step fills.
std::string Translator::fill(Locale locale, std::string_view key, Placeholders values) const {
  std::vector<std::pair<std::string_view, std::string>> counted;
  std::string chosen = choosePlurals(lookup(locale, key), locale, values, *this, counted);
  if (counted.empty()) return fillPlaceholders(chosen, values);
  std::vector<Placeholder> shown(values.begin(), values.end());
  // Gives counted names their formatted number, so "{count}" outside the block matches the "#"
  // inside it. In a text without a plural block, `counted` is empty and the value appears exactly
  // as passed. The new views point into `counted`, which must not change before the return.
  for (Placeholder& value : shown) {
    for (const auto& [name, text] : counted) {
      if (value.name == name) value.value = text;
    }
  }
  return fillPlaceholders(chosen, Placeholders(shown.data(), shown.size()));
}

// Follows the same two steps as lookup, so false means that lookup would return the key itself.
bool Translator::has(std::string_view key) const {
  return dictionary_.find(locale_, key) || dictionary_.find(Locale::kEn, key);
}

// The result may be a view of the `key` argument, so it must not outlive the caller's string.
std::string_view Translator::lookup(Locale locale, std::string_view key) const {
  if (auto text = dictionary_.find(locale, key)) return *text;
  if (locale != Locale::kEn) {
    if (auto text = dictionary_.find(Locale::kEn, key)) return *text;
  }
  return key;
}

// Without values the text is returned as stored: plural blocks and placeholders are not processed,
// so texts containing them need the other overload.
std::string Translator::translate(std::string_view key) const {
  return std::string(lookup(locale_, key));
}

std::string Translator::translate(std::string_view key, Placeholders values) const {
  return fill(locale_, key, values);
}

std::string Translator::translateIn(Locale locale, std::string_view key) const {
  return std::string(lookup(locale, key));
}

std::string Translator::translateIn(Locale locale, std::string_view key,
                                    Placeholders values) const {
  return fill(locale, key, values);
}

// Makes a Translator for this one call, which asks for the system region again and starts with no
// cached formats; a caller with many texts does better to keep one.
std::string translateIn(Locale locale, std::string_view key, Placeholders values) {
  return Translator(locale).translate(key, values);
}

// Copies names and values into owned strings, since Placeholder holds only views that may end with
// the calling statement.
LocalText::LocalText(std::string key, std::initializer_list<Placeholder> values)
    : key_(std::move(key)) {
  values_.reserve(values.size());
  for (const Placeholder& value : values) {
    values_.push_back({std::string(value.name), std::string(value.value), false});
  }
}

LocalText& LocalText::value(std::string_view name, std::string_view text) {
  values_.push_back({std::string(name), std::string(text), false});
  return *this;
}

// Stores the key of the label, not its text; render() translates it, so the label changes language
// together with the sentence.
LocalText& LocalText::label(std::string_view name, std::string_view labelKey) {
  values_.push_back({std::string(name), std::string(labelKey), true});
  return *this;
}

// Works in two passes because the placeholders view the strings in `drawn`: all of them must be in
// place first, as a growing vector would move them.
std::string LocalText::render(const Translator& translator) const {
  std::vector<std::string> drawn;
  drawn.reserve(values_.size());
  for (const Value& value : values_) {
    drawn.push_back(value.isKey ? translator.translate(value.text) : value.text);
  }
  std::vector<Placeholder> filled;
  filled.reserve(values_.size());
  for (std::size_t i = 0; i < values_.size(); ++i) filled.push_back({values_[i].name, drawn[i]});
  return translator.translate(key_, Placeholders(filled.data(), filled.size()));
}

}  // namespace kavro::i18n
