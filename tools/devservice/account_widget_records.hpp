#pragma once

#include "core/common/json.hpp"

// The creator's social widget and challenge widget settings as the stand-in service keeps them on
// its web dashboard: a few fields differ from the desktop's defaults, so a synced page shows what
// came from here.
namespace kavro::devservice {

// {social, challenges}.
Json accountWidgetRecords();

}  // namespace kavro::devservice
