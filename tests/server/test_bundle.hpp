#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/server/bundle.hpp"

namespace kavro::server::testing {

// Brotli-compresses the files (path → content) into a bundle, as the build does.
std::shared_ptr<const Bundle> makeBundle(const std::map<std::string, std::string>& files);
std::string compressBrotli(const std::string& data);

}  // namespace kavro::server::testing
