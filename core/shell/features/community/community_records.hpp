#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/shell/app/mirror_kit.hpp"

// The records behind the rankings, supporters, comments, bot replies and loyalty pages, each read
// from the sync document over its built-in defaults. Pure: every page and test builds on these.
// Synced lists can be of any length, so nothing here does more than one pass over a list plus a
// sort of at most a page's worth of entries.
namespace kavro::shell::app::community {

// A count of a synced record: a negative, non-finite or non-numeric value counts 0.
double countField(const Json& record, std::string_view key);
// A text field; anything but a string reads as empty.
std::string textField(const Json& record, std::string_view key);

// --- rankings ---

struct RankingSettings {
  int size = 10;                 // 1, 3, 5 or 10
  std::string layout = "stack";  // "stack" or "carousel"
  std::string reset = "weekly";  // "daily", "stream" or "weekly"
  std::string metric = "gifts";  // "gifts" or "likes"
  std::string source = "default";
};
RankingSettings rankingSettingsOf(const Json* syncDocument);

struct GiftLine {
  std::string name;
  double count = 0;
};

// One `topSupporters` entry, its numbers made safe.
struct Supporter {
  std::size_t index = 0;  // its place in the snapshot's list
  std::string name;
  double points = 0;  // the synced `points`
  double giftCoins = 0;
  double giftCount = 0;
  double likes = 0;
  double comments = 0;
  double shares = 0;
  std::vector<GiftLine> gifts;  // the first three
  std::size_t giftTypes = 0;    // the length of its whole `gifts` list

  // The first non-zero of points, giftCoins, likes (else 0).
  [[nodiscard]] double rankingPoints() const;
};
Supporter supporterOf(const Json& entry, std::size_t index);

// The snapshot's `topSupporters` list (empty when absent or not a list).
const Json& topSupportersOf(const Json* syncDocument);

struct RankingRow {
  int rank = 0;
  Supporter supporter;
};
// The first `size` entries in the snapshot's order, ranked from 1; entries that are not objects
// are skipped.
std::vector<RankingRow> rankingRows(const Json& topSupporters, int size);

// The ranking widgets in page order; `url` is empty without a token.
struct RankingWidget {
  std::string key;
  std::string labelKey;
  std::string detailKey;  // empty: the literal `detail`
  std::string detail;
  std::string url;
  std::string metric;  // what this widget ranks by (the leaderboards fix their own)
};
std::vector<RankingWidget> rankingWidgets(const mirror::WidgetAccess& access,
                                          const RankingSettings& settings);

// --- supporters ---

struct SupporterTotals {
  std::size_t total = 0;
  std::size_t giftSenders = 0;
  std::size_t giftTypes = 0;
  double coins = 0;
  double likes = 0;
  double comments = 0;
};
SupporterTotals supporterTotals(const Json& topSupporters);
// Both of the above in one pass over the list.
struct SupporterScan {
  SupporterTotals totals;
  std::vector<Supporter> top;
};
SupporterScan scanSupporters(const Json& topSupporters, std::size_t count);
// The first `count` entries by giftCoins (largest first), ties by giftCount, then points, then
// the snapshot's order.
std::vector<Supporter> topSupporters(const Json& topSupporters, std::size_t count);

// --- comments ---

struct CommentSettings {
  std::string theme = "neon";
  int limit = 10;
  std::string nameColor = "#ff3c7d";
  std::string textColor = "#ffffff";
  std::string backgroundColor = "#111111";
  bool avatars = true;
  std::string source = "default";
};
CommentSettings commentSettingsOf(const Json* syncDocument);
// "#" and six hexadecimal digits, nothing else.
bool isHexColour(std::string_view text);
// The synced limit: 10 when absent, zero or not a number; whole numbers kept between 3 and 30.
int commentLimit(const Json* value);

struct Comment {
  std::string id;
  std::string username;
  std::string displayName;
  std::string comment;
};
// The snapshot's `recentComments` (at most `count`), or the three sample comments when it has
// none; `total` gets the number the page counts.
std::vector<Comment> recentComments(const Json* syncDocument, std::size_t count,
                                    std::size_t* total = nullptr);

std::string chatLink(const mirror::WidgetAccess& access, const CommentSettings& settings);
std::string dockLink(const mirror::WidgetAccess& access);

// --- bot replies ---

struct AutoReplyRule {
  std::string id;
  std::string trigger;
  std::string reply;
  bool enabled = true;
};
// A synced rule list is read up to this many rules and a trigger list up to this many triggers;
// the rest of a longer list is not read, so every page push costs the same whatever the service
// sends.
inline constexpr std::size_t kAutoReplyRulesRead = 200;
inline constexpr std::size_t kBotTriggersRead = 32;

struct AutoReplies {
  bool enabled = true;
  std::vector<AutoReplyRule> rules;
  std::string source = "default";
};
AutoReplies autoRepliesOf(const Json* syncDocument);
// The first enabled rule whose trimmed, lower-cased, non-empty trigger occurs in the trimmed,
// lower-cased text; none when the record is disabled or the text is blank. Plain text search:
// no character of a trigger has a meaning of its own.
const AutoReplyRule* matchReply(const AutoReplies& replies, std::string_view text);
std::string botCommentLink(const mirror::WidgetAccess& access);

// --- loyalty ---

struct LoyaltyTier {
  std::string id;
  std::string nameEn;
  std::string nameAr;
  double minPoints = 0;
  double discountPercent = 0;
};
struct LoyaltyRow {
  std::string rank;
  std::string username;
  std::string tierNameAr;
  double points = 0;
};
struct Loyalty {
  bool enabled = true;
  std::string storeUrl;
  std::string storeNameAr;
  std::string storeNameEn;
  std::string codePrefix;
  bool autoIssueCodes = true;
  bool showStoreLinkInBot = true;
  std::vector<std::string> botTriggers;
  std::vector<LoyaltyTier> tiers;  // the first four
  std::size_t tierCount = 0;
  double totalMembers = 0;
  double totalPointsIssued = 0;
  std::vector<LoyaltyRow> leaderboard;  // the first rows the page shows
  std::optional<std::string> latestReply;
  std::string latestCode;
  std::string source = "default";
};
Loyalty loyaltyOf(const Json* syncDocument);
std::vector<LoyaltyTier> defaultLoyaltyTiers();
std::string loyaltyStoreLink(const mirror::WidgetAccess& access);
std::string loyaltyBotLink(const mirror::WidgetAccess& access);

}  // namespace kavro::shell::app::community
