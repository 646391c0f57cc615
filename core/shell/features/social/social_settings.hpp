#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/i18n/localisation.hpp"
#include "core/shell/app/mirror_kit.hpp"

// The social widget's settings as the sync document carries them, completed and kept in shape,
// and the page built over a local draft of them. Pure functions: checked and timed without an
// application.
namespace kavro::shell::app::social {

inline constexpr std::string_view kLayouts[] = {"list", "cards", "compact"};
inline constexpr std::string_view kStyles[] = {"brand",      "minimal",     "neon",
                                               "orbRotator", "glassTicker", "holoStack"};
inline constexpr std::string_view kDesigns[] = {"current", "orbRotator", "glassTicker",
                                                "holoStack"};
// The local controls edit this many accounts; the rest stay as synced.
inline constexpr std::size_t kEditableAccounts = 8;

// The synced `maxVisible`: 6 when absent, zero or not a number, else rounded and kept in 1..12.
int maxVisibleOf(const Json* value);

// A complete social record {accounts, displayLayout, displayStyle, showIcons, maxVisible, rtl,
// source} from a synced one (null or not an object reads as none). Accounts: non-objects dropped,
// id from its id, else its name, else a new UUID; no accounts at all give the five defaults, a
// list of nothing usable gives the single "Social" account.
Json normalise(const Json* synced);

// The badge an account shows on the preview card.
std::string badge(const Json& account, bool showIcons);

// The enabled accounts the preview card shows: the first max(1, maxVisible).
std::vector<const Json*> visibleAccounts(const Json& record);
// The preview overlay's message: the enabled accounts with a handle, as "name: handle".
// Empty when there is none.
std::string previewMessage(const Json& record, std::size_t* shown = nullptr);

// The style and layout a design shows ("current" takes the draft's).
struct Design {
  std::string id;
  std::string style;
  std::string layout;
};
Design designOf(const Json& draft, std::string_view designId);
// The widget link of a design; empty without a token.
std::string designLink(const mirror::WidgetAccess& access, const Design& design);

std::string styleLabel(const i18n::Translator& t, std::string_view style);
std::string layoutLabel(const i18n::Translator& t, std::string_view layout);

Json socialPage(const i18n::Translator& t, const mirror::WidgetAccess& access, const Json& draft,
                std::string_view selectedDesign);

}  // namespace kavro::shell::app::social
