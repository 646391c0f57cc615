/*
 * Turns the loosely typed sync document into plain records for rankings, supporters, comments, bot
 * replies and loyalty, and builds the widget links that go with them. Readers fetch a record or a
 * live snapshot list, check each field's type and range, and keep the default where a value does
 * not fit, so malformed input yields a usable record rather than an error. Link builders combine
 * those settings with the origin and token from the widget access. Nothing here changes shared
 * state, so the functions can be called in any order, but some results refer back to their
 * argument and must not outlive it.
 */
#include "core/shell/features/community/community_records.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/service/http.hpp"
#include "core/shell/app/pages.hpp"
#include "core/shell/app/view_kit.hpp"
#include "core/shell/app/widget_links.hpp"

namespace kavro::shell::app::community {
namespace {

using common::field;

// The ranking widgets' glow.
constexpr std::string_view kGlow = "85";
// Caps the gift lines copied for one supporter; the supporter's gift type count is taken from the
// whole array and is not bound by it.
constexpr std::size_t kGiftLines = 3;

bool oneOf(std::string_view value, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// Only a real JSON boolean is accepted: the number 1 or the string "true" gives the fallback, just
// as a missing key does.
bool flag(const Json& record, std::string_view key, bool fallback) {
  const Json* value = field(record, key);
  return value && value->is_boolean() ? value->get<bool>() : fallback;
}

// The fallback covers a missing key or a value that is not a string. An empty string counts as
// present and is returned as it is.
std::string textOr(const Json& record, std::string_view key, std::string fallback) {
  const Json* value = field(record, key);
  return value && value->is_string() ? value->get<std::string>() : std::move(fallback);
}

// Lives at namespace scope because objectOf hands out a reference to it, which a local object
// could not support.
const Json kEmpty = Json::object();
const Json kEmptyList = Json::array();

// Gives callers an object to read in every case. With no record, or one of another type, each
// field lookup finds nothing and the caller's defaults stand. The reference may point into the
// sync document, so it must not be kept longer than that document.
const Json& objectOf(const Json* syncDocument, std::string_view key) {
  const Json* record = mirror::syncedRecord(syncDocument, key);
  return record && record->is_object() ? *record : kEmpty;
}

std::string encoded(std::string_view value) {
  return service::encodeQueryValue(value);
}

}  // namespace

double countField(const Json& record, std::string_view key) {
  const Json* given = field(record, key);
  // Numbers are by far the common case; only other kinds need the general conversion.
  double value = given && given->is_number() ? given->get<double>() : common::toNumber(given, 0);
  // Negative values, NaN and infinity all become 0. The ordering in scanSupporters relies on this,
  // since a NaN key would break the comparison that its heap and sort need.
  return std::isfinite(value) && value > 0 ? value : 0;
}

// A missing key, a non-string and an empty string all come back as empty, which callers below
// treat as "keep the default".
std::string textField(const Json& record, std::string_view key) {
  return textOr(record, key, {});
}

// --- rankings ---------------------------------------------------------------------------

RankingSettings rankingSettingsOf(const Json* syncDocument) {
  const Json& record = objectOf(syncDocument, "rankings");
  // Starts from the struct's own defaults; each field is replaced only by a value this code
  // recognises, so an unknown layout, reset or metric has no effect.
  RankingSettings out;
  const Json* size = field(record, "size");
  if (size && size->is_number()) {
    // Compared as a double so that nothing is rounded into range: 5.0 selects 5, while 4 or 3.5
    // matches no allowed size and leaves the default.
    double value = size->get<double>();
    for (int allowed : {1, 3, 5, 10}) {
      if (value == allowed) out.size = allowed;
    }
  }
  if (textField(record, "layout") == "carousel") out.layout = "carousel";
  std::string reset = textField(record, "reset");
  if (oneOf(reset, {"daily", "stream", "weekly"})) out.reset = reset;
  if (textField(record, "metric") == "likes") out.metric = "likes";
  std::string source = textField(record, "source");
  if (!source.empty()) out.source = source;
  return out;
}

// Takes the first non-zero value in the order points, gift coins, likes. An entry with 0 points,
// 40 coins and 900 likes ranks with 40, not 900.
double Supporter::rankingPoints() const {
  if (points != 0) return points;
  if (giftCoins != 0) return giftCoins;
  return likes;
}

Supporter supporterOf(const Json& entry, std::size_t index) {
  Supporter out;
  out.index = index;
  out.name = textField(entry, "name");
  out.points = countField(entry, "points");
  out.giftCoins = countField(entry, "giftCoins");
  out.giftCount = countField(entry, "giftCount");
  out.likes = countField(entry, "likes");
  out.comments = countField(entry, "comments");
  out.shares = countField(entry, "shares");
  const Json* gifts = field(entry, "gifts");
  if (gifts && gifts->is_array()) {
    // Counted before the loop and over the whole array, so eight gift objects give a count of 8
    // with only the first three kept as lines.
    out.giftTypes = gifts->size();
    for (const Json& gift : *gifts) {
      if (out.gifts.size() >= kGiftLines) break;
      if (!gift.is_object()) continue;
      out.gifts.push_back({textField(gift, "name"), countField(gift, "count")});
    }
  }
  return out;
}

const Json& topSupportersOf(const Json* syncDocument) {
  return listField(liveSnapshotOf(syncDocument), "topSupporters");
}

std::vector<RankingRow> rankingRows(const Json& list, int size) {
  std::vector<RankingRow> rows;
  // The sign must be tested before the cast below, where a negative size would turn into a huge
  // unsigned limit.
  if (!list.is_array() || size <= 0) return rows;
  for (std::size_t i = 0; i < list.size() && rows.size() < static_cast<std::size_t>(size); ++i) {
    if (!list[i].is_object()) continue;
    // The rank comes from the rows kept, so skipped entries leave no gap, while the index stays
    // the position in the source list. For object, null, object the ranks are 1 and 2 and the
    // indexes 0 and 2. The list's own order is trusted; nothing is sorted here.
    rows.push_back({static_cast<int>(rows.size() + 1), supporterOf(list[i], i)});
  }
  return rows;
}

std::vector<RankingWidget> rankingWidgets(const mirror::WidgetAccess& access,
                                          const RankingSettings& settings) {
  const std::string m = encoded(settings.metric);
  const std::string s = std::to_string(settings.size);
  const std::string l = encoded(settings.layout);
  const std::string t = encoded(access.token);
  const std::string rankers = "?metric=" + m +
                              "&unit=coins&theme=seltavo&glow=" + std::string(kGlow) +
                              "&motion=true&names=true&scores=true&token=" + t;
  const std::string dragon =
      "?metric=" + m + "&unit=coins&theme=obsidian&glow=" + std::string(kGlow) + "&token=" + t;
  // Joins its arguments without encoding them, so each must already be fit for a query: literals,
  // the digits in s, or the encoded l and t.
  auto board = [&](std::string_view metric, std::string_view size, std::string_view layout,
                   std::string_view unit, std::string_view skin) {
    return "/widget/leaderboard?metric=" + std::string(metric) + "&size=" + std::string(size) +
           "&layout=" + std::string(layout) + "&unit=" + std::string(unit) +
           "&skin=" + std::string(skin) + "&token=" + t;
  };
  // The first four widgets follow the chosen metric and the other five fix their own. The
  // supporters board asks for 20 whatever the size setting, and live-likes uses the stack layout
  // whatever the layout setting. At this point the url member holds only path and query.
  std::vector<RankingWidget> out = {
      {"top-rankers", "rankings.topRankers", "rankings.topRankers", "",
       "/widget/top-rankers" + rankers, settings.metric},
      {"top-rankers-copy", "rankings.topRankersCopy", "rankings.topRankersCopy", "",
       "/widget/top-rankers-copy3" + rankers, settings.metric},
      {"dragon-top", "rankings.dragonTop", "", "Dragon", "/widget/dragon-top" + dragon,
       settings.metric},
      {"dragon-top-v2", "rankings.dragonTopV2", "", "Dragon V2", "/widget/dragon-top-v2" + dragon,
       settings.metric},
      {"leaderboard-gifts", "rankings.giftLeaderboard", "rankings.gifts", "",
       board("gifts", s, l, "diamonds", "velvet"), "gifts"},
      {"leaderboard-likes", "rankings.likeLeaderboard", "rankings.likes", "",
       board("likes", s, l, "likes", "velvet"), "likes"},
      {"leaderboard-combined", "rankings.combinedLeaderboard", "rankings.points", "",
       board("combined", s, l, "points", "glass"), "combined"},
      {"leaderboard-supporters", "rankings.supportersLeaderboard", "snapshot.supporters", "",
       board("supporters", "20", l, "diamonds", "velvet"), "supporters"},
      {"live-likes", "rankings.liveLikes", "rankings.likes", "",
       board("likes", s, "stack", "likes", "live-likes"), "likes"},
  };
  // The path and query are ours; only then does the origin make it a link.
  for (RankingWidget& widget : out) {
    // Without a token the widget stays in the list with an empty url, so the number and order of
    // entries do not depend on access.
    widget.url = access.token.empty() ? std::string() : widgetPageUrl(access.origin, widget.url);
  }
  return out;
}

// --- supporters -------------------------------------------------------------------------

SupporterScan scanSupporters(const Json& list, std::size_t count) {
  SupporterScan out;
  if (!list.is_array()) return out;
  // Counts every element, even those that are not objects, whereas the sums below come from
  // objects only.
  out.totals.total = list.size();
  struct Key {
    double coins, gifts, points;
    std::size_t index;
  };
  // True when a ranks above b: coins, then gifts, then points, then the earlier position. The
  // index settles full ties, so the result is repeatable although neither the heap nor std::sort
  // is stable.
  auto before = [](const Key& a, const Key& b) {
    if (a.coins != b.coins) return a.coins > b.coins;
    if (a.gifts != b.gifts) return a.gifts > b.gifts;
    if (a.points != b.points) return a.points > b.points;
    return a.index < b.index;
  };
  // One pass whatever the list's length; a bounded heap keeps the best `count` keys, and only the
  // entries kept are read whole.
  std::vector<Key> best;
  // One slot more than count, because a new key is pushed before the weakest is popped.
  best.reserve(count + 1);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& entry = list[i];
    if (!entry.is_object()) continue;
    Key key{countField(entry, "giftCoins"), countField(entry, "giftCount"),
            countField(entry, "points"), i};
    out.totals.likes += countField(entry, "likes");
    out.totals.comments += countField(entry, "comments");
    if (const Json* gifts = field(entry, "gifts"); gifts && gifts->is_array()) {
      out.totals.giftTypes += gifts->size();
    }
    out.totals.coins += key.coins;
    if (key.coins > 0) ++out.totals.giftSenders;
    // Ordering the heap by `before` puts the weakest kept key at the front, so one comparison
    // rejects most newcomers. With count 2 and coins 50, 30, 40, the front is 30; 40 beats it,
    // goes in, and 30 is popped. Testing for count 0 first avoids reading the front of an empty
    // vector. The totals are updated above this line so that skipped entries still count.
    if (count == 0 || (best.size() == count && !before(key, best.front()))) continue;
    best.push_back(key);
    std::push_heap(best.begin(), best.end(), before);
    if (best.size() > count) {
      std::pop_heap(best.begin(), best.end(), before);
      best.pop_back();
    }
  }
  // A heap is only partly ordered; this sort puts the strongest supporter first.
  std::sort(best.begin(), best.end(), before);
  out.top.reserve(best.size());
  for (const Key& key : best) out.top.push_back(supporterOf(list[key.index], key.index));
  return out;
}

SupporterTotals supporterTotals(const Json& list) {
  // A count of 0 keeps no keys, so only the sums are worked out.
  return scanSupporters(list, 0).totals;
}

std::vector<Supporter> topSupporters(const Json& list, std::size_t count) {
  // This walks the whole list and sums the totals too; a caller that needs both should call
  // scanSupporters once.
  return scanSupporters(list, count).top;
}

// --- comments ---------------------------------------------------------------------------

bool isHexColour(std::string_view text) {
  // Requires the long form with its hash sign: "#1a2B3c" passes, "#fff" and "1a2B3c" do not.
  if (text.size() != 7 || text[0] != '#') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

int commentLimit(const Json* value) {
  double limit = common::toNumber(value, 10);
  // Zero and NaN mean the default of 10 rather than the minimum. NaN has to go before the clamp,
  // which would let it through to an undefined integer cast. After that 12.7 becomes 12, -5
  // becomes 3 and 45 becomes 30.
  if (std::isnan(limit) || limit == 0) limit = 10;
  limit = std::clamp(std::floor(limit), 3.0, 30.0);
  return static_cast<int>(limit);
}

CommentSettings commentSettingsOf(const Json* syncDocument) {
  const Json& record = objectOf(syncDocument, "comments");
  CommentSettings out;
  std::string theme = textField(record, "theme");
  if (oneOf(theme, {"compact", "minimal", "bubble", "neon"})) out.theme = theme;
  out.limit = commentLimit(field(record, "limit"));
  // Writes to the target only for a valid colour, so a bad value leaves the default in place.
  auto colour = [&](std::string_view key, std::string& target) {
    std::string value = textField(record, key);
    if (isHexColour(value)) target = value;
  };
  colour("nameColor", out.nameColor);
  colour("textColor", out.textColor);
  colour("backgroundColor", out.backgroundColor);
  out.avatars = flag(record, "avatars", true);
  std::string source = textField(record, "source");
  if (!source.empty()) out.source = source;
  return out;
}

std::vector<Comment> recentComments(const Json* syncDocument, std::size_t count,
                                    std::size_t* total) {
  const Json& list = listField(liveSnapshotOf(syncDocument), "recentComments");
  std::vector<Comment> out;
  // The samples appear only when the synced list is empty. A list that has elements but no objects
  // returns no comments, and total still reports its full length.
  if (!list.empty()) {
    if (total) *total = list.size();
    for (const Json& entry : list) {
      if (out.size() >= count) break;
      if (!entry.is_object()) continue;
      out.push_back({common::textOf(field(entry, "id")), textField(entry, "username"),
                     textField(entry, "displayName"), textField(entry, "comment")});
    }
    return out;
  }
  static const std::array<Comment, 3> kSamples = {{
      {"-1", "layla.live", "Layla", "Hello from Riyadh! The stream looks great tonight."},
      {"-2", "omar_plays", "Omar", "That last gift combo was amazing"},
      {"-3", "mira.art", "Mira", "Can you say hi to my sister? It is her birthday!"},
  }};
  if (total) *total = kSamples.size();
  for (const Comment& sample : kSamples) {
    if (out.size() >= count) break;
    out.push_back(sample);
  }
  return out;
}

std::string chatLink(const mirror::WidgetAccess& access, const CommentSettings& settings) {
  if (access.token.empty()) return {};
  const std::string max = std::to_string(settings.limit);
  return widgetPageUrl(access.origin,
                       "/widget/comments?" + mirror::formQuery({
                                                 {"token", access.token},
                                                 {"mode", "chat"},
                                                 {"theme", settings.theme},
                                                 {"max", max},
                                                 {"nameColor", settings.nameColor},
                                                 {"textColor", settings.textColor},
                                                 {"bg", settings.backgroundColor},
                                                 {"avatars", settings.avatars ? "true" : "false"},
                                             }));
}

// Takes no comment settings: the dock view has a fixed theme, so changing the chat settings leaves
// this link as it was.
std::string dockLink(const mirror::WidgetAccess& access) {
  if (access.token.empty()) return {};
  return widgetPageUrl(access.origin, "/widget/comments?token=" + encoded(access.token) +
                                          "&mode=dock&theme=compact");
}

// --- bot replies ------------------------------------------------------------------------

AutoReplies autoRepliesOf(const Json* syncDocument) {
  const Json* record = mirror::syncedRecord(syncDocument, "autoReplies");
  AutoReplies out;
  // Example rules stand in only when the record itself is absent or not an object. A record with
  // an empty rule list, or none, yields no rules.
  if (!record || !record->is_object()) {
    out.rules = {
        {"ar-1", "!discord",
         "Join our community chat server to hang out between lives: https://discord.gg/kavro",
         true},
        {"ar-2", "!schedule",
         "I go live every Sunday to Thursday at 9 PM. Turn on notifications so you never miss one!",
         true},
        {"ar-3", "!socials",
         "Follow me everywhere as @kavro.creator for clips, news and behind the scenes.", true},
    };
    return out;
  }
  // The overall switch defaults to on, but a single rule below needs an explicit true to be
  // active.
  out.enabled = flag(*record, "enabled", true);
  std::string source = textField(*record, "source");
  if (!source.empty()) out.source = source;
  const Json* rules = field(*record, "rules");
  if (rules && rules->is_array()) {
    for (const Json& rule : *rules) {
      if (out.rules.size() >= kAutoReplyRulesRead) break;
      if (!rule.is_object()) continue;
      out.rules.push_back({common::textOf(field(rule, "id")), textField(rule, "trigger"),
                           textField(rule, "reply"), flag(rule, "enabled", false)});
    }
  }
  return out;
}

// The pointer refers into replies.rules, so it is valid only while that object lives and its rules
// stay unchanged; do not pass a temporary. Null means switched off, blank text or no match.
const AutoReplyRule* matchReply(const AutoReplies& replies, std::string_view text) {
  if (!replies.enabled) return nullptr;
  std::string wanted = common::toLower(common::trim(text));
  if (wanted.empty()) return nullptr;
  for (const AutoReplyRule& rule : replies.rules) {
    if (!rule.enabled) continue;
    std::string trigger = common::toLower(common::trim(rule.trigger));
    // Matches the trigger anywhere in the text, ignoring case and outer spaces, so "Any !DISCORD
    // link?" hits "!discord". The first enabled match wins: a "!so" rule placed before "!socials"
    // would answer for both. Blank triggers are skipped because an empty string is found in any
    // text.
    if (!trigger.empty() && wanted.find(trigger) != std::string::npos) return &rule;
  }
  return nullptr;
}

std::string botCommentLink(const mirror::WidgetAccess& access) {
  // Built even without a token: the web page then asks for one itself.
  return widgetPageUrl(access.origin,
                       "/widget/comments?mode=chat&theme=neon&token=" + encoded(access.token));
}

// --- loyalty ----------------------------------------------------------------------------

std::vector<LoyaltyTier> defaultLoyaltyTiers() {
  // The last two values are the minimum points and the discount percent, in the same order as
  // loyaltyOf fills them from synced tiers.
  return {{"bronze", "Bronze", "برونزي", 100, 5},
          {"silver", "Silver", "فضي", 500, 10},
          {"gold", "Gold", "ذهبي", 1500, 15},
          {"platinum", "Platinum", "بلاتيني", 5000, 25}};
}

Loyalty loyaltyOf(const Json* syncDocument) {
  // The page shows this many leaderboard rows and tiers; a longer synced list is not read.
  constexpr std::size_t kRows = 6;
  constexpr std::size_t kTiers = 4;
  const Json& record = objectOf(syncDocument, "loyalty");
  Loyalty out;
  out.enabled = flag(record, "enabled", true);
  out.storeUrl = textField(record, "storeUrl");
  out.storeNameAr = textOr(record, "storeNameAr", "متجر الداعمين");
  out.storeNameEn = textOr(record, "storeNameEn", "Supporter Store");
  out.codePrefix = textField(record, "codePrefix");
  // An empty prefix is replaced as well as a missing one, unlike the store names above, where a
  // synced empty string is kept.
  if (out.codePrefix.empty()) out.codePrefix = "KAV";
  out.autoIssueCodes = flag(record, "autoIssueCodes", true);
  out.showStoreLinkInBot = flag(record, "showStoreLinkInBot", true);
  for (const Json& trigger : listField(&record, "botTriggers")) {
    if (out.botTriggers.size() >= kBotTriggersRead) break;
    if (trigger.is_string()) out.botTriggers.push_back(trigger.get<std::string>());
  }
  // Also reached when the synced list holds no strings at all, so there is always at least one
  // trigger.
  if (out.botTriggers.empty()) out.botTriggers = {"!points", "points"};

  for (const Json& tier : listField(&record, "tiers")) {
    if (!tier.is_object()) continue;
    ++out.tierCount;
    // Continues instead of breaking so that counting goes on: six synced tiers give a tierCount of
    // 6 with the first four stored.
    if (out.tiers.size() >= kTiers) continue;
    out.tiers.push_back({common::textOf(field(tier, "id")), textField(tier, "nameEn"),
                         textField(tier, "nameAr"), countField(tier, "minPoints"),
                         countField(tier, "discountPercent")});
  }
  // Defaults apply only when no tier object was found; a single synced tier is enough to replace
  // the whole default set.
  if (out.tierCount == 0) {
    out.tiers = defaultLoyaltyTiers();
    out.tierCount = out.tiers.size();
  }

  const Json* snapshot = field(record, "snapshot");
  if (snapshot && snapshot->is_object()) {
    out.totalMembers = countField(*snapshot, "totalMembers");
    out.totalPointsIssued = countField(*snapshot, "totalPointsIssued");
    for (const Json& row : listField(snapshot, "leaderboard")) {
      if (out.leaderboard.size() >= kRows) break;
      if (!row.is_object()) continue;
      // The rank is copied from the row, not worked out here, so a skipped row can leave a gap in
      // the numbers shown.
      out.leaderboard.push_back({common::textOf(field(row, "rank")), textField(row, "username"),
                                 textField(row, "tierNameAr"), countField(row, "points")});
    }
    const Json* reply = field(*snapshot, "latestBotReply");
    if (reply && reply->is_object()) {
      std::string message = textField(*reply, "messageAr");
      // An empty message keeps the default reply, but the code on the next line is always taken
      // over, even when empty.
      if (!message.empty()) out.latestReply = std::move(message);
      out.latestCode = textField(*reply, "code");
    }
  }
  std::string source = textField(record, "source");
  if (!source.empty()) out.source = source;
  return out;
}

std::string loyaltyStoreLink(const mirror::WidgetAccess& access) {
  if (access.token.empty()) return {};
  // Built with serviceUrl, whereas the other links here go through widgetPageUrl; the two helpers
  // should not be swapped.
  return serviceUrl(access.origin, "/loyalty/store?token=" + encoded(access.token));
}

std::string loyaltyBotLink(const mirror::WidgetAccess& access) {
  if (access.token.empty()) return {};
  return widgetPageUrl(access.origin, "/widget/loyalty-bot?token=" + encoded(access.token));
}

}  // namespace kavro::shell::app::community
