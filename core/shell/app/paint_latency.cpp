/*
 * Turns send times and paint acknowledgements into delay samples per view. A send must be noted
 * before its acknowledgement, and figures are worked out from a sorted copy on request.
 */
#include "core/shell/app/paint_latency.hpp"

#include <algorithm>
#include <vector>

namespace kavro::shell::app {
namespace {

std::int64_t percentile(const std::vector<std::int64_t>& sorted, double share) {
  // Rounds to the nearest rank, so four samples at 0.5 give index 2. The list must not be empty,
  // or size() - 1 wraps.
  auto index = static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace

void PaintLatency::sent(const std::string& recordId, common::EpochMs at) {
  // A repeated id keeps its first time, so order_ holds it once.
  if (recordId.empty() || sent_.contains(recordId)) return;
  sent_[recordId].at = at;
  order_.push_back(recordId);
  // Drops the oldest records, painted or not; a later acknowledgement finds nothing.
  while (order_.size() > kPendingLimit) {
    sent_.erase(order_.front());
    order_.pop_front();
  }
}

void PaintLatency::painted(std::string_view view, const std::string& recordId, common::EpochMs at) {
  auto it = sent_.find(recordId);
  if (it == sent_.end()) return;
  // The record stays in sent_, so another view can still be measured.
  auto [mark, first] = it->second.paintedBy.try_emplace(std::string(view), true);
  if (!first) return;
  auto& samples = samples_[std::string(view)];
  samples.push_back(std::max<std::int64_t>(0, at - it->second.at));
  if (samples.size() > kWindow) samples.pop_front();
}

PaintLatency::Figures PaintLatency::figures(std::string_view view) const {
  auto it = samples_.find(view);
  if (it == samples_.end() || it->second.empty()) return {};
  std::vector<std::int64_t> sorted(it->second.begin(), it->second.end());
  std::sort(sorted.begin(), sorted.end());
  return {sorted.size(), percentile(sorted, 0.5), percentile(sorted, 0.95), sorted.back()};
}

Json PaintLatency::toJson() const {
  Json out = Json::object();
  for (const auto& [view, samples] : samples_) {
    Figures f = figures(view);
    if (f.count == 0) continue;
    out[view] = Json{{"count", f.count}, {"p50Ms", f.p50}, {"p95Ms", f.p95}, {"maxMs", f.max}};
  }
  return out;
}

}  // namespace kavro::shell::app
