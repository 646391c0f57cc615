/*
 * Builds the JSON pieces that mirror pages are drawn from and carries out their preview and copy
 * actions. The free functions keep no state: a page merges its synced record over defaults, reads
 * the origin and token through widgetAccess, and passes the resulting link to the builders. An
 * empty link is their shared sign for a missing token and turns into token-required text, a locked
 * frame and disabled buttons. MirrorActions holds the only lasting state, the preview timers and a
 * liveness marker for clipboard answers, and stop() ends both.
 */
#include "core/shell/app/mirror_kit.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/common/note.hpp"
#include "core/common/text.hpp"
#include "core/common/uuid.hpp"
#include "core/common/value.hpp"
#include "core/i18n/labels.hpp"
#include "core/shell/app/feature.hpp"
#include "core/shell/app/service_link.hpp"
#include "core/shell/app/view_kit.hpp"
#include "core/shell/app/widget_links.hpp"

namespace kavro::shell::app::mirror {
namespace {

// A view that never answers must not hold a copy's log line and message for ever.
constexpr std::int64_t kClipboardTimeoutMs = 10'000;

// The JSON library gives integers, unsigned integers and floats separate types, so comparing
// type() alone would refuse a synced 3 for a default of 2.5. Any two numbers therefore count as
// one kind.
bool sameKind(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return true;
  return a.type() == b.type();
}

}  // namespace

// Walks the defaults, not the synced record, so the result has exactly the default keys. Defaults
// {size: 10, on: true} with synced {size: 12.5, on: "yes", extra: 1} give {size: 12.5, on: true}:
// the text fails the kind test and extra is never looked up.
Json recordOver(const Json& defaults, const Json* synced) {
  Json out = defaults;
  if (synced == nullptr || !synced->is_object() || !out.is_object()) return out;
  for (auto& [key, value] : out.items()) {
    const Json* given = common::field(*synced, key);
    // The merge is one level deep. A synced list or object replaces the default whole, so fields
    // missing inside it are not filled in.
    if (given != nullptr && !given->is_null() && sameKind(*given, value)) value = *given;
  }
  return out;
}

// The result points into the document, so use it only while the document lives. A null result can
// go straight to recordOver, which then returns the defaults.
const Json* syncedRecord(const Json* syncDocument, std::string_view key) {
  return syncDocument ? common::field(*syncDocument, key) : nullptr;
}

WidgetAccess widgetAccess(FeatureContext& context) {
  WidgetAccess access;
  access.origin = context.service().serviceOrigin();
  // The mask is made from the filtered token, so the counter and the links describe the same
  // token.
  access.token = usableWidgetToken(context.service().widgetToken());
  access.masked = common::maskToken(access.token);
  return access;
}

// The pair ("q", "a b&c") becomes q=a+b%26c. Encoding runs on bytes, so a two-byte UTF-8 letter
// gives two %XX groups.
std::string formQuery(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  constexpr char kHex[] = "0123456789ABCDEF";
  auto encode = [&](std::string& out, std::string_view text) {
    // The bytes must be read as unsigned: where char is signed, a byte above 0x7F would be
    // negative and c >> 4 would index outside kHex.
    for (unsigned char c : text) {
      bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '*' || c == '-' || c == '.' || c == '_';
      if (plain) {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        // The high four bits come first, then the low four: "&" is 0x26, giving digits 2 and 6.
        out += kHex[c >> 4];
        out += kHex[c & 0x0f];
      }
    }
  };
  std::string out;
  for (const auto& [key, value] : pairs) {
    // Every pair adds at least "=", so the text is empty only before the first pair and no leading
    // "&" appears.
    if (!out.empty()) out += '&';
    encode(out, key);
    out += '=';
    encode(out, value);
  }
  return out;
}

Json counter(std::string_view id, std::string label, std::string value) {
  return labelledJson(id, std::move(label), std::move(value));
}

Json tokenCounter(const i18n::Translator& t, const WidgetAccess& access) {
  return counter("token", t.translate("widgetLinks.token"), access.masked);
}

Json sourceCounter(const i18n::Translator& t, std::string_view id, std::string label,
                   std::string_view source) {
  return counter(id, std::move(label), i18n::settingsSourceLabel(t, source));
}

// Only the shown text is masked; the url field carries the full link.
Json linkText(const i18n::Translator& t, const std::string& url) {
  return Json{{"url", url},
              {"text", url.empty() ? t.translate("token.required") : maskedWidgetLink(url)}};
}

Json frame(const i18n::Translator& t, const std::string& url) {
  // The locked field is present in both shapes and is null when there is a link.
  Json out = Json{{"url", url}, {"locked", nullptr}};
  if (url.empty()) {
    out["locked"] =
        Json{{"label", t.translate("widgetLinks.locked")}, {"text", t.translate("token.required")}};
  }
  return out;
}

Json openWidgetAction(const i18n::Translator& t, const std::string& url) {
  if (url.empty()) {
    // Without a link the intent carries no url and no href is set, so the disabled marker has
    // nothing to open.
    return actionJson("open", t.translate("widgetLinks.locked"), "lock", false,
                      intentJson("openExternal"));
  }
  Json open = actionJson("open", t.translate("widgetLinks.open"), "external-link", true,
                         openExternalIntent(url));
  open["href"] = url;
  return open;
}

Json openWebAction(std::string_view id, std::string label, const std::string& url) {
  // The globe tells a web dashboard page from a widget, whose open link reads the same.
  Json open = actionJson(id, std::move(label), "globe", true, openExternalIntent(url));
  open["href"] = url;
  return open;
}

Json copyAction(std::string label, const std::string& url, Json intent) {
  return actionJson("copy", std::move(label), "copy", !url.empty(), std::move(intent));
}

Json previewBlock(const i18n::Translator& t, std::string title, std::string help, Json actions,
                  const std::string& url) {
  return Json{{"title", std::move(title)},
              {"help", std::move(help)},
              {"actions", std::move(actions)},
              {"frame", frame(t, url)},
              {"link", linkText(t, url)}};
}

Json previewCard(const i18n::Translator& t, const PreviewCard& card) {
  Json actions = Json::array();
  // Preview and web buttons are left out when the card has none, while copy and open stay in place
  // and are only disabled without a link.
  if (card.previewIntent) {
    actions.push_back(
        actionJson("preview", t.translate("rankings.preview"), "play", true, *card.previewIntent));
  }
  actions.push_back(copyAction(t.translate("rankings.copyLink"), card.url, card.copyIntent));
  if (!card.webUrl.empty()) {
    actions.push_back(openWebAction("web", t.translate("widgetLinks.open"), card.webUrl));
  }
  actions.push_back(openWidgetAction(t, card.url));
  return Json{{"id", card.id},
              {"label", card.label},
              {"subtitle", card.subtitle},
              {"actions", std::move(actions)},
              {"details", card.details},
              {"frame", frame(t, card.url)},
              {"link", linkText(t, card.url)}};
}

void MirrorActions::say(StatusText status) {
  // Visiting the moved variant hands the held alternative to the matching setStatusMessage
  // overload, so dictionary texts keep their LocalText form.
  std::visit([this](auto&& text) { context_.setStatusMessage(std::move(text)); },
             std::move(status));
}

void MirrorActions::preview(std::string title, std::string message, std::int64_t clearAfterMs,
                            LogLine log, StatusText status) {
  context_.overlay().publish(Json{{"id", common::randomUuid()},
                                  {"type", "message"},
                                  {"title", std::move(title)},
                                  {"message", std::move(message)},
                                  {"position", "center"}});
  // writeLog absorbs standard exceptions, so a log store failure cannot keep the status message
  // from being set or the clearing timer from being started.
  writeLog(log);
  say(std::move(status));
  // Each preview clears after its own delay, whatever was published in between.
  std::erase_if(clears_, [](const runtime::Timer& timer) { return !timer.pending(); });
  // Timers that are no longer pending were just dropped, so the list does not grow with each
  // preview. The callback uses this, which is why stop() has to clear the list.
  clears_.push_back(context_.scheduler().callAfter(
      clearAfterMs, [this] { context_.overlay().publish(nullptr); }));
}

void MirrorActions::copy(std::string url, std::optional<LogLine> log, StatusText status,
                         ClipboardFailure onFailure) {
  // The lambda owns copies of the log line and status because in kStops mode it runs after copy()
  // has returned.
  auto finish = [this, log = std::move(log), status = std::move(status)] {
    if (log) writeLog(*log);
    say(status);
  };
  if (onFailure == ClipboardFailure::kStillReport) {
    context_.copyText(std::move(url));
    finish();
    return;
  }
  server::ClientId view = context_.primaryView();
  if (view == 0) return;  // no view, no clipboard
  // The answer may arrive after this object has stopped or gone, and finish uses this. The weak
  // pointer is therefore tested before finish runs; a failed write ends silently too.
  context_.requestEffect(view, "clipboard.write", Json{{"text", std::move(url)}},
                         kClipboardTimeoutMs,
                         [alive = std::weak_ptr<int>(alive_),
                          finish = std::move(finish)](const EffectOutcome& outcome) {
                           if (alive.expired() || !outcome.ok) return;
                           finish();
                         });
}

// Stopping is final for kStops copies: a weak pointer taken from the reset marker is already
// expired, so their answers are ignored as well.
void MirrorActions::stop() {
  clears_.clear();
  alive_.reset();
}

void MirrorActions::writeLog(const LogLine& log) {
  try {
    context_.logs().writeLog("info", log.area, log.message, log.meta);
  } catch (const std::exception& error) {
    common::operatorNote("mirror", std::string("log line not stored: ") + error.what());
  }
}

}  // namespace kavro::shell::app::mirror

namespace kavro::shell::app::mirror {

std::string widgetEntryId(const WidgetEntry& entry) {
  return entry.accessKey.empty() ? entry.key : entry.accessKey;
}

// The outer loop fixes the group order and the inner one keeps catalogue order within a group. A
// group with no entries still appears with empty rows.
Json widgetLinksPanel(const i18n::Translator& t, const Json* syncDocument,
                      const WidgetAccess& access, const std::string& localOverlayUrl) {
  const bool locked = access.token.empty();
  std::vector<WidgetEntry> catalog = widgetCatalog(syncDocument);
  Json groups = Json::array();
  for (std::string_view group : kWidgetGroups) {
    Json rows = Json::array();
    for (const WidgetEntry& entry : catalog) {
      if (entry.group != group) continue;
      std::string url = widgetLink(access.origin, entry.path, access.token);
      // The same id goes into the row and its copy intent, so the intent names the row it came
      // from.
      std::string id = widgetEntryId(entry);
      Json copy =
          actionJson("copy", t.translate(locked ? "widgetLinks.locked" : "widgetLinks.copy"),
                     locked ? "lock" : "copy", !url.empty(),
                     intentJson("widgetLinks.copy", Json{{"key", id}}));
      rows.push_back(Json{{"key", id},
                          {"label", widgetEntryLabel(t, entry)},
                          {"link", linkText(t, url)},
                          {"note", locked ? Json(t.translate("token.required")) : Json(nullptr)},
                          {"copy", std::move(copy)},
                          {"open", openWidgetAction(t, url)}});
    }
    groups.push_back(Json{{"id", group},
                          {"label", t.translate("widgetLinks." + std::string(group))},
                          {"rows", std::move(rows)}});
  }
  // The local overlay card does not depend on the token, so its copy button stays enabled while
  // the panel is locked.
  return Json{{"title", t.translate("widgetLinks.title")},
              {"subtitle", t.translate("widgetLinks.subtitle")},
              {"token", counter("token", t.translate("widgetLinks.token"), access.masked)},
              {"notice", locked ? Json(t.translate("token.required")) : Json(nullptr)},
              {"local", Json{{"title", t.translate("widgetLinks.localOverlay")},
                             {"help", t.translate("widgetLinks.localOverlayHelp")},
                             {"url", localOverlayUrl},
                             {"copy", actionJson("copy", t.translate("widgetLinks.copy"), "copy",
                                                 true, intentJson("widgetLinks.copyLocal"))}}},
              {"groups", std::move(groups)}};
}

}  // namespace kavro::shell::app::mirror
