#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/store/store.hpp"

namespace kavro::engine {

// The rule set and its parts are open records: fields this program does not read are kept and
// written back in the order they came, because the service owns the document.
using LiveEvent = Json;
using ActionRule = Json;
using ActionsConfig = Json;
using ActionScreen = Json;
using ActionGroup = Json;

// In the order the editor and the filters offer them.
inline constexpr std::array<std::string_view, 8> kTriggers = {
    "minCoins", "specificGift",    "minLikes",     "follow",
    "superfan", "specificComment", "specificJoin", "topFanEmote"};
inline constexpr std::array<std::string_view, 6> kOutputs = {"message", "media",    "audio",
                                                             "tts",     "keyboard", "control"};

inline constexpr std::int64_t kDefaultScreenCount = 5;
inline constexpr std::int64_t kDefaultScreenQueue = 10;
// Queue limit of a screen whose maxQueue is missing, zero or not a number.
inline constexpr double kFallbackQueueLimit = 25;

bool isTrigger(std::string_view value);
bool isOutput(std::string_view value);

// The picture of a catalogue gift by the gift's name (compared as normalised gift names), or ""
// when the catalogue has none. An empty function stands for "no catalogue yet".
using GiftPictureLookup = std::function<std::string(std::string_view giftName)>;

// The url of the first asset of the library of a type ("audio" or "media"), or none. An empty
// function stands for "no asset library yet".
using AssetUrlLookup = std::function<std::optional<std::string>(std::string_view type)>;

// Five online screens, numbers 1 to 5, queue limit 10 each.
Json defaultScreens();

// {allEnabled: true, screens: the default screens, rules: []} before normalisation.
Json defaultActionsConfig();

// An ActionsConfig from any value (object, null, anything else). Never throws.
ActionsConfig normalizeActionsConfig(const Json& value, const GiftPictureLookup& gifts = {});
// One rule as normalizeActionsConfig leaves each rule of the set (the entry must be an object).
ActionRule normalizeActionRule(const Json& rule, const GiftPictureLookup& gifts = {});

// "Converted to a number, rounded down, at least 1" for screen numbers; NaN and infinities give 1.
std::int64_t screenNumberOf(const Json& value);
std::string screenId(std::int64_t number);

// The rule set's master switch: absent or null count as true, else whether the value is set.
bool allEnabledOf(const Json& config);

// Local persistence of the rule set, the active screen and the pause flag. Reads never fail:
// missing or unreadable values give the defaults. Refused writes are ignored, because the value
// in memory stays in force.
ActionsConfig loadActionsConfig(const store::KeyValueStore& store,
                                const GiftPictureLookup& gifts = {});
void storeActionsConfig(store::KeyValueStore& store, const ActionsConfig& config);
std::int64_t loadActiveScreen(const store::KeyValueStore& store);
void storeActiveScreen(store::KeyValueStore& store, std::int64_t number);
bool loadLocalActionsPaused(const store::KeyValueStore& store);
void storeLocalActionsPaused(store::KeyValueStore& store, bool paused);

// The remote samples of the demo rules when the asset library has nothing to offer.
std::string_view demoSoundUrl();
std::string_view demoPictureUrl();

// The demo rule set: groups and countryRecords of `current`, two screens and the five demo rules.
ActionsConfig demoActionsConfig(const Json& current, const AssetUrlLookup& assets = {});

}  // namespace kavro::engine
