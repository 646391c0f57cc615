/*
 * Fills a sync document with community settings that are fixed apart from the loyalty record,
 * whose totals, leaderboard and sample bot reply are computed from the document's liveSnapshot.
 * The snapshot is therefore read first, and a document without one gets a loyalty record with no
 * members. One tier table supplies both the published tier list and the tier name beside each
 * supporter.
 */
#include "tools/devservice/community_records.hpp"

#include <cmath>
#include <string>

#include "core/common/value.hpp"

namespace kavro::devservice {
namespace {

struct Tier {
  const char* id;
  const char* nameEn;
  const char* nameAr;
  double minPoints;
  double discount;
};
// Must stay in ascending order of minPoints, because tierFor keeps the last tier that matches.
constexpr Tier kTiers[] = {{"fan", "Fan", "معجب", 50, 5},
                           {"star", "Star", "نجم", 400, 12},
                           {"legend", "Legend", "أسطورة", 2000, 20}};

// Starts from the lowest tier, so there is a result even below its threshold: 30 points give fan,
// 400 give star and 1999 still give star.
const Tier& tierFor(double points) {
  const Tier* found = &kTiers[0];
  for (const Tier& tier : kTiers) {
    if (points >= tier.minPoints) found = &tier;
  }
  return *found;
}

Json loyaltyRecord(const Json& snapshot) {
  Json tiers = Json::array();
  for (const Tier& tier : kTiers) {
    tiers.push_back(Json{{"id", tier.id},
                         {"nameEn", tier.nameEn},
                         {"nameAr", tier.nameAr},
                         {"minPoints", tier.minPoints},
                         {"discountPercent", tier.discount}});
  }
  Json leaderboard = Json::array();
  double issued = 0;
  std::size_t members = 0;
  const Json* top = common::field(snapshot, "topSupporters");
  if (top && top->is_array()) {
    for (const Json& supporter : *top) {
      double points = std::floor(common::numberField(supporter, "points", 0));
      // Runs after rounding down, so 0.7 points become 0 and the supporter is skipped. Infinite
      // and NaN values are skipped too, which keeps them out of the sum and its later integer
      // cast.
      if (!std::isfinite(points) || points <= 0) continue;
      ++members;
      issued += points;
      // The totals above cover all counted supporters, but only the first ten are listed. Nothing
      // is sorted here: rank follows the snapshot's order, and skipped entries leave no gap in it.
      if (leaderboard.size() < 10) {
        leaderboard.push_back(Json{{"rank", leaderboard.size() + 1},
                                   {"username", common::textField(supporter, "username")},
                                   {"tierNameAr", tierFor(points).nameAr},
                                   {"points", points}});
      }
    }
  }
  Json snap =
      Json{{"totalMembers", members}, {"totalPointsIssued", issued}, {"leaderboard", leaderboard}};
  if (!leaderboard.empty()) {
    const Json& first = leaderboard.front();
    // The reply addresses the first supporter on the board, so it exists only when the board is
    // not empty. The code's number is the last four digits of the points total without padding:
    // 12345 gives 2345, and 10007 gives 7.
    snap["latestBotReply"] =
        Json{{"messageAr", "@" + first["username"].get<std::string>() + " لديك " +
                               common::numberToText(first["points"].get<double>()) + " نقطة"},
             {"code", "SARA-" + std::to_string(static_cast<long long>(issued) % 10000)}};
  }
  return Json{{"enabled", true},
              {"storeUrl", "https://store.example/sara"},
              {"storeNameEn", "Sara's Corner"},
              {"storeNameAr", "ركن سارة"},
              {"codePrefix", "SARA"},
              {"autoIssueCodes", true},
              {"showStoreLinkInBot", true},
              {"botTriggers", Json::array({"!points", "!store"})},
              {"tiers", std::move(tiers)},
              {"snapshot", std::move(snap)},
              {"source", "web"}};
}

}  // namespace

void addCommunityRecords(Json& syncDocument) {
  const Json snapshot =
      syncDocument.contains("liveSnapshot") ? syncDocument["liveSnapshot"] : Json::object();
  const Json records = {
      {"rankings",
       {{"size", 5},
        {"layout", "carousel"},
        {"reset", "stream"},
        {"metric", "gifts"},
        {"source", "web"}}},
      {"comments",
       {{"theme", "bubble"},
        {"limit", 8},
        {"nameColor", "#ffd166"},
        {"textColor", "#f1f5f9"},
        {"backgroundColor", "#1b1030"},
        {"avatars", true},
        {"source", "web"}}},
      {"autoReplies",
       {{"enabled", true},
        {"source", "web"},
        {"rules", Json::array({{{"id", "r-1"},
                                {"trigger", "!discord"},
                                {"reply", "Our server: https://discord.example/sara"},
                                {"enabled", true}},
                               {{"id", "r-2"},
                                {"trigger", "!song"},
                                {"reply", "Song requests open on Fridays."},
                                {"enabled", false}},
                               {{"id", "r-3"},
                                {"trigger", "!schedule"},
                                {"reply", "Live Monday, Wednesday and Friday at 8 PM."},
                                {"enabled", true}}})}}},
      {"loyalty", loyaltyRecord(snapshot)},
  };
  for (const auto& [key, value] : records.items()) {
    // Goes by the key alone, so a record that is present but null or incomplete is not filled in.
    if (!syncDocument.contains(key)) syncDocument[key] = value;
  }
}

}  // namespace kavro::devservice
