#include "core/engine/records.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_set>

#include "core/common/note.hpp"
#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/store/keys.hpp"

#ifndef KAVRO_DEMO_SOUND_URL
#error "KAVRO_DEMO_SOUND_URL must be defined by the build"
#endif
#ifndef KAVRO_DEMO_PICTURE_URL
#error "KAVRO_DEMO_PICTURE_URL must be defined by the build"
#endif

namespace kavro::engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Screen numbers stay exact integers in JSON and in "screen-<n>".
constexpr double kMaxScreenNumber = 9007199254740992.0;
// Converted to a number; not-a-number, zero and +infinity (which JSON cannot hold) give the
// fallback; then rounded down and raised to at least 1.
double wholeAtLeastOne(const Json* value, double fallback) {
  double n = common::toNumber(value, kNaN);
  if (std::isnan(n) || n == 0 || n == std::numeric_limits<double>::infinity()) n = fallback;
  return std::max(1.0, std::floor(n));
}

// Converted with a default; not-a-number and zero give the default; then clamped.
double clampedSize(const Json& rule, std::string_view key, double fallback, double low,
                   double high) {
  double n = common::numberField(rule, key, fallback);
  if (std::isnan(n) || n == 0) n = fallback;
  return std::clamp(n, low, high);
}

Json normalizeScreen(const Json& entry) {
  Json screen = entry;
  screen["number"] = common::numberJson(wholeAtLeastOne(common::field(entry, "number"), 1));
  screen["maxQueue"] =
      common::numberJson(wholeAtLeastOne(common::field(entry, "maxQueue"), kFallbackQueueLimit));
  const Json* online = common::field(entry, "online");
  screen["online"] = !(online != nullptr && online->is_boolean() && !online->get<bool>());
  return screen;
}

Json normalizeOutputs(const Json* outputs) {
  Json kept = Json::array();
  if (outputs != nullptr && outputs->is_array()) {
    for (const auto& value : *outputs) {
      if (value.is_string() && isOutput(value.get_ref<const std::string&>())) kept.push_back(value);
    }
  }
  if (kept.empty()) kept.push_back("message");
  return kept;
}

void defaultText(Json& rule, std::string_view key, std::string_view fallback) {
  if (!common::fieldSet(rule, key)) rule[std::string(key)] = std::string(fallback);
}

Json normalizeRule(const Json& entry, const GiftPictureLookup& gifts) {
  Json rule = entry;
  rule["outputs"] = normalizeOutputs(common::field(entry, "outputs"));
  if (!common::fieldSet(entry, "giftImageUrl")) {
    rule["giftImageUrl"] = gifts ? gifts(common::textField(entry, "giftName")) : std::string();
  }
  double duration = common::numberField(entry, "duration", 5);
  if (std::isnan(duration) || duration == 0) duration = 5;
  duration = std::max(1.0, duration);
  if (std::isinf(duration)) duration = 5;
  rule["duration"] = common::numberJson(duration);
  rule["avatarSize"] = common::numberJson(clampedSize(entry, "avatarSize", 150, 40, 360));
  rule["nameSize"] = common::numberJson(clampedSize(entry, "nameSize", 28, 10, 80));
  rule["messageSize"] = common::numberJson(clampedSize(entry, "messageSize", 22, 10, 80));
  defaultText(rule, "borderColor", "#ff0000");
  defaultText(rule, "nameColor", "#ff0000");
  defaultText(rule, "messageColor", "#ffffff");
  defaultText(rule, "nameFont", "Segoe UI");
  defaultText(rule, "messageFont", "Segoe UI");
  return rule;
}

// The id a rule already carries as text: a non-empty text as it is, a number as its decimal
// text; anything else (absent, null, empty, a flag, a list) gives none.
std::optional<std::string> ruleIdText(const Json& rule) {
  const Json* id = common::field(rule, "id");
  if (id == nullptr) return std::nullopt;
  if (id->is_string()) {
    if (id->get_ref<const std::string&>().empty()) return std::nullopt;
    return id->get<std::string>();
  }
  if (id->is_number()) return common::textOf(id);
  return std::nullopt;
}

// An id for a rule that came without one, derived from the rule's other fields: each read of the
// same rule set gives the same id, so a sync that keeps sending the rule without an id neither
// looks like a change nor loses the rule the editor has open.
std::string derivedRuleId(const Json& rule) {
  Json rest = rule;
  rest.erase("id");
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (unsigned char c : rest.dump(-1, ' ', false, Json::error_handler_t::replace)) {
    hash = (hash ^ c) * 1099511628211ULL;
  }
  char text[32];
  std::snprintf(text, sizeof text, "synced-rule-%016" PRIx64, hash);
  return text;
}

// Rules are addressed by their id as text everywhere (the editor, toggle, delete, the engine's
// reuse of prepared rules), so every rule leaves normalisation with a text id. `entry` is the rule
// as it came, `rule` its normalised form; `taken` holds the ids of the whole set, when known.
void giveTextId(const Json& entry, Json& rule, std::unordered_set<std::string>* taken) {
  if (std::optional<std::string> id = ruleIdText(entry)) {
    if (!common::field(entry, "id")->is_string()) rule["id"] = std::move(*id);
    return;
  }
  std::string id = derivedRuleId(entry);
  if (taken != nullptr) {
    // Copies of one rule get one id each, in the order they come.
    std::string candidate = id;
    for (int n = 2; taken->count(candidate) != 0; ++n) candidate = id + "-" + std::to_string(n);
    id = std::move(candidate);
    taken->insert(id);
  }
  rule["id"] = std::move(id);
}

Json listOrEmpty(const Json* value) {
  return value != nullptr && value->is_array() ? *value : Json::array();
}

void writeQuietly(store::KeyValueStore& store, std::string_view key, std::string_view value) {
  try {
    store.set(key, value);
  } catch (const store::StoreError&) {
    // Storage full or unavailable: the value in memory stays in force.
  }
}

}  // namespace

bool isTrigger(std::string_view value) {
  return std::find(kTriggers.begin(), kTriggers.end(), value) != kTriggers.end();
}

bool isOutput(std::string_view value) {
  return std::find(kOutputs.begin(), kOutputs.end(), value) != kOutputs.end();
}

Json defaultScreens() {
  Json screens = Json::array();
  for (std::int64_t n = 1; n <= kDefaultScreenCount; ++n) {
    screens.push_back(Json{
        {"id", screenId(n)}, {"number", n}, {"maxQueue", kDefaultScreenQueue}, {"online", true}});
  }
  return screens;
}

Json defaultActionsConfig() {
  return Json{{"allEnabled", true}, {"screens", defaultScreens()}, {"rules", Json::array()}};
}

ActionRule normalizeActionRule(const Json& rule, const GiftPictureLookup& gifts) {
  Json normalized = normalizeRule(rule, gifts);
  giveTextId(rule, normalized, nullptr);
  return normalized;
}

ActionsConfig normalizeActionsConfig(const Json& value, const GiftPictureLookup& gifts) {
  Json config = value.is_object() ? value : Json::object();
  const Json* allEnabled = common::field(value, "allEnabled");
  config["allEnabled"] = allEnabled != nullptr ? *allEnabled : Json(true);
  config["groups"] = listOrEmpty(common::field(value, "groups"));
  config["countryRecords"] = listOrEmpty(common::field(value, "countryRecords"));

  // Entries that are not objects cannot be screens or rules: they are left out rather than
  // turned into empty records that would be written back to the service.
  Json screens = Json::array();
  if (const Json* list = common::field(value, "screens"); list != nullptr && list->is_array()) {
    for (const auto& entry : *list) {
      if (entry.is_object()) screens.push_back(normalizeScreen(entry));
    }
  }
  config["screens"] = std::move(screens);

  Json rules = Json::array();
  if (const Json* list = common::field(value, "rules"); list != nullptr && list->is_array()) {
    std::unordered_set<std::string> taken;
    for (const auto& entry : *list) {
      if (!entry.is_object()) continue;
      if (std::optional<std::string> id = ruleIdText(entry)) taken.insert(std::move(*id));
    }
    for (const auto& entry : *list) {
      if (!entry.is_object()) continue;
      rules.push_back(normalizeRule(entry, gifts));
      giveTextId(entry, rules.back(), &taken);
    }
  }
  config["rules"] = std::move(rules);
  return config;
}

std::int64_t screenNumberOf(const Json& value) {
  double n = common::toNumber(value, kNaN);
  if (!std::isfinite(n)) return 1;
  n = std::floor(n);
  if (n < 1) return 1;
  return static_cast<std::int64_t>(std::min(n, kMaxScreenNumber));
}

std::string screenId(std::int64_t number) {
  return std::string("screen-") + std::to_string(number);
}

bool allEnabledOf(const Json& config) {
  const Json* value = common::field(config, "allEnabled");
  if (value == nullptr || value->is_null()) return true;
  return common::isSet(value);
}

ActionsConfig loadActionsConfig(const store::KeyValueStore& store, const GiftPictureLookup& gifts) {
  // Nested beyond the limit of outside JSON it is unreadable: every later copy or write of such a
  // document would recurse that deep.
  std::string refusal;
  std::optional<Json> parsed = store::readStoredJson(store, store::keys::kActionsConfig, &refusal);
  if (!refusal.empty()) {
    common::operatorNote("engine", "stored rule set unreadable, defaults used: " +
                                       common::truncateUtf16(refusal, 200));
  }
  if (!parsed || parsed->is_null()) return normalizeActionsConfig(defaultActionsConfig(), gifts);
  return normalizeActionsConfig(*parsed, gifts);
}

void storeActionsConfig(store::KeyValueStore& store, const ActionsConfig& config) {
  writeQuietly(store, store::keys::kActionsConfig,
               config.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::int64_t loadActiveScreen(const store::KeyValueStore& store) {
  std::optional<std::string> raw = store.get(store::keys::kActiveScreen);
  return raw ? screenNumberOf(Json(*raw)) : 1;
}

void storeActiveScreen(store::KeyValueStore& store, std::int64_t number) {
  writeQuietly(store, store::keys::kActiveScreen, std::to_string(number));
}

bool loadLocalActionsPaused(const store::KeyValueStore& store) {
  std::optional<std::string> raw = store.get(store::keys::kLocalActionsPaused);
  return raw && *raw == "true";
}

void storeLocalActionsPaused(store::KeyValueStore& store, bool paused) {
  writeQuietly(store, store::keys::kLocalActionsPaused, paused ? "true" : "false");
}

std::string_view demoSoundUrl() {
  return KAVRO_DEMO_SOUND_URL;
}
std::string_view demoPictureUrl() {
  return KAVRO_DEMO_PICTURE_URL;
}

ActionsConfig demoActionsConfig(const Json& current, const AssetUrlLookup& assets) {
  auto assetOr = [&assets](std::string_view type, std::string_view fallback) {
    std::optional<std::string> url = assets ? assets(type) : std::nullopt;
    return url && !url->empty() ? *url : std::string(fallback);
  };
  Json rules = Json::array();
  rules.push_back(Json{{"id", "local-audio"},
                       {"name", "Gift audio"},
                       {"enabled", true},
                       {"trigger", "minCoins"},
                       {"screen", "screen-1"},
                       {"minCoins", 10},
                       {"outputs", Json::array({"message", "audio"})},
                       {"messageText", "Thank you {user} for {gift}."},
                       {"audioName", assetOr("audio", demoSoundUrl())},
                       {"volume", 70},
                       {"duration", 3},
                       {"position", "center"}});
  rules.push_back(Json{{"id", "local-tts"},
                       {"name", "Comment TTS"},
                       {"enabled", true},
                       {"trigger", "specificComment"},
                       {"screen", "screen-1"},
                       {"commentText", ".say hello"},
                       {"outputs", Json::array({"message", "tts"})},
                       {"messageText", "{user} says {comment}"},
                       {"duration", 4},
                       {"position", "bottom"}});
  rules.push_back(Json{{"id", "local-country"},
                       {"name", "AE gift overlay"},
                       {"enabled", true},
                       {"trigger", "specificGift"},
                       {"screen", "screen-1"},
                       {"giftName", "Rose"},
                       {"countryFilterEnabled", true},
                       {"countries", "AE"},
                       {"outputs", Json::array({"message", "media"})},
                       {"messageText", "Gift accepted from {country}: {user}"},
                       {"mediaName", assetOr("media", demoPictureUrl())},
                       {"duration", 5},
                       {"position", "top"}});
  rules.push_back(Json{{"id", "local-control"},
                       {"name", "Control center likes"},
                       {"enabled", true},
                       {"trigger", "specificComment"},
                       {"screen", "screen-1"},
                       {"commentText", ".likes"},
                       {"outputs", Json::array({"message", "control"})},
                       {"messageText", "Adding test likes for {user}."},
                       {"controlCommand", "addLikes"},
                       {"controlAmount", 25},
                       {"duration", 2},
                       {"position", "bottom"}});
  rules.push_back(Json{{"id", "local-key"},
                       {"name", "Keyboard hotkey"},
                       {"enabled", true},
                       {"trigger", "topFanEmote"},
                       {"screen", "screen-1"},
                       {"emoteName", "fire"},
                       {"outputs", Json::array({"message", "keyboard"})},
                       {"messageText", "Top fan key trigger from {user}"},
                       {"keyboardKey", "F13"},
                       {"duration", 2},
                       {"position", "center"}});

  Json config = Json::object();
  config["allEnabled"] = true;
  config["groups"] = listOrEmpty(common::field(current, "groups"));
  config["countryRecords"] = listOrEmpty(common::field(current, "countryRecords"));
  config["screens"] =
      Json::array({Json{{"id", "screen-1"}, {"number", 1}, {"maxQueue", 12}, {"online", true}},
                   Json{{"id", "screen-2"}, {"number", 2}, {"maxQueue", 8}, {"online", true}}});
  config["rules"] = std::move(rules);
  return config;
}

}  // namespace kavro::engine
