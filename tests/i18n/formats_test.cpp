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
  EXPECT_EQ(DisplayFormats({"de_DE", "UTC"}).formatCount(1234.56), "1.234,6");
  EXPECT_EQ(DisplayFormats({"en-GB", "UTC"}).formatCount(12345), "12.3K");
}

TEST(FormatClock, TwoDigitFieldsInTheLocalZone) {
  EXPECT_EQ(DisplayFormats({"en_US", "UTC"}).formatClock(kEvening), "06:04:05\u202FPM");
  EXPECT_EQ(DisplayFormats({"en_GB", "UTC"}).formatClock("2025-01-31T18:04:05.123Z"), "18:04:05");
  EXPECT_EQ(DisplayFormats({"en_GB", "Asia/Dubai"}).formatClock(kEvening), "22:04:05");
  EXPECT_EQ(DisplayFormats({"en_GB", "UTC"}).formatClock("2025-01-31T08:04:05+02:00"), "06:04:05");
}

TEST(FormatDateTime, ShortMonthDayHoursMinutes) {
  EXPECT_EQ(DisplayFormats({"en_US", "UTC"}).formatDateTime(kEvening), "Jan 31, 06:04\u202FPM");
  EXPECT_EQ(DisplayFormats({"en_GB", "UTC"}).formatDateTime("2025-03-05T07:08:09Z"),
            "05 Mar, 07:08");
}

TEST(Formats, AbsentOrUnreadableTimesGiveTheFallback) {
  DisplayFormats formats({"en_US", "UTC"});
  Json record = Json::parse(R"({"text": "not a date", "flag": true, "none": null, "ms": 0})");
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
  EXPECT_EQ(formats.formatClock(TimeValue::fromJson(&record["ms"])), "12:00:00\u202FAM");
}

TEST(Formats, SystemSettingsNeverFail) {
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

TEST(FormatDuration, UnitsComeFromTheDictionary) {
  Translator translator(
      Dictionary::fromTables(
          {{"duration.hour", "h"}},
          {{"duration.hour", "س"}, {"duration.minute", "د"}, {"duration.second", "ث"}}),
      Locale::kAr);
  EXPECT_EQ(formatDuration(translator, 0, 3'725'000, 0), "1س 2د");
  EXPECT_EQ(formatDuration(translator, 0, 59'000, 0), "59ث");
  EXPECT_EQ(formatDuration(translator, {}, {}, 0), "0د");
}

}  // namespace
}  // namespace kavro::i18n
