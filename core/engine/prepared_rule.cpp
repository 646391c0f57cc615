/*
 * Turns JSON rules and JSON events into forms that are cheap to compare, and decides whether a
 * rule fires for an event. PreparedRule keeps the rule's JSON and builds MatchCriteria from it,
 * EventFacts indexes one event's members, and matchesRule tests the two against each other and the
 * active screen id. EventFacts points into the event it was built from, so that event must outlive
 * it and stay unmodified. Its texts are cached on first use, which is why matchesRule takes it
 * non-const and why threads sharing one would need a lock.
 */
#include "core/engine/prepared_rule.hpp"

#include <algorithm>
#include <cmath>

#include "core/common/text.hpp"
#include "core/common/value.hpp"

namespace kavro::engine {
namespace {

// The comparison is exact and case-sensitive: "mincoins" ends up as kOther, a trigger that no
// branch of matchesRule accepts.
Trigger triggerOf(const Json* value) {
  if (value == nullptr || !value->is_string()) return Trigger::kOther;
  const std::string& text = value->get_ref<const std::string&>();
  if (text == "minCoins") return Trigger::kMinCoins;
  if (text == "specificGift") return Trigger::kSpecificGift;
  if (text == "minLikes") return Trigger::kMinLikes;
  if (text == "follow") return Trigger::kFollow;
  if (text == "superfan") return Trigger::kSuperfan;
  if (text == "specificComment") return Trigger::kSpecificComment;
  if (text == "specificJoin") return Trigger::kSpecificJoin;
  if (text == "topFanEmote") return Trigger::kTopFanEmote;
  return Trigger::kOther;
}

EventSource sourceOf(const Json* value) {
  if (value == nullptr || !value->is_string()) return EventSource::kOther;
  const std::string& text = value->get_ref<const std::string&>();
  if (text == "alert") return EventSource::kAlert;
  if (text == "comment") return EventSource::kComment;
  if (text == "join") return EventSource::kJoin;
  return EventSource::kOther;
}

bool isAscii(std::string_view text) {
  // The cast matters where char is signed: bytes of a multi-byte character would be negative there
  // and pass as below 0x80.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Runs make only while the slot is unset; an empty result also counts as set, so a missing field
// is not worked out again. The returned reference points into the slot and lasts only as long as
// its owner.
const std::string& lazy(std::optional<std::string>& slot, auto make) {
  if (!slot) slot = make();
  return *slot;
}

}  // namespace

// Rules without an output list share this one allocation, and callers can dereference the result
// without a null test.
const OutputList& emptyOutputs() {
  static const OutputList empty = std::make_shared<const std::vector<std::string>>();
  return empty;
}

// Has to agree with the nested switches in matchesRule: a new trigger needs its source here and a
// test under the same source there.
EventSource sourceOfTrigger(Trigger trigger) {
  switch (trigger) {
    case Trigger::kMinCoins:
    case Trigger::kSpecificGift:
    case Trigger::kMinLikes:
    case Trigger::kFollow:
    case Trigger::kSuperfan:
      return EventSource::kAlert;
    case Trigger::kSpecificComment:
    case Trigger::kTopFanEmote:
      return EventSource::kComment;
    case Trigger::kSpecificJoin:
      return EventSource::kJoin;
    case Trigger::kOther:
      break;
  }
  return EventSource::kOther;
}

std::string upperText(std::string_view text) {
  // A single non-ASCII byte sends the whole text to the general conversion.
  if (!isAscii(text)) return common::toUpper(text);
  std::string out(text);
  for (char& c : out) {
    // ASCII cases lie 32 apart: 'a' (97) becomes 'A' (65).
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

MatchCriteria::MatchCriteria(const Json& rule) {
  using common::field;
  using common::fieldSet;
  enabled = fieldSet(rule, "enabled");
  const Json* screenField = field(rule, "screen");
  hasScreen = common::isSet(screenField);
  if (hasScreen && screenField->is_string()) screen = screenField->get<std::string>();
  countryFilter = fieldSet(rule, "countryFilterEnabled");
  if (countryFilter) {
    // Entries may be codes or names: "ae, France" is kept as "AE" and "FRANCE", and matchesRule
    // compares each with both the event's code and its name.
    for (const std::string& entry :
         common::splitTrimmed(common::textField(rule, "countries"), ',')) {
      countries.push_back(upperText(entry));
    }
  }
  trigger = triggerOf(field(rule, "trigger"));
  // Only the fields of the rule's own trigger are read; the others keep their defaults.
  switch (trigger) {
    case Trigger::kMinCoins:
      minCoins = common::numberField(rule, "minCoins", 0);
      break;
    case Trigger::kMinLikes:
      minLikes = common::numberField(rule, "minLikes", 0);
      break;
    case Trigger::kSpecificGift:
      giftName = common::normalizedName(field(rule, "giftName"));
      break;
    case Trigger::kSpecificComment:
      // Kept as typed, unlike the names around it, because matchesRule compares it with the raw
      // comment.
      commentText = common::textField(rule, "commentText");
      fromSpecificUser = fieldSet(rule, "fromSpecificUser");
      if (fromSpecificUser) specificUser = common::normalizedName(field(rule, "specificUser"));
      break;
    case Trigger::kTopFanEmote:
      emoteName = common::normalizedName(field(rule, "emoteName"));
      break;
    case Trigger::kSpecificJoin:
      joinUsername = common::normalizedName(field(rule, "joinUsername"));
      break;
    case Trigger::kFollow:
    case Trigger::kSuperfan:
    case Trigger::kOther:
      break;
  }
  moderatorsOnly = fieldSet(rule, "moderatorsOnly");
}

EventFacts::EventFacts(const Json& event) : event_(&event) {
  // Leaves each field pointer null and the source at kOther, so such an event matches no rule.
  if (!event.is_object()) return;
  // One pass over the members instead of a search per field: events are small, but they are
  // read on the hot path of a live flood.
  for (auto it = event.begin(); it != event.end(); ++it) {
    const std::string& key = it.key();
    const Json* value = &it.value();
    // Picking by length first means a key is compared only with names of that length. A new field
    // must go under the case for its exact length or it is never found.
    switch (key.size()) {
      case 2:
        if (key == "id") id_ = value;
        break;
      case 4:
        if (key == "kind") kindField_ = value;
        break;
      case 6:
        if (key == "source") sourceField_ = value;
        break;
      case 7:
        if (key == "comment") comment_ = value;
        break;
      case 8:
        if (key == "username")
          username_ = value;
        else if (key == "giftName")
          giftName_ = value;
        else if (key == "isTopFan")
          isTopFan_ = value;
        break;
      case 9:
        if (key == "giftCoins") giftCoins_ = value;
        break;
      case 10:
        if (key == "totalLikes")
          totalLikes_ = value;
        else if (key == "isSuperFan")
          isSuperFan_ = value;
        break;
      case 11:
        if (key == "displayName")
          displayName_ = value;
        else if (key == "isModerator")
          isModerator_ = value;
        else if (key == "countryCode")
          countryCode_ = value;
        else if (key == "countryName")
          countryName_ = value;
        break;
      case 13:
        if (key == "supporterRank") supporterRank_ = value;
        break;
      default:
        break;
    }
  }
  source_ = sourceOf(sourceField_);
  if (kindField_ != nullptr && kindField_->is_string()) {
    // A view into the event's own string, hence get_ref: a view of a copy would dangle.
    kind_ = kindField_->get_ref<const std::string&>();
  }
}

double EventFacts::giftCoins() const {
  return common::toNumber(giftCoins_, 0);
}
double EventFacts::totalLikes() const {
  return common::toNumber(totalLikes_, 0);
}
double EventFacts::supporterRank() const {
  // The fallback of 999 fails the top-three test in matchesRule.
  return common::toNumber(supporterRank_, 999);
}
bool EventFacts::isModerator() const {
  return common::isSet(isModerator_);
}
bool EventFacts::isTopFan() const {
  return common::isSet(isTopFan_);
}
bool EventFacts::isSuperFan() const {
  return common::isSet(isSuperFan_);
}

const std::string& EventFacts::comment() {
  return lazy(commentText_, [this] { return common::textOf(comment_); });
}
const std::string& EventFacts::normalizedUsername() {
  return lazy(normalizedUsername_, [this] { return common::normalizedName(username_); });
}
const std::string& EventFacts::normalizedGiftName() {
  return lazy(normalizedGiftName_, [this] { return common::normalizedName(giftName_); });
}
// Cached apart from comment(): the emote test needs the normalised form, the specific comment test
// the raw one.
const std::string& EventFacts::normalizedComment() {
  return lazy(normalizedComment_, [this] { return common::normalizedName(comment_); });
}
const std::string& EventFacts::upperCountryCode() {
  return lazy(upperCountryCode_, [this] { return upperText(common::textOf(countryCode_)); });
}
const std::string& EventFacts::upperCountryName() {
  return lazy(upperCountryName_, [this] { return upperText(common::textOf(countryName_)); });
}

std::string EventFacts::historyKind() const {
  // Reads the field itself rather than kind_, which stays empty when the kind is not a string.
  std::string kind = common::textOf(kindField_);
  return kind.empty() ? common::textOf(sourceField_) : kind;
}

std::string EventFacts::historyUser() const {
  std::string user = common::textOf(displayName_);
  return user.empty() ? common::textOf(username_) : user;
}

std::string EventFacts::id() const {
  return common::textOf(id_);
}

bool matchesRule(const MatchCriteria& rule, EventFacts& event, std::string_view activeScreenId) {
  if (!rule.enabled) return false;
  if (!rule.onScreen(activeScreenId)) return false;
  // A filter switched on with no countries listed lets events from everywhere through. With a
  // list, an event lacking both code and name fails, since the list holds no empty entries.
  if (rule.countryFilter && !rule.countries.empty()) {
    const std::string& code = event.upperCountryCode();
    const std::string& name = event.upperCountryName();
    bool listed = std::any_of(rule.countries.begin(), rule.countries.end(),
                              [&](const std::string& c) { return c == code || c == name; });
    if (!listed) return false;
  }
  switch (event.source()) {
    case EventSource::kAlert:
      switch (rule.trigger) {
        case Trigger::kFollow:
          return event.kindIs("follow");
        case Trigger::kSuperfan:
          // The flag alone is enough, so a gift alert carrying isSuperFan also fires a superfan
          // rule.
          return event.kindIs("superfan") || event.isSuperFan();
        case Trigger::kMinLikes:
          // The limit is inclusive, as for coins: with minLikes 100, a total of 99 fails and 100
          // matches.
          return event.kindIs("like") && event.totalLikes() >= rule.minLikes;
        case Trigger::kMinCoins:
          return event.kindIs("gift") && event.giftCoins() >= rule.minCoins;
        case Trigger::kSpecificGift:
          return event.kindIs("gift") && event.normalizedGiftName() == rule.giftName;
        default:
          return false;
      }
    case EventSource::kComment:
      // Applies to both comment triggers; alerts and joins ignore moderatorsOnly.
      if (rule.moderatorsOnly && !event.isModerator()) return false;
      if (rule.trigger == Trigger::kSpecificComment) {
        if (rule.commentText != event.comment()) return false;
        return !rule.fromSpecificUser || rule.specificUser == event.normalizedUsername();
      }
      if (rule.trigger == Trigger::kTopFanEmote) {
        // An empty text is found in any string, so without this test a rule with no emote name
        // would match each comment.
        if (rule.emoteName.empty()) return false;
        // A substring search: "fire" is also found in "campfire".
        if (event.normalizedComment().find(rule.emoteName) == std::string::npos) return false;
        return event.isTopFan() || event.isSuperFan() || event.supporterRank() <= 3;
      }
      return false;
    case EventSource::kJoin:
      return rule.trigger == Trigger::kSpecificJoin &&
             rule.joinUsername == event.normalizedUsername();
    case EventSource::kOther:
      break;
  }
  return false;
}

// match is built from the member json, not from the parameter, which has been moved from by then.
// This relies on json being declared before match in the struct.
PreparedRule::PreparedRule(Json rule) : json(std::move(rule)), match(json) {
  id = common::textField(json, "id");
  name = common::textField(json, "name");
  historyName = name.empty() ? id : name;
  runningName = name.empty() ? std::string("action") : name;
  messageTemplate = common::textField(json, "messageText");
  if (messageTemplate.empty()) messageTemplate = name.empty() ? std::string("Action") : name;
  const Json* list = common::field(json, "outputs");
  if (list != nullptr && list->is_array()) {
    std::vector<std::string> names;
    names.reserve(list->size());
    // Non-text entries are converted rather than dropped, so the list keeps its length and order.
    for (const auto& value : *list) names.push_back(common::textOf(value));
    outputs = std::make_shared<const std::vector<std::string>>(std::move(names));
  } else {
    outputs = emptyOutputs();
  }
  double delay = common::numberField(json, "infoDelay", 0);
  // A delay of -2 becomes 0 and 1.5 stays 1.5; no upper limit is applied.
  infoDelaySeconds = std::isnan(delay) ? 0 : std::max(0.0, delay);
}

}  // namespace kavro::engine
