#include "host/description.hpp"

#include <stdexcept>

#include "core/service/service_client.hpp"

namespace kavro::host {

AppDescription buildAppDescription(const BuildInfo& info,
                                   std::shared_ptr<const server::Bundle> bundle) {
  if (!bundle || bundle->find("/index.html") == nullptr) {
    throw std::runtime_error("the embedded interface bundle has no index.html");
  }
  AppDescription description;
  description.identity = AppIdentity{
      std::string(info.productName),
      std::string(info.version),
      "app.kavro.desktop",
      "KAVRO",
      "KAVRO desktop runtime for local live actions",
      "seltavo_desktop_runtime",
  };
  description.window.title = description.identity.productName;
  description.platform = info.platform;
  description.arch = info.arch;
  // The same origin the core will use for this run, so that the terminal names the right server.
  const service::OriginOverride named =
      service::originOverrideFromEnvironment(service::ServiceSettings{});
  description.serviceOrigin = named.origin.empty() ? std::string(info.serviceOrigin) : named.origin;
  description.bundle = std::move(bundle);
  return description;
}

}  // namespace kavro::host
