#pragma once

#include <webkit2/webkit2.h>

namespace kavro::host {

// The window is an application, not a browser: of WebKit's context menu only the editing actions
// stay (cut, copy, paste, select all, spelling), never Back, Forward, Reload, opening or saving
// links and pictures, or the inspector. True when anything is left to show.
bool trimToEditingActions(WebKitContextMenu* menu);

}  // namespace kavro::host
