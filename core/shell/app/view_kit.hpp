#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/i18n/localisation.hpp"

// The small pieces every view model is made of. Every text in a view model is final: translated
// for the current locale and formatted; the renderer adds nothing but layout.
namespace kavro::shell::app {

// {"name": …, "args": …}: what a clickable part sends back.
Json intentJson(std::string_view name, Json args = Json::object());
// The intent that opens a page of the application.
Json navigateIntent(std::string_view pageId);
// The intent that opens a web page in the system browser.
Json openExternalIntent(std::string_view url);
// An Action of the view-model contract: {id, label, icon, enabled, intent}.
Json actionJson(std::string_view id, std::string label, std::string_view icon, bool enabled,
                Json intent);
// An action whose call is waiting for its answer: shown busy and not clickable until it ends.
Json pendingAction(Json action, bool pending);
// A labelled figure: {id, label, value}.
Json labelledJson(std::string_view id, std::string label, std::string value);
// A field of a page form: each edit sends {"name": intent, "args": {"field": id, "value": …}}.
Json formField(std::string_view id, std::string_view type, std::string label, Json value,
               bool enabled, std::string_view intent);

// The member at the end of a chain of object keys; null when any link is missing.
const Json* jsonPath(const Json* value, std::initializer_list<std::string_view> keys);
// The text of a JSON string; empty for anything else.
std::string textOf(const Json* value);

// The service's live snapshot in a sync document (`liveSnapshot`); null when there is none.
const Json* liveSnapshotOf(const Json* syncDocument);
// A count of the live snapshot, formatted; absent or not a number counts 0.
std::string snapshotCount(const i18n::Translator& t, const Json* snapshot, std::string_view key);
// A list member of an object; the empty list when it is absent or not a list.
const Json& listField(const Json* object, std::string_view key);

// The tone a capture status is drawn in: "ok", "warning", "danger" or "idle".
std::string_view captureTone(std::string_view status);

// The question a restored backup's other server waits on: {title, text, origin, current,
// actions [switch, keep]}; null when no change waits.
Json originChangeView(const i18n::Translator& t, std::string_view current,
                      const std::optional<std::string>& pending);

// The line-icon name of a page (a "circle" for an unknown page).
std::string_view pageIcon(std::string_view pageId);

}  // namespace kavro::shell::app
