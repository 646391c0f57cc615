/*
 * Turns the synced alert, goal and effect records into fixed lists of rows with built-in defaults.
 * Each list function walks its own list of kinds or defaults, takes the first synced entry that
 * matches by kind, id or name, and ignores entries that match nothing, so row count and order stay
 * the same whatever was synced. Alerts and goals are merged through `mirror::recordOver`, while
 * effects are read field by field. The goal and effect lists then feed the averages, and the goal
 * list also feeds `goalsSource`. Nothing is kept between calls.
 */
#include "core/shell/features/overlays/overlay_settings.hpp"

#include <algorithm>
#include <cmath>

#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/shell/app/mirror_kit.hpp"

namespace kavro::shell::app::overlays {
namespace {

// Gives an empty object for a kind without a row. `alertsOf` reads these fields without checking
// that they exist, so a kind added to `kAlertKinds` needs a row here too.
Json alertDefaults(std::string_view kind) {
  struct Row {
    std::string_view kind, preview, message, ring;
    int glow;
    std::string_view animation;
    int fontSize;
  };
  static constexpr Row kRows[] = {
      {"gift", "@lina.stars sent Rose x12!", "Thank you so much",
       "linear-gradient(135deg, oklch(0.78 0.20 50), oklch(0.72 0.24 0))", 82, "slide", 28},
      {"like", "@omar.beats sent 1,000 likes", "The stream is heating up",
       "linear-gradient(135deg, oklch(0.72 0.22 340), oklch(0.68 0.22 20))", 76, "pop", 26},
      {"follow", "@sara.moon followed", "Welcome to the community",
       "linear-gradient(135deg, oklch(0.74 0.17 165), oklch(0.68 0.2 304))", 70, "fade", 25},
  };
  for (const Row& row : kRows) {
    if (row.kind != kind) continue;
    return Json{{"kind", row.kind},
                {"enabled", true},
                {"usernamePreview", row.preview},
                {"messageTemplate", row.message},
                {"ringColor", row.ring},
                {"glow", row.glow},
                {"animation", row.animation},
                {"fontSize", row.fontSize},
                {"rtl", false},
                {"source", "default"}};
  }
  return Json::object();
}

struct GoalDefault {
  std::string_view id, label;
  int current, target, designIndex;
  std::string_view widgetPath, copyPath;
};
// The order here is the order of the rows `goalsOf` returns. The ids are repeated in `goalIds()`
// of the overlays feature, which lists the values its goal intents take, so both change together.
constexpr GoalDefault kGoalDefaults[] = {
    {"heartMe", "Heart me!", 420, 1000, 2, "heart-me-goal", "heart-me-goal-copy3"},
    {"follow", "Follow goal", 48, 100, 0, "follow-goal", "follow-goal-copy3"},
    {"likes", "Likes goal", 1200, 5000, 2, "like-goal", "like-goal-copy3"},
    {"diamonds", "Diamonds", 88, 500, 0, "gift-goal", "gift-goal-copy3"},
};

struct EffectDefault {
  std::string_view slot, name;
};
// A synced effect is found by `name`, while `slot` stays the stable id that the preview intent
// looks up.
constexpr EffectDefault kEffectDefaults[] = {
    {"confetti", "Confetti"}, {"snow", "Snow"},   {"fire", "Fire"},
    {"stars", "Stars"},       {"smoke", "Smoke"}, {"air-horn", "Air horn"},
};

// A widget page name from the service: one path segment of plain characters, so that the link
// made from it stays the widget page it names.
bool plainSegment(std::string_view text) {
  // The character test below accepts dots and would also accept an empty string, so these cases
  // are refused first; a URL reads "." and ".." as steps in the path, not as page names.
  if (text.empty() || text == "." || text == "..") return false;
  // A slash, question mark, hash or percent sign fails the test: "like-goal-copy3" passes,
  // "like/goal" does not.
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  });
}

// An absent record, an absent key and a value that is not a string all give an empty string, which
// the callers treat as not set.
std::string nonEmptyText(const Json* record, std::string_view key) {
  if (record == nullptr) return {};
  const Json* value = common::field(*record, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Returns a reference either to the array inside the document or to one shared empty array, so
// callers can loop without a null check and nothing is copied.
const Json& listOf(const Json* value) {
  static const Json kEmpty = Json::array();
  return value != nullptr && value->is_array() ? *value : kEmpty;
}

}  // namespace

// The pointers lead into the sync document itself, so they hold only as long as that document is
// alive and unchanged.
std::vector<const Json*> syncedAlertEntries(const Json* syncDocument) {
  std::vector<const Json*> out;
  for (const Json& entry : listOf(mirror::syncedRecord(syncDocument, "alerts"))) {
    if (entry.is_object()) out.push_back(&entry);
  }
  return out;
}

std::vector<Alert> alertsOf(const Json* syncDocument) {
  std::vector<const Json*> synced = syncedAlertEntries(syncDocument);
  std::vector<Alert> out;
  for (std::string_view kind : kAlertKinds) {
    const Json* match = nullptr;
    for (const Json* entry : synced) {
      // The first entry of a kind wins; later duplicates are ignored.
      if (common::textField(*entry, "kind") == kind) {
        match = entry;
        break;
      }
    }
    // Without a match the pointer stays null and the defaults stand. The reads below rely on the
    // merged record still having every default field with a type that converts.
    Json laid = mirror::recordOver(alertDefaults(kind), match);
    Alert alert;
    alert.kind = std::string(kind);
    alert.enabled = laid["enabled"].get<bool>();
    alert.usernamePreview = laid["usernamePreview"].get<std::string>();
    alert.messageTemplate = laid["messageTemplate"].get<std::string>();
    alert.ringColor = laid["ringColor"].get<std::string>();
    alert.glow = laid["glow"].get<double>();
    alert.animation = laid["animation"].get<std::string>();
    alert.fontSize = laid["fontSize"].get<double>();
    alert.rtl = laid["rtl"].get<bool>();
    alert.source = laid["source"].get<std::string>();
    out.push_back(std::move(alert));
  }
  return out;
}

// A target below 1 counts as 1, which rules out division by zero: 48 of 100 gives 0.48, while 48
// of 0 gives 48 and is cut to 1.
double Goal::progress() const {
  double value = current / std::max(1.0, target);
  // Clamping would let NaN through to the rounding in `percent()`, so NaN becomes 0 here; positive
  // infinity counts as full and negative infinity as empty.
  if (!std::isfinite(value)) return value > 0 ? 1 : 0;
  return std::clamp(value, 0.0, 1.0);
}

// For the default diamonds goal, 88 of 500 is 0.176, which rounds to 18.
int Goal::percent() const {
  return static_cast<int>(std::lround(progress() * 100));
}

std::vector<Goal> goalsOf(const Json* syncDocument) {
  const Json* record = mirror::syncedRecord(syncDocument, "goals");
  const Json* recordObject = record != nullptr && record->is_object() ? record : nullptr;
  const Json& rows = listOf(recordObject ? common::field(*recordObject, "rows") : nullptr);
  // The source of the whole record, used for matched rows that name none of their own.
  std::string recordSource = nonEmptyText(recordObject, "source");
  std::vector<Goal> out;
  for (const GoalDefault& d : kGoalDefaults) {
    Json defaults = Json{{"id", d.id},
                         {"label", d.label},
                         {"current", d.current},
                         {"target", d.target},
                         {"designIndex", d.designIndex},
                         {"widgetPath", d.widgetPath},
                         {"copyPath", d.copyPath},
                         {"source", "default"}};
    const Json* match = nullptr;
    for (const Json& row : rows) {
      if (row.is_object() && common::textField(row, "id") == d.id) {
        match = &row;
        break;
      }
    }
    Json laid = mirror::recordOver(defaults, match);
    Goal goal;
    goal.id = std::string(d.id);
    goal.label = laid["label"].get<std::string>();
    goal.current = laid["current"].get<double>();
    goal.target = laid["target"].get<double>();
    goal.designIndex = laid["designIndex"].get<double>();
    goal.widgetPath = laid["widgetPath"].get<std::string>();
    // A synced page name that is not a plain segment falls back to this goal's own default, so the
    // link still opens a widget of the same goal.
    if (!plainSegment(goal.widgetPath)) goal.widgetPath = std::string(d.widgetPath);
    goal.copyPath = laid["copyPath"].get<std::string>();
    if (!plainSegment(goal.copyPath)) goal.copyPath = std::string(d.copyPath);
    goal.source = "default";
    // The row's own source comes first, then that of the record. A goal without a synced row stays
    // "default" even when the record names a source, because its values are the defaults.
    if (match) {
      std::string own = nonEmptyText(match, "source");
      goal.source = !own.empty() ? own : !recordSource.empty() ? recordSource : goal.source;
    }
    out.push_back(std::move(goal));
  }
  return out;
}

std::string goalsSource(const Json* syncDocument, const std::vector<Goal>& goals) {
  const Json* record = mirror::syncedRecord(syncDocument, "goals");
  std::string source = nonEmptyText(record, "source");
  if (!source.empty()) return source;
  // Expects the list built from the same document; its first row is heartMe.
  return goals.empty() ? std::string("default") : goals.front().source;
}

int averagePercent(const std::vector<Goal>& goals) {
  if (goals.empty()) return 0;
  double sum = 0;
  // Sums the unrounded shares and rounds once at the end: the defaults give 0.42, 0.48, 0.24 and
  // 0.176, a mean of 0.329, shown as 33.
  for (const Goal& goal : goals) sum += goal.progress();
  return static_cast<int>(std::lround(sum / static_cast<double>(goals.size()) * 100));
}

std::vector<Effect> effectsOf(const Json* syncDocument) {
  const Json* record = mirror::syncedRecord(syncDocument, "effects");
  const Json& synced = listOf(
      record != nullptr && record->is_object() ? common::field(*record, "effects") : nullptr);
  std::vector<Effect> out;
  for (const EffectDefault& d : kEffectDefaults) {
    // Enabled at 60 holds only while no synced entry matches.
    Effect effect{std::string(d.slot), std::string(d.name), true, 60};
    const std::string wanted = common::toLower(d.name);
    for (const Json& item : synced) {
      if (!item.is_object()) continue;
      const Json* name = common::field(item, "name");
      if (name == nullptr || !name->is_string() ||
          common::toLower(name->get<std::string>()) != wanted)
        continue;
      // The synced spelling replaces the default name, so code that needs a stable key must use
      // `slot`.
      effect.name = name->get<std::string>();
      const Json* enabled = common::field(item, "enabled");
      // Only an explicit false disables the effect; a missing or non-boolean value leaves it on.
      effect.enabled = !(enabled != nullptr && enabled->is_boolean() && !enabled->get<bool>());
      const Json* intensity = common::field(item, "intensity");
      // A matched entry without a numeric intensity gets 0, not the default 60.
      double value = intensity != nullptr && intensity->is_number() ? intensity->get<double>() : 0;
      effect.intensity = std::clamp(value, 0.0, 100.0);
      break;
    }
    out.push_back(std::move(effect));
  }
  return out;
}

std::string effectsSource(const Json* syncDocument) {
  std::string source = nonEmptyText(mirror::syncedRecord(syncDocument, "effects"), "source");
  return source.empty() ? std::string("default") : source;
}

int averageIntensity(const std::vector<Effect>& effects) {
  if (effects.empty()) return 0;
  double sum = 0;
  // One effect at 100 and five at 60 sum to 400, and 400 / 6 rounds to 67.
  for (const Effect& effect : effects) sum += effect.intensity;
  return static_cast<int>(std::lround(sum / static_cast<double>(effects.size())));
}

}  // namespace kavro::shell::app::overlays
