/*
 * Builds fixed JSON for the widget catalogue, alerts, goals and effects, and merges it into a sync
 * document. The merge starts from the built-in records, lays the account widget records over them,
 * then fills only the top-level keys the document lacks. A separate admin handler stores a boolean
 * on the service and does not touch the records themselves.
 */
#include "tools/devservice/widget_records.hpp"

#include "tools/devservice/account_widget_records.hpp"
#include "tools/devservice/responses.hpp"
#include "tools/devservice/service.hpp"

namespace kavro::devservice {
namespace {

// Entries made here are enabled; one that needs a label, or another `enabled` value or none, is
// written out as a literal in the catalogue.
Json catalogEntry(const char* key, const char* group, const char* path) {
  return Json{{"key", key}, {"group", group}, {"path", path}, {"enabled", true}};
}

}  // namespace

Json widgetRecords() {
  Json catalog = Json::array({
      catalogEntry("alert.gift", "alerts", "/widget/alert?kind=gift"),
      catalogEntry("alert.like", "alerts", "/widget/alert?kind=like"),
      catalogEntry("alert.follow", "alerts", "/widget/alert?kind=follow"),
      catalogEntry("goal.follow", "goals", "/widget/follow-goal?target=150"),
      catalogEntry("goal.like", "goals", "/widget/like-goal?target=10000"),
      catalogEntry(
          "leaderboard.gifts", "rankings",
          "/widget/leaderboard?metric=gifts&size=5&layout=stack&unit=diamonds&skin=velvet"),
      catalogEntry("leaderboard.combined", "rankings", "/widget/leaderboard-combined"),
      // A group the desktop does not list: shown with the studio widgets.
      catalogEntry("effects", "effects", "/widget/effects?type=heart-fountain"),
      catalogEntry("comments", "studio", "/widget/comments?mode=dock&theme=compact"),
      Json{{"key", "stage-timer"},
           {"group", "studio"},
           {"path", "/widget/stage-timer"},
           {"label", "Stage timer"},
           {"labelAr", "مؤقت المسرح"}},
      catalogEntry("loyalty-bot", "bot", "/widget/loyalty-bot"),
      Json{{"key", "tts"}, {"group", "studio"}, {"path", "/widget/tts"}, {"enabled", false}},
  });
  // The rows carry different sets of fields on purpose of variety in the data: the like row has
  // only its kind, state and source, so a reader must cope with absent fields.
  Json alerts = Json::array({
      Json{{"kind", "gift"},
           {"enabled", true},
           {"messageTemplate", "Thank you for the gift!"},
           {"glow", 90},
           {"animation", "bounce"},
           {"source", "web"}},
      Json{{"kind", "like"}, {"enabled", false}, {"source", "web"}},
      Json{{"kind", "follow"},
           {"enabled", true},
           {"rtl", true},
           {"fontSize", 30},
           {"source", "web"}},
  });
  // The follow target matches the `target=150` in the catalogue's goal.follow path, so change both
  // together; at 73 of 150 the goal is a little under half done.
  Json goals = Json{{"source", "web"},
                    {"rows", Json::array({Json{{"id", "follow"}, {"current", 73}, {"target", 150}},
                                          Json{{"id", "diamonds"},
                                               {"label", "Diamond rain"},
                                               {"current", 240},
                                               {"target", 500}}})}};
  Json effects =
      Json{{"source", "web"},
           {"effects", Json::array({Json{{"name", "confetti"}, {"intensity", 85}},
                                    Json{{"name", "Snow"}, {"enabled", false}, {"intensity", 40}},
                                    Json{{"name", "Fire"}, {"intensity", 72}}})}};
  return Json{{"access", Json{{"widgetCatalog", std::move(catalog)}}},
              {"alerts", std::move(alerts)},
              {"goals", std::move(goals)},
              {"effects", std::move(effects)}};
}

void addWidgetRecords(Json& syncDocument) {
  Json records = widgetRecords();
  // `update` replaces a whole top-level value, so an account record wins over a built-in one of
  // the same name.
  records.update(accountWidgetRecords());
  for (const auto& [key, value] : records.items()) {
    // The test is by top-level key, with no merging inside a record: a document that already has
    // `access` keeps it as it is and gains no `widgetCatalog` from here.
    if (!syncDocument.contains(key)) syncDocument[key] = value;
  }
}

HttpResponse Service::adminWidgetRecords(Context& ctx) {
  Json body;
  if (auto refusal = readJsonObject(ctx, body, false)) return *refusal;
  const Json* sent = common::field(body, "sent");
  // Only a real JSON boolean passes; a missing field, 1 or "true" gets a 400 and leaves the stored
  // flag unchanged.
  if (sent == nullptr || !sent->is_boolean())
    return errorResponse(400, "sent must be true or false.");
  widgetRecordsSent_ = sent->get<bool>();
  return jsonResponse(200, Json{{"ok", true}, {"sent", widgetRecordsSent_}});
}

}  // namespace kavro::devservice
