#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/json.hpp"
#include "core/engine/action_engine.hpp"
#include "core/runtime/scheduler.hpp"

namespace kavro::engine {

inline constexpr std::size_t kLiveFeedCap = 40;

// One line of the recent live events list.
struct LiveFeedEntry {
  std::string id;
  std::string at;
  std::string kind;
  std::string username;
  std::string displayName;
  std::string detail;
  std::string country;
  std::size_t actions = 0;
  [[nodiscard]] Json toJson() const;
};

using TextValues = std::vector<std::pair<std::string, std::string>>;

// The English texts of the detail keys (event.gift, event.coins, …) with {name} values filled;
// an unknown key comes back as itself.
std::string englishFeedText(std::string_view key, const TextValues& values);
// A count with "," between thousands and at most three fraction digits ("1,234.5").
std::string groupThousands(double value);

// How the detail line is worded: a dictionary lookup and a number format. The defaults are the
// English texts until the localisation module takes over.
struct FeedText {
  std::function<std::string(std::string_view key, const TextValues& values)> translate =
      englishFeedText;
  std::function<std::string(double value)> formatNumber = groupThousands;
};

// The one-line description of an event, by its kind.
std::string liveFeedDetail(const LiveEvent& event, const FeedText& text);

// The recent live events beside the engine: every live or simulated event goes through
// feedLiveEvent, which queues its jobs and records a line with the number queued.
class LiveFeed {
 public:
  LiveFeed(ActionEngine& engine, const runtime::Scheduler& clock, FeedText text = {});

  std::size_t feedLiveEvent(LiveEventPtr event);
  std::size_t feedLiveEvent(LiveEvent event);

  // Newest first, at most 40.
  [[nodiscard]] const std::deque<LiveFeedEntry>& entries() const { return entries_; }
  void clear() { entries_.clear(); }
  void setText(FeedText text) { text_ = std::move(text); }

 private:
  ActionEngine& engine_;
  const runtime::Scheduler& clock_;
  FeedText text_;
  std::deque<LiveFeedEntry> entries_;
};

}  // namespace kavro::engine
