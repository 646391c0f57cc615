/*
 * Pins the exact text that counts, clock times, dates and durations are shown as. DisplayFormats
 * takes an explicit region and zone, which makes its results the same on each machine; the free
 * functions that use system settings are mostly checked just for giving some text. The duration
 * and interface tests go through a Translator, whose locale, region and digit setting choose the
 * wording and numerals. Times enter as TimeValue, built from epoch milliseconds, ISO text or a
 * JSON member.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/i18n/formats.hpp"
#include "tests/i18n/test_dictionaries.hpp"

namespace kavro::i18n {
namespace {

constexpr common::EpochMs kEvening = 1738346645123;  // 2025-01-31T18:04:05.123Z

// Region data (CLDR 42 in ICU 72) puts a narrow no-break space before AM and PM.

TEST(FormatCount, GroupedWithOneFractionDigitThenCompact) {
  DisplayFormats us({"en_US", "UTC"});
  struct Case {
    double value;
    const char* expected;
  };
  // The raw value picks the style, before rounding: 9999.96 is below 10,000, so it is grouped and
  // rounds to "10,000", while 10000 itself becomes "10K". The sign counts too, so -12345 stays
  // grouped. 0.25 giving "0.3" shows that a half rounds up, not to the even digit.
  const Case cases[] = {
      {12345, "12.3K"},
      {1234.56, "1,234.6"},
      {0, "0"},
      {7, "7"},
      {0.25, "0.3"},
      {9999.4, "9,999.4"},
      {9999.96, "10,000"},
      {10000, "10K"},
      {1234567, "1.2M"},
      {-12345, "-12,345"},
  };
  for (const Case& c : cases) EXPECT_EQ(us.formatCount(c.value), c.expected) << c.value;
}

TEST(FormatCount, FollowsTheRegionNotTheLanguage) {
  // German swaps the two separators. Region ids are accepted with an underscore or a hyphen, as
  // the next line shows.
  EXPECT_EQ(DisplayFormats({"de_DE", "UTC"}).formatCount(1234.56), "1.234,6");
  EXPECT_EQ(DisplayFormats({"en-GB", "UTC"}).formatCount(12345), "12.3K");
}

TEST(FormatClock, TwoDigitFieldsInTheLocalZone) {
  EXPECT_EQ(DisplayFormats({"en_US", "UTC"}).formatClock(kEvening), "06:04:05\u202FPM");
  EXPECT_EQ(DisplayFormats({"en_GB", "UTC"}).formatClock("2025-01-31T18:04:05.123Z"), "18:04:05");
  // Dubai is four hours ahead of UTC, so 18:04:05 becomes 22:04:05.
  EXPECT_EQ(DisplayFormats({"en_GB", "Asia/Dubai"}).formatClock(kEvening), "22:04:05");
  // An offset in the text is honoured: 08:04:05 at +02:00 is 06:04:05 in UTC.
  EXPECT_EQ(DisplayFormats({"en_GB", "UTC"}).formatClock("2025-01-31T08:04:05+02:00"), "06:04:05");
}

TEST(FormatDateTime, ShortMonthDayHoursMinutes) {
  // Region decides the order of day and month and the 12 or 24 hour clock; year and seconds are
  // left out.
  EXPECT_EQ(DisplayFormats({"en_US", "UTC"}).formatDateTime(kEvening), "Jan 31, 06:04\u202FPM");
  EXPECT_EQ(DisplayFormats({"en_GB", "UTC"}).formatDateTime("2025-03-05T07:08:09Z"),
            "05 Mar, 07:08");
}

TEST(Formats, AbsentOrUnreadableTimesGiveTheFallback) {
  DisplayFormats formats({"en_US", "UTC"});
  Json record = Json::parse(R"({"text": "not a date", "flag": true, "none": null, "ms": 0})");
  // Covers a null pointer (no such member) as well as a member holding JSON null, text or a
  // boolean. February 30 must not roll over into March, and the last number fits in 64 bits but
  // lies far beyond any date that can be shown.
  const TimeValue unreadable[] = {TimeValue(),
                                  std::nullopt,
                                  "",
                                  "not a date",
                                  "2025-02-30T10:00:00Z",
                                  std::optional<std::string>(),
                                  TimeValue::fromJson(nullptr),
                                  TimeValue::fromJson(&record["none"]),
                                  TimeValue::fromJson(&record["text"]),
                                  TimeValue::fromJson(&record["flag"]),
                                  std::int64_t{9'000'000'000'000'000'000}};
  for (const TimeValue& time : unreadable) {
    EXPECT_EQ(formats.formatClock(time), "waiting");
    EXPECT_EQ(formats.formatClock(time, "never"), "never");
    EXPECT_EQ(formats.formatDateTime(time), "waiting");
  }
  // Zero is a real time, midnight at the start of 1970, and must not be taken for an absent one.
  EXPECT_EQ(formats.formatClock(TimeValue::fromJson(&record["ms"])), "12:00:00\u202FAM");
}

TEST(Formats, SystemSettingsNeverFail) {
  // The region and zone here are the machine's own, so only the presence of a result can be
  // checked.
  EXPECT_FALSE(formatCount(12345).empty());
  EXPECT_FALSE(formatClock(kEvening).empty());
  EXPECT_FALSE(formatDateTime(kEvening).empty());
  EXPECT_EQ(formatClock("garbage"), "waiting");
  // An unknown region or zone falls back to ICU's root data rather than failing.
  DisplayFormats odd({"xx_YY", "Nowhere/Zone"});
  EXPECT_FALSE(odd.formatCount(1234.5).empty());
  EXPECT_FALSE(odd.formatClock(kEvening).empty());
}

TEST(FormatDuration, HoursMinutesOrSeconds) {
  Translator translator(Dictionary::embedded(), Locale::kEn);
  constexpr common::EpochMs kStart = 1'700'000'000'000;
  struct Case {
    TimeValue start;
    TimeValue end;
    common::EpochMs now;
    const char* expected;
  };
  // At most two units are shown and the rest is cut, not rounded: 3,725,000 ms is 1h 2m 5s and
  // gives "1h 2m". Hours do not carry into days, so 90,061 seconds give "25h 1m". Only an absent
  // end means still running and uses now; an unreadable end gives "0m", as does a missing or
  // unreadable start. "0s" is kept for two known times with nothing between them.
  const Case cases[] = {
      {kStart, kStart + 3'725'000, 0, "1h 2m"},
      {kStart, kStart + 59'000, 0, "59s"},
      {kStart, kStart + 59'999, 0, "59s"},  // whole seconds
      {kStart, kStart + 303'000, 0, "5m 3s"},
      {kStart, kStart + 3'600'000, 0, "1h 0m"},
      {kStart, kStart + 90'061'000, 0, "25h 1m"},
      {kStart, kStart, 0, "0s"},
      {kStart, kStart - 5'000, 0, "0s"},     // never negative
      {kStart, {}, kStart + 42'000, "42s"},  // running: up to now
      {"2025-01-31T18:00:00Z", "2025-01-31T18:04:05.900Z", 0, "4m 5s"},
      {{}, kStart, kStart, "0m"},
      {"garbage", {}, kStart, "0m"},
      {kStart, "garbage", kStart, "0m"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatDuration(translator, c.start, c.end, c.now), c.expected);
}

TEST(FormatDuration, InTheInterfaceLanguageAndDigits) {
  Translator saudi(Dictionary::embedded(), Locale::kAr);
  saudi.setRegion("SA");
  // The start of 0 is a valid time, so this measures 3,725 seconds, as in the first English case.
  EXPECT_EQ(formatDuration(saudi, 0, 3'725'000, 0), "١ س و٢ د");
  EXPECT_EQ(formatDuration(saudi, 0, 59'000, 0), "٥٩ ث");
  EXPECT_EQ(formatDuration(saudi, {}, {}, 0), "٠ د");
  // The copy keeps the language and region; only the digit setting differs, so the words stay
  // Arabic.
  Translator western = saudi;
  western.setDigits(Digits::kWestern);
  EXPECT_EQ(formatDuration(western, 0, 3'725'000, 0), "1 س و2 د");
}

TEST(InterfaceFormats, NumbersAndDatesFollowTheInterfaceNotTheSystem) {
  constexpr common::EpochMs kDecember = 1'766'080'200'000;  // 2025-12-18T17:50:00Z
  struct Case {
    Locale locale;
    const char* region;
    Digits digits;
    const char* count;
    const char* dateTime;
  };
  // With kRegion the region picks the numerals: Arabic-Indic for SA, Western for AE. An explicit
  // setting overrides the region in Arabic, while English keeps Western digits even when
  // Arabic-Indic ones are asked for.
  const Case cases[] = {
      {Locale::kAr, "SA", Digits::kRegion, "١٢٬٣٤٥", "١٨ ديسمبر، ٠٥:٥٠ م"},
      {Locale::kAr, "AE", Digits::kRegion, "12,345", "18 ديسمبر، 05:50 م"},
      {Locale::kAr, "AE", Digits::kArabicIndic, "١٢٬٣٤٥", "١٨ ديسمبر، ٠٥:٥٠ م"},
      {Locale::kAr, "SA", Digits::kWestern, "12,345", "18 ديسمبر، 05:50 م"},
      {Locale::kEn, "SA", Digits::kArabicIndic, "12,345", "Dec 18, 05:50\u202fPM"},
      // No region known: Western digits unless the setting asks for Arabic-Indic ones.
      {Locale::kAr, "", Digits::kRegion, "12,345", "18 ديسمبر، 05:50 م"},
      {Locale::kAr, "", Digits::kArabicIndic, "١٢٬٣٤٥", "١٨ ديسمبر، ٠٥:٥٠ م"},
  };
  for (const Case& c : cases) {
    Translator translator(Dictionary::embedded(), c.locale);
    translator.setRegion(c.region);
    translator.setDigits(c.digits);
    // The zone is the system's; the test pins it through the formats it builds on.
    DisplayFormats formats({interfaceLocaleId(c.locale, c.digits, c.region), "UTC"});
    EXPECT_EQ(formats.formatGrouped(12345), c.count) << c.region;
    // The Translator route must give the same text as the formats built by hand from
    // interfaceLocaleId.
    EXPECT_EQ(formatGrouped(translator, 12345), c.count) << c.region;
    EXPECT_EQ(formats.formatDateTime(kDecember), c.dateTime) << c.region;
  }
  // Gregorian dates even where the region's own calendar is another.
  EXPECT_EQ(interfaceLocaleId(Locale::kAr, Digits::kRegion, "SA"), "ar-SA-u-ca-gregory");
  // Western digits in Arabic drop the region from the id and ask for them by name with nu-latn;
  // English, below, keeps its region and still names latn.
  EXPECT_EQ(interfaceLocaleId(Locale::kAr, Digits::kWestern, "sa"), "ar-u-ca-gregory-nu-latn");
  EXPECT_EQ(interfaceLocaleId(Locale::kEn, Digits::kArabicIndic, "EG"),
            "en-EG-u-ca-gregory-nu-latn");
}

}  // namespace
}  // namespace kavro::i18n
