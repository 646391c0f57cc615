#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/common/time.hpp"

namespace kavro::shell::app {

// How long overlay records take from the core to the screen, per view ("window", "overlay"):
// the core notes when it sent a record (in the same turn as the live event that made it, unless
// the record waited in the action queue), each view acknowledges the record id once it painted
// it. Only the last 500 paints of a view count. Purely passive: a view that never acknowledges
// only leaves its records to be forgotten.
class PaintLatency {
 public:
  static constexpr std::size_t kWindow = 500;
  static constexpr std::size_t kPendingLimit = 256;

  struct Figures {
    std::size_t count = 0;
    std::int64_t p50 = 0;
    std::int64_t p95 = 0;
    std::int64_t max = 0;
  };

  void sent(const std::string& recordId, common::EpochMs at);
  // A second paint of the same record by the same view, or of a record never sent, counts nothing.
  void painted(std::string_view view, const std::string& recordId, common::EpochMs at);
  [[nodiscard]] Figures figures(std::string_view view) const;
  // {"window": {count, p50, p95, max}, "overlay": {…}}: views with no paint yet are left out.
  [[nodiscard]] Json toJson() const;

 private:
  struct Sent {
    common::EpochMs at = 0;
    std::map<std::string, bool, std::less<>> paintedBy;
  };
  std::map<std::string, Sent, std::less<>> sent_;
  std::deque<std::string> order_;
  std::map<std::string, std::deque<std::int64_t>, std::less<>> samples_;
};

}  // namespace kavro::shell::app
