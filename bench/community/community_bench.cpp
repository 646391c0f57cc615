// Building the rankings, supporters, analytics, comments, bot replies and loyalty page view
// models from a live with 1,000 top supporters and 100 archived sessions (the budget is 1 ms
// each), and the supporters page with 100,000 supporters. Prints figures only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/i18n/localisation.hpp"
#include "core/shell/features/community/community_pages.hpp"

namespace {

using namespace kavro;
using namespace kavro::shell::app;
using Clock = std::chrono::steady_clock;

// Points fall by one per entry, so the list comes out already in descending order, and they turn
// negative after entry 5,000: with 100,000 supporters the last one has 5000 - 99999 = -94999. The
// coin totals step by 37 and wrap at 2000 (entry 55 gives 2035 % 2000 = 35), so they are in a
// different order from the points.
Json supporters(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) {
    list.push_back({{"name", "viewer " + std::to_string(i)},
                    {"points", 5000 - i},
                    {"giftCoins", (i * 37) % 2000},
                    {"giftCount", i % 13},
                    {"likes", i * 3},
                    {"comments", i % 7},
                    {"shares", i % 3},
                    {"gifts", Json::array({{{"name", "Rose"}, {"count", 3}},
                                           {{"name", "Lion"}, {"count", 1}},
                                           {{"name", "Galaxy"}, {"count", 2}},
                                           {{"name", "Heart"}, {"count", 5}}})}});
  }
  return list;
}

// Only the supporter list grows with the argument. The 50 comments, 100 leaderboard rows and 40
// reply rules stay fixed, so a difference between the 1,000 and 100,000 runs comes from the
// supporters alone.
Json syncedDocument(int supporterCount) {
  Json comments = Json::array();
  for (int i = 0; i < 50; ++i) {
    comments.push_back({{"id", i}, {"username", "fan" + std::to_string(i)}, {"comment", "hello"}});
  }
  Json leaderboard = Json::array();
  for (int i = 0; i < 100; ++i) {
    leaderboard.push_back(
        {{"rank", i + 1}, {"username", "fan" + std::to_string(i)}, {"points", 900 - i}});
  }
  Json rules = Json::array();
  // Triggers run from !cmd0 to !cmd39. The bot replies measurement asks about !cmd39, the last
  // rule, so keep that question in step if this count changes.
  for (int i = 0; i < 40; ++i) {
    rules.push_back({{"id", "r" + std::to_string(i)},
                     {"trigger", "!cmd" + std::to_string(i)},
                     {"reply", "reply"},
                     {"enabled", true}});
  }
  return {{"liveSnapshot",
           {{"viewers", 340},
            {"totalLikes", 5400},
            {"totalGifts", 1200},
            {"topSupporters", supporters(supporterCount)},
            {"recentComments", comments}}},
          {"rankings", {{"size", 10}}},
          {"autoReplies", {{"enabled", true}, {"rules", rules}}},
          {"loyalty", {{"snapshot", {{"totalMembers", 100}, {"leaderboard", leaderboard}}}}}};
}

// Session ids run from live-0 to live-(count - 1), and the supporters measurement selects live-3,
// so at least four sessions are needed for that id to exist. Only the first session is active.
Json archivedSessions(int count) {
  Json sessions = Json::array();
  for (int i = 0; i < count; ++i) {
    Json activity = Json::array();
    // With 20 entries the kinds split into 7 gifts, 7 likes and 6 comments, since j % 3 starts
    // again at gift on every third entry.
    for (int j = 0; j < 20; ++j) {
      activity.push_back({{"id", "e" + std::to_string(j)},
                          {"kind", j % 3 == 0   ? "gift"
                                   : j % 3 == 1 ? "like"
                                                : "comment"},
                          {"username", "fan" + std::to_string(j)},
                          {"coins", j},
                          {"at", "2026-12-01T20:10:00.000Z"}});
    }
    sessions.push_back({{"id", "live-" + std::to_string(i)},
                        {"status", i == 0 ? "active" : "ended"},
                        {"startedAt", "2026-12-01T20:00:00.000Z"},
                        {"endedAt", "2026-12-01T21:00:00.000Z"},
                        {"events", 100 + i},
                        {"actions", i},
                        {"errors", i % 4},
                        {"activity", activity}});
  }
  return sessions;
}

// The CPU time of this thread: on a shared machine the wall clock also counts other programs.
double threadCpuMicros() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  // Both parts are brought to microseconds: 2 s and 500,000 ns give 2,000,000 + 500 = 2,000,500.
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Needs at least one run, because the figures are read by index from the sorted samples and an
// empty vector has no element 0. The builder is called through std::function, whose small call
// cost is part of each sample.
void measure(const char* name, int runs, const std::function<Json()>& build) {
  std::vector<double> wall;
  std::vector<double> cpu;
  std::size_t bytes = 0;
  for (int i = 0; i < runs; ++i) {
    // The wall clock starts before the CPU clock and is read after it, so the wall figure also
    // contains the two CPU clock readings.
    auto start = Clock::now();
    double cpuStart = threadCpuMicros();
    // The view lives until the end of the loop body, so freeing it falls outside both timings.
    Json view = build();
    cpu.push_back(threadCpuMicros() - cpuStart);
    wall.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    // Serialising is done after both clocks are read and only for the first run, so it never
    // counts towards a sample. The printed size is therefore that of the first view.
    if (i == 0) bytes = view.dump().size();
  }
  // The two lists are sorted separately, so the CPU median and the wall median may come from
  // different runs.
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  // With 1,000 runs the indexes are 500 for the median and 990 for p99. With 50 runs p99 is index
  // 49, the slowest run.
  std::printf("%-24s cpu median %8.1f us p99 %8.1f us | wall median %8.1f us (%zu bytes)\n", name,
              cpu[cpu.size() / 2], cpu[cpu.size() * 99 / 100], wall[wall.size() / 2], bytes);
}

}  // namespace

int main() {
  i18n::Translator t{i18n::Locale::kEn};
  const Json doc = syncedDocument(1000);
  const Json sessions = archivedSessions(100);
  const mirror::WidgetAccess access{"https://kavro.example", "kwt_bench_token", "kwt_bench_token"};
  // The inputs take the address of the document, so it has to stay alive for as long as the pages
  // are built from them.
  community::PageInputs in{t, &doc, access, sessions, 1'765'000'000'000};
  std::printf("1,000 top supporters, 100 archived sessions (budget 1 ms each):\n");
  measure("rankings", 1000, [&] { return community::rankingsPage(in, "rankings"); });
  measure("supporters", 1000, [&] { return community::supportersPage(in, "live-3"); });
  measure("analytics", 1000, [&] { return community::analyticsPage(in); });
  measure("comments", 1000, [&] { return community::commentsPage(in, "chat"); });
  measure("bot-replies", 1000, [&] { return community::botRepliesPage(in, "what is !cmd39"); });
  measure("loyalty", 1000, [&] { return community::loyaltyPage(in, "store"); });

  // Built before the next measurements start, so creating 100,000 supporters is not timed. The
  // sessions and access values are the same as in the smaller case.
  const Json huge = syncedDocument(100'000);
  community::PageInputs hugeIn{t, &huge, access, sessions, 1'765'000'000'000};
  std::printf("100,000 top supporters:\n");
  measure("supporters (100k)", 50, [&] { return community::supportersPage(hugeIn, ""); });
  measure("rankings (100k)", 50, [&] { return community::rankingsPage(hugeIn, "top"); });
  return 0;
}
