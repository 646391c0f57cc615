/*
 * Builds artificial live events as JSON objects: by demo kind, from the simulator form, or shaped
 * to fit a rule. All three start from the same base fields and then add what the chosen kind
 * needs. Source and kind are separate: gifts, likes, follows and superfans have the source
 * "alert", while comments and joins use the same word for both. The events are only returned, so
 * feeding them to the engine is up to the caller.
 */
#include "core/engine/events.hpp"

#include <cmath>

#include "core/common/text.hpp"
#include "core/common/uuid.hpp"
#include "core/common/value.hpp"

namespace kavro::engine {
namespace {

constexpr std::string_view kSampleViewer = "sampleviewer";

Json baseEvent(std::string id, std::string_view source, std::string_view kind,
               const std::string& user) {
  Json event = Json::object();
  event["id"] = std::move(id);
  event["source"] = std::string(source);
  event["kind"] = std::string(kind);
  event["username"] = user;
  event["displayName"] = user;
  return event;
}

// "At least `low`": not-a-number and the infinities (which JSON cannot hold) give `low` too.
double atLeast(double value, double low) {
  // With a low of 0, -5 and infinity both give 0; std::max alone would let infinity through.
  return std::isfinite(value) ? std::max(low, value) : low;
}

std::string orDefault(std::string text, std::string_view fallback) {
  return text.empty() ? std::string(fallback) : text;
}

}  // namespace

// Kinds are compared exactly, so "topfan" in lower case falls through to the gift at the end.
// "country" is also a gift, a small one that carries a country.
LiveEvent demoEvent(std::string_view kind) {
  std::string user(kSampleViewer);
  std::string id = common::randomUuid();
  if (kind == "comment") {
    Json event = baseEvent(id, "comment", "comment", user);
    event["comment"] = ".say hello";
    return event;
  }
  if (kind == "country") {
    Json event = baseEvent(id, "alert", "gift", user);
    event["giftName"] = "Rose";
    event["giftCoins"] = 1;
    event["countryCode"] = "AE";
    event["countryName"] = "United Arab Emirates";
    return event;
  }
  if (kind == "topFan") {
    Json event = baseEvent(id, "comment", "comment", user);
    event["comment"] = "fire";
    event["isTopFan"] = true;
    event["supporterRank"] = 1;
    return event;
  }
  if (kind == "join") return baseEvent(id, "join", "join", user);
  Json event = baseEvent(id, "alert", "gift", user);
  event["giftName"] = "Galaxy";
  event["giftCoins"] = 1000;
  return event;
}

// The name is trimmed before the "@" is looked for, and checked for emptiness after it is removed.
// So " @viewer1 " gives "viewer1", and a lone "@" gives the sample viewer. Only one "@" is taken
// off.
LiveEvent manualSimulatorEvent(const SimulatorForm& form) {
  std::string user = common::trim(form.username);
  if (!user.empty() && user.front() == '@') user.erase(0, 1);
  if (user.empty()) user = kSampleViewer;
  std::string country = common::toUpper(common::trim(form.country));
  std::string id = common::prefixedId("manual");

  Json event;
  const std::string& kind = form.kind;
  if (kind == "comment") {
    event = baseEvent(id, "comment", "comment", user);
    event["comment"] = orDefault(common::trim(form.comment), ".say hello");
  } else if (kind == "join") {
    event = baseEvent(id, "join", "join", user);
  } else if (kind == "gift") {
    event = baseEvent(id, "alert", "gift", user);
    event["giftName"] = orDefault(common::trim(form.giftName), "Rose");
    event["giftCoins"] = common::numberJson(atLeast(common::toNumber(form.coins, 0), 0));
  } else if (kind == "like") {
    event = baseEvent(id, "alert", "like", user);
    event["totalLikes"] = common::numberJson(atLeast(common::toNumber(form.coins, 0), 0));
  } else if (kind == "superfan") {
    event = baseEvent(id, "alert", "superfan", user);
    event["isSuperFan"] = true;
  } else {
    // Any kind not named above becomes a follow, whereas demoEvent turns unknown kinds into a
    // gift.
    event = baseEvent(id, "alert", "follow", user);
  }
  // The form has a single country field, so its text fills both keys: "ae" gives "AE" as code and
  // as name. A blank field leaves both keys out.
  if (!country.empty()) {
    event["countryCode"] = country;
    event["countryName"] = country;
  }
  return event;
}

LiveEvent ruleTestEvent(const ActionRule& rule) {
  std::string country;
  std::vector<std::string> countries =
      common::splitTrimmed(common::textField(rule, "countries"), ',');
  // Only the first listed country is used: "ae, us" tests with "AE".
  if (!countries.empty()) country = common::toUpper(countries.front());

  std::string user(kSampleViewer);
  // A specific user takes precedence over the join name, and the sample viewer stands in when
  // neither is set.
  if (common::fieldSet(rule, "specificUser")) {
    user = common::textField(rule, "specificUser");
  } else if (common::fieldSet(rule, "joinUsername")) {
    user = common::textField(rule, "joinUsername");
  }
  bool moderator = common::fieldSet(rule, "moderatorsOnly");
  std::string id = common::randomUuid();
  std::string trigger = common::textField(rule, "trigger");

  Json event;
  // Captures by reference, so it uses the user as it is at the time of the call. It also replaces
  // the whole event, so fields must be added after it, not before.
  auto start = [&](std::string_view source, std::string_view kind) {
    event = baseEvent(id, source, kind, user);
    event["isModerator"] = moderator;
  };
  if (trigger == "specificComment") {
    start("comment", "comment");
    event["comment"] = orDefault(common::textField(rule, "commentText"), ".test");
  } else if (trigger == "topFanEmote") {
    start("comment", "comment");
    event["comment"] = orDefault(common::textField(rule, "emoteName"), "top fan");
    event["isTopFan"] = true;
    event["supporterRank"] = 1;
  } else if (trigger == "specificJoin") {
    // For this trigger the join name wins even if a specific user was picked above. It has to be
    // set before start reads it.
    if (common::fieldSet(rule, "joinUsername")) user = common::textField(rule, "joinUsername");
    start("join", "join");
  } else if (trigger == "minLikes") {
    start("alert", "like");
    event["totalLikes"] = common::numberJson(atLeast(common::numberField(rule, "minLikes", 1), 1));
  } else if (trigger == "follow") {
    start("alert", "follow");
  } else if (trigger == "superfan") {
    start("alert", "superfan");
    event["isSuperFan"] = true;
  } else {
    // Any other trigger is tested with a gift. The coins default to 100 and are never below 1, so
    // a minimum of -5 gives 1.
    start("alert", "gift");
    event["giftName"] = orDefault(common::textField(rule, "giftName"), "Galaxy");
    event["giftCoins"] = common::numberJson(atLeast(common::numberField(rule, "minCoins", 100), 1));
  }
  // Added last because start would have discarded it.
  if (!country.empty()) {
    event["countryCode"] = country;
    event["countryName"] = country;
  }
  return event;
}

}  // namespace kavro::engine
