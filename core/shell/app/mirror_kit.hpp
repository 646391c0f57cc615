#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/common/json.hpp"
#include "core/i18n/localisation.hpp"
#include "core/runtime/scheduler.hpp"
#include "core/shell/app/widget_links.hpp"

// The kit of the pages that mirror settings the creator keeps on the web dashboard: each reads
// one record of the sync document over its own defaults, shows counters, widget links and live
// previews, and offers preview, copy and open actions. A mirror page is a table of its defaults,
// links and texts plus these pieces.
namespace kavro::shell::app {

class FeatureContext;

namespace mirror {

// `defaults` with each of its fields replaced by the synced record's field of the same JSON kind
// (number, text, true/false, list, object); a missing, null or differently typed field keeps the
// default. Fields the defaults do not have are dropped. A synced value that is not an object
// gives the defaults.
Json recordOver(const Json& defaults, const Json* synced);

// A member of the sync document; null when there is no document or no such member.
const Json* syncedRecord(const Json* syncDocument, std::string_view key);

// The service origin and the widget token, as every mirror page needs them.
struct WidgetAccess {
  std::string origin;
  std::string token;  // empty: no link can be built
  std::string masked;
};
WidgetAccess widgetAccess(FeatureContext& context);

// A query in form encoding (letters, digits and * - . _ as they are, a space as "+", every other
// byte as %XX), its pairs in the given order and joined by "&".
std::string formQuery(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

// --- view pieces ---

// {id, label, value}: one counter of the page head.
Json counter(std::string_view id, std::string label, std::string value);
// The counter of the masked widget token (`widgetLinks.token`).
Json tokenCounter(const i18n::Translator& t, const WidgetAccess& access);
// A counter showing where the settings came from (the settings source label).
Json sourceCounter(const i18n::Translator& t, std::string_view id, std::string label,
                   std::string_view source);

// {url, text}: the link, or an empty url and the `token.required` text.
Json linkText(const i18n::Translator& t, const std::string& url);
// The embedded frame of a widget: {url} with the link, or the token-required frame {url: "",
// locked: {label, text}} without one.
Json frame(const i18n::Translator& t, const std::string& url);
// An open link to a widget (`widgetLinks.open`), or the disabled "Locked" marker without a link.
Json openWidgetAction(const i18n::Translator& t, const std::string& url);
// An open link to a web dashboard page.
Json openWebAction(std::string_view id, std::string label, const std::string& url);
// A copy button; disabled without a link.
Json copyAction(std::string label, const std::string& url, Json intent);

// The live preview block: {title, help, actions, frame, link}.
Json previewBlock(const i18n::Translator& t, std::string title, std::string help, Json actions,
                  const std::string& url);

// The widget preview card: {id, label, subtitle, actions, frame, link}; `details` are the page's
// own (drawn between the actions and the frame).
struct PreviewCard {
  std::string id;
  std::string label;
  std::string subtitle;
  std::optional<Json> previewIntent;  // null: no preview button
  Json copyIntent;
  std::string webUrl;  // empty: no link to the web settings
  std::string url;     // the widget link; empty without a token
  Json details = Json::object();
};
Json previewCard(const i18n::Translator& t, const PreviewCard& card);

// The widget links panel of the web dashboard hub: the token, the local overlay card and the
// catalogue's five groups. Its copy buttons send `widgetLinks.copyLocal` and `widgetLinks.copy`
// {key} (the entry's id).
Json widgetLinksPanel(const i18n::Translator& t, const Json* syncDocument,
                      const WidgetAccess& access, const std::string& localOverlayUrl);
// The key a widget links panel row is copied by.
std::string widgetEntryId(const WidgetEntry& entry);

// --- actions ---

// A log entry a page action writes (level "info").
struct LogLine {
  std::string area;
  std::string message;
  Json meta = Json::object();
};

// The preview and copy actions of a mirror page. Owns the timers that clear the previews; stop()
// before the context goes away.
// A status message: the dictionary's (said again after a language switch) or given words.
using StatusText = std::variant<std::string, i18n::LocalText>;

class MirrorActions {
 public:
  explicit MirrorActions(FeatureContext& context) : context_(context) {}

  // Publishes a "message" overlay with a new id, `title` and `message` in the centre, writes the
  // log line, sets the status message, and publishes the empty overlay `clearAfterMs` later.
  void preview(std::string title, std::string message, std::int64_t clearAfterMs, LogLine log,
               StatusText status);

  enum class ClipboardFailure {
    kStillReport,  // the log line and the message follow whatever the clipboard did
    kStops,        // nothing follows a failed write
  };
  // Writes `url` to the clipboard, then the log line (when given) and the status message.
  void copy(std::string url, std::optional<LogLine> log, StatusText status,
            ClipboardFailure onFailure);

  void stop();

 private:
  void say(StatusText status);
  void writeLog(const LogLine& log);

  FeatureContext& context_;
  std::vector<runtime::Timer> clears_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace mirror
}  // namespace kavro::shell::app
