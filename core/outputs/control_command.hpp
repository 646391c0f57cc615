#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/service/http.hpp"

namespace kavro::outputs {

// How long a control command may take before it counts as a transport failure, so a service that
// never answers cannot hold the action queue.
inline constexpr long kControlTimeoutMs = 15'000;

// The command a rule sends: its controlCommand, or "addLikes" when that is not set.
std::string controlCommandOf(const Json& rule);

// The body of a control command for this rule and event, field by field in the service's order.
// Event fields the event lacks are left out.
Json controlCommandBody(const Json& rule, const Json& event, std::string_view token);

// The request that carries the body: POST <baseUrl without trailing slashes>/api/actions/control
// as JSON. No authorisation header: the widget token in the body is the credential.
service::HttpRequest controlRequest(std::string_view baseUrl, const Json& body);

// The failure of a finished control request, or nothing when it succeeded: the transport's own
// text, else "Control action failed ({command})" with ": {error}" when the answer carries one.
std::optional<std::string> controlFailure(std::string_view command,
                                          const service::HttpResult& result);

}  // namespace kavro::outputs
