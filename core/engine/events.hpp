#pragma once

#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/engine/records.hpp"

namespace kavro::engine {

// The demo event of a kind: "comment", "country", "topFan", "join", anything else a gift.
LiveEvent demoEvent(std::string_view kind);

// The manual simulator's form, with its defaults. `coins` is the "coins or likes" field as
// typed (text or number).
struct SimulatorForm {
  std::string kind = "gift";
  std::string username = "sampleviewer";
  std::string giftName = "Rose";
  Json coins = 10;
  std::string comment = ".say hello";
  std::string country = "AE";
};

LiveEvent manualSimulatorEvent(const SimulatorForm& form);

// An event that exercises a rule (the engine runs it without matching).
LiveEvent ruleTestEvent(const ActionRule& rule);

}  // namespace kavro::engine
