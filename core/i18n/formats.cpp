/*
 * Turns numbers, durations and times into text for a locale and time zone through ICU, with plain
 * digit texts for when ICU reports an error. TimeValue first reduces each kind of time input to
 * absent, valid or invalid, so the format methods only have to ask for epochMs. DisplayFormats
 * builds its formatters in the constructor, and its methods pick one and apply it. The free
 * functions without a translator use one DisplayFormats per thread, except formatGrouped, which
 * keeps a formatter of its own; those with a translator use the formats it supplies.
 */
#include "core/i18n/formats.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "core/common/value.hpp"

namespace kavro::i18n {
namespace {

// The range of times a script Date can hold; also keeps differences far from overflow.
constexpr double kMaxEpochMs = 8.64e15;

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// An empty id means the system's locale. An id with a hyphen, such as "ar-AE", is read as a
// language tag first; "en_US", or a tag that fails to parse, goes to the plain ICU constructor.
icu::Locale regionalLocale(const std::string& id) {
  if (id.empty()) {
    const icu::Locale& system = icu::Locale::getDefault();
    // No region in the environment gives the root locale (month "M01") and the "C" locale gives
    // en_US_POSIX (no grouping); both should still read like an ordinary region.
    std::string_view language = system.getLanguage();
    if (language.empty() || language == "root" ||
        std::string_view(system.getVariant()) == "POSIX") {
      return icu::Locale("en", "US");
    }
    return system;
  }
  if (id.find('-') != std::string::npos) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale tagged = icu::Locale::forLanguageTag(id, status);
    if (U_SUCCESS(status)) return tagged;
  }
  return icu::Locale(id.c_str());
}

// The skeleton names the wanted fields, not their order: the generator picks the region's order
// and separators, and "jj" becomes its preferred hour cycle. Returns null when any step fails,
// which the format methods take as the signal to use the ISO texts.
std::unique_ptr<icu::DateFormat> makeDateFormat(const icu::Locale& locale,
                                                const icu::TimeZone& zone,
                                                const char16_t* skeleton) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status) || !generator) return nullptr;
  // Keep the two-digit fields of the skeleton even where the region's own pattern uses one.
  icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton),
                                                         UDATPG_MATCH_ALL_FIELDS_LENGTH, status);
  if (U_FAILURE(status)) return nullptr;
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
  if (U_FAILURE(status)) return nullptr;
  // setTimeZone copies the zone, so the caller may destroy its own afterwards.
  format->setTimeZone(zone);
  return format;
}

// Last-resort texts when ICU cannot build a formatter: UTC digits from the ISO form.
std::string isoClock(common::EpochMs ms) {
  // In a text such as 2024-05-06T07:08:09 the hour starts at offset 11, so eight characters give
  // "07:08:09".
  return common::formatIsoUtc(ms).substr(11, 8);
}
std::string isoDateTime(common::EpochMs ms) {
  std::string iso = common::formatIsoUtc(ms);
  return iso.substr(0, 10) + " " + iso.substr(11, 5);
}

}  // namespace

TimeValue::TimeValue(std::string_view iso) {
  if (iso.empty()) return;
  // The value is widened to double before std::abs, because the absolute value of the lowest
  // integer would overflow.
  if (auto ms = common::parseIsoUtc(iso); ms && std::abs(double(*ms)) <= kMaxEpochMs) {
    state_ = State::kValid;
    ms_ = *ms;
  } else {
    state_ = State::kInvalid;
  }
}

TimeValue::TimeValue(const std::optional<common::EpochMs>& ms) {
  // Goes through fromMs so that the same range limit applies. Whole numbers within that limit are
  // below 2^53, so the detour through double loses nothing.
  if (ms) *this = fromMs(static_cast<double>(*ms));
}

TimeValue::TimeValue(const std::optional<std::string>& iso) {
  if (iso) *this = TimeValue(std::string_view(*iso));
}

TimeValue TimeValue::fromMs(double ms) {
  TimeValue value;
  // The check has to come before the cast below: converting NaN, infinity or a far too large
  // double to an integer is undefined. Fractions are cut towards zero, so 2.9 becomes 2 and -1.5
  // becomes -1.
  if (std::isfinite(ms) && std::abs(ms) <= kMaxEpochMs) {
    value.state_ = State::kValid;
    value.ms_ = static_cast<common::EpochMs>(std::trunc(ms));
  } else {
    value.state_ = State::kInvalid;
  }
  return value;
}

TimeValue TimeValue::fromJson(const Json* value) {
  if (value == nullptr || value->is_null()) return {};
  if (value->is_number()) return fromMs(value->get<double>());
  if (value->is_string()) return TimeValue(value->get_ref<const std::string&>());
  // Booleans, arrays and objects end here as invalid rather than absent; formatDuration treats the
  // two differently for an end time.
  TimeValue invalid;
  invalid.state_ = State::kInvalid;
  return invalid;
}

// Gives nullopt for absent and invalid alike; a caller that must tell them apart asks absent() as
// well.
std::optional<common::EpochMs> TimeValue::epochMs() const {
  if (state_ != State::kValid) return std::nullopt;
  return ms_;
}

// The constructor fills all four number formatters, so the methods use them unchecked. The three
// pointers may stay null after an ICU error and must be tested before use.
struct DisplayFormats::Impl {
  std::optional<icu::number::LocalizedNumberFormatter> plain;
  std::optional<icu::number::LocalizedNumberFormatter> compact;
  std::optional<icu::number::LocalizedNumberFormatter> percent;
  std::optional<icu::number::LocalizedNumberFormatter> milliseconds;
  std::unique_ptr<icu::DateFormat> clock;
  std::unique_ptr<icu::DateFormat> dateTime;
  std::unique_ptr<icu::MeasureFormat> units;
};

DisplayFormats::DisplayFormats(const RegionalSettings& settings) : impl_(std::make_unique<Impl>()) {
  icu::Locale locale = regionalLocale(settings.locale);
  // An id ICU does not know gives its "unknown" zone, which behaves as GMT, so a misspelled zone
  // shows GMT times rather than local ones.
  std::unique_ptr<icu::TimeZone> zone(
      settings.timeZone.empty()
          ? icu::TimeZone::createDefault()
          : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(settings.timeZone)));

  // Ties away from zero (0.25 shows as 0.3), as people expect of a displayed count.
  auto plain = icu::number::NumberFormatter::withLocale(locale)
                   .precision(icu::number::Precision::maxFraction(1))
                   .roundingMode(UNUM_ROUND_HALFUP);
  impl_->compact.emplace(plain.notation(icu::number::Notation::compactShort()));
  impl_->percent.emplace(plain.unit(icu::NoUnit::percent()));
  impl_->milliseconds.emplace(
      plain.unit(icu::MeasureUnit::getMillisecond()).unitWidth(UNUM_UNIT_WIDTH_SHORT));
  // Moved last, because the three formatters above are derived from copies of `plain` and share
  // its precision and rounding.
  impl_->plain.emplace(std::move(plain));
  UErrorCode status = U_ZERO_ERROR;
  auto units = std::make_unique<icu::MeasureFormat>(locale, UMEASFMT_WIDTH_NARROW, status);
  if (U_SUCCESS(status)) impl_->units = std::move(units);
  // If either format cannot be built, its pointer stays null and its times appear in UTC from the
  // ISO form, not in the chosen zone.
  if (zone) {
    impl_->clock = makeDateFormat(locale, *zone, u"jjmmss");
    impl_->dateTime = makeDateFormat(locale, *zone, u"MMMddjjmm");
  }
}

// Defaulted here and not in the header, because destroying or moving the unique_ptr needs the
// complete Impl.
DisplayFormats::~DisplayFormats() = default;
// A moved-from object has no Impl, so it may only be destroyed or assigned to; its format methods
// would dereference null.
DisplayFormats::DisplayFormats(DisplayFormats&&) noexcept = default;
DisplayFormats& DisplayFormats::operator=(DisplayFormats&&) noexcept = default;

std::string DisplayFormats::formatCount(double value) const {
  // The limit is tested on the value before rounding: 9999.96 stays with the plain formatter and
  // 10000 is compacted. Negative values of any size, and NaN, fail the comparison and take the
  // plain one.
  const auto& formatter = value >= 10000 ? impl_->compact : impl_->plain;
  // ICU calls do nothing once the status holds an error, so one check after toString covers the
  // formatting step too.
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text = formatter->formatDouble(value, status).toString(status);
  if (U_FAILURE(status)) return common::numberToText(value);
  return toUtf8(text);
}

std::string DisplayFormats::formatGrouped(double value) const {
  if (!std::isfinite(value)) value = 0;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text = impl_->plain->formatDouble(value, status).toString(status);
  if (U_FAILURE(status)) return common::numberToText(value);
  return toUtf8(text);
}

std::string DisplayFormats::formatMilliseconds(double ms) const {
  if (!std::isfinite(ms)) ms = 0;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text = impl_->milliseconds->formatDouble(ms, status).toString(status);
  if (U_FAILURE(status)) return common::numberToText(ms) + " ms";
  return toUtf8(text);
}

std::string DisplayFormats::formatPercent(double percent) const {
  if (!std::isfinite(percent)) percent = 0;
  UErrorCode status = U_ZERO_ERROR;
  // The percent unit only adds the sign and does not multiply by 100, so callers pass 12.5 and not
  // 0.125.
  icu::UnicodeString text = impl_->percent->formatDouble(percent, status).toString(status);
  if (U_FAILURE(status)) return common::numberToText(percent) + "%";
  return toUtf8(text);
}

// Splits the seconds and shows at most two neighbouring units. 3905 gives 1 hour, 305 / 60 = 5
// minutes and 5 seconds, shown as "1h 5m" with the seconds dropped; 303 gives "5m 3s". Negative
// input counts as zero.
std::string DisplayFormats::formatSeconds(std::optional<long long> known) const {
  long long seconds = known ? std::max(*known, 0LL) : 0;
  long long hours = seconds / 3600;
  long long minutes = seconds % 3600 / 60;
  long long rest = seconds % 60;
  std::pair<long long, icu::MeasureUnit> parts[2] = {{minutes, icu::MeasureUnit::getMinute()},
                                                     {rest, icu::MeasureUnit::getSecond()}};
  int count = 2;
  if (hours > 0) {
    parts[0] = {hours, icu::MeasureUnit::getHour()};
    parts[1] = {minutes, icu::MeasureUnit::getMinute()};
  } else if (minutes == 0 && !known) {
    count = 1;
  } else if (minutes == 0) {
    parts[0] = {rest, icu::MeasureUnit::getSecond()};
    count = 1;
  }
  if (impl_->units) {
    UErrorCode status = U_ZERO_ERROR;
    // Each Measure takes ownership of its cloned unit. Both are built even when only one is
    // wanted; `count` decides how many are formatted.
    icu::Measure measures[2] = {icu::Measure(icu::Formattable(static_cast<int64_t>(parts[0].first)),
                                             parts[0].second.clone(), status),
                                icu::Measure(icu::Formattable(static_cast<int64_t>(parts[1].first)),
                                             parts[1].second.clone(), status)};
    icu::UnicodeString text;
    icu::FieldPosition position;
    impl_->units->formatMeasures(measures, count, text, position, status);
    if (U_SUCCESS(status)) return toUtf8(text);
  }
  // Without ICU the bare numbers remain, unpadded and without units: 1 hour 5 minutes reads "1:5".
  std::string out = std::to_string(parts[0].first);
  if (count == 2) out += ":" + std::to_string(parts[1].first);
  return out;
}

std::string DisplayFormats::formatClock(const TimeValue& time, std::string_view fallback) const {
  auto ms = time.epochMs();
  if (!ms) return std::string(fallback);
  if (!impl_->clock) return isoClock(*ms);
  icu::UnicodeString text;
  // UDate is a double of epoch milliseconds, and the range TimeValue enforces fits it exactly.
  impl_->clock->format(static_cast<UDate>(*ms), text);
  return toUtf8(text);
}

std::string DisplayFormats::formatDateTime(const TimeValue& time, std::string_view fallback) const {
  auto ms = time.epochMs();
  if (!ms) return std::string(fallback);
  if (!impl_->dateTime) return isoDateTime(*ms);
  icu::UnicodeString text;
  impl_->dateTime->format(static_cast<UDate>(*ms), text);
  return toUtf8(text);
}

namespace {

const DisplayFormats& systemFormats() {
  // One instance per thread, because a DisplayFormats must not be used by two threads at once. A
  // thread keeps the locale and zone it found on its first call, even if the system's default
  // changes later.
  thread_local const DisplayFormats formats;
  return formats;
}

}  // namespace

std::string formatCount(double value) {
  return systemFormats().formatCount(value);
}

std::string formatGrouped(double value) {
  if (!std::isfinite(value)) value = 0;
  // Filled on the thread's first call and reused. It holds a number formatter alone, so this
  // function does not make a thread build the date and unit formatters.
  thread_local std::optional<icu::number::LocalizedNumberFormatter> formatter;
  if (!formatter) {
    icu::Locale locale = icu::Locale::getDefault();
    std::string_view language = locale.getLanguage();
    if (language.empty() || language == "root" ||
        std::string_view(locale.getVariant()) == "POSIX") {
      locale = icu::Locale("en", "US");
    }
    formatter = icu::number::NumberFormatter::withLocale(locale).precision(
        icu::number::Precision::maxFraction(1));
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text = formatter->formatDouble(value, status).toString(status);
  if (U_FAILURE(status)) return std::to_string(std::llround(value));
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string formatClock(const TimeValue& time, std::string_view fallback) {
  return systemFormats().formatClock(time, fallback);
}

std::string formatDateTime(const TimeValue& time, std::string_view fallback) {
  return systemFormats().formatDateTime(time, fallback);
}

std::string formatCount(const Translator& translator, double value) {
  return translator.formats().formatCount(value);
}

std::string formatGrouped(const Translator& translator, double value) {
  return translator.formats().formatGrouped(value);
}

std::string formatPercent(const Translator& translator, double percent) {
  return translator.formats().formatPercent(percent);
}

std::string formatClock(const Translator& translator, const TimeValue& time) {
  // The translated text lives until the end of this full expression, so the view passed on stays
  // valid during the call. It is looked up even when the time turns out to be valid.
  return formatClock(translator, time, translator.translate("core.waiting"));
}

std::string formatClock(const Translator& translator, const TimeValue& time,
                        std::string_view fallback) {
  return translator.formats().formatClock(time, fallback);
}

std::string formatDateTime(const Translator& translator, const TimeValue& time) {
  return formatDateTime(translator, time, translator.translate("core.waiting"));
}

std::string formatDateTime(const Translator& translator, const TimeValue& time,
                           std::string_view fallback) {
  return translator.formats().formatDateTime(time, fallback);
}

std::string formatDuration(const Translator& translator, const TimeValue& start,
                           const TimeValue& end, common::EpochMs now) {
  auto from = start.epochMs();
  // Only an absent end means "still going" and is replaced by `now`. An invalid end yields no
  // value and leads to the zero minutes below.
  auto to = end.absent() ? TimeValue(now).epochMs() : end.epochMs();
  // Zero minutes rather than seconds: nothing is known to have run yet.
  if (!from || !to) return translator.formats().formatSeconds(std::nullopt);
  // Integer division drops a started second: 5999 ms counts as 5. A start at or after the end
  // gives a known zero, which shows as zero seconds rather than zero minutes.
  common::EpochMs seconds = *to > *from ? (*to - *from) / 1000 : 0;
  return translator.formats().formatSeconds(seconds);
}

}  // namespace kavro::i18n
