/*
 * Runs the page where live input is started and stopped and where test events are made by hand.
 * The intent handlers pass each request to the service or the engine's feed, or edit the simulator
 * form, and buildPage then reads those same places back into one JSON page. The form in simulator_
 * is the only state kept here besides the context; single edits, a backup restore and
 * simulateLiveEvent all work on it, and other pages read it through simulator(). Nothing is cached
 * between page builds, so a change shows up the next time buildPage runs.
 */
#include "core/shell/features/live_input/live_input_feature.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "core/common/value.hpp"
#include "core/engine/engine_logs.hpp"
#include "core/engine/live_feed.hpp"
#include "core/i18n/formats.hpp"
#include "core/i18n/labels.hpp"
#include "core/shell/app/local_engine.hpp"
#include "core/shell/app/service_link.hpp"
#include "core/shell/app/view_kit.hpp"

namespace kavro::shell::app {
namespace {

// Upper bound on the rows of the recent list: a feed holding 25 entries still gives 10 rows.
constexpr std::size_t kRecentLiveEventCount = 10;
// Used twice: setSimulatorField accepts a kind only from this list, and buildPage offers the same
// list, in this order, as the choices of the select. A kind added here therefore appears on the
// page and is accepted in one step, but it also needs a label in i18n::eventKindLabel.
constexpr std::string_view kKinds[] = {"gift", "comment", "like", "follow", "join", "superfan"};
// The names the simulator.set intent lists for its field argument. setSimulatorField tests for
// each of them except country, which is its last branch, so a name added here without a branch of
// its own would overwrite the country.
constexpr std::string_view kFields[] = {"kind",  "username", "giftName",
                                        "coins", "comment",  "country"};

}  // namespace

// The handlers capture this, so the feature has to outlive every call made through the table.
void LiveInputFeature::addIntents(IntentTable& table) {
  // The token is handed on and not kept here; buildPage asks the service for it again when it
  // fills the field.
  table.add("liveToken.set", {{"value"}}, [this](const IntentArgs& args) {
    context_.service().setLiveToken(args.text("value"));
    return IntentResult::done();
  });
  table.add("liveInput.start", {}, [this](const IntentArgs&) {
    context_.service().startLiveInput();
    return IntentResult::done();
  });
  table.add("liveInput.stop", {}, [this](const IntentArgs&) {
    context_.service().stopLiveInput();
    return IntentResult::done();
  });
  // The value may be text or a number because coins take both. For the other fields
  // setSimulatorField turns a number down itself.
  table.add("simulator.set",
            {{"field", ArgType::kText, true, {std::begin(kFields), std::end(kFields)}},
             {"value", ArgType::kTextOrNumber}},
            [this](const IntentArgs& args) {
              return setSimulatorField(args.text("field"), args.value("value"));
            });
  table.add("simulator.simulate", {}, [this](const IntentArgs&) {
    simulateLiveEvent();
    return IntentResult::done();
  });
  table.add("liveEvents.clear", {}, [this](const IntentArgs&) {
    context_.engine().feed().clear();
    return IntentResult::done();
  });
}

// Coins are dealt with before the text check, since they alone may hold a number. A refused edit
// leaves the form exactly as it was.
IntentResult LiveInputFeature::setSimulatorField(const std::string& field, const Json& value) {
  if (field == "coins") {
    // As typed; the event builder reads text or number.
    simulator_.coins = value;
    return IntentResult::done();
  }
  // From here on the value is read as a string, which a JSON number or null cannot give, so those
  // are refused first.
  if (!value.is_string()) return IntentResult::refuse("the value must be text");
  std::string text = value.get<std::string>();
  if (field == "kind") {
    // Checked before the assignment, so an unknown kind never reaches the form. For example
    // "likes" is refused, because the list has "like".
    if (std::find(std::begin(kKinds), std::end(kKinds), text) == std::end(kKinds)) {
      return IntentResult::refuse("unknown event kind");
    }
    simulator_.kind = std::move(text);
  } else if (field == "username") {
    simulator_.username = std::move(text);
  } else if (field == "giftName") {
    simulator_.giftName = std::move(text);
  } else if (field == "comment") {
    simulator_.comment = std::move(text);
  } else {
    // Reached by elimination: every other listed field name was tested above.
    simulator_.country = std::move(text);
  }
  return IntentResult::done();
}

// The event is built once, and the same JSON goes to the feed, the log and the status message, so
// all three speak of the same event. The count in the log and the message is the one feedLiveEvent
// returned.
void LiveInputFeature::simulateLiveEvent() {
  Json event = engine::manualSimulatorEvent(simulator_);
  std::size_t count = context_.engine().feed().feedLiveEvent(event);
  engine::logFedEvent(context_.logs(), engine::FeedOrigin::kManual, event, count);
  i18n::LocalText text("message.manualQueued");
  // The kind is read from the event that was built and not from the form, so the message names
  // what was fed.
  i18n::addEventKind(text, context_.translator(), "kind", common::textField(event, "kind"));
  text.value("count", std::to_string(count));
  context_.setStatusMessage(std::move(text));
}

// The keys written here are the ones restoreBackup reads. Coins are saved as "giftCoins", although
// the edit intent calls the same field "coins"; renaming the key on one side only would lose the
// value on restore.
void LiveInputFeature::addBackup(records::SettingsBackupInputs& in) {
  const engine::SimulatorForm& form = simulator_;
  in.simulator =
      Json{{"kind", form.kind},       {"username", form.username}, {"giftName", form.giftName},
           {"giftCoins", form.coins}, {"comment", form.comment},   {"country", form.country}};
}

// Works on a copy that starts as the current form, so members that are to be kept need no further
// step. The copy replaces simulator_ in one go at the end, and the view is told only after that.
void LiveInputFeature::restoreBackup(const records::RestoredSettings& restored) {
  const Json& saved = restored.simulator;
  engine::SimulatorForm form = simulator_;
  // A member of the wrong type keeps the current value.
  auto take = [&](std::string& into, const char* key) {
    if (!restored.keeps(std::string("simulator.") + key)) into = common::textField(saved, key);
  };
  take(form.kind, "kind");
  take(form.username, "username");
  take(form.giftName, "giftName");
  // Coins may be text or a number, so they are copied as raw JSON and not through the text helper.
  // When the key is absent they become null, which buildPage shows as an empty field.
  if (!restored.keeps("simulator")) {
    const Json* coins = common::field(saved, "giftCoins");
    form.coins = coins ? *coins : Json(nullptr);
  }
  take(form.comment, "comment");
  take(form.country, "country");
  simulator_ = std::move(form);
  context_.viewChanged();
}

void LiveInputFeature::addRuntimeSummary(Json& details) {
  details["liveInput"] = context_.service().liveInputSummary();
}

Json LiveInputFeature::buildPage(std::string_view /*pageId*/) {
  const i18n::Translator& t = context_.translator();
  ServiceLink& service = context_.service();
  const service::LiveInputStatus& live = service.liveInput();
  Json out = Json::object();
  out["id"] = "live-input";
  out["kind"] = "live-input";
  out["title"] = t.translate("live.title");

  Json token = Json::object();
  token["label"] = t.translate("live.token");
  token["placeholder"] = t.translate("live.tokenPlaceholder");
  token["value"] = service.liveToken();
  token["intent"] = "liveToken.set";
  // The field shows the token masked; the creator reveals it on purpose (a shared window).
  token["reveal"] =
      Json{{"show", t.translate("field.showSecret")}, {"hide", t.translate("field.hideSecret")}};
  out["token"] = std::move(token);

  // Both states share the id "liveInput"; only the label, icon and intent change, so the page has
  // one button that always offers the opposite of the current state.
  out["toggle"] = live.running ? actionJson("liveInput", t.translate("live.stopInput"), "square",
                                            true, intentJson("liveInput.stop"))
                               : actionJson("liveInput", t.translate("live.startInput"), "play",
                                            true, intentJson("liveInput.start"));

  Json figures = Json::array();
  figures.push_back(labelledJson("input", t.translate("live.input"),
                                 t.translate(live.running ? "live.listening" : "live.stopped")));
  // Not started is not offline: the network is only tried while the input runs.
  figures.push_back(labelledJson(
      "network", t.translate("live.network"),
      live.running ? i18n::liveNetworkLabel(t, live.connection) : t.translate("live.notStarted")));
  figures.push_back(labelledJson("events", t.translate("live.events"),
                                 i18n::formatCount(t, static_cast<double>(live.eventsReceived))));
  figures.push_back(
      labelledJson("seq", t.translate("live.seq"), i18n::formatCount(t, live.lastSeq)));
  figures.push_back(labelledJson("reconnects", t.translate("live.reconnects"),
                                 i18n::formatCount(t, static_cast<double>(live.reconnects))));
  // The token a start would use (the synced one, else the field), not only the running one's.
  const bool hasToken = !(live.running ? live.token : service.widgetToken()).empty();
  figures.push_back(labelledJson("token", t.translate("live.tokenMetric"),
                                 t.translate(hasToken ? "live.ready" : "live.missing")));
  out["figures"] = std::move(figures);
  // An error takes the place of the text about the last event, and the tone below follows the same
  // test, so the words and the colour cannot disagree.
  out["statusLine"] =
      live.error.empty()
          ? i18n::liveInputStatusText(t, live.lastEvent, live.lastEventKind, live.lastEventWho)
          : i18n::liveInputStatusText(t, live.error);
  out["statusTone"] = live.error.empty() ? "idle" : "danger";

  const engine::SimulatorForm& form = simulator_;
  Json kindField =
      formField("kind", "select", t.translate("live.event"), form.kind, true, "simulator.set");
  Json options = Json::array();
  for (std::string_view kind : kKinds) {
    Json option = Json::object();
    option["value"] = kind;
    option["label"] = i18n::eventKindLabel(t, kind);
    options.push_back(std::move(option));
  }
  // The options must be attached before kindField is moved into the field list below.
  kindField["options"] = std::move(options);
  // The page gets coins as text in every case: typed text stays as it is, a number goes through
  // numberToText, and anything else, such as the null left by a restore, becomes an empty string.
  Json coins = form.coins.is_string()   ? form.coins
               : form.coins.is_number() ? Json(common::numberToText(form.coins.get<double>()))
                                        : Json("");
  Json fields = Json::array();
  fields.push_back(std::move(kindField));
  fields.push_back(formField("username", "text", t.translate("live.username"), form.username, true,
                             "simulator.set"));
  // The flag follows the chosen kind: gift name for gifts, coins for gifts and likes, comment for
  // comments. With "follow" all three are false, while username and country stay true for every
  // kind.
  fields.push_back(formField("giftName", "text", t.translate("live.gift"), form.giftName,
                             form.kind == "gift", "simulator.set"));
  Json coinsField = formField("coins", "number", t.translate("live.coinsLikes"), coins,
                              form.kind == "gift" || form.kind == "like", "simulator.set");
  coinsField["min"] = 0;
  fields.push_back(std::move(coinsField));
  fields.push_back(formField("comment", "text", t.translate("live.comment"), form.comment,
                             form.kind == "comment", "simulator.set"));
  Json country = formField("country", "text", t.translate("live.country"), form.country, true,
                           "simulator.set");
  country["placeholder"] = t.translate("live.countryPlaceholder");
  fields.push_back(std::move(country));
  Json simulator = Json::object();
  simulator["title"] = t.translate("live.simulator");
  simulator["help"] = t.translate("live.simulatorHelp");
  simulator["simulate"] = actionJson("simulate", t.translate("live.simulate"), "zap", true,
                                     intentJson("simulator.simulate"));
  simulator["fields"] = std::move(fields);
  out["simulator"] = std::move(simulator);

  Json entries = Json::array();
  // Takes entries in the feed's own order and stops at the limit, so the ones kept are those the
  // feed lists first.
  for (const engine::LiveFeedEntry& feedEntry : context_.engine().feed().entries()) {
    if (entries.size() >= kRecentLiveEventCount) break;
    Json entry = feedEntry.toJson();
    // The display name is preferred; the username stands in when it is empty.
    std::string name = common::textField(entry, "displayName");
    if (name.empty()) name = common::textField(entry, "username");
    Json row = Json::object();
    row["id"] = common::textField(entry, "id");
    row["kind"] = common::textField(entry, "kind");
    row["kindLabel"] = i18n::eventKindLabel(t, common::textField(entry, "kind"));
    row["name"] = std::move(name);
    row["detail"] = common::textField(entry, "detail");
    row["country"] = common::textField(entry, "country");
    double actions = common::numberField(entry, "actions", 0);
    row["actions"] = t.translate("live.actionsCount", {{"count", i18n::countValue(actions)}});
    row["time"] = i18n::formatClock(t, common::textField(entry, "at"));
    entries.push_back(std::move(row));
  }
  // Read before entries is moved into the result below, because the moved-from array no longer
  // tells whether there were rows. The clear button is enabled only when there are some.
  bool empty = entries.empty();
  Json recent = Json::object();
  recent["title"] = t.translate("live.recent");
  recent["clear"] = actionJson("clearEvents", t.translate("live.clearEvents"), "trash-2", !empty,
                               intentJson("liveEvents.clear"));
  recent["entries"] = std::move(entries);
  recent["emptyTitle"] = t.translate("live.noEvents");
  recent["emptyHelp"] = t.translate("live.noEventsHelp");
  out["recent"] = std::move(recent);
  return out;
}

}  // namespace kavro::shell::app
