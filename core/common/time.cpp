/*
 * Converts between epoch milliseconds and ISO 8601 text, and reads the system clock. Both
 * directions split an instant into a day count, which std::chrono turns into a calendar date or
 * back, and a time of day handled by plain arithmetic. Parsing moves one index through the text
 * and returns nullopt at the first mismatch.
 */
#include "core/common/time.hpp"

#include <chrono>
#include <cstdio>

namespace kavro::common {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

// Rounds towards minus infinity, where plain division rounds towards zero. For instants before
// 1970 this keeps the time of day non-negative: -1 ms gives day -1 and 86,399,999 ms, which prints
// as 1969-12-31T23:59:59.999Z.
EpochMs floorDiv(EpochMs a, EpochMs b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Needs exactly `width` digits, with no sign or blanks. `i` and `out` change only on success.
bool readInt(std::string_view s, std::size_t& i, int width, int& out) {
  if (i + static_cast<std::size_t>(width) > s.size()) return false;
  int v = 0;
  for (int k = 0; k < width; ++k) {
    char c = s[i + static_cast<std::size_t>(k)];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  i += static_cast<std::size_t>(width);
  out = v;
  return true;
}

}  // namespace

std::string formatIsoUtc(EpochMs ms) {
  EpochMs dayIndex = floorDiv(ms, 86'400'000);
  EpochMs msOfDay = ms - dayIndex * 86'400'000;
  std::chrono::year_month_day ymd{sys_days{days{dayIndex}}};
  int hour = static_cast<int>(msOfDay / 3'600'000);
  int minute = static_cast<int>(msOfDay / 60'000 % 60);
  int second = static_cast<int>(msOfDay / 1000 % 60);
  int milli = static_cast<int>(msOfDay % 1000);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), hour, minute, second, milli);
  return buf;
}

std::optional<EpochMs> parseIsoUtc(std::string_view s) {
  std::size_t i = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
  if (!readInt(s, i, 4, year) || i >= s.size() || s[i++] != '-' || !readInt(s, i, 2, month) ||
      i >= s.size() || s[i++] != '-' || !readInt(s, i, 2, day)) {
    return std::nullopt;
  }
  std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                                  std::chrono::day{unsigned(day)}};
  // Refuses dates the calendar does not have, such as 2025-02-30, before they are converted to a
  // day count.
  if (!ymd.ok()) return std::nullopt;
  EpochMs offsetMs = 0;
  if (i < s.size()) {
    if (s[i] != 'T' && s[i] != 't' && s[i] != ' ') return std::nullopt;
    ++i;
    if (!readInt(s, i, 2, hour) || i >= s.size() || s[i++] != ':' || !readInt(s, i, 2, minute)) {
      return std::nullopt;
    }
    if (i < s.size() && s[i] == ':') {
      ++i;
      if (!readInt(s, i, 2, second)) return std::nullopt;
      if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        ++i;
        int scale = 100;
        std::size_t digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
          // Each digit weighs a tenth of the one before: ".5" adds 500. From the fourth digit on
          // the scale is 0, so ".1239" is cut to 123 rather than rounded.
          milli += (s[i] - '0') * scale;
          scale /= 10;
          ++i, ++digits;
        }
        if (digits == 0) return std::nullopt;
      }
    }
    if (hour > 24 || minute > 59 || second > 59) return std::nullopt;
    if (i < s.size()) {
      if (s[i] == 'Z' || s[i] == 'z') {
        ++i;
      } else if (s[i] == '+' || s[i] == '-') {
        int sign = s[i] == '-' ? -1 : 1;
        ++i;
        int oh = 0, om = 0;
        if (!readInt(s, i, 2, oh)) return std::nullopt;
        if (i < s.size() && s[i] == ':') ++i;
        if (!readInt(s, i, 2, om)) return std::nullopt;
        // The offset is how far local time is ahead of UTC, so it is subtracted at the end:
        // 18:00+04:00 becomes 14:00 UTC. Text without a zone leaves it 0 and is read as UTC.
        offsetMs = sign * (EpochMs{oh} * 3'600'000 + EpochMs{om} * 60'000);
      }
    }
    // Anything left over, including an unknown zone letter, refuses the whole text.
    if (i != s.size()) return std::nullopt;
  }
  EpochMs dayIndex = sys_days{ymd}.time_since_epoch().count();
  return dayIndex * 86'400'000 + EpochMs{hour} * 3'600'000 + EpochMs{minute} * 60'000 +
         EpochMs{second} * 1000 + milli - offsetMs;
}

EpochMs systemNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace kavro::common
