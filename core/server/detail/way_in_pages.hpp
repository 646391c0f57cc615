#pragma once

#include <string>
#include <string_view>

// The two short pages browser preview shows instead of the interface: the bare address opened
// without a way in (the page then goes to /way-in), and a one-time link opened a second time.
// Both say how to get a new link and carry no secret; English first, then Arabic.
namespace kavro::server::detail {

enum class WayInPage {
  kNeedsLink,  // where the interface sends a browser tab that has no valid session secret
  kLinkUsed,   // a one-time link that is unknown or already used
};

std::string wayInPage(WayInPage page);

// The policy sent with those pages: their own inline styles and nothing else.
inline constexpr std::string_view kWayInPagePolicy =
    "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

}  // namespace kavro::server::detail
