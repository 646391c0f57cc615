#pragma once

#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/i18n/localisation.hpp"
#include "core/shell/app/mirror_kit.hpp"

// The challenge widgets' settings from the sync document laid over their defaults, and the page
// built from them. Pure functions: checked and timed without an application.
namespace kavro::shell::app::challenges {

inline constexpr std::string_view kWidgets[] = {"coins", "gift", "teams", "subathon"};

// The built-in challenge settings {gift, coins, subathon, teams, source}.
const Json& defaults();
// The defaults with a synced record laid over them section by section and field by field; the
// team gift lists are replaced only by non-empty synced lists.
Json settingsOver(const Json* synced);

// How many of the subathon's follow, gift, likes and diamond rules are enabled.
int subathonRuleCount(const Json& settings);

// The widget's path under /widget/; empty for an unknown key.
std::string_view widgetPath(std::string_view key);
// The widget link and its alternate ("-copy3") link; empty without a token.
std::string widgetUrl(const mirror::WidgetAccess& access, std::string_view key, bool alternate);

std::string widgetLabelKey(std::string_view key);  // the dictionary key of the label
std::string widgetLabel(const i18n::Translator& t, std::string_view key);
// The text a preview of the widget shows on the overlay.
std::string previewText(const Json& settings, std::string_view key);

Json challengesPage(const i18n::Translator& t, const mirror::WidgetAccess& access,
                    const Json& settings, std::string_view selected);

}  // namespace kavro::shell::app::challenges
