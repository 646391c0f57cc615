#pragma once

#include "core/common/json.hpp"

// The creator's community settings as the stand-in service keeps them on its web dashboard: the
// `rankings`, `comments`, `autoReplies` and `loyalty` records. The loyalty members follow the
// simulated live's top supporters, so the loyalty page moves with the live like the rankings do.
namespace kavro::devservice {

// Adds the records to a sync document whose `liveSnapshot` is already set; a record the document
// already holds (saved through the feature configuration) is kept.
void addCommunityRecords(Json& syncDocument);

}  // namespace kavro::devservice
