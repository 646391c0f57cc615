/*
 * Builds the JSON view models of the overlay studio, alerts, goals and effects pages, together
 * with the widget links those pages show and copy. A page function reads typed records out of the
 * synced document, counts them for the counters, then turns them into cards, lines and buttons.
 * The buttons carry intents that name a key, kind, id, type or slot, so a handler has to find the
 * record again. Links need the access token: the alert, goal and effect link helpers return an
 * empty string without one, and the pages pass that on. Nothing is kept between calls; the current
 * selection comes in as an argument.
 */
#include "core/shell/features/overlays/overlay_pages.hpp"

#include <algorithm>
#include <array>

#include "core/common/value.hpp"
#include "core/i18n/formats.hpp"
#include "core/i18n/labels.hpp"
#include "core/service/http.hpp"
#include "core/shell/app/pages.hpp"
#include "core/shell/app/view_kit.hpp"
#include "core/shell/app/widget_links.hpp"

namespace kavro::shell::app::overlays {
namespace {

// Row order matters: overlaysPage gives live frames to the first kStudioFrames rows and lists the
// rows in this order. Keys must stay unique, because intents carry only the key and
// findCloudWidget stops at the first match. The paths hold no token, as widgetLink receives it
// separately, and some already have a query. The array size is written out, so a removed row
// without a lower count would leave an empty entry at the end that still gets listed and counted.
constexpr std::array<CloudWidget, 15> kCloudWidgets = {{
    {"alert-gift", "overlays.alerts", "dashboard.giftAlerts", "/widget/alert?kind=gift"},
    {"alert-like", "overlays.alerts", "dashboard.likeAlerts", "/widget/alert?kind=like"},
    {"alert-follow", "overlays.alerts", "dashboard.followerAlerts", "/widget/alert?kind=follow"},
    {"goal-follow", "overlays.goals", "access.goal.follow", "/widget/follow-goal?target=1000"},
    {"goal-gift", "overlays.goals", "access.goal.gift", "/widget/gift-goal?target=5000"},
    {"goal-like", "overlays.goals", "access.goal.like", "/widget/like-goal?target=10000"},
    {"leaderboard-gifts", "overlays.rankings", "access.leaderboard.gifts",
     "/widget/leaderboard?metric=gifts&size=10&layout=stack&unit=diamonds&skin=velvet"},
    {"leaderboard-likes", "overlays.rankings", "access.leaderboard.likes",
     "/widget/leaderboard?metric=likes&size=10&layout=stack&unit=likes&skin=velvet"},
    {"actions-slider", "overlays.effects", "overlays.actionsSlider", "/widget/actions-slider"},
    {"heart-fountain", "overlays.effects", "overlays.heartFountain", "/widget/heart-fountain"},
    {"firework", "overlays.effects", "overlays.fireworks", "/widget/firework?widget=firework"},
    {"likes-overlay", "overlays.effects", "overlays.likesOverlay",
     "/widget/likes-overlay?intensity=75"},
    {"follows-overlay", "overlays.effects", "overlays.followsOverlay",
     "/widget/follows-overlay?intensity=75"},
    {"total-follow", "overlays.effects", "overlays.totalFollow", "/widget/total-follow"},
    {"highest-gift", "overlays.effects", "overlays.highestGift",
     "/widget/highest-gift?period=week"},
}};

// The studio shows live frames of its first widgets only: each frame is a whole web page.
constexpr std::size_t kStudioFrames = 4;

// The first row doubles as the default: effectsPage previews it when the selected type matches
// none. The type is also what effectLink puts into the widget's query, so changing one changes the
// links users copy.
constexpr std::array<EffectWidget, 4> kEffectWidgets = {{
    {"burst", "effects.burst"},
    {"heart-fountain", "effects.heartFountain"},
    {"fireworks", "effects.fireworks"},
    {"actions-slider", "effects.actionsSlider"},
}};

// A synced list can be of any length; the summary lists this many of its entries.
constexpr std::size_t kSummaryLines = 50;

// Does no clamping: 130 gives "130%". Callers that need a bounded value, such as the goal
// progress, cap it themselves.
std::string percentText(int percent) {
  return std::to_string(percent) + "%";
}

// Takes only the origin from the access data, so dashboard links never contain the token and can
// be built without one.
std::string dashboardUrl(const PageInputs& in, std::string_view path) {
  return serviceUrl(in.access.origin, path);
}

// Unknown kinds fall through to the gift page. alertPageLabelKey and alertOpenKey use the same
// fallback, so a card's button text and its target stay in step; a new kind has to be added to all
// three.
std::string alertSettingsPath(std::string_view kind) {
  if (kind == "like") return "/dashboard/alerts/likes";
  if (kind == "follow") return "/dashboard/alerts/followers";
  return "/dashboard/alerts/gifts";
}

std::string alertPageLabelKey(std::string_view kind) {
  if (kind == "like") return "dashboard.likeAlerts";
  if (kind == "follow") return "dashboard.followerAlerts";
  return "dashboard.giftAlerts";
}

std::string alertOpenKey(std::string_view kind) {
  if (kind == "like") return "alerts.openLike";
  if (kind == "follow") return "alerts.openFollow";
  return "alerts.openGift";
}

// The title block shared by the studio, goals and effects pages. alertsPage has none and puts its
// subtitle at the top level instead.
Json head(std::string title, std::string subtitle, Json actions) {
  return Json{{"title", std::move(title)},
              {"subtitle", std::move(subtitle)},
              {"actions", std::move(actions)}};
}

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run.
std::span<const CloudWidget> cloudWidgets() {
  return kCloudWidgets;
}

// An exact, case-sensitive scan. The pointer refers to the static table, so callers may keep it
// but must not free it. Null means the key is not a cloud widget, which includes "local", the name
// sent by the copy button of the local source.
const CloudWidget* findCloudWidget(std::string_view key) {
  for (const CloudWidget& widget : kCloudWidgets) {
    if (widget.key == key) return &widget;
  }
  return nullptr;
}

std::span<const EffectWidget> effectWidgets() {
  return kEffectWidgets;
}

// Maps a page id to the alert kind it opens with: "alerts-likes" gives "like", while an id not
// listed here gives "gift". The results are literals, so the returned view never dangles.
std::string_view initialAlertKind(std::string_view pageId) {
  if (pageId == "alerts-likes") return "like";
  if (pageId == "alerts-followers") return "follow";
  return "gift";
}

// The kind is not checked: "like" gives "event.like", and an unknown kind gives a key the
// dictionary may not have.
std::string alertKindKey(std::string_view kind) {
  return "event." + std::string(kind);
}

std::string alertKindLabel(const i18n::Translator& t, std::string_view kind) {
  return t.translate(alertKindKey(kind));
}

// Goal ids are not alert kinds, hence the mapping: "heartMe" is labelled as a gift and the plural
// "likes" uses the singular event key. Other ids get the gift coins label.
std::string goalKindLabel(const i18n::Translator& t, std::string_view goalId) {
  if (goalId == "heartMe") return t.translate("event.gift");
  if (goalId == "follow") return t.translate("event.follow");
  if (goalId == "likes") return t.translate("event.like");
  return t.translate("snapshot.giftCoins");
}

// Empty without a token, which callers must expect. The token is escaped for the query, but the
// kind goes in as it is, so it has to be a plain word. Kind "like" with token "abc" gives the path
// "/widget/alert?kind=like&token=abc".
std::string alertLink(const mirror::WidgetAccess& access, std::string_view kind) {
  if (access.token.empty()) return {};
  return widgetPageUrl(access.origin, "/widget/alert?kind=" + std::string(kind) +
                                          "&token=" + service::encodeQueryValue(access.token));
}

// widgetPath becomes part of the path and must come without a leading slash: "gift-goal" with
// token "abc" starts "/widget/gift-goal?token=abc&target=". The target is the goal's own synced
// value, unlike the fixed targets in kCloudWidgets.
std::string goalLink(const mirror::WidgetAccess& access, const Goal& goal) {
  if (access.token.empty()) return {};
  return widgetPageUrl(
      access.origin, "/widget/" + goal.widgetPath +
                         "?token=" + service::encodeQueryValue(access.token) +
                         "&target=" + service::encodeQueryValue(common::numberToText(goal.target)));
}

// One widget page serves the effect types, told apart by the type parameter: "burst" with token
// "abc" gives "/widget/effects?token=abc&type=burst". Empty without a token.
std::string effectLink(const mirror::WidgetAccess& access, std::string_view type) {
  if (access.token.empty()) return {};
  return widgetPageUrl(access.origin,
                       "/widget/effects?token=" + service::encodeQueryValue(access.token) +
                           "&type=" + service::encodeQueryValue(type));
}

// --- overlay studio ----------------------------------------------------------------------

Json overlaysPage(const PageInputs& in) {
  const i18n::Translator& t = in.t;
  // A missing token does not stop the page from being built: it disables the preview buttons of
  // the live frames and sets the notice, while the synced counts and summaries still show.
  const bool locked = in.access.token.empty();
  // These are pointers to entries, not copies, so the document must stay unchanged until
  // alertLines has been built.
  std::vector<const Json*> syncedAlerts = syncedAlertEntries(in.syncDocument);
  std::vector<Goal> goals = goalsOf(in.syncDocument);
  std::vector<Effect> effects = effectsOf(in.syncDocument);

  // Reads the raw field of the synced entries, while alertsPage counts over the records of
  // alertsOf. The cast is there because count_if returns a signed type.
  std::size_t enabledAlerts = static_cast<std::size_t>(
      std::count_if(syncedAlerts.begin(), syncedAlerts.end(),
                    [](const Json* entry) { return common::fieldSet(*entry, "enabled"); }));
  std::size_t enabledEffects = static_cast<std::size_t>(std::count_if(
      effects.begin(), effects.end(), [](const Effect& effect) { return effect.enabled; }));

  // The goal counter is the number of goals found, with no enabled test, unlike the alert and
  // effect counters. The cloud widget counter comes from the static table and does not depend on
  // the synced data.
  Json counters = Json::array({
      mirror::counter("enabledAlerts", t.translate("overlays.enabledAlerts"),
                      std::to_string(enabledAlerts)),
      mirror::counter("activeGoals", t.translate("overlays.activeGoals"),
                      std::to_string(goals.size())),
      mirror::counter("enabledEffects", t.translate("overlays.enabledEffects"),
                      std::to_string(enabledEffects)),
      mirror::counter("cloudWidgets", t.translate("overlays.cloudWidgets"),
                      std::to_string(kCloudWidgets.size())),
      mirror::tokenCounter(t, in.access),
      mirror::counter("localSource", t.translate("overlays.localSource"), "overlay=1"),
  });

  Json frames = Json::array();
  Json widgets = Json::array();
  // An index loop, as the position decides whether a widget also gets a live frame.
  for (std::size_t i = 0; i < kCloudWidgets.size(); ++i) {
    const CloudWidget& widget = kCloudWidgets[i];
    std::string url = widgetLink(in.access.origin, widget.path, in.access.token);
    std::string label = t.translate(widget.labelKey);
    std::string group = t.translate(widget.groupKey);
    Json previewIntent = intentJson("overlays.preview", Json{{"widget", widget.key}});
    Json copyIntent = intentJson("overlays.copy", Json{{"widget", widget.key}});
    // With a limit of 4, rows 0 to 3 get a frame: the three alerts and the follower goal. They are
    // listed among the widgets as well. This block must copy the label, group and intents, because
    // the push below moves them away; swapping the two would leave the frames with moved-from
    // values.
    if (i < kStudioFrames) {
      frames.push_back(
          Json{{"key", widget.key},
               {"label", label},
               {"group", group},
               {"actions",
                Json::array({mirror::copyAction(t.translate("overlays.copyLink"), url, copyIntent),
                             actionJson("preview", t.translate("overlays.preview"), "play", !locked,
                                        previewIntent)})},
               {"frame", mirror::frame(t, url)}});
    }
    widgets.push_back(
        Json{{"key", widget.key},
             {"label", std::move(label)},
             {"group", std::move(group)},
             {"link", mirror::linkText(t, url)},
             {"actions", Json::array({actionJson("preview", t.translate("overlays.preview"), "play",
                                                 true, std::move(previewIntent)),
                                      mirror::copyAction(t.translate("overlays.copyLink"), url,
                                                         std::move(copyIntent))})}});
  }

  Json alertLines = Json::array();
  // The cap limits only the lines: with 60 synced alerts, 50 are listed while the enabledAlerts
  // counter still covers all 60.
  for (std::size_t i = 0; i < syncedAlerts.size() && i < kSummaryLines; ++i) {
    const Json& entry = *syncedAlerts[i];
    std::string kind = common::textField(entry, "kind");
    bool enabled = common::fieldSet(entry, "enabled");
    alertLines.push_back(
        Json{{"label", i18n::eventKindLabel(t, kind)},
             {"value", t.translate(enabled ? "alerts.enabled" : "alerts.disabled")},
             {"tone", enabled ? "ok" : "idle"}});
  }
  Json goalLines = Json::array();
  for (const Goal& goal : goals) {
    // The percentage is shown uncapped, so a goal that is past its target can read above 100%.
    goalLines.push_back(Json{{"label", goal.label}, {"value", percentText(goal.percent())}});
  }
  Json effectLines = Json::array();
  for (const Effect& effect : effects) {
    // An enabled effect shows its intensity; a disabled one shows the word for disabled instead,
    // so its stored intensity stays hidden here.
    effectLines.push_back(
        Json{{"label", effect.name},
             {"value", effect.enabled ? common::numberToText(effect.intensity) + "%"
                                      : t.translate("effects.disabled")}});
  }

  std::string localLabel = t.translate("overlays.localSource");
  Json out = Json::object();
  out["id"] = "overlays";
  out["kind"] = "overlays";
  out["title"] = t.translate("overlays.title");
  // This preview intent has no payload, so it names no widget, unlike the ones built in the loop
  // above.
  out["head"] = head(t.translate("dashboard.widgetsOverlays"), t.translate("overlays.subtitle"),
                     Json::array({actionJson("preview", t.translate("overlays.preview"), "play",
                                             true, intentJson("overlays.preview")),
                                  mirror::openWebAction("web", t.translate("overlays.open"),
                                                        dashboardUrl(in, "/dashboard/overlays"))}));
  out["counters"] = std::move(counters);
  // Both arms are wrapped in Json because the conditional needs one common type; a bare nullptr
  // next to a string would not become a JSON null.
  out["notice"] = locked ? Json(t.translate("token.required")) : Json(nullptr);
  // The local overlay address comes ready-made from the inputs and needs no token, so its copy
  // button stays enabled even when the page is locked. Its widget name "local" is not a key of
  // kCloudWidgets.
  out["localSource"] =
      Json{{"title", localLabel},
           {"help", t.translate("widgetLinks.localOverlayHelp")},
           {"url", in.localOverlayUrl},
           {"copy", actionJson("copy", t.translate("overlays.copyLink"), "copy", true,
                               intentJson("overlays.copy", Json{{"widget", "local"}}))}};
  out["frames"] = std::move(frames);
  out["summary"] = Json::array({Json{{"id", "alerts"},
                                     {"title", t.translate("overlays.syncedAlerts")},
                                     {"lines", std::move(alertLines)},
                                     {"empty", t.translate("alerts.noSettings")}},
                                Json{{"id", "goals"},
                                     {"title", t.translate("overlays.syncedGoals")},
                                     {"lines", goalLines},
                                     {"empty", ""}},
                                Json{{"id", "effects"},
                                     {"title", t.translate("overlays.syncedEffects")},
                                     {"lines", std::move(effectLines)},
                                     {"empty", ""}}});
  out["widgets"] = std::move(widgets);
  return out;
}

// --- alert pages -------------------------------------------------------------------------

Json alertsPage(const PageInputs& in, std::string_view pageId, std::string_view selectedKind) {
  const i18n::Translator& t = in.t;
  // selected, current and ordered all point into this vector, so it must not grow, shrink or be
  // reordered before the cards are built.
  std::vector<Alert> alerts = alertsOf(in.syncDocument);
  auto selected = std::find_if(alerts.begin(), alerts.end(),
                               [&](const Alert& alert) { return alert.kind == selectedKind; });
  // Falls back to the first alert when the selected kind is not there. With no alerts at all,
  // begin() equals end(), so the next line yields null and the page has no preview and no cards.
  if (selected == alerts.end()) selected = alerts.begin();
  const Alert* current = selected == alerts.end() ? nullptr : &*selected;

  std::size_t enabled = static_cast<std::size_t>(std::count_if(
      alerts.begin(), alerts.end(), [](const Alert& alert) { return alert.enabled; }));

  Json out = Json::object();
  // The id echoes the requested page, while the title below follows the alert really shown: page
  // "alerts-likes" with "follow" selected is titled as follower alerts.
  out["id"] = pageId;
  out["kind"] = "alerts";
  out["title"] = t.translate(current ? alertPageLabelKey(current->kind) : "alerts.title");
  out["subtitle"] = t.translate("alerts.subtitle");
  // The first alert's source stands for the whole list. The empty check has to come first, since
  // front() on an empty vector is undefined.
  out["counters"] = Json::array(
      {mirror::counter("enabled", t.translate("alerts.enabled"), std::to_string(enabled)),
       mirror::sourceCounter(t, "source", t.translate("alerts.source"),
                             alerts.empty() ? std::string_view() : alerts.front().source)});

  if (current) {
    // Can be empty when there is no token; the preview block and its actions are still built and
    // receive the empty link.
    std::string url = alertLink(in.access, current->kind);
    out["preview"] = mirror::previewBlock(
        t, t.translate("alerts.livePreview"), t.translate("alerts.livePreviewHelp"),
        Json::array({actionJson("preview", t.translate("alerts.preview"), "play", true,
                                intentJson("alerts.preview", Json{{"kind", current->kind}})),
                     mirror::copyAction(t.translate("alerts.copyLink"), url,
                                        intentJson("alerts.copy", Json{{"kind", current->kind}})),
                     mirror::openWidgetAction(t, url)}),
        url);
  } else {
    out["preview"] = nullptr;
  }

  // The selected kind first, then the others in their usual order.
  std::vector<const Alert*> ordered;
  // With gift, like and follow synced and like selected, the order becomes like, gift, follow.
  if (current) ordered.push_back(current);
  // The loop must go by reference: it stores and compares addresses, and a copy would leave
  // dangling pointers. Comparing addresses rather than kinds also keeps a second alert of the same
  // kind in the list.
  for (const Alert& alert : alerts) {
    if (&alert != current) ordered.push_back(&alert);
  }
  Json cards = Json::array();
  for (const Alert* alert : ordered) {
    std::string url = alertLink(in.access, alert->kind);
    // Exactly one card is marked as selected, since cards exist only when there is a current
    // alert. The select button sends the card's kind back, which is expected to return as
    // selectedKind on a later build.
    cards.push_back(Json{
        {"kind", alert->kind},
        {"label", alertKindLabel(t, alert->kind)},
        {"selected", alert == current},
        {"enabled", alert->enabled},
        {"state", t.translate(alert->enabled ? "alerts.enabled" : "alerts.disabled")},
        {"ringColor", alert->ringColor},
        {"usernamePreview", alert->usernamePreview},
        {"messageTemplate", alert->messageTemplate},
        {"rtl", alert->rtl},
        {"counters",
         Json::array({mirror::counter("animation", t.translate("alerts.animation"),
                                      i18n::sectionLabel(t, alert->animation)),
                      mirror::counter("glow", t.translate("alerts.glow"),
                                      common::numberToText(alert->glow) + "%"),
                      mirror::counter("fontSize", t.translate("alerts.fontSize"),
                                      common::numberToText(alert->fontSize) + "px"),
                      mirror::counter("direction", t.translate("alerts.direction"),
                                      t.translate(alert->rtl ? "alerts.rtl" : "alerts.ltr"))})},
        {"actions",
         Json::array({actionJson("select", t.translate("alerts.preview"), "play", true,
                                 intentJson("alerts.select", Json{{"kind", alert->kind}})),
                      mirror::copyAction(t.translate("alerts.copyLink"), url,
                                         intentJson("alerts.copy", Json{{"kind", alert->kind}})),
                      mirror::openWebAction("web", t.translate(alertOpenKey(alert->kind)),
                                            dashboardUrl(in, alertSettingsPath(alert->kind)))})}});
  }
  out["cards"] = std::move(cards);
  return out;
}

// --- goals -------------------------------------------------------------------------------

Json goalsPage(const PageInputs& in) {
  const i18n::Translator& t = in.t;
  std::vector<Goal> goals = goalsOf(in.syncDocument);
  // Goals have no dashboard page of their own here, so the page head and every card open this same
  // address.
  const std::string webUrl = dashboardUrl(in, "/dashboard/goals");

  Json out = Json::object();
  out["id"] = "goals";
  out["kind"] = "goals";
  out["title"] = t.translate("sidebar.goals");
  out["head"] =
      head(t.translate("sidebar.goals"), t.translate("goals.subtitle"),
           Json::array({mirror::openWebAction("web", t.translate("goals.open"), webUrl)}));
  out["counters"] = Json::array(
      {mirror::counter("active", t.translate("goals.active"), std::to_string(goals.size())),
       mirror::counter("average", t.translate("goals.average"), percentText(averagePercent(goals))),
       mirror::tokenCounter(t, in.access),
       mirror::sourceCounter(t, "source", t.translate("goals.source"),
                             goalsSource(in.syncDocument, goals))});

  Json cards = Json::array();
  Json grid = Json::array();
  // One pass fills two views of the same goals: cards with link, preview and copy actions, and
  // grid rows with display texts only. Both therefore keep the same order and the same percentage.
  for (const Goal& goal : goals) {
    // Computed once, so the card's subtitle, its progress and the grid row agree.
    const int percent = goal.percent();
    const std::string kindLabel = goalKindLabel(t, goal.id);
    mirror::PreviewCard card;
    card.id = goal.id;
    card.label = goal.label;
    card.subtitle = kindLabel + " - " + percentText(percent);
    card.previewIntent = intentJson("goals.preview", Json{{"id", goal.id}});
    card.copyIntent = intentJson("goals.copy", Json{{"id", goal.id}});
    card.webUrl = webUrl;
    card.url = goalLink(in.access, goal);
    // Only the progress value is capped: a goal at 130% gets a progress of 100, while the subtitle
    // and the grid still say "130%". There is no lower bound here. The current and target numbers
    // are grouped for the translator's locale.
    card.details =
        Json{{"progress", std::min(100, percent)},
             {"counters", Json::array({mirror::counter("current", t.translate("goals.current"),
                                                       i18n::formatGrouped(t, goal.current)),
                                       mirror::counter("target", t.translate("goals.target"),
                                                       i18n::formatGrouped(t, goal.target))})}};
    cards.push_back(mirror::previewCard(t, card));
    grid.push_back(Json{{"id", goal.id},
                        {"kind", kindLabel},
                        {"percent", percentText(percent)},
                        {"label", goal.label},
                        {"current", i18n::formatGrouped(t, goal.current)},
                        {"target", i18n::formatGrouped(t, goal.target)}});
  }
  out["cards"] = std::move(cards);
  out["grid"] = std::move(grid);
  return out;
}

// --- effects -----------------------------------------------------------------------------

Json effectsPage(const PageInputs& in, std::string_view selectedType) {
  const i18n::Translator& t = in.t;
  std::vector<Effect> effects = effectsOf(in.syncDocument);
  // Counts over the same vector whose size is used below, so the subtraction for the disabled
  // counter cannot wrap below zero.
  std::size_t enabled = static_cast<std::size_t>(std::count_if(
      effects.begin(), effects.end(), [](const Effect& effect) { return effect.enabled; }));

  Json out = Json::object();
  out["id"] = "effects";
  out["kind"] = "effects";
  out["title"] = t.translate("dashboard.effects");
  out["head"] = head(t.translate("dashboard.effects"), t.translate("effects.subtitle"),
                     Json::array({mirror::openWebAction("web", t.translate("effects.open"),
                                                        dashboardUrl(in, "/dashboard/effects"))}));
  out["counters"] = Json::array(
      {mirror::counter("enabled", t.translate("effects.enabled"), std::to_string(enabled)),
       mirror::counter("disabled", t.translate("effects.disabled"),
                       std::to_string(effects.size() - enabled)),
       mirror::counter("intensity", t.translate("effects.intensity"),
                       percentText(averageIntensity(effects))),
       mirror::tokenCounter(t, in.access),
       mirror::sourceCounter(t, "source", t.translate("effects.source"),
                             effectsSource(in.syncDocument)),
       mirror::counter("widgets", t.translate("dashboard.widgets"),
                       std::to_string(kEffectWidgets.size()))});

  // Starting on the first row means the pointer is never null: an empty or unknown type previews
  // "burst". It points into the static table, which the identity test further down relies on.
  const EffectWidget* selected = &kEffectWidgets.front();
  for (const EffectWidget& widget : kEffectWidgets) {
    if (widget.type == selectedType) selected = &widget;
  }
  // The preview follows the selected widget type, not the synced effects, so it works even when
  // the document holds no effects.
  std::string selectedUrl = effectLink(in.access, selected->type);
  out["preview"] = mirror::previewBlock(
      t, t.translate("effects.livePreview"), t.translate("effects.livePreviewHelp"),
      Json::array({mirror::copyAction(t.translate("effects.copyLink"), selectedUrl,
                                      intentJson("effects.copy", Json{{"type", selected->type}})),
                   mirror::openWidgetAction(t, selectedUrl)}),
      selectedUrl);
  // The title and help passed above are general texts, so the name of the selected widget is added
  // to the finished block afterwards.
  out["preview"]["label"] = t.translate(selected->labelKey);

  Json cards = Json::array();
  for (const Effect& effect : effects) {
    // An effect is addressed by its slot rather than its name, and its preview button works only
    // while it is enabled. The intensity is given twice, as a number and as a ready-made text.
    cards.push_back(Json{
        {"slot", effect.slot},
        {"name", effect.name},
        {"enabled", effect.enabled},
        {"state", t.translate(effect.enabled ? "effects.enabled" : "effects.disabled")},
        {"intensity", common::numberJson(effect.intensity)},
        {"intensityText",
         t.translate("effects.intensity") + " " + common::numberToText(effect.intensity) + "%"},
        {"preview", actionJson("preview", t.translate("effects.preview"), "play", effect.enabled,
                               intentJson("effects.preview", Json{{"slot", effect.slot}}))}});
  }
  out["effects"] = std::move(cards);

  Json widgets = Json::array();
  // Goes by reference because the selected flag compares addresses; with a copy per step no widget
  // would ever be marked. The select button is offered for the selected widget too.
  for (const EffectWidget& widget : kEffectWidgets) {
    std::string url = effectLink(in.access, widget.type);
    widgets.push_back(
        Json{{"type", widget.type},
             {"label", t.translate(widget.labelKey)},
             {"selected", &widget == selected},
             {"link", mirror::linkText(t, url)},
             {"actions",
              Json::array(
                  {actionJson("select", t.translate("effects.preview"), "play", true,
                              intentJson("effects.select", Json{{"type", widget.type}})),
                   mirror::copyAction(t.translate("effects.copyLink"), url,
                                      intentJson("effects.copy", Json{{"type", widget.type}}))})}});
  }
  out["widgets"] = std::move(widgets);
  return out;
}

}  // namespace kavro::shell::app::overlays
