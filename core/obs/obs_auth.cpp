#include "core/obs/obs_auth.hpp"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace kavro::obs {

std::string sha256Base64(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digestLength = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &digestLength, EVP_sha256(), nullptr) !=
      1) {
    throw std::runtime_error("Could not compute the OBS authentication string.");
  }
  // EVP_EncodeBlock writes 4 characters per 3 bytes plus a terminating NUL.
  std::string encoded(4 * ((digestLength + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest.data(),
                                static_cast<int>(digestLength));
  if (written < 0) throw std::runtime_error("Could not compute the OBS authentication string.");
  encoded.resize(static_cast<std::size_t>(written));
  return encoded;
}

std::string authenticationString(std::string_view password, std::string_view salt,
                                 std::string_view challenge) {
  std::string secret = sha256Base64(std::string(password) + std::string(salt));
  return sha256Base64(secret + std::string(challenge));
}

}  // namespace kavro::obs
