#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/engine/engine_types.hpp"

namespace kavro::outputs {

// Turns a rule's media or audio reference into an address a view can load: web, file, data and
// blob addresses as written; Windows drive and network paths as file: URLs; the UI bundle's own
// /assets/ files as written; on POSIX systems an absolute path of an existing file on this PC as
// a file: URL; other paths beginning with "/" resolved against the service origin
// when there is a control target. Empty for an empty reference.
std::string resolveMediaSource(std::string_view reference,
                               const std::optional<engine::ControlTarget>& target);

}  // namespace kavro::outputs
