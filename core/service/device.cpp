#include "core/service/device.hpp"

#include "core/common/uuid.hpp"
#include "core/store/keys.hpp"

namespace kavro::service {

std::string getDeviceId(store::KeyValueStore& store) {
  if (auto stored = store.get(store::keys::kDevice); stored && !stored->empty()) return *stored;
  std::string id = common::prefixedId("win");
  try {
    store.set(store::keys::kDevice, id);
  } catch (const store::StoreError&) {
    // Storage unavailable: the id lives for this call only; the next call tries again.
  }
  return id;
}

}  // namespace kavro::service
