#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kavro::obs::detail {

// The SHA-256 digest of the bytes, from the platform's own implementation (OpenSSL's libcrypto;
// Windows' CNG). Throws std::runtime_error when the digest cannot be computed.
std::array<unsigned char, 32> sha256(std::string_view bytes);

// Base64 with the standard alphabet and "=" padding.
std::string base64(const unsigned char* data, std::size_t size);

}  // namespace kavro::obs::detail
