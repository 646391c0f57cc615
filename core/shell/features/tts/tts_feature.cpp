/*
 * Describes the speech settings page as JSON, and registers the intents through which its controls
 * send edits back. Reading and writing both go through one settings object: buildPage turns its
 * values into controls, each control carries an intent, and the handlers from addIntents pass the
 * change to that same object. The diagnostics and backup hooks serialise it too, and a restore
 * replaces its contents. Settings are loaded during construction, before a page or a backup can
 * ask for them. The list of voices comes from the context, and the code copes with it not being an
 * array.
 */
#include "core/shell/features/tts/tts_feature.hpp"

#include <array>
#include <string>

#include "core/common/value.hpp"
#include "core/engine/engine_logs.hpp"
#include "core/engine/events.hpp"
#include "core/shell/app/local_engine.hpp"
#include "core/shell/app/view_kit.hpp"

namespace kavro::shell::app {
namespace {

// The controls and the handler in addIntents share this constant, so a rename can't leave an edit
// without its handler.
constexpr std::string_view kSetIntent = "tts.set";

// Each string serves as stored value, intent argument and translation key suffix. "team", "top3"
// and "specific" are also compared literally in buildPage to add extra fields, so a renamed value
// has to change there too.
constexpr std::array<std::string_view, 7> kRoles = {
    "all", "followers", "subscribers", "moderators", "team", "top3", "specific"};
constexpr std::array<std::string_view, 4> kCommentTypes = {"any", "dot", "slash", "custom"};
constexpr std::array<std::string_view, 3> kSoundOutputs = {"pc", "overlay", "both"};

// Unlike the bare intent name in field() and slider(), this intent already holds its value, for
// controls where a click alone decides the new value.
Json setIntent(std::string_view field, Json value) {
  return intentJson(kSetIntent, Json{{"field", field}, {"value", std::move(value)}});
}

// A form field; each edit sends {"name": "tts.set", "args": {"field": id, "value": …}}.
Json field(std::string_view id, std::string_view type, std::string label, std::string value,
           std::string placeholder = "", std::string help = "") {
  return Json{{"id", id},
              {"type", type},
              {"label", std::move(label)},
              {"value", std::move(value)},
              {"placeholder", std::move(placeholder)},
              {"help", std::move(help)},
              {"intent", kSetIntent}};
}

// The value travels as text, as in other form fields, while the limits travel as numbers. Without
// a maximum the "max" key is left out rather than set to null: teamMin gets only min 1, topCount
// gets 1 and 100.
Json numberField(std::string_view id, std::string label, double value, double min,
                 std::optional<double> max = std::nullopt) {
  Json out = field(id, "number", std::move(label), common::numberToText(value));
  out["min"] = common::numberJson(min);
  if (max) out["max"] = common::numberJson(*max);
  return out;
}

// The suffix goes only into the display text: with the number text "80" and suffix "%", valueText
// is "80%" while value stays a plain number. The value isn't clamped to min and max here.
Json slider(std::string_view id, std::string label, double value, double min, double max,
            double step, std::string_view suffix) {
  return Json{{"id", id},
              {"label", std::move(label)},
              {"value", common::numberJson(value)},
              {"valueText", common::numberToText(value) + std::string(suffix)},
              {"min", common::numberJson(min)},
              {"max", common::numberJson(max)},
              {"step", common::numberJson(step)},
              {"intent", kSetIntent}};
}

// Label keys are joined from prefix and value, such as "tts.role." + "top3" = "tts.role.top3", so
// a value added to an array needs a matching translation. If the stored value is not in the array,
// no choice is marked selected.
template <std::size_t N>
Json choices(const i18n::Translator& t, std::string_view field, std::string_view labelPrefix,
             const std::array<std::string_view, N>& values, std::string_view current) {
  Json out = Json::array();
  for (std::string_view value : values) {
    out.push_back(Json{{"id", value},
                       {"label", t.translate(std::string(labelPrefix) + std::string(value))},
                       {"selected", value == current},
                       {"intent", setIntent(field, value)}});
  }
  return out;
}

// Gives "name (lang)", or the name alone when the language is empty; a nameless voice is shown by
// its voiceURI.
std::string voiceLabel(const Json& voice) {
  std::string name = common::textField(voice, "name");
  std::string lang = common::textField(voice, "lang");
  if (name.empty()) name = common::textField(voice, "voiceURI");
  return lang.empty() ? name : name + " (" + lang + ")";
}

}  // namespace

// Loading happens here because the page, diagnostics and backup methods read settings_ without
// loading it first.
TtsFeature::TtsFeature(FeatureContext& context)
    : context_(context), settings_(context.store(), context.engine().engine()) {
  settings_.load();
}

void TtsFeature::addDiagnostics(records::DiagnosticsInputs& in) {
  in.ttsSettings = engine::ttsSettingsToJson(settings_.settings());
  const Json& voices = context_.voices();
  in.availableVoices = voices.is_array() ? voices.size() : 0;
}

void TtsFeature::addBackup(records::SettingsBackupInputs& in) {
  in.tts = engine::ttsSettingsToJson(settings_.settings());
}

void TtsFeature::restoreBackup(const records::RestoredSettings& restored) {
  // When the restored data reports "tts" as kept, the current settings stay as they are; otherwise
  // they are replaced as a whole.
  if (!restored.keeps("tts")) settings_.replace(restored.tts);
}

Json TtsFeature::buildPage(std::string_view pageId) {
  const i18n::Translator& t = context_.translator();
  const engine::TtsSettings& s = settings_.settings();
  const Json& voices = context_.voices();
  // A voice list that isn't an array counts as zero voices.
  const std::size_t voiceCount = voices.is_array() ? voices.size() : 0;

  Json page = Json::object();
  page["id"] = pageId;
  page["kind"] = "tts";
  page["title"] = t.translate("tts.title");
  page["figures"] = Json::array(
      {Json{{"id", "voices"},
            {"label", t.translate("tts.voices")},
            {"value", std::to_string(voiceCount)}},
       Json{{"id", "engine"},
            {"label", t.translate("tts.engine")},
            {"value", t.translate(context_.speechAvailable() ? "tts.local" : "tts.missing")}}});
  // The intent holds the opposite of the value drawn, so a click sent twice from the same page
  // sets the same state twice instead of flipping it back.
  page["enabled"] = Json{{"label", t.translate("tts.enableTitle")},
                         {"help", t.translate("tts.enableHelp")},
                         {"value", s.enabled},
                         {"intent", setIntent("enabled", !s.enabled)}};

  // The automatic choice comes first and is stored as an empty voiceURI.
  Json options = Json::array({Json{{"value", ""}, {"label", t.translate("tts.autoVoice")}}});
  // Tracks whether the stored voice has an option. An empty one is already covered by the
  // automatic entry. With "b" stored and voices "a" and "c", it stays false and "b" is appended
  // after the loop.
  bool listed = s.voiceURI.empty();
  if (voices.is_array()) {
    for (const Json& voice : voices) {
      std::string uri = common::textField(voice, "voiceURI");
      // Without its own URI a voice would share the empty value of the automatic entry.
      if (uri.empty()) continue;
      listed = listed || uri == s.voiceURI;
      options.push_back(Json{{"value", uri}, {"label", voiceLabel(voice)}});
    }
  }
  // A chosen voice that is no longer installed stays visible as what is stored.
  if (!listed) options.push_back(Json{{"value", s.voiceURI}, {"label", s.voiceURI}});
  page["voice"] = Json{{"label", t.translate("tts.voice")},
                       {"value", s.voiceURI},
                       {"options", std::move(options)},
                       {"intent", "tts.voice"}};
  page["lang"] = field("lang", "text", t.translate("tts.language"), s.lang,
                       t.translate("tts.languagePlaceholder"));
  page["lang"]["dir"] = "ltr";  // a language tag
  page["sliders"] =
      Json::array({slider("rate", t.translate("tts.speed"), s.rate, 0.5, 2, 0.1, "x"),
                   slider("pitch", t.translate("tts.pitch"), s.pitch, 0, 2, 0.1, ""),
                   slider("volume", t.translate("tts.volume"), s.volume, 0, 100, 1, "%")});
  // Has the same shape as the roles and commentTypes groups, with an empty field list because no
  // output needs further input.
  page["soundOutput"] =
      Json{{"label", t.translate("tts.soundOutput")},
           {"help", t.translate("tts.soundOutputHelp")},
           {"options", choices(t, "soundOutput", "tts.soundOutput.", kSoundOutputs, s.soundOutput)},
           {"fields", Json::array()}};

  // Only the chosen role's extra inputs are sent; for the other four roles the list stays empty.
  // Values of hidden inputs remain in the settings.
  Json roleFields = Json::array();
  if (s.allowedRole == "team") {
    roleFields.push_back(numberField("teamMin", t.translate("tts.teamMin"), s.teamMin, 1));
    roleFields.push_back(numberField("teamMax", t.translate("tts.teamMax"), s.teamMax, 1));
  } else if (s.allowedRole == "top3") {
    roleFields.push_back(numberField("topCount", t.translate("tts.topCount"), s.topCount, 1, 100));
  } else if (s.allowedRole == "specific") {
    roleFields.push_back(field("specificUsers", "textarea", t.translate("tts.specificUsers"),
                               s.specificUsers, "sampleviewer, @topfan, creator_friend"));
  }
  page["roles"] = Json{{"label", t.translate("tts.roles")},
                       {"options", choices(t, "allowedRole", "tts.role.", kRoles, s.allowedRole)},
                       {"fields", std::move(roleFields)}};

  Json typeFields = Json::array();
  if (s.allowedCommentType == "custom") {
    Json command =
        field("customCommand", "text", t.translate("tts.customCommand"), s.customCommand, ".say");
    command["dir"] = "ltr";  // a command prefix reads left to right, like ".say"
    typeFields.push_back(std::move(command));
  }
  page["commentTypes"] = Json{{"label", t.translate("tts.commentTypes")},
                              {"options", choices(t, "allowedCommentType", "tts.commentType.",
                                                  kCommentTypes, s.allowedCommentType)},
                              {"fields", std::move(typeFields)}};

  // As with the enable switch, each intent carries the negated current value.
  page["switches"] = Json::array({Json{{"id", "readAtMentions"},
                                       {"label", t.translate("tts.readAtMentions")},
                                       {"hint", "@username"},
                                       {"value", s.readAtMentions},
                                       {"intent", setIntent("readAtMentions", !s.readAtMentions)}},
                                  Json{{"id", "readEmojis"},
                                       {"label", t.translate("tts.readEmojis")},
                                       {"hint", "😀 🔥 🎉"},
                                       {"value", s.readEmojis},
                                       {"intent", setIntent("readEmojis", !s.readEmojis)}}});
  // The template text "{username}: {comment}" is a placeholder only; the field's value is whatever
  // is stored, even when empty.
  page["advanced"] = Json{
      {"title", t.translate("tts.advanced")},
      {"fields", Json::array({field("messageTemplate", "text", t.translate("tts.messageTemplate"),
                                    s.messageTemplate, "{username}: {comment}",
                                    t.translate("tts.messageTemplateHelp")),
                              field("blockedWords", "textarea", t.translate("tts.blockedWords"),
                                    s.blockedWords, t.translate("tts.blockedWordsPlaceholder"))})}};
  // Enabled under the same condition that test() checks again when the click arrives.
  page["test"] = Json{{"id", "test"},
                      {"label", t.translate("tts.test")},
                      {"icon", "volume-2"},
                      {"enabled", s.enabled},
                      {"intent", intentJson("tts.test")}};
  return page;
}

void TtsFeature::addIntents(IntentTable& table) {
  // The value accepts any type because one intent serves switches, choices, text fields and
  // sliders.
  table.add(std::string(kSetIntent), {{"field"}, {"value", ArgType::kAny}},
            [this](const IntentArgs& args) {
              std::string name = args.text("field");
              // minFollowTime has no control: it is kept, exported and imported only.
              if (name == "minFollowTime")
                return IntentResult::refuse("minFollowTime has no control");
              // The field id doubles as the settings key, so control ids in buildPage must match
              // the names the settings use. Just that one entry is passed on.
              settings_.change(Json{{name, args.value("value")}});
              return IntentResult::done();
            });
  // Voice has its own intent because picking one can change the language as well, which a
  // single-field edit can't do.
  table.add("tts.voice", {{"value"}}, [this](const IntentArgs& args) {
    chooseVoice(args.text("value"));
    return IntentResult::done();
  });
  table.add("tts.test", {}, [this](const IntentArgs&) {
    test();
    return IntentResult::done();
  });
}

// An empty uri selects the automatic voice and leaves the stored language alone. Otherwise the
// voice is looked up in the current list, and its language, if it has one, is stored along with
// it.
void TtsFeature::chooseVoice(const std::string& uri) {
  Json change = {{"voiceURI", uri}};
  if (!uri.empty()) {
    const Json& voices = context_.voices();
    const Json* chosen = nullptr;
    if (voices.is_array()) {
      for (const Json& voice : voices) {
        // The loop runs to the end, so if two voices share a URI the last one supplies the
        // language.
        if (common::textField(voice, "voiceURI") == uri) chosen = &voice;
      }
    }
    // Picking the extra entry that buildPage adds for an uninstalled voice also ends here, leaving
    // the settings unchanged.
    if (chosen == nullptr) return;  // a voice the view no longer lists
    std::string lang = common::textField(*chosen, "lang");
    if (!lang.empty()) change["lang"] = lang;
  }
  // Voice and language go in one change, so they are applied together.
  settings_.change(change);
}

// Builds a temporary rule, queues it on the engine with a test event made from that rule, and
// returns whether the engine accepted it. The rule is not written to the settings here.
bool TtsFeature::test() {
  const engine::TtsSettings& s = settings_.settings();
  if (!s.enabled) return false;  // the button is disabled; a stale click does nothing
  const i18n::Translator& t = context_.translator();
  // The volume comes from the current settings, so the test reflects the slider's stored position.
  Json rule = {{"id", "local-tts-test"}, {"name", t.translate("tts.testRule")},
               {"enabled", true},        {"trigger", "specificComment"},
               {"screen", "screen-1"},   {"outputs", Json::array({"message", "tts"})},
               {"commentText", ".tts"},  {"messageText", t.translate("tts.testMessage")},
               {"duration", 2},          {"volume", common::numberJson(s.volume)},
               {"position", "bottom"}};
  // The engine's answer decides the log level, the message shown and the return value. A refusal
  // is logged as a warning and shown as a failure, whereas the disabled case above returns without
  // either.
  const bool accepted = context_.engine().engine().enqueueRule(rule, engine::ruleTestEvent(rule));
  engine::writeLogQuietly(context_.logs(), accepted ? "info" : "warning", "tts",
                          "Manual desktop TTS test.", Json{{"accepted", accepted}});
  if (accepted) {
    context_.setStatusMessage(i18n::LocalText("tts.testing"));
  } else {
    context_.setFailureMessage(i18n::LocalText("tts.blocked"));
  }
  return accepted;
}

}  // namespace kavro::shell::app
