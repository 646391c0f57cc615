#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/shell/app/app_state.hpp"
#include "core/i18n/localisation.hpp"

// The view models the renderer draws. Every text in them is final: translated for the current
// locale and formatted; the renderer adds nothing but layout.
namespace kavro::shell::app {

// Figures from the local records that the top bar's notifications show.
struct RecordFigures {
  std::size_t errorsAndWarnings = 0;  // log entries of level "error" or "warning"
  std::size_t pendingLogs = 0;        // at most 50 are counted
  std::size_t pendingSessions = 0;    // at most 20 are counted
  Json recentLogs = Json::array();    // the five newest log entries
};

// Reads the figures from a list of log records (newest first).
RecordFigures recordFiguresFromLogs(const Json& logs, std::size_t pendingLogs,
                                    std::size_t pendingSessions);

std::size_t notificationCount(const AppState& state, const RecordFigures& figures);

// The display name in the top bar: the synced account's, else the session's, else the default.
std::string creatorDisplayName(const AppState& state, const i18n::Translator& translator);
// The first two characters of a name, upper-cased.
std::string avatarInitials(std::string_view name);
// "{current} of {total} pages in this section" for the page.
std::string sectionProgressText(const i18n::Translator& translator, std::string_view pageId);

// {"name": …, "args": …}: what a clickable part sends back.
Json intentJson(std::string_view name, Json args = Json::object());
// An Action of the view-model contract: {id, label, icon, enabled, intent}.
Json actionJson(std::string_view id, std::string label, std::string_view icon, bool enabled,
                Json intent);
// A labelled figure: {id, label, value}.
Json labelledJson(std::string_view id, std::string label, std::string value);

Json buildShellView(const AppState& state, const i18n::Translator& translator,
                    const RecordFigures& figures);
// Built for the current page only.
Json buildPageView(const AppState& state, const i18n::Translator& translator);

}  // namespace kavro::shell::app
