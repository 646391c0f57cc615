/*
 * Serves the overlay, alert, goal and effect pages and registers the intents behind their buttons.
 * Each page build collects fresh inputs from the context and hands them to the matching page
 * builder. The selected alert kind and effect type tie the two halves together: the select intents
 * write them and the next build reads them, while showing an alert page sets the alert kind anew.
 * The preview and copy handlers read the settings they need again when they run, so they act on
 * the current sync document, and pass the result to `actions_`.
 */
#include "core/shell/features/overlays/overlays_feature.hpp"

#include <algorithm>
#include <utility>

#include "core/common/value.hpp"
#include "core/i18n/formats.hpp"
#include "core/shell/app/service_link.hpp"
#include "core/shell/app/view_kit.hpp"
#include "core/shell/app/widget_links.hpp"

namespace kavro::shell::app {
namespace {

using mirror::MirrorActions;
using overlays::alertKindKey;
using overlays::alertKindLabel;

// How long a preview stays on the overlay before it clears.
constexpr std::int64_t kPreviewMs = 3500;
// The studio preview clears half a second sooner than those of the alert, goal and effect pages.
constexpr std::int64_t kStudioPreviewMs = 3000;

// The pages on which `pageShown` resets the selected kind. A new alert page has to be added here
// and in `pages()`.
constexpr std::string_view kAlertPages[] = {"alerts-gifts", "alerts-likes", "alerts-followers"};

// Taken from `kAlertKinds`, the same list `alertsOf` walks, so each kind offered to the intents
// has an alert behind it.
std::vector<std::string_view> alertKindNames() {
  return {overlays::kAlertKinds.begin(), overlays::kAlertKinds.end()};
}

// Must match the ids `goalsOf` returns: an id listed here without a goal would run through the
// loops of the goal intents and end as done with nothing shown or copied.
std::vector<std::string_view> goalIds() {
  return {"heartMe", "follow", "likes", "diamonds"};
}

// Read from the widget table, so a type added there becomes a value of the effect intents without
// a change here.
std::vector<std::string_view> effectTypes() {
  std::vector<std::string_view> out;
  for (const overlays::EffectWidget& widget : overlays::effectWidgets()) out.push_back(widget.type);
  return out;
}

}  // namespace

std::vector<std::string_view> OverlaysFeature::pages() const {
  return {"overlays", "alerts-gifts", "alerts-likes", "alerts-followers", "goals", "effects"};
}

// The result holds a reference to the translator and a bare pointer into the service's document,
// so it is built for one page and not stored. The pointer is null before the first sync.
overlays::PageInputs OverlaysFeature::inputs() {
  return overlays::PageInputs{context_.translator(), context_.service().syncDocument(),
                              mirror::widgetAccess(context_), context_.localOverlayUrl()};
}

void OverlaysFeature::pageShown(std::string_view pageId) {
  // Opening an alert page overrides an earlier `alerts.select`: after "gift" was chosen, showing
  // alerts-likes starts at "like" again. Other pages leave the choice alone.
  if (std::find(std::begin(kAlertPages), std::end(kAlertPages), pageId) != std::end(kAlertPages)) {
    alertKind_ = std::string(overlays::initialAlertKind(pageId));
  }
}

Json OverlaysFeature::buildPage(std::string_view pageId) {
  overlays::PageInputs in = inputs();
  if (pageId == "overlays") return overlays::overlaysPage(in);
  if (pageId == "goals") return overlays::goalsPage(in);
  if (pageId == "effects") return overlays::effectsPage(in, effectType_);
  // The three alert pages share this last branch, and so would an id added to `pages()` without a
  // branch of its own.
  return overlays::alertsPage(in, pageId, alertKind_);
}

// The handlers capture `this`, so the feature has to outlive the table's use of them.
void OverlaysFeature::addIntents(IntentTable& table) {
  // --- the web dashboard hub's widget links panel ---
  table.add("widgetLinks.copyLocal", {}, [this](const IntentArgs&) {
    // The local overlay link is copied as it is, with no widget token involved.
    actions_.copy(context_.localOverlayUrl(), std::nullopt,
                  i18n::LocalText("message.widgetLinkCopied"),
                  MirrorActions::ClipboardFailure::kStillReport);
    return IntentResult::done();
  });
  table.add("widgetLinks.copy", {{"key", ArgType::kText}}, [this](const IntentArgs& args) {
    mirror::WidgetAccess access = mirror::widgetAccess(context_);
    // The catalog is built from the current sync document, so the key is checked against what
    // exists now, not against what the panel showed when it was drawn.
    for (const WidgetEntry& entry : widgetCatalog(context_.service().syncDocument())) {
      if (mirror::widgetEntryId(entry) != args.text("key")) continue;
      std::string url = widgetLink(access.origin, entry.path, access.token);
      // The link comes back empty without a token. Refusing here keeps an empty string off the
      // clipboard and tells the caller why.
      if (url.empty()) return IntentResult::refuse("no widget link without a widget token");
      actions_.copy(std::move(url), std::nullopt, i18n::LocalText("message.widgetLinkCopied"),
                    MirrorActions::ClipboardFailure::kStillReport);
      return IntentResult::done();
    }
    return IntentResult::refuse("no such widget: " + args.text("key"));
  });

  // --- overlay studio ---
  table.add(
      "overlays.preview", {{"widget", ArgType::kText, false}}, [this](const IntentArgs& args) {
        const i18n::Translator& t = context_.translator();
        std::string label = t.translate("overlays.localSource");
        // The widget is optional. Without one, the preview carries the name of the local source;
        // an unknown key is refused instead of falling back to that name.
        if (args.has("widget")) {
          const overlays::CloudWidget* widget = overlays::findCloudWidget(args.text("widget"));
          if (!widget) return IntentResult::refuse("no such widget: " + args.text("widget"));
          label = t.translate(widget->labelKey);
        }
        actions_.preview(t.translate("overlays.title"), label, kStudioPreviewMs,
                         {"overlays", "Overlay hub preview shown.", Json{{"label", label}}},
                         i18n::LocalText("overlays.previewShown"));
        return IntentResult::done();
      });
  table.add("overlays.copy", {{"widget", ArgType::kText}}, [this](const IntentArgs& args) {
    std::string url;
    // "local" is a reserved key, tested before the lookup, so a cloud widget with that key could
    // not be reached through this intent.
    if (args.text("widget") == "local") {
      url = context_.localOverlayUrl();
    } else {
      const overlays::CloudWidget* widget = overlays::findCloudWidget(args.text("widget"));
      if (!widget) return IntentResult::refuse("no such widget: " + args.text("widget"));
      mirror::WidgetAccess access = mirror::widgetAccess(context_);
      url = widgetLink(access.origin, widget->path, access.token);
      if (url.empty()) return IntentResult::refuse("no widget link without a widget token");
    }
    actions_.copy(std::move(url), std::nullopt, i18n::LocalText("message.widgetLinkCopied"),
                  MirrorActions::ClipboardFailure::kStillReport);
    return IntentResult::done();
  });

  // --- alert pages ---
  table.add("alerts.select", {{"kind", ArgType::kText, true, alertKindNames()}},
            [this](const IntentArgs& args) {
              // Only stores the choice; the page shows it when `buildPage` next runs.
              alertKind_ = args.text("kind");
              return IntentResult::done();
            });
  table.add(
      "alerts.preview", {{"kind", ArgType::kText, true, alertKindNames()}},
      [this](const IntentArgs& args) {
        const i18n::Translator& t = context_.translator();
        // A disabled alert is previewed as well; its `enabled` value only goes into the log data.
        for (const overlays::Alert& alert : overlays::alertsOf(context_.service().syncDocument())) {
          if (alert.kind != args.text("kind")) continue;
          std::string label = alertKindLabel(t, alert.kind);
          // The default like alert reads "@omar.beats sent 1,000 likes - The stream is heating
          // up".
          actions_.preview(
              label, alert.usernamePreview + " - " + alert.messageTemplate, kPreviewMs,
              {"alerts", "Desktop alert preview shown for " + alert.kind + ".",
               Json{{"kind", alert.kind},
                    {"enabled", alert.enabled},
                    {"animation", alert.animation},
                    {"glow", common::numberJson(alert.glow)}}},
              // Kept as a dictionary text, so a language switch redraws it.
              i18n::LocalText("alerts.previewTriggered").label("kind", alertKindKey(alert.kind)));
        }
        return IntentResult::done();
      });
  table.add(
      "alerts.copy", {{"kind", ArgType::kText, true, alertKindNames()}},
      [this](const IntentArgs& args) {
        // Built from the kind and the token alone, so it works before the first sync of the alert
        // settings.
        std::string url = overlays::alertLink(mirror::widgetAccess(context_), args.text("kind"));
        if (url.empty()) return IntentResult::refuse("no widget link without a widget token");
        actions_.copy(std::move(url), std::nullopt, i18n::LocalText("message.widgetLinkCopied"),
                      MirrorActions::ClipboardFailure::kStillReport);
        return IntentResult::done();
      });

  // --- goals ---
  table.add(
      "goals.preview", {{"id", ArgType::kText, true, goalIds()}}, [this](const IntentArgs& args) {
        for (const overlays::Goal& goal : overlays::goalsOf(context_.service().syncDocument())) {
          if (goal.id != args.text("id")) continue;
          const i18n::Translator& t = context_.translator();
          // The default follow goal shows its current value 48, its target 100 and 48 percent,
          // each written in the format of the current language.
          std::string message = i18n::formatGrouped(t, goal.current) + " / " +
                                i18n::formatGrouped(t, goal.target) + " - " +
                                i18n::formatPercent(t, goal.percent());
          actions_.preview(
              goal.label, std::move(message), kPreviewMs,
              {"goals", "Goal preview shown for " + goal.id + ".",
               Json{{"id", goal.id},
                    {"current", common::numberJson(goal.current)},
                    {"target", common::numberJson(goal.target)}}},
              i18n::LocalText("goals.previewShown", {{"label", i18n::isolate(goal.label)}}));
        }
        return IntentResult::done();
      });
  table.add(
      "goals.copy", {{"id", ArgType::kText, true, goalIds()}}, [this](const IntentArgs& args) {
        mirror::WidgetAccess access = mirror::widgetAccess(context_);
        for (const overlays::Goal& goal : overlays::goalsOf(context_.service().syncDocument())) {
          if (goal.id != args.text("id")) continue;
          std::string url = overlays::goalLink(access, goal);
          if (url.empty()) return IntentResult::refuse("no widget link without a widget token");
          // The link is passed as a copy because the log data in the same call needs it too;
          // moving it could leave the logged link empty.
          actions_.copy(url,
                        mirror::LogLine{"goals", "Goal widget link copied for " + goal.id + ".",
                                        Json{{"id", goal.id}, {"url", url}}},
                        i18n::LocalText("goals.copied"), MirrorActions::ClipboardFailure::kStops);
        }
        return IntentResult::done();
      });

  // --- effects ---
  table.add("effects.select", {{"type", ArgType::kText, true, effectTypes()}},
            [this](const IntentArgs& args) {
              // Kept until the next selection; unlike the alert kind, it is not reset when the
              // page is shown.
              effectType_ = args.text("type");
              return IntentResult::done();
            });
  table.add("effects.preview", {{"slot", ArgType::kText}}, [this](const IntentArgs& args) {
    const i18n::Translator& t = context_.translator();
    for (const overlays::Effect& effect : overlays::effectsOf(context_.service().syncDocument())) {
      // Matched by slot, since a synced entry can change the spelling of the name.
      if (effect.slot != args.text("slot")) continue;
      // Unlike alerts, a disabled effect is refused and nothing is shown.
      if (!effect.enabled) return IntentResult::refuse("the effect is disabled");
      std::string intensity = common::numberToText(effect.intensity);
      actions_.preview(
          effect.name, t.translate("effects.intensity") + ": " + intensity + "%", kPreviewMs,
          {"effects", "Effect preview shown for " + effect.name + ".",
           Json{{"name", effect.name},
                {"enabled", effect.enabled},
                {"intensity", common::numberJson(effect.intensity)}}},
          i18n::LocalText("effects.previewShown", {{"name", i18n::isolate(effect.name)}}));
      return IntentResult::done();
    }
    // The slot argument has no list of allowed values, so an unknown one gets this far and is
    // refused by name.
    return IntentResult::refuse("no such effect: " + args.text("slot"));
  });
  table.add(
      "effects.copy", {{"type", ArgType::kText, true, effectTypes()}},
      [this](const IntentArgs& args) {
        std::string url = overlays::effectLink(mirror::widgetAccess(context_), args.text("type"));
        if (url.empty()) return IntentResult::refuse("no widget link without a widget token");
        // Copied, not moved, for the same reason as in `goals.copy`: the log data holds the link
        // as well.
        actions_.copy(url,
                      mirror::LogLine{"effects", "Effects widget link copied.", Json{{"url", url}}},
                      i18n::LocalText("effects.copied"), MirrorActions::ClipboardFailure::kStops);
        return IntentResult::done();
      });
}

}  // namespace kavro::shell::app
