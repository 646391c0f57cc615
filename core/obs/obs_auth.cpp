/*
 * Hashes password then salt, and hashes the Base64 text of that digest, not its raw bytes,
 * followed by the challenge; swapping either order changes the result.
 */
#include "core/obs/obs_auth.hpp"

#include "core/obs/detail/sha256.hpp"

namespace kavro::obs {

std::string sha256Base64(std::string_view bytes) {
  const auto digest = detail::sha256(bytes);
  return detail::base64(digest.data(), digest.size());
}

std::string authenticationString(std::string_view password, std::string_view salt,
                                 std::string_view challenge) {
  std::string secret = sha256Base64(std::string(password) + std::string(salt));
  return sha256Base64(secret + std::string(challenge));
}

}  // namespace kavro::obs
