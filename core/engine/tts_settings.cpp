/*
 * Turns speech settings from loose JSON into typed values and keeps memory, the store and the
 * engine in step. There are two ways in: normalizeTtsSettings builds a complete set, with a
 * default for whatever is missing or unusable, while mergeTtsFields changes just the fields it is
 * given and leaves the rest alone. The controller changes its own copy first, then writes it to
 * the store and hands it to the engine. Start-up reads the store and tells the engine without
 * writing back.
 */
#include "core/engine/tts_settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json_parse.hpp"
#include "core/common/note.hpp"
#include "core/common/text.hpp"
#include "core/common/value.hpp"
#include "core/store/keys.hpp"

namespace kavro::engine {
namespace {

// These names are compared as plain text in speech_text.cpp, where a type or role without a branch
// lets every viewer through. A new entry in this list or the next needs its own branch there.
constexpr std::array<std::string_view, 4> kCommentTypes = {"any", "dot", "slash", "custom"};
constexpr std::array<std::string_view, 7> kRoles = {
    "all", "followers", "subscribers", "moderators", "team", "top3", "specific"};
constexpr std::array<std::string_view, 3> kSoundOutputs = {"pc", "overlay", "both"};

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& values, std::string_view value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Unlike textValue, this accepts a set field of another type and converts it to text.
std::string textOr(const Json& value, std::string_view key, std::string_view fallback) {
  const Json* field = common::field(value, key);
  return common::isSet(field) ? common::textOf(field) : std::string(fallback);
}

double clampedOr(const Json& value, std::string_view key, double fallback, double low,
                 double high) {
  double number = common::toNumber(common::field(value, key), fallback);
  // Finite numbers are pulled to the nearest bound: a rate of 5 becomes 2. The finite test comes
  // first because clamp would hand a NaN straight back.
  return std::isfinite(number) ? std::clamp(number, low, high) : fallback;
}

// 0 and not-a-number give the default; then rounded down and at least 1. Infinities give the
// default too, since they cannot be written back as JSON.
double countOr(const Json& value, std::string_view key, double fallback) {
  double number = common::toNumber(common::field(value, key), fallback);
  if (!std::isfinite(number) || number == 0) number = fallback;
  // With a default of 30, 0 gives 30, 2.9 gives 2, and both 0.5 and -4 give 1.
  return std::max(1.0, std::floor(number));
}

std::string choiceOr(const Json& value, std::string_view key, auto allowed,
                     std::string_view fallback) {
  const Json* field = common::field(value, key);
  // The match is exact and case-sensitive, and a value that is not a string is never converted.
  if (field != nullptr && field->is_string() && oneOf(allowed, field->get<std::string>())) {
    return field->get<std::string>();
  }
  return std::string(fallback);
}

// No value means "leave the setting as it is". Null, booleans, arrays and objects end up there,
// while a number is accepted as its text.
std::optional<std::string> textValue(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return common::textOf(value);
  return std::nullopt;
}

std::optional<double> numberValue(const Json& value) {
  // Types are checked before converting, so null or a boolean cannot turn into a number and
  // overwrite a setting.
  if (!value.is_number() && !value.is_string()) return std::nullopt;
  double number = common::toNumber(value, 0);
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

}  // namespace

TtsSettings normalizeTtsSettings(const Json& value) {
  TtsSettings out;
  // A value that is not an object gives the struct's own initial values; an empty object instead
  // takes the defaults written below.
  if (!value.is_object()) return out;
  const Json* enabled = common::field(value, "enabled");
  // Only a real boolean can switch speech off. A missing field, null, 0 or the text "false" all
  // leave it on.
  out.enabled = enabled != nullptr && enabled->is_boolean() ? enabled->get<bool>() : true;
  out.voiceURI = textOr(value, "voiceURI", "");
  out.lang = textOr(value, "lang", "");
  out.rate = clampedOr(value, "rate", 1, 0.5, 2);
  out.pitch = clampedOr(value, "pitch", 1, 0, 2);
  out.volume = clampedOr(value, "volume", 80, 0, 100);
  out.allowedCommentType = choiceOr(value, "allowedCommentType", kCommentTypes, "any");
  out.customCommand = textOr(value, "customCommand", ".say");
  out.allowedRole = choiceOr(value, "allowedRole", kRoles, "all");
  out.teamMin = countOr(value, "teamMin", 1);
  out.teamMax = countOr(value, "teamMax", 30);
  out.topCount = countOr(value, "topCount", 3);
  out.specificUsers = textOr(value, "specificUsers", "");
  out.readAtMentions = common::fieldSet(value, "readAtMentions");
  out.readEmojis = common::fieldSet(value, "readEmojis");
  out.messageTemplate = textOr(value, "messageTemplate", "{comment}");
  out.blockedWords = textOr(value, "blockedWords", "");
  out.minFollowTime = textOr(value, "minFollowTime", "0 minutes");
  out.soundOutput = choiceOr(value, "soundOutput", kSoundOutputs, "pc");
  return out;
}

Json ttsSettingsToJson(const TtsSettings& settings) {
  return settings.toJson();
}

TtsSettings loadTtsSettings(const store::KeyValueStore& store) {
  std::optional<std::string> raw = store.get(store::keys::kTtsSettings);
  // Nothing stored yet is the normal first start, so it gives the defaults without a note.
  if (!raw) return normalizeTtsSettings(Json::object());
  common::ParsedJson value = common::parseJsonLimited(*raw);
  // Only text that fails to parse is reported. Valid JSON that is not an object gets defaults from
  // normalizeTtsSettings silently.
  if (!value.ok()) {
    common::operatorNote("speech", "stored speech settings unreadable, defaults used: " +
                                       common::truncateUtf16(value.error, 200));
    return TtsSettings{};
  }
  return normalizeTtsSettings(*value.value);
}

void storeTtsSettings(store::KeyValueStore& store, const TtsSettings& settings) {
  // A StoreError ends here, so commit still reaches the engine after a failed write.
  try {
    store.set(store::keys::kTtsSettings, ttsSettingsToJson(settings).dump());
  } catch (const store::StoreError&) {
    // The settings in memory stay in force for this run.
  }
}

// Each field is judged by itself: {"rate": 1.5, "allowedRole": "nobody"} takes the rate, ignores
// the role and returns true. The result says that a field was accepted, not that its value differs
// from before.
bool mergeTtsFields(TtsSettings& settings, const Json& fields) {
  if (!fields.is_object()) return false;
  bool taken = false;
  for (const auto& [key, value] : fields.items()) {
    auto flag = [&](bool& target) {
      if (!value.is_boolean()) return;
      target = value.get<bool>();
      taken = true;
    };
    auto text = [&](std::string& target) {
      if (std::optional<std::string> next = textValue(value)) {
        target = std::move(*next);
        taken = true;
      }
    };
    // Any finite number is taken as given; the ranges and rounding belong to normalizeTtsSettings.
    auto number = [&](double& target) {
      if (std::optional<double> next = numberValue(value)) {
        target = *next;
        taken = true;
      }
    };
    // An unknown choice keeps the current one, where choiceOr would fall back to the default.
    auto choice = [&](std::string& target, auto allowed) {
      if (value.is_string() && oneOf(allowed, value.get<std::string>())) {
        target = value.get<std::string>();
        taken = true;
      }
    };
    // A key without a branch is skipped and does not count as taken. A new setting that can be
    // changed singly needs a branch here as well as its line in normalizeTtsSettings.
    if (key == "enabled")
      flag(settings.enabled);
    else if (key == "voiceURI")
      text(settings.voiceURI);
    else if (key == "lang")
      text(settings.lang);
    else if (key == "rate")
      number(settings.rate);
    else if (key == "pitch")
      number(settings.pitch);
    else if (key == "volume")
      number(settings.volume);
    else if (key == "allowedCommentType")
      choice(settings.allowedCommentType, kCommentTypes);
    else if (key == "customCommand")
      text(settings.customCommand);
    else if (key == "allowedRole")
      choice(settings.allowedRole, kRoles);
    else if (key == "teamMin")
      number(settings.teamMin);
    else if (key == "teamMax")
      number(settings.teamMax);
    else if (key == "topCount")
      number(settings.topCount);
    else if (key == "specificUsers")
      text(settings.specificUsers);
    else if (key == "readAtMentions")
      flag(settings.readAtMentions);
    else if (key == "readEmojis")
      flag(settings.readEmojis);
    else if (key == "messageTemplate")
      text(settings.messageTemplate);
    else if (key == "blockedWords")
      text(settings.blockedWords);
    else if (key == "soundOutput")
      choice(settings.soundOutput, kSoundOutputs);
  }
  return taken;
}

void TtsSettingsController::load() {
  settings_ = loadTtsSettings(store_);
  engine_.setTtsSettings(settings_);
}

// When no field is accepted, neither the store nor the engine is touched.
bool TtsSettingsController::change(const Json& fields) {
  if (!mergeTtsFields(settings_, fields)) return false;
  commit();
  return true;
}

// Fields missing from the value return to their defaults instead of keeping their current setting,
// which is the difference from change.
void TtsSettingsController::replace(const Json& value) {
  settings_ = normalizeTtsSettings(value);
  commit();
}

// settings_ must already hold the new values, since both the store and the engine are given the
// whole set from it.
void TtsSettingsController::commit() {
  storeTtsSettings(store_, settings_);
  engine_.setTtsSettings(settings_);
}

}  // namespace kavro::engine
