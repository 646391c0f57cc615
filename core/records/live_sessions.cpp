/*
 * Keeps a list of live sessions, newest at the front, with the counters and activity of the one
 * that is running, and builds merged and summarised views of such records. The running session
 * sits in the list while its id is stored under a key of its own. Event, gap and error calls edit
 * it in memory through changeActive, which stores just that one record; the constructor folds that
 * record back into the list on the next start. Starting, ending, saving and marking as uploaded
 * write the whole list. Each change to the running session drops its uploadedAt stamp, which makes
 * it pending again.
 */
#include "core/records/live_sessions.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/common/uuid.hpp"
#include "core/common/value.hpp"
#include "core/store/keys.hpp"

namespace kavro::records {
namespace {

using common::field;
using common::fieldSet;
using common::numberField;
using common::textField;

// Counters of older or foreign records may hold anything; a count that is not a number restarts
// from 0 rather than poisoning the total.
double countField(const Json& record, std::string_view key) {
  double value = numberField(record, key, 0);
  return std::isfinite(value) ? value : 0;
}

// Creates the counter when the record has none yet: a missing "errors" plus 1 is stored as 1.
void addToCount(Json& record, std::string_view key, double amount) {
  record[std::string(key)] = common::numberJson(countField(record, key) + amount);
}

// Copies a fixed set of fields, so an entry holds no other members of the event. Absent and null
// fields are left out rather than stored as null.
Json activityEntry(const Json& event, int actions, const std::string& at) {
  Json entry = Json::object();
  // An event without an id gets a random one, so the entry still has its own identity.
  std::string id = textField(event, "id");
  entry["id"] = id.empty() ? common::randomUuid() : id;
  entry["at"] = at;
  std::string kind = textField(event, "kind");
  entry["kind"] = kind.empty() ? textField(event, "source") : kind;
  for (const char* key :
       {"source", "username", "displayName", "comment", "giftName", "giftCoins", "totalLikes",
        "countryCode", "countryName", "isModerator", "isTopFan", "isSuperFan", "supporterRank"}) {
    if (const Json* value = field(event, key); value && !value->is_null()) entry[key] = *value;
  }
  entry["actions"] = actions;
  return entry;
}

// Entries that are not objects match nothing, so a save neither replaces them nor fails on them.
bool isSameSession(const Json& a, const Json& b) {
  return a.is_object() && b.is_object() && textField(a, "id") == textField(b, "id");
}

// The record without its upload stamp, for "unchanged since it was sent" comparisons.
Json withoutUploadStamp(Json record) {
  // The record is taken by value, so the erase leaves the caller's copy stamped.
  if (record.is_object()) record.erase("uploadedAt");
  return record;
}

}  // namespace

LiveSessionStore::LiveSessionStore(store::KeyValueStore& store, const runtime::Scheduler& clock,
                                   DeviceIdSource deviceId)
    : store_(store),
      list_(store, store::keys::kLiveSessions),
      clock_(clock),
      deviceId_(std::move(deviceId)) {
  restoreActiveRecord();
}

// Puts back the changes that changeActive stored outside the list. The record is used only when
// its id equals the stored active id; one left from another session is ignored and the list stays
// as it was read.
void LiveSessionStore::restoreActiveRecord() {
  std::optional<Json> record = store::readStoredJson(store_, store::keys::kActiveLiveSessionRecord);
  std::optional<std::string> activeId = store_.get(store::keys::kActiveLiveSession);
  if (!record || !record->is_object() || !activeId || textField(*record, "id") != *activeId) {
    return;
  }
  try {
    saveLiveSession(*record);
  } catch (const store::StoreError&) {
    // Held in memory; the next write stores it.
  }
}

// Runs the change on the active record inside the list and stores that record alone, so an event
// does not rewrite every session. Does nothing when no session is active or the list has no record
// with its id.
void LiveSessionStore::changeActive(const std::function<void(Json& record)>& change) {
  std::optional<std::string> activeId = store_.get(store::keys::kActiveLiveSession);
  if (!activeId || activeId->empty()) return;
  Json list = list_.take();
  auto it = std::find_if(list.begin(), list.end(), [&](const Json& entry) {
    return entry.is_object() && textField(entry, "id") == *activeId;
  });
  if (it == list.end()) {
    // The list was taken out of list_, so it has to go back on this path too.
    list_.hold(std::move(list));
    return;
  }
  change(*it);
  // Invalid UTF-8 in viewer text is replaced while dumping; the default handler would throw. The
  // text is made before the list is moved, since `it` points into that list.
  std::string text = it->dump(-1, ' ', false, Json::error_handler_t::replace);
  list_.hold(std::move(list));
  store_.set(store::keys::kActiveLiveSessionRecord, text);
}

std::string LiveSessionStore::nowIso() const {
  return common::formatIsoUtc(clock_.nowMs());
}

Json LiveSessionStore::listLiveSessions() const {
  return list_.read();
}

// Returns a copy, so edits to it reach the list only through saveLiveSession. A stored id without
// a matching record counts as no active session.
std::optional<Json> LiveSessionStore::activeLiveSession() const {
  std::optional<std::string> activeId = store_.get(store::keys::kActiveLiveSession);
  if (!activeId || activeId->empty()) return std::nullopt;
  for (const auto& record : list_.view()) {
    if (record.is_object() && textField(record, "id") == *activeId) return record;
  }
  return std::nullopt;
}

// Starting again with the token of the running session returns that session, counters included.
// Another token, or a status other than "active", ends the old session first, so one session at
// most is active.
Json LiveSessionStore::startLiveSession(std::string_view token) {
  if (auto active = activeLiveSession()) {
    if (textField(*active, "status") == "active" && textField(*active, "token") == token) {
      return *active;
    }
    endLiveSession();
  }
  Json record = Json::object();
  record["id"] = common::prefixedId("live");
  record["token"] = std::string(token);
  record["deviceId"] = deviceId_ ? deviceId_() : std::string();
  record["startedAt"] = nowIso();
  record["events"] = 0;
  record["actions"] = 0;
  record["errors"] = 0;
  record["status"] = "active";
  store_.set(store::keys::kActiveLiveSession, record["id"].get<std::string>());
  Json list = list_.take();
  Json next = Json::array();
  next.push_back(record);
  for (auto& entry : list) {
    // The new record already fills one place, so at most kSessionCap - 1 older ones follow and the
    // entries at the end of the list fall off.
    if (next.size() >= kSessionCap) break;
    next.push_back(std::move(entry));
  }
  list_.write(std::move(next));
  return record;
}

std::optional<Json> LiveSessionStore::endLiveSession() {
  std::optional<Json> active = activeLiveSession();
  if (!active) return std::nullopt;
  (*active)["endedAt"] = nowIso();
  (*active)["status"] = "ended";
  // An ended session differs from what may have been uploaded while it ran; without the stamp it
  // is sent again with its end time.
  active->erase("uploadedAt");
  store_.remove(store::keys::kActiveLiveSession);
  store_.remove(store::keys::kActiveLiveSessionRecord);
  saveLiveSession(*active);
  return active;
}

// A null event still counts in the totals but adds no activity entry. A late event counts in both
// "lateEvents" and "events".
void LiveSessionStore::recordLiveEvent(int actions, const Json* event,
                                       std::optional<double> activityId, bool late) {
  std::string now = nowIso();
  changeActive([&](Json& active) {
    if (activityId && std::isfinite(*activityId)) {
      std::optional<double> before = lastActivityIdOf(active);
      // The highest id wins, so events arriving out of order never move the mark back: with 120
      // stored, 118 leaves 120 and 125 replaces it.
      active["lastActivityId"] =
          common::numberJson(before ? std::max(*before, *activityId) : *activityId);
    }
    if (late) addToCount(active, "lateEvents", 1);
    if (event != nullptr) {
      Json activity = Json::array();
      activity.push_back(activityEntry(*event, actions, now));
      if (Json* old =
              active.is_object() && active.contains("activity") ? &active["activity"] : nullptr;
          old != nullptr && old->is_array()) {
        for (auto& entry : *old) {
          // Activity is newest first. The new entry goes in ahead of the old ones, and the oldest
          // are dropped once kActivityCap is reached.
          if (activity.size() >= kActivityCap) break;
          activity.push_back(std::move(entry));
        }
      }
      active["activity"] = std::move(activity);
    }
    addToCount(active, "events", 1);
    addToCount(active, "actions", actions);
    active["lastEventAt"] = now;
    active.erase("uploadedAt");
  });
}

// A `to` earlier than `from` gives 0 seconds. A negative `missed` means the number is not known,
// and the member is left out.
void LiveSessionStore::recordInputGap(common::EpochMs from, common::EpochMs to,
                                      std::int64_t missed) {
  Json gap = Json{{"from", common::formatIsoUtc(from)},
                  {"to", common::formatIsoUtc(to)},
                  {"seconds", std::max<common::EpochMs>(0, to - from) / 1000}};
  if (missed >= 0) gap["missed"] = missed;
  changeActive([&gap](Json& active) {
    Json& gaps = active["inputGaps"];
    // Indexing creates a null member when there is none, so this also covers the first gap of a
    // session.
    if (!gaps.is_array()) gaps = Json::array();
    gaps.push_back(std::move(gap));
    // Gaps are appended, unlike activity, so the surplus is cut from the front and the newest
    // kInputGapCap remain.
    if (gaps.size() > kInputGapCap) gaps.erase(gaps.begin(), gaps.end() - kInputGapCap);
    active.erase("uploadedAt");
  });
}

void LiveSessionStore::recordLiveError() {
  changeActive([](Json& active) {
    addToCount(active, "errors", 1);
    active.erase("uploadedAt");
  });
}

// Replaces the record with the same id where it stands, or puts a new one at the front; the cap
// then trims from the end.
void LiveSessionStore::saveLiveSession(const Json& record) {
  Json list = list_.take();
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const Json& entry) { return isSameSession(entry, record); });
  if (it != list.end()) {
    *it = record;
  } else {
    list.insert(list.begin(), record);
  }
  if (list.size() > kSessionCap) list.erase(list.begin() + kSessionCap, list.end());
  list_.write(std::move(list));
}

// Takes unstamped records in list order up to `limit`. A session that is still running is
// included.
Json LiveSessionStore::pendingLiveSessions(std::size_t limit) const {
  Json pending = Json::array();
  for (const auto& record : list_.view()) {
    if (pending.size() >= limit) break;
    if (record.is_object() && !fieldSet(record, "uploadedAt")) pending.push_back(record);
  }
  return pending;
}

// Stamps a record only if it still equals what was sent. If it went out with 5 events and a sixth
// was recorded during the upload, the two differ and the record stays pending.
void LiveSessionStore::markLiveSessionsUploaded(const Json& sentSessions) {
  if (!sentSessions.is_array() || sentSessions.empty()) return;
  std::unordered_map<std::string, Json> sent;
  for (const auto& record : sentSessions) {
    if (record.is_object()) sent.emplace(textField(record, "id"), withoutUploadStamp(record));
  }
  std::string at = nowIso();
  Json list = list_.take();
  for (auto& record : list) {
    if (!record.is_object()) continue;
    auto it = sent.find(textField(record, "id"));
    if (it != sent.end() && withoutUploadStamp(record) == it->second) record["uploadedAt"] = at;
  }
  list_.write(std::move(list));
}

// Only a finite number above 0 counts as an id; anything else reads as none.
std::optional<double> lastActivityIdOf(const Json& record) {
  const Json* id = field(record, "lastActivityId");
  if (id == nullptr || !id->is_number()) return std::nullopt;
  double value = id->get<double>();
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

// Joins both lists by id, newest start first. Local records are added second and overwrite the
// service's copy of the same session.
Json mergeLiveSessions(const Json& local, const Json& service) {
  std::vector<std::string> order;
  std::unordered_map<std::string, Json> byId;
  auto add = [&](const Json& list, std::size_t limit) {
    if (!list.is_array()) return;
    std::size_t read = 0;
    for (const auto& record : list) {
      // Entries that are not objects use up the limit as well.
      if (read++ >= limit) break;
      if (!record.is_object()) continue;
      std::string id = textField(record, "id");
      if (byId.find(id) == byId.end()) order.push_back(id);
      byId[id] = record;
    }
  };
  add(service, kServiceSessionsRead);
  add(local, local.is_array() ? local.size() : 0);
  struct Item {
    std::optional<common::EpochMs> start;
    Json record;
  };
  std::vector<Item> items;
  items.reserve(order.size());
  for (const auto& id : order) {
    Json& record = byId[id];
    // The start is parsed before the record is moved; braced initialisers run left to right, so
    // this order matters.
    items.push_back({common::parseIsoUtc(textField(record, "startedAt")), std::move(record)});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.start && b.start) return *a.start > *b.start;
    // Records whose start cannot be parsed go last, in the order they were added.
    return a.start.has_value() && !b.start.has_value();
  });
  Json merged = Json::array();
  for (auto& item : items) merged.push_back(std::move(item.record));
  return merged;
}

// Totals activity per viewer and per gift name. Viewers are keyed by trimmed, lower-cased name, so
// "Anna" and " anna " are one supporter. A gift of 30 coins, a comment and a follow give 30 + 1 +
// 5 = 36 points.
Json summarizeLiveActivity(const Json& activity) {
  struct Supporter {
    std::string username, displayName, country;
    double points = 0, gifts = 0, giftCoins = 0, comments = 0, likes = 0, follows = 0, actions = 0;
  };
  struct Gift {
    std::string name;
    double count = 0, totalCoins = 0;
    std::set<std::string> senders;
  };
  std::vector<Supporter> supporters;
  std::unordered_map<std::string, std::size_t> supporterIndex;
  std::vector<Gift> gifts;
  std::unordered_map<std::string, std::size_t> giftIndex;

  if (activity.is_array()) {
    for (const auto& entry : activity) {
      if (!entry.is_object()) continue;
      std::string name = fieldSet(entry, "username")      ? textField(entry, "username")
                         : fieldSet(entry, "displayName") ? textField(entry, "displayName")
                                                          : "viewer";
      name = common::trim(name);
      std::string key = common::toLower(name);
      std::string entryCountry = fieldSet(entry, "countryName") ? textField(entry, "countryName")
                                                                : textField(entry, "countryCode");
      // The maps hold positions rather than pointers, because the vectors move their elements as
      // they grow.
      auto [it, fresh] = supporterIndex.emplace(key, supporters.size());
      if (fresh) {
        Supporter s;
        s.username = name;
        s.displayName = fieldSet(entry, "displayName") ? textField(entry, "displayName") : name;
        s.country = entryCountry;
        supporters.push_back(std::move(s));
      }
      Supporter& s = supporters[it->second];
      // The last display name in list order wins, while the country keeps the first value that is
      // not empty.
      if (fieldSet(entry, "displayName")) s.displayName = textField(entry, "displayName");
      if (s.country.empty()) s.country = entryCountry;
      double actions = numberField(entry, "actions", 0);
      if (std::isfinite(actions)) s.actions += actions;

      std::string kind = textField(entry, "kind");
      if (kind == "gift") {
        double coins = numberField(entry, "giftCoins", 0);
        coins = std::isfinite(coins) ? std::max(0.0, coins) : 0;
        s.gifts += 1;
        s.giftCoins += coins;
        // A gift without coins still earns 1 point.
        s.points += std::max(1.0, coins);
        std::string giftName = fieldSet(entry, "giftName") ? textField(entry, "giftName") : "Gift";
        auto [g, newGift] = giftIndex.emplace(giftName, gifts.size());
        if (newGift) gifts.push_back(Gift{giftName, 0, 0, {}});
        Gift& gift = gifts[g->second];
        gift.count += 1;
        gift.totalCoins += coins;
        // A set of viewer keys, so repeated gifts from one viewer count as one sender.
        gift.senders.insert(key);
      } else if (kind == "comment") {
        s.comments += 1;
        s.points += 1;
      } else if (kind == "like") {
        s.likes += 1;
        s.points += 1;
      } else if (kind == "follow") {
        s.follows += 1;
        s.points += 5;
      } else if (kind == "superfan" || fieldSet(entry, "isSuperFan")) {
        s.points += 20;
      } else if (kind == "join") {
        s.points += 1;
      }
    }
  }

  // Ties on points go to gift coins, then to actions; full ties keep the order of first
  // appearance.
  std::stable_sort(supporters.begin(), supporters.end(), [](const auto& a, const auto& b) {
    if (a.points != b.points) return a.points > b.points;
    if (a.giftCoins != b.giftCoins) return a.giftCoins > b.giftCoins;
    return a.actions > b.actions;
  });
  std::stable_sort(gifts.begin(), gifts.end(), [](const auto& a, const auto& b) {
    if (a.totalCoins != b.totalCoins) return a.totalCoins > b.totalCoins;
    return a.count > b.count;
  });

  Json out = {{"supporters", Json::array()}, {"gifts", Json::array()}};
  for (const auto& s : supporters) {
    out["supporters"].push_back({{"username", s.username},
                                 {"displayName", s.displayName},
                                 {"points", common::numberJson(s.points)},
                                 {"gifts", common::numberJson(s.gifts)},
                                 {"giftCoins", common::numberJson(s.giftCoins)},
                                 {"comments", common::numberJson(s.comments)},
                                 {"likes", common::numberJson(s.likes)},
                                 {"follows", common::numberJson(s.follows)},
                                 {"actions", common::numberJson(s.actions)},
                                 {"country", s.country}});
  }
  for (const auto& g : gifts) {
    out["gifts"].push_back({{"name", g.name},
                            {"count", common::numberJson(g.count)},
                            {"totalCoins", common::numberJson(g.totalCoins)},
                            {"senders", g.senders.size()}});
  }
  return out;
}

}  // namespace kavro::records
