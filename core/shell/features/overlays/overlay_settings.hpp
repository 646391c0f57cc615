#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"

// The overlay settings the creator keeps on the web dashboard (alerts, goals, effects), each read
// from the sync document over the built-in defaults, which also stand before the first sync.
namespace kavro::shell::app::overlays {

inline constexpr std::array<std::string_view, 3> kAlertKinds = {"gift", "like", "follow"};

struct Alert {
  std::string kind;
  bool enabled = true;
  std::string usernamePreview;
  std::string messageTemplate;
  std::string ringColor;
  double glow = 0;
  std::string animation;
  double fontSize = 0;
  bool rtl = false;
  std::string source;
};

// Gift, like and follow in this order, each the synced entry of its kind laid over its default.
std::vector<Alert> alertsOf(const Json* syncDocument);
// The synced `alerts` list as it came (only its object entries); empty before the first sync.
std::vector<const Json*> syncedAlertEntries(const Json* syncDocument);

struct Goal {
  std::string id;
  std::string label;
  double current = 0;
  double target = 0;
  double designIndex = 0;
  std::string widgetPath;
  std::string copyPath;
  std::string source;

  // current / max(1, target), kept between 0 and 1.
  [[nodiscard]] double progress() const;
  // progress × 100, rounded.
  [[nodiscard]] int percent() const;
};

// The four goal rows heartMe, follow, likes, diamonds, each laid over by the synced row of its id.
std::vector<Goal> goalsOf(const Json* syncDocument);
// The `source` of the goals record, else of its first row (as shown), else "default".
std::string goalsSource(const Json* syncDocument, const std::vector<Goal>& goals);
// The rounded mean of the rows' progress × 100; 0 without rows.
int averagePercent(const std::vector<Goal>& goals);

struct Effect {
  std::string slot;  // the default's id: "confetti", "snow", …, "air-horn"
  std::string name;
  bool enabled = true;
  double intensity = 60;
};

// The six effects; a synced effect whose name matches a default (any letter case) replaces it.
std::vector<Effect> effectsOf(const Json* syncDocument);
std::string effectsSource(const Json* syncDocument);
// The rounded mean intensity; 0 without effects.
int averageIntensity(const std::vector<Effect>& effects);

}  // namespace kavro::shell::app::overlays
