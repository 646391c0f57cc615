/*
 * Rules travel as JSON objects between three forms here: a full editor draft, the normalised rule
 * that gets saved, and the texts the rule list shows and searches. A draft starts from the
 * defaults, takes over the fields of an edited rule, is changed by the gift and output helpers,
 * and is turned into a rule at the end, which is where sizes, counts and outputs are brought into
 * range. For the list, rules are first indexed into ready-made search texts and then filtered by
 * screen, trigger, output and search. The functions keep no state between calls, but indexes and
 * listings hold pointers into the caller's JSON, so that JSON has to outlive them. The rest
 * supplies the screen choices, queue limit, tags and health figures, and checks whether a local
 * media file exists.
 */
#include "core/shell/features/engine/rule_draft.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <system_error>

#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/engine/records.hpp"
#include "core/i18n/formats.hpp"

namespace kavro::shell::app::rules {
namespace {

// Passed as the default where a missing number must stay recognisable: isfinite rejects it, and it
// compares unequal to every number, itself included.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// "Converted to a number" with a default; zero, not-a-number and infinities give the default,
// then at least 1.
double boundedCount(const Json& draft, std::string_view key, double fallback) {
  double value = common::numberField(draft, key, fallback);
  if (!std::isfinite(value) || value == 0) value = fallback;
  return std::max(1.0, value);
}

// NaN is replaced before the clamp because std::clamp would hand it straight back. Unlike
// boundedCount, zero is not replaced by the default: an avatarSize of 0 becomes 40, the lower
// bound, not 150.
double clampedSize(const Json& draft, std::string_view key, double fallback, double low,
                   double high) {
  double value = common::numberField(draft, key, fallback);
  if (std::isnan(value)) value = fallback;
  return std::clamp(value, low, high);
}

void defaultText(Json& rule, std::string_view key, std::string_view fallback) {
  if (!common::fieldSet(rule, key)) rule[std::string(key)] = fallback;
}

// True only for a real JSON false. A missing field, null or the text "false" does not count, so
// the show flags built on this are on unless they were switched off explicitly.
bool exactlyFalse(const Json& obj, std::string_view key) {
  const Json* value = common::field(obj, key);
  return value != nullptr && value->is_boolean() && !value->get<bool>();
}

// Returns a copy, so callers can edit the list and write it back with outputsJson. A missing or
// non-array field gives an empty list, and entries that are not strings are skipped; duplicates
// and unknown names stay in.
std::vector<std::string> outputsOf(const Json& obj) {
  std::vector<std::string> list;
  if (const Json* outputs = common::field(obj, "outputs"); outputs && outputs->is_array()) {
    for (const Json& value : *outputs) {
      if (value.is_string()) list.push_back(value.get<std::string>());
    }
  }
  return list;
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

Json outputsJson(const std::vector<std::string>& list) {
  Json out = Json::array();
  for (const std::string& value : list) out.push_back(value);
  return out;
}

// The number n of "screen-<n>" (any other text gives 1, like a missing screen).
std::int64_t screenNumberOfId(std::string_view id) {
  constexpr std::string_view kPrefix = "screen-";
  if (id.substr(0, kPrefix.size()) != kPrefix) return 1;
  return engine::screenNumberOf(Json(std::string(id.substr(kPrefix.size()))));
}

// The static empty array lets callers loop without a null check and gives the returned reference
// something lasting to point at. Otherwise the reference points into config, which must outlive
// its use.
const Json& listOf(const Json& config, std::string_view key) {
  static const Json kEmpty = Json::array();
  const Json* list = common::field(config, key);
  return list != nullptr && list->is_array() ? *list : kEmpty;
}

std::string numberText(const Json& obj, std::string_view key) {
  return common::textField(obj, key);
}

}  // namespace

// The argument decides only the screen; everything else is a fixed default. draftFromRule lays an
// existing rule over this object, so a field added here also reaches the drafts of older rules
// that lack it.
Json newRuleDraft(std::int64_t activeScreen) {
  return Json{{"name", ""},
              {"enabled", true},
              {"trigger", "minCoins"},
              {"screen", engine::screenId(activeScreen)},
              {"groupId", "none"},
              {"outputs", Json::array({"message"})},
              {"minCoins", 100},
              {"giftName", ""},
              {"minLikes", 1000},
              {"commentText", ""},
              {"fromSpecificUser", false},
              {"specificUser", ""},
              {"moderatorsOnly", false},
              {"joinUsername", ""},
              {"emoteName", ""},
              {"messageText", "Thank you {user}!"},
              {"mediaName", ""},
              {"audioName", ""},
              {"keyboardKey", ""},
              {"controlCommand", "resetMetric"},
              {"controlMetric", "all"},
              {"controlAmount", 100},
              {"controlTeam", "a"},
              {"countryFilterEnabled", false},
              {"countries", ""},
              {"infoDelay", 0},
              {"duration", 5},
              {"volume", 80},
              {"position", "center"},
              {"showAvatar", true},
              {"showName", true},
              {"showGiftImage", true},
              {"avatarSize", 150},
              {"nameSize", 28},
              {"messageSize", 22},
              {"borderColor", "#ff0000"},
              {"nameColor", "#ff0000"},
              {"messageColor", "#ffffff"},
              {"nameFont", "Segoe UI"},
              {"messageFont", "Segoe UI"}};
}

Json draftFromRule(const Json& rule, std::int64_t activeScreen) {
  Json draft = newRuleDraft(activeScreen);
  if (rule.is_object()) {
    // The rule's values win over the defaults, and fields the defaults don't have, such as id or
    // giftImageUrl, are carried along. An array replaces the default one as a whole.
    for (const auto& [key, value] : rule.items()) draft[key] = value;
  }
  // The copy above may have brought in an empty or unusable outputs value, such as [] or a plain
  // string, which would leave the editor with no output selected.
  if (outputsOf(draft).empty()) draft["outputs"] = Json::array({"message"});
  return draft;
}

// Works on a copy of the draft, so fields not touched below pass into the rule unchanged. A draft
// that is not an object gives a rule made of defaults.
Json ruleFromDraft(const Json& draft, const RuleBuild& build) {
  Json rule = draft.is_object() ? draft : Json::object();

  std::string picture;
  // A picture stored in the draft, as pickGift leaves it, wins over the lookup by name. The lookup
  // serves names typed by hand, because typeGiftName removes the stored picture; with no lookup
  // function the picture stays empty.
  if (common::fieldSet(rule, "giftImageUrl")) {
    picture = common::textField(rule, "giftImageUrl");
  } else if (build.giftPicture) {
    picture = build.giftPicture(common::trim(common::textField(rule, "giftName")));
  }

  std::vector<std::string> pressed = outputsOf(rule);
  // Comes before the media step on purpose: a draft with no outputs but with a picture ends with
  // message and media, not with media alone.
  if (pressed.empty()) pressed.push_back("message");
  // The media output follows from the content, not from what was pressed. It is added when there
  // is a media name or a visible gift picture and removed otherwise, so a draft with only "media"
  // pressed and neither of these falls back to "message" below.
  bool media = common::fieldSet(rule, "mediaName") ||
               (!picture.empty() && !exactlyFalse(rule, "showGiftImage"));
  if (media && !contains(pressed, "media")) pressed.push_back("media");
  if (!media) std::erase(pressed, std::string("media"));
  std::vector<std::string> outputs;
  for (std::string& value : pressed) {
    // Drops names the engine doesn't know and repeated ones, keeping the order of first
    // appearance. The moved-from strings in pressed are not read again.
    if (engine::isOutput(value) && !contains(outputs, value)) outputs.push_back(std::move(value));
  }
  // A second fallback is needed because removing media or unknown names can empty a list that had
  // entries before.
  if (outputs.empty()) outputs.push_back("message");

  // Overwrites an id that draftFromRule may have carried in, so the caller decides whether the
  // result replaces a rule or is a new one.
  rule["id"] = build.id;
  std::string name = common::trim(common::textField(rule, "name"));
  // A name of nothing but spaces counts as empty and gets the fallback name.
  rule["name"] = name.empty() ? build.fallbackName : name;
  if (!common::fieldSet(rule, "screen")) rule["screen"] = engine::screenId(build.activeScreen);
  rule["outputs"] = outputsJson(outputs);
  // A duration of 0 becomes 5, the default, while 0.5 or -3 is raised to 1.
  rule["duration"] = common::numberJson(boundedCount(rule, "duration", 5));
  // Done for all three whatever the trigger is, so a threshold left at 0 is saved as 1.
  for (std::string_view key : {"minCoins", "minLikes", "controlAmount"}) {
    rule[std::string(key)] = common::numberJson(boundedCount(rule, key, 1));
  }
  rule["giftImageUrl"] = picture;
  // Stores real booleans, so a missing or non-boolean flag is saved as true. This is the same
  // reading the media decision above used.
  for (std::string_view key : {"showAvatar", "showName", "showGiftImage"}) {
    rule[std::string(key)] = !exactlyFalse(rule, key);
  }
  rule["avatarSize"] = common::numberJson(clampedSize(rule, "avatarSize", 150, 40, 360));
  rule["nameSize"] = common::numberJson(clampedSize(rule, "nameSize", 28, 10, 80));
  rule["messageSize"] = common::numberJson(clampedSize(rule, "messageSize", 22, 10, 80));
  defaultText(rule, "borderColor", "#ff0000");
  defaultText(rule, "nameColor", "#ff0000");
  defaultText(rule, "messageColor", "#ffffff");
  defaultText(rule, "nameFont", "Segoe UI");
  defaultText(rule, "messageFont", "Segoe UI");
  return rule;
}

// Fills the draft from a chosen gift, overwriting the name, the coin threshold and the picture
// flag, but leaving a message the user has already written alone.
void pickGift(Json& draft, const PickedGift& gift, std::string_view thankYou) {
  draft["giftName"] = gift.name;
  if (!gift.picture.empty()) draft["giftImageUrl"] = gift.picture;
  double coins = gift.coins;
  // The gift's own price comes first, then the draft's threshold, then 1. A gift with 0 coins on a
  // draft with minCoins 100 keeps 100.
  if (!std::isfinite(coins) || coins <= 0) coins = common::numberField(draft, "minCoins", kNaN);
  if (!std::isfinite(coins) || coins <= 0) coins = 1;
  draft["minCoins"] = common::numberJson(coins);
  std::vector<std::string> outputs = outputsOf(draft);
  if (!contains(outputs, "media")) outputs.push_back("media");
  draft["outputs"] = outputsJson(outputs);
  if (common::trim(common::textField(draft, "messageText")).empty()) {
    std::string message(thankYou);
    // {user} stays a placeholder of the rule; only the gift is filled in now.
    if (auto at = message.find("{gift}"); at != std::string::npos) {
      // Only the first {gift} is replaced, and 6 is the length of that placeholder. A text without
      // it is used as it stands.
      message.replace(at, 6, gift.name);
    }
    draft["messageText"] = message;
  }
  // Without this, a flag switched off earlier would keep the picture from counting as media in
  // ruleFromDraft.
  draft["showGiftImage"] = true;
}

// The stored picture belongs to the gift picked before, so it goes when the name is typed.
// ruleFromDraft then looks up a picture for the new name.
void typeGiftName(Json& draft, std::string name) {
  draft["giftName"] = std::move(name);
  draft.erase("giftImageUrl");
}

void toggleDraftOutput(Json& draft, std::string_view output) {
  std::vector<std::string> outputs = outputsOf(draft);
  if (contains(outputs, output)) {
    // Removes every copy of the output, so one press is enough even if the list held duplicates.
    std::erase(outputs, std::string(output));
  } else {
    outputs.emplace_back(output);
  }
  // Keeps at least one output selected. Pressing "message" while it is the only one therefore
  // leaves it on.
  if (outputs.empty()) outputs.push_back("message");
  draft["outputs"] = outputsJson(outputs);
}

// Collects screens from the configured list, then from the rules, then adds screen 1. With screen
// 2 listed as offline and rules on screens 2 and 3, the result is 1 online, 2 offline, 3 online.
std::vector<ScreenChoice> screenChoices(const Json& config) {
  // The map also sorts the choices by number.
  std::map<std::int64_t, bool> seen;  // number → online, first entry wins
  for (const Json& screen : listOf(config, "screens")) {
    std::int64_t number = 1;
    // The check has to come first, since indexing a const JSON object with an absent key is not
    // allowed. An entry without a number is identified by its id instead.
    if (common::fieldSet(screen, "number")) {
      number = engine::screenNumberOf(screen["number"]);
    } else {
      number = screenNumberOfId(common::textField(screen, "id"));
    }
    const Json* online = common::field(screen, "online");
    // A screen counts as online unless the field is a real false. emplace does not overwrite, so a
    // repeated number keeps its first state.
    seen.emplace(number, !(online && online->is_boolean() && !online->get<bool>()));
  }
  for (const Json& rule : listOf(config, "rules")) {
    // Makes a screen that only rules refer to selectable; a listed offline screen stays offline
    // because its entry is already there.
    seen.emplace(screenNumberOfId(listedScreen(rule)), true);
  }
  seen.emplace(1, true);
  std::vector<ScreenChoice> out;
  out.reserve(seen.size());
  for (const auto& [number, online] : seen) out.push_back({number, online});
  return out;
}

// The first entry matching by id or by number decides, even if a later one matches too. With no
// match the engine's fallback limit applies.
double pageQueueLimit(const Json& config, std::int64_t activeScreen) {
  const std::string id = engine::screenId(activeScreen);
  for (const Json& screen : listOf(config, "screens")) {
    const Json* number = common::field(screen, "number");
    bool match = common::textField(screen, "id") == id ||
                 (number && common::toNumber(number, kNaN) == static_cast<double>(activeScreen));
    if (!match) continue;
    double limit = common::numberField(screen, "maxQueue", kNaN);
    // A missing or zero limit means the fallback, whereas a negative one is raised to 1 below.
    if (!std::isfinite(limit) || limit == 0) limit = engine::kFallbackQueueLimit;
    return std::max(1.0, limit);
  }
  return engine::kFallbackQueueLimit;
}

// The list, the screen choices and the tags all read the screen through this, so a rule without
// one is treated as being on screen 1 everywhere.
std::string listedScreen(const Json& rule) {
  std::string screen = common::textField(rule, "screen");
  return screen.empty() ? "screen-1" : screen;
}

// Joins the fields with single spaces and lower-cases the result, so a search is one substring
// test that may run across fields: "rose min" finds a rule named Rose with the trigger minCoins.
// Number fields such as minCoins and duration are not included.
std::string ruleSearchText(const Json& rule) {
  std::string text;
  auto add = [&text](std::string value) {
    if (value.empty()) return;
    if (!text.empty()) text += ' ';
    text += value;
  };
  add(common::textField(rule, "id"));
  add(common::textField(rule, "name"));
  add(common::textField(rule, "trigger"));
  std::string outputs;
  for (const std::string& output : outputsOf(rule)) {
    if (!outputs.empty()) outputs += ' ';
    outputs += output;
  }
  add(std::move(outputs));
  for (std::string_view key : {"screen", "giftName", "commentText", "joinUsername", "emoteName",
                               "messageText", "mediaName", "audioName", "keyboardKey",
                               "controlCommand", "controlMetric", "controlTeam", "countries"}) {
    add(common::textField(rule, key));
  }
  return common::toLower(common::trim(text));
}

// Keeps a pointer to the rule, not a copy, while the texts are copies. The entry must be rebuilt
// when the rule changes and dropped before the rule's JSON goes away.
IndexedRule indexRule(const Json& rule) {
  IndexedRule indexed;
  indexed.rule = &rule;
  indexed.screen = listedScreen(rule);
  indexed.trigger = common::textField(rule, "trigger");
  indexed.outputs = outputsOf(rule);
  indexed.search = ruleSearchText(rule);
  return indexed;
}

RuleListing listIndexedRules(const std::vector<const IndexedRule*>& rules,
                             std::int64_t activeScreen, const RuleFilter& filter,
                             std::size_t limit) {
  RuleListing listing;
  const std::string screen = engine::screenId(activeScreen);
  // Trimmed and lower-cased like the indexed text, which makes the search ignore case.
  const std::string search = common::toLower(common::trim(filter.search));
  for (const IndexedRule* rule : rules) {
    if (rule->screen != screen) continue;
    ++listing.onScreen;
    // Skips instead of leaving the loop, because onScreen must count every rule of the screen,
    // before filters and limit. Five rules with a limit of 2 and no filters give two shown and
    // onScreen 5.
    if (listing.shown.size() >= limit) continue;
    if (filter.trigger != "all" && rule->trigger != filter.trigger) continue;
    if (filter.output != "all" && !contains(rule->outputs, filter.output)) continue;
    if (!search.empty() && rule->search.find(search) == std::string::npos) continue;
    listing.shown.push_back(rule->rule);
  }
  return listing;
}

// Indexes everything on each call and shares the filtering with listIndexedRules. The returned
// pointers lead into config, not into the local index, so they stay valid after the return as long
// as config does.
RuleListing listRules(const Json& config, std::int64_t activeScreen, const RuleFilter& filter,
                      std::size_t limit) {
  std::vector<IndexedRule> indexed;
  for (const Json& rule : listOf(config, "rules")) indexed.push_back(indexRule(rule));
  std::vector<const IndexedRule*> pointers;
  pointers.reserve(indexed.size());
  // Addresses are taken only once the vector is complete, since a later push_back could move the
  // entries and leave these pointers dangling.
  for (const IndexedRule& rule : indexed) pointers.push_back(&rule);
  return listIndexedRules(pointers, activeScreen, filter, limit);
}

// "screen-2" as the interface says it; any other id as it is, isolated.
std::string screenTag(const std::string& screen, const i18n::Translator& t) {
  constexpr std::string_view kPrefix = "screen-";
  // Without the prefix this takes an empty rest, which sends the id to the plain form at the end.
  std::string_view rest =
      std::string_view(screen).substr(screen.starts_with(kPrefix) ? kPrefix.size() : screen.size());
  // Six digits at most keep std::stod within what it can read without throwing. "screen-12" is
  // shown as number 12, while "screen-1234567" appears as written.
  if (!rest.empty() && rest.size() <= 6 &&
      std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return t.translate("engine.screenTag",
                       {{"number", i18n::formatGrouped(t, std::stod(std::string(rest)))}});
  }
  return i18n::isolate(screen);
}

// A missing command is read as addLikes, and an unknown one also ends at the likes label on the
// last line.
std::string controlLabel(const Json& rule, const i18n::Translator& t) {
  std::string command = common::textField(rule, "controlCommand");
  if (command.empty()) command = "addLikes";
  // Cuts the fraction, so 2.9 is shown as 2; a missing or non-finite amount is shown as 1.
  double amountValue = std::trunc(common::numberField(rule, "controlAmount", 1));
  std::string amount = i18n::countValue(std::isfinite(amountValue) ? amountValue : 1);
  if (command == "resetMetric") {
    std::string metric = common::textField(rule, "controlMetric");
    if (metric.empty()) return t.translate("engine.control.resetAll");
    return t.translate("engine.control.resetMetric", {{"name", i18n::isolate(metric)}});
  }
  if (command == "resetChallenges") return t.translate("engine.control.resetChallenges");
  if (command == "addGiftCoins") return t.translate("engine.control.coins", {{"count", amount}});
  if (command == "addFollowers") return t.translate("engine.control.follows", {{"count", amount}});
  if (command == "addSubathonSeconds") {
    return t.translate("engine.control.subathon", {{"count", amount}});
  }
  if (command == "addTeamScore") {
    // Anything other than "b" is shown as team a.
    std::string team = common::textField(rule, "controlTeam") == "b" ? "b" : "a";
    return t.translate("engine.control.team", {{"name", team}, {"count", amount}});
  }
  return t.translate("engine.control.likes", {{"count", amount}});
}

// The order below is also the priority: once kRuleTagLimit is reached, later tags are dropped, the
// control label first.
std::vector<std::string> ruleTags(const Json& rule, const i18n::Translator& t) {
  std::vector<std::string> tags;
  auto add = [&tags](std::string tag) {
    // Skipping empty texts here lets callers add a field without checking it, as the gift name
    // does.
    if (!tag.empty() && tags.size() < kRuleTagLimit) tags.push_back(std::move(tag));
  };
  add(screenTag(listedScreen(rule), t));
  auto seconds = [&](std::string_view key) {
    return i18n::formatGrouped(t, common::numberField(rule, key, 0));
  };
  add(common::fieldSet(rule, "duration")
          ? t.translate("engine.durationSeconds", {{"seconds", seconds("duration")}})
          : t.translate("engine.instant"));
  if (common::fieldSet(rule, "infoDelay")) {
    add(t.translate("engine.delayed", {{"seconds", seconds("infoDelay")}}));
  }
  // A trigger's own field is shown only under that trigger, as the engine reads it: a coins rule
  // that still carries a likes threshold from an earlier edit is not a likes rule.
  const std::string trigger = common::textField(rule, "trigger");
  if (trigger == "minCoins" && common::fieldSet(rule, "minCoins")) {
    add(t.translate("engine.minCoinsTag", {{"coins", numberText(rule, "minCoins")}}));
  }
  if (trigger == "minLikes" && common::fieldSet(rule, "minLikes")) {
    add(t.translate("engine.minLikesTag", {{"likes", numberText(rule, "minLikes")}}));
  }
  if (trigger == "specificGift") add(common::textField(rule, "giftName"));
  // Not tied to a trigger, since the picture is shown with the rule whatever started it.
  if (common::fieldSet(rule, "giftImageUrl") && !exactlyFalse(rule, "showGiftImage")) {
    add(t.translate("engine.giftImageTag"));
  }
  if (trigger == "specificComment" && common::fieldSet(rule, "commentText")) {
    add(t.translate("engine.commentTag",
                    {{"text", i18n::isolate(common::textField(rule, "commentText"))}}));
  }
  // The user tag needs both the switch and a name; a name left over after the switch was turned
  // off is not shown.
  if (trigger == "specificComment" && common::fieldSet(rule, "fromSpecificUser") &&
      common::fieldSet(rule, "specificUser")) {
    add(t.translate("engine.userTag",
                    {{"user", i18n::isolate(common::textField(rule, "specificUser"))}}));
  }
  if (trigger == "specificJoin" && common::fieldSet(rule, "joinUsername")) {
    add(t.translate("engine.joinTag",
                    {{"user", i18n::isolate(common::textField(rule, "joinUsername"))}}));
  }
  if (trigger == "topFanEmote" && common::fieldSet(rule, "emoteName")) {
    add(t.translate("engine.emoteTag",
                    {{"emote", i18n::isolate(common::textField(rule, "emoteName"))}}));
  }
  // Shows the country text itself, or a general label when the filter is on with no countries
  // entered.
  if (common::fieldSet(rule, "countryFilterEnabled")) {
    std::string countries = common::textField(rule, "countries");
    add(countries.empty() ? t.translate("engine.countryFilter") : countries);
  }
  if (contains(outputsOf(rule), "control")) add(controlLabel(rule, t));
  return tags;
}

// Waiting jobs don't enter the rate: 8 completed, 1 dropped and 1 failed give 80.
EngineHealth engineHealth(std::uint64_t completed, std::uint64_t dropped, std::uint64_t failed,
                          std::size_t waiting, double queueLimit) {
  EngineHealth health;
  const double total = static_cast<double>(completed + dropped + failed);
  // Guards the division; before the first finished job the rate keeps its initial value.
  if (total > 0) health.successRate = std::round(static_cast<double>(completed) / total * 100);
  // One failure or drop is enough. Otherwise it is raised two places before the queue is full: at
  // 8 waiting for a limit of 10. The lower bound of 1 keeps an empty queue from raising it when
  // the limit is 2 or less.
  health.attention =
      failed > 0 || dropped > 0 || static_cast<double>(waiting) >= std::max(1.0, queueLimit - 2);
  return health;
}

// True only when the reference names a file on a path this can check and no regular file is found
// there. Web addresses and relative names give false, because nothing is known about them here.
bool missingLocalFile(std::string_view reference) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Turns %XX into the byte it stands for: "%20" gives 2 * 16 + 0 = 32, a space. An incomplete or
  // invalid escape is kept as written.
  auto decoded = [&hex](std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
        out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  };
  auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  std::string path;
  const std::string head = lower(reference.substr(0, std::min<std::size_t>(reference.size(), 8)));
  // The slash after the colon is required, so "C:clip.mp4", which is relative to the drive's
  // current folder, is not taken as a full path.
  const bool drive = reference.size() >= 3 &&
                     std::isalpha(static_cast<unsigned char>(reference[0])) &&
                     reference[1] == ':' && (reference[2] == '\\' || reference[2] == '/');
  const bool network = reference.starts_with("\\\\");
  if (head.starts_with("file:")) {
    std::string_view rest = reference.substr(5);
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      // file://host/path: only the local host's files are this PC's.
      std::size_t slash = rest.find('/');
      std::string host = lower(rest.substr(0, slash));
      // A file on another host is not looked up and so is not reported as missing.
      if (!host.empty() && host != "localhost") return false;
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    // Decoded only after the host is split off, so an escaped slash can't shift that border. Plain
    // drive and network paths are not decoded, as a percent sign there is part of the name.
    path = decoded(rest);
    // file:///C:/clips/a.mp4 names a drive path.
    if (path.size() >= 3 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
  } else if (drive || network) {
    path = std::string(reference);
  } else {
    return false;
  }
  if (std::size_t cut = path.find_first_of("?#"); cut != std::string::npos) path.erase(cut);
  std::error_code error;
  // The error_code form doesn't throw on file system errors; it returns false, so a path that
  // can't be queried counts as missing, and so does a folder.
  return !std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

}  // namespace kavro::shell::app::rules
