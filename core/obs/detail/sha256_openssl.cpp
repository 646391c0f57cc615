/*
 * Hashes in one call to OpenSSL's digest interface; a failed call or a length other than 32
 * throws, so no partial digest reaches the caller.
 */
#include <openssl/evp.h>

#include <stdexcept>

#include "core/obs/detail/sha256.hpp"

namespace kavro::obs::detail {

std::array<unsigned char, 32> sha256(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("Could not compute the OBS authentication string.");
  }
  return digest;
}

}  // namespace kavro::obs::detail
