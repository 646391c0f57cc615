#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/common/time.hpp"

// The analytics figures over a list of live sessions (the merged archive list). Pure functions:
// the page formats and translates around them.
namespace kavro::records {

struct SessionTotals {
  double events = 0;
  double actions = 0;
  double errors = 0;
};

// Sums of the sessions' counters; absent, non-numeric or negative values count 0.
SessionTotals sessionTotals(const Json& sessions);

// The average live time in milliseconds over the sessions with a duration above 0. A session
// ends at `endedAt`, else its `lastEventAt`, else `now`; an unreadable time gives duration 0.
double averageLiveMs(const Json& sessions, common::EpochMs now);
// Whole seconds as "1h 5m", "5m" or "42s" (fixed letters, not translated).
std::string formatLiveTime(double ms);

// errors ÷ events × 100, rounded to one decimal; 0 without events.
double errorRate(const SessionTotals& totals);
// "10%", "12.5%".
std::string formatErrorRate(double rate);

// The index of the session with the largest events + 2 × actions (the first on ties); none for
// an empty list.
std::optional<std::size_t> topSessionIndex(const Json& sessions);

struct EventMixEntry {
  std::string kind;
  std::size_t count = 0;
  int percent = 0;  // the share in whole percent, at least 8
};
// The six most frequent kinds of the sessions' activity entries, or, when no session has any,
// of the live snapshot's `recentActivity` (may be null).
std::vector<EventMixEntry> eventMix(const Json& sessions, const Json& snapshotActivity);

// Twelve bar heights in percent (18 to 100) from the snapshot's viewers and likes and the total
// of events.
std::array<int, 12> engagementBars(double viewers, double totalLikes, double totalEvents);

}  // namespace kavro::records
