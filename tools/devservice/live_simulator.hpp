#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/common/time.hpp"

namespace kavro::devservice {

// The creator's live as the service sees it: the cloud capture record, the live snapshot that the
// desktop polls, and a seeded generator of viewer activity while the capture is connected. Item
// ids grow by one across everything (activity, comments, alerts, joins) and never restart, not
// even when metrics are reset, so a poller's "seen" ids stay meaningful.
class LiveSimulator {
 public:
  static constexpr std::size_t kDefaultActivityCap = 50;

  explicit LiveSimulator(std::uint64_t seed, std::size_t activityCap = kDefaultActivityCap);

  // The capture record ("session" of the capture answers); null before the first start.
  Json captureRecord() const;
  std::string captureStatus() const { return hasCapture_ ? status_ : "idle"; }

  // A start for the user already connected (or connecting) keeps the capture as it is; any other
  // start begins connecting, and the next step connects.
  void startCapture(const std::string& username, bool withSession, common::EpochMs now);
  void stopCapture(common::EpochMs now);
  // Test override of the capture record; `status` is one of the five capture states.
  void overrideCapture(const std::string& status, const std::optional<std::string>& error,
                       const std::optional<std::string>& username, common::EpochMs now);

  // One simulator step: a connecting capture connects; a connected one receives one to three
  // viewer events. Returns the number of events added.
  int step(common::EpochMs now);

  // A control or live-test command from /api/actions/control. Returns an error sentence for a
  // command it cannot apply, empty on success.
  std::string applyControl(const Json& body, common::EpochMs now);

  Json snapshot() const;
  std::int64_t seq() const { return seq_; }
  std::int64_t lastItemId() const { return nextId_ - 1; }
  bool isLive() const { return hasCapture_ && status_ == "connected"; }

 private:
  struct Viewer {
    std::string username;
    std::string displayName;
    std::string countryCode;
    std::string countryNameEn;
    std::string countryNameAr;
    bool moderator = false;
    bool topFan = false;
    bool superFan = false;
  };
  struct Supporter {
    std::string username;
    std::string name;
    double giftCoins = 0;
    double giftCount = 0;
    double likes = 0;
    double comments = 0;
    double shares = 0;
    std::vector<std::pair<std::string, double>> gifts;  // in order of first gift
    double points() const { return giftCoins + likes + 2 * comments + 5 * shares; }
    void addGift(const std::string& gift, double coins, double count);
  };

  std::size_t pick(std::size_t count);
  std::size_t pickWeighted(const std::vector<int>& weights);
  Viewer& pickArrival();
  std::int64_t nextId() { return nextId_++; }
  Supporter& supporter(const std::string& username, const std::string& name);
  std::vector<const Supporter*> rankedSupporters() const;
  std::optional<int> supporterRank(const std::string& username) const;
  void pushActivity(Json item);
  void pushComment(Json comment);
  void setAlert(const Json& item);
  void noteCaptureEvent(const std::string& text, common::EpochMs now);

  void addGift(Viewer& viewer, common::EpochMs now);
  void addLikes(Viewer& viewer, common::EpochMs now);
  void addFollow(Viewer& viewer, common::EpochMs now);
  void addSuperFan(Viewer& viewer, common::EpochMs now);
  void addComment(Viewer& viewer, common::EpochMs now);
  void addJoin(Viewer& viewer, common::EpochMs now);
  void resetMetric(const std::string& metric);

  std::size_t activityCap_;
  std::mt19937_64 rng_;
  std::vector<Viewer> viewers_;
  std::set<std::string> present_;  // usernames that joined since the capture connected

  bool hasCapture_ = false;
  std::string status_ = "idle";
  std::string username_;
  std::string authMode_;
  std::string roomId_;
  std::string lastEvent_;
  std::string error_;
  std::int64_t eventsReceived_ = 0;
  common::EpochMs updatedAt_ = 0;

  std::int64_t nextId_ = 1;
  std::int64_t seq_ = 0;
  double viewerCount_ = 0;
  double totalLikes_ = 0;
  double totalGifts_ = 0;
  double newFollowers_ = 0;
  double subathonSeconds_ = 0;
  double teamScoreA_ = 0;
  double teamScoreB_ = 0;
  std::optional<Json> latestAlert_;
  std::optional<Json> latestComment_;
  std::optional<Json> latestJoin_;
  std::optional<Json> latestCountryWelcome_;
  std::deque<Json> recentActivity_;  // newest first
  std::deque<Json> recentComments_;  // newest first
  std::vector<Supporter> supporters_;
  common::EpochMs snapshotUpdatedAt_ = 0;
};

}  // namespace kavro::devservice
