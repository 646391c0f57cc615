#pragma once

#include <string>

#include "core/engine/engine_types.hpp"

namespace kavro::engine {

// The text a speech output says for this job under these settings; "" means nothing is spoken.
std::string speechTextFor(const ActionJob& job, const TtsSettings& settings);

}  // namespace kavro::engine
