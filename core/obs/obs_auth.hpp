#pragma once

#include <string>
#include <string_view>

namespace kavro::obs {

// Base64 (standard alphabet, "=" padding) of the SHA-256 digest of the bytes.
// Throws std::runtime_error when the digest cannot be computed.
std::string sha256Base64(std::string_view bytes);

// The obs-websocket v5 authentication string:
// Base64(SHA-256(Base64(SHA-256(password + salt)) + challenge)).
std::string authenticationString(std::string_view password, std::string_view salt,
                                 std::string_view challenge);

}  // namespace kavro::obs
