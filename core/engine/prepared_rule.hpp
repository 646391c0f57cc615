#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"

namespace kavro::engine {

// A rule's outputs as history entries carry them; shared, because every decision about a rule
// carries the same list.
using OutputList = std::shared_ptr<const std::vector<std::string>>;
const OutputList& emptyOutputs();

enum class Trigger : std::uint8_t {
  kMinCoins,
  kSpecificGift,
  kMinLikes,
  kFollow,
  kSuperfan,
  kSpecificComment,
  kSpecificJoin,
  kTopFanEmote,
  kOther,
};

enum class EventSource : std::uint8_t { kAlert, kComment, kJoin, kOther };

// The event source a trigger can ever match (kOther for unknown triggers, which match nothing).
EventSource sourceOfTrigger(Trigger trigger);

// What the matching test reads from a rule, worked out once per rule set instead of per event.
struct MatchCriteria {
  explicit MatchCriteria(const Json& rule);

  bool enabled = false;
  bool hasScreen = false;
  // The rule's screen when it is a text; a set screen of another type never names a screen.
  std::optional<std::string> screen;
  bool countryFilter = false;
  std::vector<std::string> countries;  // upper-cased, no empty entries
  Trigger trigger = Trigger::kOther;
  double minCoins = 0;
  double minLikes = 0;
  std::string giftName;  // normalised
  std::string commentText;
  bool fromSpecificUser = false;
  std::string specificUser;  // normalised
  bool moderatorsOnly = false;
  std::string emoteName;     // normalised
  std::string joinUsername;  // normalised

  // Whether the rule runs on the screen with this id (screen-less rules run on every screen).
  [[nodiscard]] bool onScreen(std::string_view activeScreenId) const {
    return !hasScreen || (screen && *screen == activeScreenId);
  }
};

// The fields of one live event that matching reads, each normalised at most once however many
// rules look at it.
class EventFacts {
 public:
  explicit EventFacts(const Json& event);

  [[nodiscard]] const Json& event() const { return *event_; }
  [[nodiscard]] EventSource source() const { return source_; }
  [[nodiscard]] bool kindIs(std::string_view kind) const { return kind_ == kind; }
  [[nodiscard]] double giftCoins() const;
  [[nodiscard]] double totalLikes() const;
  [[nodiscard]] double supporterRank() const;
  [[nodiscard]] bool isModerator() const;
  [[nodiscard]] bool isTopFan() const;
  [[nodiscard]] bool isSuperFan() const;
  [[nodiscard]] const std::string& comment();
  const std::string& normalizedUsername();
  const std::string& normalizedGiftName();
  const std::string& normalizedComment();
  const std::string& upperCountryCode();
  const std::string& upperCountryName();

  // The kind, else the source; the display name, else the user name (as history shows them).
  [[nodiscard]] std::string historyKind() const;
  [[nodiscard]] std::string historyUser() const;
  [[nodiscard]] std::string id() const;

 private:
  const Json* event_;
  EventSource source_ = EventSource::kOther;
  std::string_view kind_;
  const Json* id_ = nullptr;
  const Json* sourceField_ = nullptr;
  const Json* kindField_ = nullptr;
  const Json* username_ = nullptr;
  const Json* displayName_ = nullptr;
  const Json* comment_ = nullptr;
  const Json* giftName_ = nullptr;
  const Json* giftCoins_ = nullptr;
  const Json* totalLikes_ = nullptr;
  const Json* isModerator_ = nullptr;
  const Json* isTopFan_ = nullptr;
  const Json* isSuperFan_ = nullptr;
  const Json* supporterRank_ = nullptr;
  const Json* countryCode_ = nullptr;
  const Json* countryName_ = nullptr;
  std::optional<std::string> commentText_;
  std::optional<std::string> normalizedUsername_;
  std::optional<std::string> normalizedGiftName_;
  std::optional<std::string> normalizedComment_;
  std::optional<std::string> upperCountryCode_;
  std::optional<std::string> upperCountryName_;
};

// The matching test of one rule against one event on the active screen.
bool matchesRule(const MatchCriteria& rule, EventFacts& event, std::string_view activeScreenId);

// A rule as the engine holds it: the record as it was handed over (later changes of the rule set
// never touch it) and the values read from it on every event and every job.
struct PreparedRule {
  explicit PreparedRule(Json rule);

  Json json;
  MatchCriteria match;
  std::string id;
  std::string name;
  std::string historyName;      // name, else id
  std::string runningName;      // name, else "action"
  std::string messageTemplate;  // messageText, else name, else "Action"
  OutputList outputs;
  double infoDelaySeconds = 0;  // converted, at least 0
};

using PreparedRulePtr = std::shared_ptr<const PreparedRule>;

// Upper case for country codes and names; ASCII stays off the ICU path.
std::string upperText(std::string_view text);

}  // namespace kavro::engine
