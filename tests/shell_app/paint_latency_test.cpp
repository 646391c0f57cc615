#include "core/shell/app/paint_latency.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavro::shell::app {
namespace {

TEST(PaintLatencyTest, ARecordPaintedTwiceCountsOncePerView) {
  PaintLatency latency;
  latency.sent("job-1", 1000);
  latency.sent("job-1", 1500);  // the same record again (window and overlay stream): first wins
  latency.painted("overlay", "job-1", 1012);
  latency.painted("overlay", "job-1", 1090);
  latency.painted("window", "job-1", 1004);
  EXPECT_EQ(latency.figures("overlay").count, 1u);
  EXPECT_EQ(latency.figures("overlay").max, 12);
  EXPECT_EQ(latency.figures("window").p50, 4);
  EXPECT_EQ(latency.toJson(),
            (Json{{"overlay", {{"count", 1}, {"p50Ms", 12}, {"p95Ms", 12}, {"maxMs", 12}}},
                  {"window", {{"count", 1}, {"p50Ms", 4}, {"p95Ms", 4}, {"maxMs", 4}}}}));
}

TEST(PaintLatencyTest, UnknownRecordsAndSilentViewsLeaveNoTrace) {
  PaintLatency latency;
  latency.painted("overlay", "never-sent", 5);
  latency.painted("overlay", "", 5);
  // A view that never answers: records are forgotten past the pending limit, nothing grows.
  for (std::size_t i = 0; i < PaintLatency::kPendingLimit + 10; ++i) {
    latency.sent("job-" + std::to_string(i), static_cast<common::EpochMs>(i));
  }
  latency.painted("overlay", "job-0", 1000);  // forgotten
  latency.painted("overlay", "job-" + std::to_string(PaintLatency::kPendingLimit + 9), 1000);
  EXPECT_EQ(latency.figures("overlay").count, 1u);
  EXPECT_EQ(latency.figures("window").count, 0u);
  EXPECT_EQ(latency.toJson().size(), 1u);
}

TEST(PaintLatencyTest, PercentilesOverTheLastFiveHundred) {
  PaintLatency latency;
  // 600 paints: the first 100 took 1000 ms and fall out of the window; then 1..500 ms.
  for (int i = 0; i < 600; ++i) {
    std::string id = "r" + std::to_string(i);
    latency.sent(id, 0);
    latency.painted("overlay", id, i < 100 ? 1000 : i - 99);
  }
  PaintLatency::Figures f = latency.figures("overlay");
  EXPECT_EQ(f.count, 500u);
  EXPECT_EQ(f.max, 500);
  EXPECT_NEAR(static_cast<double>(f.p50), 250, 1);
  EXPECT_NEAR(static_cast<double>(f.p95), 475, 1);
}

}  // namespace
}  // namespace kavro::shell::app
