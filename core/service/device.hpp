#pragma once

#include <string>

#include "core/store/store.hpp"

namespace kavro::service {

// The installation's id, "win-<uuid>": read at every use, created and stored on first use.
// When the store refuses the write the new id is still returned (and made again next time).
std::string getDeviceId(store::KeyValueStore& store);

}  // namespace kavro::service
