#pragma once

#include <vector>

#include "core/gifts/gift_catalog.hpp"

namespace kavro::gifts::detail {

// Fresh copies of the two shipped lists; the public accessors keep one of each for the run.
std::vector<GiftCatalogEntry> buildRegionCatalog();
std::vector<GiftCatalogEntry> buildSeedCatalog();

}  // namespace kavro::gifts::detail
