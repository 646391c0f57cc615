/*
 * Turns a list of live session records into summary figures: totals, average duration, error rate,
 * strongest session, mix of event kinds and chart bars. The records are loosely typed JSON, so
 * small readers first reduce each member to a usable number, time or text, and a damaged member
 * does not spoil the rest. The functions keep no state and can be called in any order; the error
 * rate is computed from the totals that sessionTotals returns.
 */
#include "core/records/analytics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/common/value.hpp"

namespace kavro::records {
namespace {

// The result is finite and never negative, so one bad record cannot cancel out or spoil a sum.
double counter(const Json& session, const char* key) {
  double value = common::toNumber(common::field(session, key), 0);
  return std::isfinite(value) && value > 0 ? value : 0;
}

// Gives no value when the member is absent or not a text, so callers need a single test for an
// unusable time.
std::optional<common::EpochMs> timeOf(const Json& record, const char* key) {
  const Json* value = common::field(record, key);
  if (!value || !value->is_string()) return std::nullopt;
  return common::parseIsoUtc(value->get<std::string>());
}

// A text member when it is a non-empty text.
std::string setText(const Json& record, const char* key) {
  const Json* value = common::field(record, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

SessionTotals sessionTotals(const Json& sessions) {
  SessionTotals totals;
  if (!sessions.is_array()) return totals;
  for (const Json& session : sessions) {
    totals.events += counter(session, "events");
    totals.actions += counter(session, "actions");
    totals.errors += counter(session, "errors");
  }
  return totals;
}

double averageLiveMs(const Json& sessions, common::EpochMs now) {
  if (!sessions.is_array()) return 0;
  double sum = 0;
  std::size_t counted = 0;
  for (const Json& session : sessions) {
    auto start = timeOf(session, "startedAt");
    std::optional<common::EpochMs> end;
    // The first member that is set decides. An `endedAt` that is set but unreadable drops the
    // session from the average instead of falling back to `lastEventAt`.
    if (common::isSet(common::field(session, "endedAt"))) {
      end = timeOf(session, "endedAt");
    } else if (common::isSet(common::field(session, "lastEventAt"))) {
      end = timeOf(session, "lastEventAt");
    } else {
      end = now;
    }
    // Skipped sessions are not counted in the divisor either, so they do not pull the average
    // down.
    if (!start || !end || *end <= *start) continue;
    sum += static_cast<double>(*end - *start);
    ++counted;
  }
  return counted == 0 ? 0 : sum / static_cast<double>(counted);
}

std::string formatLiveTime(double ms) {
  // Rounds to seconds before the unit is chosen, so 59,600 ms reads "1m" and not "60s". Minutes
  // are cut, not rounded: 119 s is also "1m".
  long long s = std::isfinite(ms) && ms > 0 ? std::llround(ms / 1000) : 0;
  char text[64];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lldh %lldm", s / 3600, s % 3600 / 60);
  } else if (s >= 60) {
    std::snprintf(text, sizeof text, "%lldm", s / 60);
  } else {
    std::snprintf(text, sizeof text, "%llds", s);
  }
  return text;
}

double errorRate(const SessionTotals& totals) {
  if (totals.events <= 0) return 0;
  // Scaling by 1000 and then dividing by 10 keeps one decimal: 1 error in 8 events gives 125, then
  // 12.5.
  return std::round(totals.errors / totals.events * 1000) / 10;
}

std::string formatErrorRate(double rate) {
  // Works in whole tenths so the decimal can be dropped exactly: 12.5 becomes 125 and prints
  // "12.5%", 10 becomes 100 and prints "10%".
  long long tenths = std::isfinite(rate) && rate > 0 ? std::llround(rate * 10) : 0;
  char text[64];
  if (tenths % 10 == 0) {
    std::snprintf(text, sizeof text, "%lld%%", tenths / 10);
  } else {
    std::snprintf(text, sizeof text, "%lld.%lld%%", tenths / 10, tenths % 10);
  }
  return text;
}

std::optional<std::size_t> topSessionIndex(const Json& sessions) {
  if (!sessions.is_array() || sessions.empty()) return std::nullopt;
  std::size_t best = 0;
  // Below any possible score, so a list whose sessions all score 0 still yields index 0.
  double bestScore = -1;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    double score = counter(sessions[i], "events") + 2 * counter(sessions[i], "actions");
    if (score > bestScore) {
      bestScore = score;
      best = i;
    }
  }
  return best;
}

std::vector<EventMixEntry> eventMix(const Json& sessions, const Json& snapshotActivity) {
  std::vector<EventMixEntry> kinds;
  // Maps each kind to its position in `kinds`; the positions hold only until the sort below, after
  // which nothing looks them up.
  std::map<std::string, std::size_t> index;
  std::size_t total = 0;
  auto count = [&](std::string kind) {
    auto [it, added] = index.try_emplace(kind, kinds.size());
    if (added) kinds.push_back({std::move(kind), 0, 0});
    ++kinds[it->second].count;
    ++total;
  };
  if (sessions.is_array()) {
    for (const Json& session : sessions) {
      const Json* activity = common::field(session, "activity");
      if (!activity || !activity->is_array()) continue;
      for (const Json& entry : *activity) {
        std::string kind = setText(entry, "kind");
        if (kind.empty()) kind = setText(entry, "source");
        count(kind.empty() ? "event" : kind);
      }
    }
  }
  // The snapshot is read only when the sessions gave no entry at all, so the two sources are never
  // mixed.
  if (total == 0 && snapshotActivity.is_array()) {
    for (const Json& entry : snapshotActivity) {
      std::string kind = setText(entry, "kind");
      count(kind.empty() ? "event" : kind);
    }
  }
  for (EventMixEntry& entry : kinds) {
    double share =
        total == 0
            ? 0
            : std::round(static_cast<double>(entry.count) * 100 / static_cast<double>(total));
    // The floor is applied per kind, so the percentages can add up to more than 100: 1 entry in 40
    // is 2.5, rounded to 3 and shown as 8. Shares are taken over all entries, including kinds cut
    // off below.
    entry.percent = std::max(8, static_cast<int>(share));
  }
  // Most frequent first; equal counts keep the order they were first seen in.
  std::stable_sort(kinds.begin(), kinds.end(), [](const EventMixEntry& a, const EventMixEntry& b) {
    return a.count > b.count;
  });
  if (kinds.size() > 6) kinds.resize(6);
  return kinds;
}

std::array<int, 12> engagementBars(double viewers, double totalLikes, double totalEvents) {
  auto finite = [](double v) { return std::isfinite(v) ? v : 0; };
  double a = std::max(1.0, finite(viewers) + finite(totalLikes) + finite(totalEvents));
  std::array<int, 12> bars{};
  for (int i = 0; i < 12; ++i) {
    // The sum wraps at 700 to a base from 0 up to 100, and each bar adds a fixed offset (0, 17,
    // 34, 9, ...). A sum of 350 gives 50, 67, 84, 59 for the first four.
    double height = std::round(std::fmod(a, 700) / 7 + (17 * i % 42));
    bars[static_cast<std::size_t>(i)] = static_cast<int>(std::clamp(height, 18.0, 100.0));
  }
  return bars;
}

}  // namespace kavro::records
