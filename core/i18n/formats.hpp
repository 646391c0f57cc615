#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/common/time.hpp"
#include "core/i18n/localisation.hpp"

// Number, date and duration texts shared by all pages. A page writes them for the interface
// (the translator's overloads: its language, the system's region, the digits chosen); the
// overloads without a translator follow the system's regional settings alone, for logs.
namespace kavro::i18n {

// A time as records carry it: an ISO 8601 text, milliseconds since the epoch, or nothing. Empty
// text counts as nothing; text that is not a date-time, or a time outside the range a date can
// hold (±8.64e15 ms), is invalid. Formats treat both like an absent time.
//
// Implicit on purpose: callers hand over a record's field as it is.
class TimeValue {
 public:
  TimeValue() = default;
  TimeValue(std::nullopt_t) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) TimeValue(T ms) : TimeValue(fromMs(static_cast<double>(ms))) {}
  TimeValue(std::string_view iso);
  TimeValue(const char* iso) : TimeValue(std::string_view(iso ? iso : "")) {}
  TimeValue(const std::string& iso) : TimeValue(std::string_view(iso)) {}
  TimeValue(const std::optional<common::EpochMs>& ms);
  TimeValue(const std::optional<std::string>& iso);

  // A JSON field: a number is epoch milliseconds, a text is ISO; absent or null is nothing;
  // anything else is invalid.
  static TimeValue fromJson(const Json* value);

  bool absent() const { return state_ == State::kAbsent; }
  // The time, when present and valid.
  std::optional<common::EpochMs> epochMs() const;

 private:
  enum class State { kAbsent, kValid, kInvalid };
  static TimeValue fromMs(double ms);

  State state_ = State::kAbsent;
  common::EpochMs ms_ = 0;
};

// Regional settings for the formats. Empty fields take the system's: the default ICU locale
// (from LANG / LC_ALL) and the local time zone.
struct RegionalSettings {
  std::string locale;    // an ICU locale id or language tag, for example "en_US" or "ar-AE"
  std::string timeZone;  // an IANA zone, for example "Asia/Dubai"
};

// Formatters for one set of regional settings, built once. Use from one thread at a time.
class DisplayFormats {
 public:
  explicit DisplayFormats(const RegionalSettings& settings = {});
  ~DisplayFormats();
  DisplayFormats(DisplayFormats&&) noexcept;
  DisplayFormats& operator=(DisplayFormats&&) noexcept;

  // Grouped decimal with at most one fraction digit; compact from 10000 up ("12.3K" in en_US).
  std::string formatCount(double value) const;
  // Grouped decimal with at most one fraction digit, never compacted; 0 for a value that is
  // not finite.
  std::string formatGrouped(double value) const;
  // Milliseconds with the locale's short unit ("12 ms", "١٢ ملي ث").
  std::string formatMilliseconds(double ms) const;
  // A percentage given in hundredths ("12.5%" for 12.5), with at most one fraction digit.
  std::string formatPercent(double percent) const;
  // Whole seconds as hours and minutes, or minutes and seconds, or seconds, in the locale's
  // narrow units ("1h 5m", "5m 3s", "42s" in English; "١ س و٥ د" in Arabic). Nothing known
  // gives zero minutes ("0m").
  std::string formatSeconds(std::optional<long long> seconds) const;
  // Hours, minutes and seconds of the local time, two digits each, in the region's hour cycle;
  // the fallback for an absent or invalid time.
  std::string formatClock(const TimeValue& time, std::string_view fallback = "waiting") const;
  // Short month name, two-digit day, hours and minutes; the fallback when absent or invalid.
  std::string formatDateTime(const TimeValue& time, std::string_view fallback = "waiting") const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The formats under the system's regional settings (formatters built once per thread).
std::string formatCount(double value);
// Grouped decimal with at most one fraction digit, never compacted ("12,345"); 0 for a value
// that is not finite.
std::string formatGrouped(double value);
std::string formatClock(const TimeValue& time, std::string_view fallback = "waiting");
std::string formatDateTime(const TimeValue& time, std::string_view fallback = "waiting");

// The same for the interface of a translator. The fallback for an absent time is the
// dictionary's `core.waiting` unless one is given.
std::string formatCount(const Translator& translator, double value);
std::string formatGrouped(const Translator& translator, double value);
std::string formatPercent(const Translator& translator, double percent);
std::string formatClock(const Translator& translator, const TimeValue& time);
std::string formatClock(const Translator& translator, const TimeValue& time,
                        std::string_view fallback);
std::string formatDateTime(const Translator& translator, const TimeValue& time);
std::string formatDateTime(const Translator& translator, const TimeValue& time,
                           std::string_view fallback);

// Whole seconds from start to end (to `now` without an end), never negative, in the
// interface's units and digits (DisplayFormats::formatSeconds): "1h 5m", "5m 3s" or "42s".
// No start (or an unreadable start or end) gives zero minutes.
std::string formatDuration(const Translator& translator, const TimeValue& start,
                           const TimeValue& end, common::EpochMs now);

}  // namespace kavro::i18n
