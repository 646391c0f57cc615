#pragma once

#include "core/common/json.hpp"

// The creator's overlay settings as the stand-in service keeps them on its web dashboard: the
// widget catalogue (`access.widgetCatalog`) and the `alerts`, `goals` and `effects` records. They
// differ from the desktop's defaults in a few fields, so a synced page shows what came from here.
namespace kavro::devservice {

// {access, alerts, goals, effects}.
Json widgetRecords();

// Adds the records to a sync document; a record the document already holds (saved through the
// feature configuration) is kept.
void addWidgetRecords(Json& syncDocument);

}  // namespace kavro::devservice
