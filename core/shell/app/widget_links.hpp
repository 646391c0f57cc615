#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/i18n/localisation.hpp"

// The service's stream widgets: the widget token, the catalogue of widget pages and the links OBS
// loads. The service renders every widget under its own origin; the app only builds links to
// them, so no link built here ever leaves that origin.
namespace kavro::shell::app {

// The widget token the links may carry: empty when it holds a control character (it could not
// travel in a link unaltered, and would only ever be refused by the service).
std::string usableWidgetToken(std::string_view token);

// The five catalogue groups in the order the widget links panel lists them.
inline constexpr std::string_view kWidgetGroups[] = {"alerts", "goals", "rankings", "studio",
                                                     "bot"};

struct WidgetEntry {
  std::string key;
  std::string group;     // one of kWidgetGroups
  std::string labelKey;  // "access." + accessKey
  std::optional<std::string> label;
  std::optional<std::string> labelAr;
  std::string path;  // begins with "/widget/"; may carry a query
  std::string accessKey;
};

// A service catalogue is read up to its first kWidgetCatalogRead items and gives at most
// kWidgetCatalogCap widgets (distinct keys); the rest of a longer list is left unread, so a huge
// list costs no more than a long one on every page that shows the catalogue.
inline constexpr std::size_t kWidgetCatalogCap = 64;
inline constexpr std::size_t kWidgetCatalogRead = 512;

// The catalogue used when the sync document carries no usable one (17 entries).
std::vector<WidgetEntry> builtInWidgetCatalog();
// The sync document's `access.widgetCatalog` filtered and keyed (a later entry with the same key
// replaces the earlier one in its place), else the built-in catalogue. Null reads as no document.
std::vector<WidgetEntry> widgetCatalog(const Json* syncDocument);
// The dictionary's label of the entry, else its own English label, else its Arabic one, else the
// section label of its key.
std::string widgetEntryLabel(const i18n::Translator& translator, const WidgetEntry& entry);

// The link of a widget page under the service origin with `token` set as its query parameter (an
// existing one replaced, the value percent-encoded). Empty when the token is empty, the origin is
// not an absolute web address, or the path is not a widget page of that origin (another scheme,
// another host, a path that climbs out of /widget/).
std::string widgetLink(std::string_view origin, std::string_view path, std::string_view token);
// The service address of a widget page path written out whole (query included, the caller encodes
// its values); empty under the same conditions as widgetLink.
std::string widgetPageUrl(std::string_view origin, std::string_view pathAndQuery);
// The link as the window shows it: every `token` query value masked (common::maskToken), so a
// window shared on stream never shows the widget token; Copy and Open use the link itself.
std::string maskedWidgetLink(std::string_view link);

}  // namespace kavro::shell::app
