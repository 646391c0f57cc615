/*
 * Simulates a live stream and keeps two views of it: the capture record, which tells how the
 * connection stands, and the snapshot with totals, recent items and ranked supporters.
 * startCapture only marks the capture as connecting; the next step connects it, and later steps
 * draw random viewer events that update totals, lists and supporters together. applyControl
 * changes the same totals and lists from outside and works without a capture. Time comes in as a
 * parameter and randomness from one seeded generator, so the same seed and the same calls give the
 * same run. The class does no locking of its own.
 */
#include "tools/devservice/live_simulator.hpp"

#include <algorithm>
#include <cmath>

#include "core/common/text.hpp"
#include "core/common/value.hpp"

namespace kavro::devservice {
namespace {

constexpr std::size_t kRecentCommentsCap = 30;
constexpr std::size_t kTopSupportersCap = 10;
constexpr double kMaxControlAmount = 1'000'000;

struct Gift {
  const char* name;
  int coins;
  int weight;
};
// The weights add up to 100, so they read as percentages: a Lion comes up in about 2 gifts of 100.
constexpr Gift kGifts[] = {
    {"Rose", 1, 30},          {"TikTok", 1, 15},   {"Finger Heart", 5, 20}, {"Doughnut", 30, 15},
    {"Hand Hearts", 100, 12}, {"Galaxy", 1000, 6}, {"Lion", 29999, 2},
};

// Comment texts include the demo rules' triggers so a seeded live exercises them.
constexpr const char* kComments[] = {
    "hello!", ".say hello",    "fire",      "where is everyone from?", ".likes", "love this 🔥",
    "GG",     "مرحبا بالجميع", "fire fire", "first time here",
};

enum class Kind { kLike, kComment, kGift, kJoin, kFollow, kSuperFan };
// Indexed by the value of Kind, so the order here must follow the enum. The weights add up to 100.
const std::vector<int> kKindWeights = {30, 25, 18, 14, 8, 5};

std::string iso(common::EpochMs ms) {
  return common::formatIsoUtc(ms);
}

Json number(double value) {
  return common::numberJson(value);
}

// A viewer handle as a command gives it: trimmed, one leading "@" removed.
std::string cleanHandle(std::string text) {
  // The second trim matters for "@ nora", which leaves " nora" once the sign is gone. A second "@"
  // is kept.
  text = common::trim(text);
  if (!text.empty() && text.front() == '@') text.erase(0, 1);
  return common::trim(text);
}

}  // namespace

// The cap is raised to at least 1, so that the newest activity item survives its own push. The
// viewers are a fixed cast; one has no country, which exercises joins without a country welcome.
LiveSimulator::LiveSimulator(std::uint64_t seed, std::size_t activityCap)
    : activityCap_(std::max<std::size_t>(1, activityCap)), rng_(seed) {
  viewers_ = {
      {"nora.ae", "Nora", "AE", "United Arab Emirates", "الإمارات العربية المتحدة", false, true,
       true},
      {"khalid_99", "Khalid", "SA", "Saudi Arabia", "المملكة العربية السعودية", true, false, false},
      {"lina.kw", "Lina", "KW", "Kuwait", "الكويت", false, true, false},
      {"omar.eg", "Omar", "EG", "Egypt", "مصر", false, false, false},
      {"sam_plays", "Sam", "US", "United States", "الولايات المتحدة", false, false, false},
      {"yasmin.ma", "Yasmin", "MA", "Morocco", "المغرب", true, false, false},
      {"alex.gg", "Alex", "", "", "", false, false, false},
      {"mira_art", "Mira", "JO", "Jordan", "الأردن", false, false, true},
      {"zaid.qa", "Zaid", "QA", "Qatar", "قطر", false, false, false},
      {"sara.bh", "Sara", "BH", "Bahrain", "البحرين", false, true, false},
      {"leo.streams", "Leo", "GB", "United Kingdom", "المملكة المتحدة", false, false, false},
      {"fatima_om", "Fatima", "OM", "Oman", "عُمان", false, false, false},
  };
}

// A count of 0 returns 0 without drawing, so callers that index with the result need a non-empty
// list. Each draw moves the shared generator on, so adding or reordering draws changes the rest of
// a seeded run.
std::size_t LiveSimulator::pick(std::size_t count) {
  return count == 0 ? 0 : static_cast<std::size_t>(rng_() % count);
}

std::size_t LiveSimulator::pickWeighted(const std::vector<int>& weights) {
  int total = 0;
  for (int w : weights) total += w;
  // Walks the weights with one roll. With kKindWeights a roll of 60 becomes 30 after likes and 5
  // after comments, and 5 is below 18, so the pick is index 2, a gift.
  auto roll = static_cast<int>(pick(static_cast<std::size_t>(total)));
  for (std::size_t i = 0; i < weights.size(); ++i) {
    if (roll < weights[i]) return i;
    roll -= weights[i];
  }
  return weights.size() - 1;
}

Json LiveSimulator::captureRecord() const {
  if (!hasCapture_) return nullptr;
  Json record = Json::object();
  record["status"] = status_;
  record["username"] = username_;
  record["authMode"] = authMode_;
  record["roomId"] = roomId_;
  record["eventsReceived"] = eventsReceived_;
  record["lastEvent"] = lastEvent_;
  record["updatedAt"] = iso(updatedAt_);
  record["error"] = error_;
  return record;
}

void LiveSimulator::startCapture(const std::string& username, bool withSession,
                                 common::EpochMs now) {
  std::string mode = withSession ? "session" : "anonymous";
  // A repeated start must not drop the room or reset the event count, so at most the mode and its
  // time change, and seq_ stays. A stopped or failed capture does not match and starts over.
  if (hasCapture_ && username_ == username && (status_ == "connected" || status_ == "connecting")) {
    if (authMode_ != mode) {
      authMode_ = mode;
      updatedAt_ = now;
    }
    return;
  }
  hasCapture_ = true;
  // Nothing is connected yet: isLive() stays false until step sees this status, which lets a
  // poller observe the connecting state.
  status_ = "connecting";
  username_ = username;
  authMode_ = mode;
  roomId_.clear();
  error_.clear();
  eventsReceived_ = 0;
  lastEvent_ = "Connecting to @" + username + ".";
  updatedAt_ = now;
  ++seq_;
}

void LiveSimulator::stopCapture(common::EpochMs now) {
  if (!hasCapture_) return;
  status_ = "stopped";
  lastEvent_ = "Capture stopped.";
  error_.clear();
  updatedAt_ = now;
  // The audience leaves with the capture, so a later run fills the room again. Totals, recent
  // items and supporters stay until they are reset, and the record keeps its user and room.
  viewerCount_ = 0;
  present_.clear();
  ++seq_;
}

void LiveSimulator::overrideCapture(const std::string& status,
                                    const std::optional<std::string>& error,
                                    const std::optional<std::string>& username,
                                    common::EpochMs now) {
  // An override may come before a start; the record then needs a mode, as captureRecord begins to
  // return it.
  if (!hasCapture_) {
    hasCapture_ = true;
    authMode_ = "anonymous";
  }
  status_ = status;
  if (username) username_ = *username;
  // A given error wins whatever the status. Without one, "error" gets a default sentence and other
  // states clear the old text.
  error_ = error.value_or(status == "error" ? "Capture failed." : "");
  // A room already assigned is kept, so forcing "connected" again does not look like a new live.
  if (status == "connected" && roomId_.empty())
    roomId_ = "7" + std::to_string(rng_() % 1'000'000'000'000'000'000ULL);
  if (status != "connected") viewerCount_ = 0;
  lastEvent_ = "Capture status set to " + status + ".";
  updatedAt_ = now;
  ++seq_;
}

int LiveSimulator::step(common::EpochMs now) {
  if (!hasCapture_) return 0;
  // Connecting takes a whole step and adds no events, hence the 0. The audience starts at 12 to 31
  // viewers.
  if (status_ == "connecting") {
    status_ = "connected";
    roomId_ = "7" + std::to_string(rng_() % 1'000'000'000'000'000'000ULL);
    viewerCount_ = 12 + static_cast<double>(pick(20));
    lastEvent_ = "Connected to the LIVE of @" + username_ + ".";
    updatedAt_ = now;
    snapshotUpdatedAt_ = now;
    ++seq_;
    return 0;
  }
  if (status_ != "connected") return 0;

  // A random walk of -2 to +2 that stops at 1, so from 12 viewers the next value lies between 10
  // and 14. Joins drawn below add to it.
  viewerCount_ = std::max(1.0, viewerCount_ + static_cast<double>(pick(5)) - 2);
  int count = 1 + static_cast<int>(pick(3));
  for (int i = 0; i < count; ++i) {
    const auto kind = static_cast<Kind>(pickWeighted(kKindWeights));
    // Taken by reference because an event may change the viewer: becoming a Super Fan has to show
    // in that viewer's later items.
    Viewer& viewer = kind == Kind::kJoin ? pickArrival() : viewers_[pick(viewers_.size())];
    switch (kind) {
      case Kind::kLike:
        addLikes(viewer, now);
        break;
      case Kind::kComment:
        addComment(viewer, now);
        break;
      case Kind::kGift:
        addGift(viewer, now);
        break;
      case Kind::kJoin:
        addJoin(viewer, now);
        break;
      case Kind::kFollow:
        addFollow(viewer, now);
        break;
      case Kind::kSuperFan:
        addSuperFan(viewer, now);
        break;
    }
  }
  snapshotUpdatedAt_ = now;
  // One increment covers the whole batch, so seq_ counts changes of state and not events; item ids
  // count the items.
  ++seq_;
  return count;
}

// Coins are the total for the whole gift, not the price of one. Three Finger Hearts arrive as 15
// coins with a count of 3, and a further one raises the same entry to 4.
void LiveSimulator::Supporter::addGift(const std::string& gift, double coins, double count) {
  giftCoins += coins;
  giftCount += count;
  auto entry =
      std::find_if(gifts.begin(), gifts.end(), [&](const auto& g) { return g.first == gift; });
  if (entry == gifts.end()) {
    gifts.emplace_back(gift, count);
  } else {
    entry->second += count;
  }
}

// Joins come from viewers not yet in the room while there are any, so the room fills up before
// anyone joins twice.
LiveSimulator::Viewer& LiveSimulator::pickArrival() {
  std::vector<std::size_t> absent;
  for (std::size_t i = 0; i < viewers_.size(); ++i) {
    if (!present_.contains(viewers_[i].username)) absent.push_back(i);
  }
  Viewer& viewer =
      absent.empty() ? viewers_[pick(viewers_.size())] : viewers_[absent[pick(absent.size())]];
  // Recorded at the moment of the pick, so two joins in one step do not choose the same viewer
  // while others are absent.
  present_.insert(viewer.username);
  return viewer;
}

LiveSimulator::Supporter& LiveSimulator::supporter(const std::string& username,
                                                   const std::string& name) {
  // Finds the entry by username or appends one. A non-empty name replaces the stored one; an empty
  // name keeps it, or falls back to the username for a new entry. The reference points into a
  // vector and may dangle after the next call that appends, so use it at once.
  for (auto& s : supporters_) {
    if (s.username == username) {
      if (!name.empty()) s.name = name;
      return s;
    }
  }
  supporters_.push_back(Supporter{});
  supporters_.back().username = username;
  supporters_.back().name = name.empty() ? username : name;
  return supporters_.back();
}

std::vector<const LiveSimulator::Supporter*> LiveSimulator::rankedSupporters() const {
  std::vector<const Supporter*> ranked;
  for (const auto& s : supporters_) {
    // Supporters without points get no rank. Three gift coins, four likes and two comments make 3
    // + 4 + 2 * 2 = 11 points.
    if (s.points() > 0) ranked.push_back(&s);
  }
  // The stable sort leaves ties in order of first appearance, so equal supporters do not swap
  // places between polls. The pointers refer into supporters_ and hold only until it changes.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Supporter* a, const Supporter* b) {
    return a->points() > b->points();
  });
  return ranked;
}

std::optional<int> LiveSimulator::supporterRank(const std::string& username) const {
  auto ranked = rankedSupporters();
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    // Ranks count from 1.
    if (ranked[i]->username == username) return static_cast<int>(i + 1);
  }
  return std::nullopt;
}

void LiveSimulator::pushActivity(Json item) {
  recentActivity_.push_front(std::move(item));
  // One removal is enough, since the list grows by one item per call.
  if (recentActivity_.size() > activityCap_) recentActivity_.pop_back();
}

void LiveSimulator::pushComment(Json comment) {
  // The copy has to come before the move below, which leaves the parameter without its content.
  latestComment_ = comment;
  recentComments_.push_front(std::move(comment));
  if (recentComments_.size() > kRecentCommentsCap) recentComments_.pop_back();
}

void LiveSimulator::setAlert(const Json& item) {
  Json alert = Json::object();
  // The item must already hold these four keys, because reading a missing key of a constant JSON
  // object is undefined. The gift keys exist on gifts alone, so they are tested first.
  alert["id"] = item["id"];
  alert["username"] = item["username"];
  alert["displayName"] = item["displayName"];
  alert["kind"] = item["kind"];
  if (item.contains("giftName")) alert["giftName"] = item["giftName"];
  if (item.contains("giftCoins")) alert["giftCoins"] = item["giftCoins"];
  alert["isSuperFan"] = item.value("isSuperFan", false);
  latestAlert_ = std::move(alert);
}

void LiveSimulator::noteCaptureEvent(const std::string& text, common::EpochMs now) {
  // Counts simulated events for the capture record. Control commands do not pass through here, so
  // they leave eventsReceived_ and lastEvent_ alone.
  if (!isLive()) return;
  ++eventsReceived_;
  lastEvent_ = text;
  updatedAt_ = now;
}

void LiveSimulator::addGift(Viewer& viewer, common::EpochMs now) {
  std::vector<int> weights;
  for (const auto& g : kGifts) weights.push_back(g.weight);
  const Gift& gift = kGifts[pickWeighted(weights)];
  // Gifts of up to 5 coins come in runs of 1 to 5, dearer ones singly. A Finger Heart drawn with a
  // repeat of 3 is worth 15 coins, has the amount 3 and reads "sent Finger Heart x3".
  int repeat = gift.coins <= 5 ? 1 + static_cast<int>(pick(5)) : 1;
  double coins = static_cast<double>(gift.coins) * repeat;

  Json item = Json::object();
  item["id"] = nextId();
  item["kind"] = "gift";
  item["username"] = viewer.username;
  item["displayName"] = viewer.displayName;
  item["message"] =
      std::string("sent ") + gift.name + (repeat > 1 ? " x" + std::to_string(repeat) : "");
  item["giftName"] = gift.name;
  item["giftCoins"] = number(coins);
  item["amount"] = repeat;
  item["isSuperFan"] = viewer.superFan;
  item["at"] = iso(now);
  setAlert(item);
  pushActivity(item);

  // totalGifts_ sums coins and not the number of gifts.
  totalGifts_ += coins;
  auto& s = supporter(viewer.username, viewer.displayName);
  s.addGift(gift.name, coins, repeat);
  noteCaptureEvent(std::string("gift ") + gift.name + " from " + viewer.displayName, now);
}

void LiveSimulator::addLikes(Viewer& viewer, common::EpochMs now) {
  int amount = 1 + static_cast<int>(pick(15));
  totalLikes_ += amount;
  Json item = Json::object();
  item["id"] = nextId();
  item["kind"] = "like";
  item["username"] = viewer.username;
  item["displayName"] = viewer.displayName;
  item["message"] = "sent " + std::to_string(amount) + " likes";
  item["amount"] = amount;
  item["isSuperFan"] = viewer.superFan;
  item["at"] = iso(now);
  setAlert(item);
  pushActivity(item);
  // Each like is worth one supporter point, so 15 likes weigh as much as 15 gift coins.
  supporter(viewer.username, viewer.displayName).likes += amount;
  noteCaptureEvent("like from " + viewer.displayName, now);
}

void LiveSimulator::addFollow(Viewer& viewer, common::EpochMs now) {
  // A follow raises the counter and the alert but touches no supporter, so it earns no points.
  newFollowers_ += 1;
  Json item = Json::object();
  item["id"] = nextId();
  item["kind"] = "follow";
  item["username"] = viewer.username;
  item["displayName"] = viewer.displayName;
  item["message"] = "followed the LIVE";
  item["amount"] = 1;
  item["isSuperFan"] = viewer.superFan;
  item["at"] = iso(now);
  setAlert(item);
  pushActivity(item);
  noteCaptureEvent("follow from " + viewer.displayName, now);
}

void LiveSimulator::addSuperFan(Viewer& viewer, common::EpochMs now) {
  // Stays set for the life of the simulator; neither resetMetric nor stopCapture clears it. The
  // same viewer may be drawn again and announced again.
  viewer.superFan = true;
  Json item = Json::object();
  item["id"] = nextId();
  item["kind"] = "superfan";
  item["username"] = viewer.username;
  item["displayName"] = viewer.displayName;
  item["message"] = "became a Super Fan";
  item["isSuperFan"] = true;
  item["at"] = iso(now);
  setAlert(item);
  pushActivity(item);
  noteCaptureEvent("superfan from " + viewer.displayName, now);
}

void LiveSimulator::addComment(Viewer& viewer, common::EpochMs now) {
  std::string text = kComments[pick(std::size(kComments))];
  auto& s = supporter(viewer.username, viewer.displayName);
  // Counted before the rank is looked up, so this comment's own 2 points take part and even a
  // first comment gives the viewer a rank.
  s.comments += 1;
  auto rank = supporterRank(viewer.username);
  // The comment and its activity item share one id, so a poller can tell that both describe the
  // same event. No alert is raised for comments.
  std::int64_t id = nextId();

  Json comment = Json::object();
  comment["id"] = id;
  comment["username"] = viewer.username;
  comment["displayName"] = viewer.displayName;
  comment["comment"] = text;
  comment["isModerator"] = viewer.moderator;
  // Either the viewer's fixed flag or a current place among the first three makes a top fan, so
  // the mark can differ from one comment to the next.
  comment["isTopFan"] = viewer.topFan || (rank && *rank <= 3);
  comment["isSuperFan"] = viewer.superFan;
  if (rank) comment["supporterRank"] = *rank;
  comment["at"] = iso(now);
  pushComment(comment);

  Json item = Json::object();
  item["id"] = id;
  item["kind"] = "comment";
  item["username"] = viewer.username;
  item["displayName"] = viewer.displayName;
  item["message"] = text;
  item["isSuperFan"] = viewer.superFan;
  item["at"] = iso(now);
  pushActivity(item);
  noteCaptureEvent("comment from " + viewer.displayName, now);
}

void LiveSimulator::addJoin(Viewer& viewer, common::EpochMs now) {
  viewerCount_ += 1;
  std::int64_t id = nextId();
  Json join = Json::object();
  join["id"] = id;
  join["username"] = viewer.username;
  join["displayName"] = viewer.displayName;
  join["isSuperFan"] = viewer.superFan;
  latestJoin_ = join;

  // Without a country the previous welcome stays in place, so latestCountryWelcome_ may name an
  // earlier viewer than latestJoin_ does.
  if (!viewer.countryCode.empty()) {
    Json welcome = Json::object();
    welcome["username"] = viewer.username;
    welcome["displayName"] = viewer.displayName;
    welcome["countryCode"] = viewer.countryCode;
    welcome["countryNameEn"] = viewer.countryNameEn;
    welcome["countryNameAr"] = viewer.countryNameAr;
    welcome["at"] = iso(now);
    latestCountryWelcome_ = std::move(welcome);
  }

  Json item = Json::object();
  item["id"] = id;
  item["kind"] = "join";
  item["username"] = viewer.username;
  item["displayName"] = viewer.displayName;
  item["message"] = "joined the LIVE";
  item["isSuperFan"] = viewer.superFan;
  item["at"] = iso(now);
  pushActivity(item);
  noteCaptureEvent("join from " + viewer.displayName, now);
}

void LiveSimulator::resetMetric(const std::string& metric) {
  bool all = metric == "all";
  // "combined" covers the three counters for gifts, likes and followers, and leaves supporters and
  // lists alone. Item ids, viewer count and capture record survive even "all".
  bool combined = metric == "combined";
  if (all || combined || metric == "gifts") totalGifts_ = 0;
  if (all || combined || metric == "likes") totalLikes_ = 0;
  if (all || combined || metric == "followers") newFollowers_ = 0;
  if (all || metric == "supporters") supporters_.clear();
  if (all || metric == "comments") {
    recentComments_.clear();
    latestComment_.reset();
  }
  if (all) {
    recentActivity_.clear();
    latestAlert_.reset();
    latestJoin_.reset();
    latestCountryWelcome_.reset();
    subathonSeconds_ = 0;
    teamScoreA_ = 0;
    teamScoreB_ = 0;
  }
}

std::string LiveSimulator::applyControl(const Json& body, common::EpochMs now) {
  // Types are checked before anything is read or changed, so a wrongly typed field is refused even
  // when the command would not use it. Null counts as absent.
  for (const char* key : {"command", "metric", "team", "username", "displayName", "giftName"}) {
    if (const Json* v = common::field(body, key); v && !v->is_null() && !v->is_string())
      return std::string(key) + " must be text.";
  }
  const std::string command = common::textField(body, "command");
  if (command.empty()) return "command is required.";

  // Checked for finiteness first, because a NaN would pass through the clamp and spoil a running
  // total for good. The rest is cut to whole numbers from 0 to 1,000,000: 2.9 becomes 2, -3
  // becomes 0.
  double amount = common::numberField(body, "amount", 1);
  if (!std::isfinite(amount)) return "amount must be a number.";
  // Rules may carry zero or negative amounts; the stand-in adds nothing for them.
  amount = std::clamp(std::trunc(amount), 0.0, kMaxControlAmount);

  std::string username = cleanHandle(common::textField(body, "username"));
  // Two names are kept apart: items show the handle when no name is given, while supporter() gets
  // the empty name so that a known display name is not overwritten by the handle.
  const std::string givenName = common::trim(common::textField(body, "displayName"));
  const std::string displayName = givenName.empty() ? username : givenName;

  // Uses up an id per call, so it is called only in branches that go on to publish the item.
  auto baseItem = [&](const char* kind) {
    Json item = Json::object();
    item["id"] = nextId();
    item["kind"] = kind;
    item["username"] = username;
    item["displayName"] = displayName;
    return item;
  };

  if (command == "resetMetric") {
    std::string metric = common::textField(body, "metric");
    if (metric.empty()) metric = "all";
    static const char* const kMetrics[] = {"all",      "gifts",      "likes",   "followers",
                                           "combined", "supporters", "comments"};
    // Rejected before resetMetric runs, which would ignore an unknown name silently.
    if (std::find(std::begin(kMetrics), std::end(kMetrics), metric) == std::end(kMetrics))
      return "Unknown metric " + metric + ".";
    resetMetric(metric);
  } else if (command == "resetChallenges") {
    teamScoreA_ = 0;
    teamScoreB_ = 0;
    subathonSeconds_ = 0;
  } else if (command == "addLikes") {
    totalLikes_ += amount;
    Json item = baseItem("like");
    item["message"] = "sent " + common::numberToText(amount) + " likes";
    item["amount"] = number(amount);
    item["isSuperFan"] = false;
    item["at"] = iso(now);
    setAlert(item);
    pushActivity(std::move(item));
    // Without a username the total still rises, but there is nobody to credit.
    if (!username.empty()) supporter(username, givenName).likes += amount;
  } else if (command == "addGiftCoins") {
    std::string giftName = common::trim(common::textField(body, "giftName"));
    if (giftName.empty()) giftName = "Rose";
    totalGifts_ += amount;
    Json item = baseItem("gift");
    item["message"] = "sent " + giftName;
    item["giftName"] = giftName;
    item["giftCoins"] = number(amount);
    item["amount"] = number(amount);
    item["isSuperFan"] = false;
    item["at"] = iso(now);
    setAlert(item);
    pushActivity(std::move(item));
    if (!username.empty()) {
      // Here the amount is coins, credited as one gift: 500 adds 500 coins and a count of 1.
      supporter(username, givenName).addGift(giftName, amount, 1);
    }
  } else if (command == "addFollowers") {
    newFollowers_ += amount;
    Json item = baseItem("follow");
    item["message"] = "followed the LIVE";
    item["amount"] = number(amount);
    item["isSuperFan"] = false;
    item["at"] = iso(now);
    setAlert(item);
    pushActivity(std::move(item));
  } else if (command == "addSubathonSeconds") {
    subathonSeconds_ += amount;
  } else if (command == "addTeamScore") {
    std::string team = common::textField(body, "team");
    // A missing team means "a". Another value returns before either score changes.
    if (team == "b") {
      teamScoreB_ += amount;
    } else if (team == "a" || team.empty()) {
      teamScoreA_ += amount;
    } else {
      return "team must be \"a\" or \"b\".";
    }
  } else {
    return "Unknown control command " + command + ".";
  }
  // Reached by applied commands alone; the error returns above leave seq_ and the time as they
  // were.
  snapshotUpdatedAt_ = now;
  ++seq_;
  return {};
}

Json LiveSimulator::snapshot() const {
  Json snap = Json::object();
  snap["seq"] = seq_;
  snap["isLive"] = isLive();
  snap["viewers"] = number(viewerCount_);
  snap["totalLikes"] = number(totalLikes_);
  snap["totalGifts"] = number(totalGifts_);
  snap["newFollowers"] = number(newFollowers_);
  // Values that do not exist yet are left out rather than sent as null.
  if (latestAlert_) snap["latestAlert"] = *latestAlert_;
  if (latestComment_) snap["latestComment"] = *latestComment_;
  if (latestJoin_) snap["latestJoin"] = *latestJoin_;
  if (latestCountryWelcome_) snap["latestCountryWelcome"] = *latestCountryWelcome_;
  snap["recentActivity"] = Json::array();
  for (const auto& item : recentActivity_) snap["recentActivity"].push_back(item);
  snap["recentComments"] = Json::array();
  for (const auto& item : recentComments_) snap["recentComments"].push_back(item);
  Json top = Json::array();
  // Ranked afresh for each snapshot, so the order follows the current points; at most ten are
  // sent, though ranks in comments can go beyond that.
  for (const Supporter* s : rankedSupporters()) {
    if (top.size() >= kTopSupportersCap) break;
    Json entry = Json::object();
    entry["name"] = s->name;
    entry["username"] = s->username;
    entry["points"] = number(s->points());
    entry["giftCoins"] = number(s->giftCoins);
    entry["giftCount"] = number(s->giftCount);
    entry["likes"] = number(s->likes);
    entry["comments"] = number(s->comments);
    entry["shares"] = number(s->shares);
    entry["gifts"] = Json::array();
    for (const auto& [name, count] : s->gifts) {
      entry["gifts"].push_back(Json{{"name", name}, {"count", number(count)}});
    }
    top.push_back(std::move(entry));
  }
  snap["topSupporters"] = std::move(top);
  snap["subathonSeconds"] = number(subathonSeconds_);
  snap["teamScores"] = Json{{"a", number(teamScoreA_)}, {"b", number(teamScoreB_)}};
  // Left out until the first connection or control command sets a time, which avoids sending a
  // date in 1970.
  if (snapshotUpdatedAt_ > 0) snap["updatedAt"] = iso(snapshotUpdatedAt_);
  return snap;
}

}  // namespace kavro::devservice
