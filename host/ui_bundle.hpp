#pragma once

#include <span>

#include "core/server/bundle.hpp"

namespace kavro::host {

// The UI bundle compiled into the program (generated at build time from ui/dist, or from the
// placeholder page when the UI was not built).
std::span<const server::BundleFile> uiBundleFiles();

}  // namespace kavro::host
