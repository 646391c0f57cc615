#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "tools/devservice/http_types.hpp"

// The stand-in's stream widgets: small but real pages under /widget/ that OBS (and the app's
// preview frames) load. Each checks the widget token, draws its kind with the query's settings
// and the simulator's live snapshot, and reloads itself to follow the live.
namespace kavro::devservice {

// The page for a GET of `path` (under /widget/) with its query; nothing for another path.
// A missing or wrong token gives the "unknown token" page with status 404.
std::optional<HttpResponse> serveWidgetPage(std::string_view path,
                                            const std::map<std::string, std::string>& query,
                                            const std::string& widgetToken, const Json& snapshot);

}  // namespace kavro::devservice
