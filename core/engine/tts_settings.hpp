#pragma once

#include "core/common/json.hpp"
#include "core/engine/action_engine.hpp"
#include "core/engine/engine_types.hpp"
#include "core/store/store.hpp"

namespace kavro::engine {

// The settings from any value: each field read, converted and clamped to its range; a value that
// is not an object gives the defaults. Used at load and for a settings backup import.
TtsSettings normalizeTtsSettings(const Json& value);
// The stored and exported form (every field, in the record's order).
Json ttsSettingsToJson(const TtsSettings& settings);

// The stored settings normalised; a missing key or unreadable text gives the defaults.
TtsSettings loadTtsSettings(const store::KeyValueStore& store);
// Writes the settings under their key; a refused write is ignored (the value in memory stays in
// force for this run).
void storeTtsSettings(store::KeyValueStore& store, const TtsSettings& settings);

// Merges the known fields of `fields` into `settings` as the page sends them: converted to the
// field's type but not clamped (that waits for the next load or import). A value that cannot be
// read as the field's type leaves that field as it was. Returns whether a field was taken.
bool mergeTtsFields(TtsSettings& settings, const Json& fields);

// Owns the current settings of the run: every change is stored at once and handed to the engine.
class TtsSettingsController {
 public:
  TtsSettingsController(store::KeyValueStore& store, ActionEngine& engine)
      : store_(store), engine_(engine) {}

  // Start-up and after a settings backup import: reads the stored settings and hands them on.
  void load();
  // Merges the changed fields; stores and hands on when one was taken.
  bool change(const Json& fields);
  // Replaces the settings whole (normalised), stores and hands them on.
  void replace(const Json& value);

  [[nodiscard]] const TtsSettings& settings() const { return settings_; }

 private:
  void commit();

  store::KeyValueStore& store_;
  ActionEngine& engine_;
  TtsSettings settings_;
};

}  // namespace kavro::engine
