#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/i18n/localisation.hpp"

// The rule editor's draft and the engine page's views of a rule set, as plain functions of their
// inputs so that every rule of them is testable without a window.
namespace kavro::shell::app::rules {

// A rule opened in the editor for the active screen: every field the editor shows, at its
// new-draft default.
Json newRuleDraft(std::int64_t activeScreen);
// The new draft overlaid with all of a rule's fields; ["message"] when the rule has no outputs.
Json draftFromRule(const Json& rule, std::int64_t activeScreen);

// What building a rule from a draft needs beside the draft.
struct RuleBuild {
  std::string id;
  std::int64_t activeScreen = 1;
  // Used for an empty (or blank) name.
  std::string fallbackName;
  // The display picture of the catalogue gift whose name equals the given one (trimmed,
  // case-insensitive), or "" when there is none.
  std::function<std::string(std::string_view giftName)> giftPicture;
};

// The rule a save makes of the draft: the picture, outputs, name, screen and bounded numbers as
// the editor promises them; every other draft field is carried over unchanged.
Json ruleFromDraft(const Json& draft, const RuleBuild& build);

// A gift chosen in the editor's gift library.
struct PickedGift {
  std::string name;
  double coins = 0;
  std::string picture;  // display form; empty when the gift has none
};
// `thankYou` is the translated "Thank you {user} for {gift}!" template.
void pickGift(Json& draft, const PickedGift& gift, std::string_view thankYou);
// Typing in the gift field: a new name and no picture of an earlier pick.
void typeGiftName(Json& draft, std::string name);
// Adds the output or, when present, removes it; removing the last leaves ["message"].
void toggleDraftOutput(Json& draft, std::string_view output);

// One entry of the screen choice.
struct ScreenChoice {
  std::int64_t number = 1;
  bool online = true;
};
// The screens of the rule set, then those rules name, then screen 1: each number once (the first
// entry wins), ascending.
std::vector<ScreenChoice> screenChoices(const Json& config);
// The queue limit of the active screen's entry (25 without one), at least 1.
double pageQueueLimit(const Json& config, std::int64_t activeScreen);

// The rule's screen as the page lists it ("screen-1" when it has none).
std::string listedScreen(const Json& rule);
// The lower-cased text the page's search looks in.
std::string ruleSearchText(const Json& rule);

// What the list's screen, filters and search read of a rule, worked out once per rule.
struct IndexedRule {
  const Json* rule = nullptr;
  std::string screen;  // as listedScreen
  std::string trigger;
  std::vector<std::string> outputs;
  std::string search;  // as ruleSearchText
};
IndexedRule indexRule(const Json& rule);

struct RuleFilter {
  std::string search;
  std::string trigger = "all";
  std::string output = "all";
};
struct RuleListing {
  std::size_t onScreen = 0;        // rules of the active screen before the filters
  std::vector<const Json*> shown;  // the first `limit` matches, in rule-set order
};
inline constexpr std::size_t kListedRules = 12;
RuleListing listRules(const Json& config, std::int64_t activeScreen, const RuleFilter& filter,
                      std::size_t limit = kListedRules);
// The same over rules indexed beforehand, in rule-set order.
RuleListing listIndexedRules(const std::vector<const IndexedRule*>& rules,
                             std::int64_t activeScreen, const RuleFilter& filter,
                             std::size_t limit = kListedRules);

// The tags of a rule row: at most seven, in their fixed order, translated.
inline constexpr std::size_t kRuleTagLimit = 7;
std::vector<std::string> ruleTags(const Json& rule, const i18n::Translator& t);
// The rule card label of a control output ("control: 100 likes").
std::string controlLabel(const Json& rule);

struct EngineHealth {
  double successRate = 100;  // whole percent
  bool attention = false;
};
EngineHealth engineHealth(std::uint64_t completed, std::uint64_t dropped, std::uint64_t failed,
                          std::size_t waiting, double queueLimit);

// Whether a rule's sound or clip reference names a file on this PC that is not there: a file:
// address or a drive or network path (which on Linux and macOS never exists) whose file is
// missing. Web addresses, the bundle's and the service's paths are not checked here.
bool missingLocalFile(std::string_view reference);

}  // namespace kavro::shell::app::rules
