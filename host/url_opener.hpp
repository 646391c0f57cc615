#pragma once

#include <optional>
#include <string>

namespace kavro::host {

// Hands an address to the system's default handler (browser, mail or telephony program).
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // nullopt when handed over; otherwise the opener's own error text.
  virtual std::optional<std::string> open(const std::string& uri) = 0;
};

}  // namespace kavro::host
