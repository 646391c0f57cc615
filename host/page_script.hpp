#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavro::host {

// The script the window injects at document start into its top frame. On the loopback origins
// only, it sets `window.kavroSession` (the control channel's secret), defines
// `window.kavroNative.invoke(name, args)` → Promise (rejected with the refusal text itself),
// intercepts link clicks that should open outside the app, and reports the first paint.
//
// `transport` is platform JavaScript that defines `const post = (message) => Promise<reply>`;
// every message carries the secret, so frames of other origins cannot use the channel.
std::string pageScript(const std::vector<std::string>& origins, std::string_view secret,
                       std::string_view transport);

// The schemes a link may hand to the system's default handler.
bool isExternalLinkScheme(std::string_view uri);

}  // namespace kavro::host
