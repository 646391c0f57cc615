#pragma once

#include <string_view>

#include "core/common/json.hpp"
#include "core/runtime/native_bridge.hpp"
#include "host/build_info.hpp"
#include "host/command_dispatcher.hpp"
#include "host/url_opener.hpp"

namespace kavro::host {

inline constexpr std::string_view kOnlyWebLinks =
    "Only http and https links can be opened externally.";

// RuntimeInfo: version, platform, arch, in this order, then the window backend in use when known.
Json runtimeInfo(const BuildInfo& info, std::string_view window = {});

// Trims the address, accepts only "http://…" and "https://…" (case-sensitive) and hands it to
// the opener.
runtime::NativeReply openExternalUrl(std::string_view url, UrlOpener& opener);

// `runtime_info` and `open_external_url`.
// `window` names the window backend in use ("webkitgtk", "app-mode: /usr/bin/chromium").
void addRuntimeCommands(CommandDispatcher& dispatcher, const BuildInfo& info, UrlOpener& opener,
                        std::string window = {});

}  // namespace kavro::host
