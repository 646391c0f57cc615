/*
 * Draws bytes from the operating system's random source and formats them as UUIDs and prefixed
 * ids. A failing source throws, so no id is ever built from unfilled bytes.
 */
#include "core/common/uuid.hpp"

#include <array>
#include <cstdint>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
// After windows.h: bcrypt.h uses its types.
#include <bcrypt.h>
#else
#include <sys/random.h>
#include <cerrno>
#endif

namespace kavro::common {

void secureRandomBytes(void* data, std::size_t size) {
#ifdef _WIN32
  if (BCryptGenRandom(nullptr, static_cast<PUCHAR>(data), static_cast<ULONG>(size),
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    throw std::runtime_error("The system random source failed.");
  }
#else
  auto* out = static_cast<unsigned char*>(data);
  while (size > 0) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // carries on from where it stopped until the buffer is full.
    ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("The system random source failed.");
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
#endif
}

std::string randomUuid() {
  std::array<std::uint8_t, 16> b{};
  secureRandomBytes(b.data(), b.size());
  // Bits fixed by the UUID format: the high half of byte 6 becomes the version, 4 (0xAB turns into
  // 0x4B), and the top two bits of byte 8 become 10 (0xFF turns into 0xBF).
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
  }
  return out;
}

std::string prefixedId(std::string_view prefix) {
  std::string out(prefix);
  out.push_back('-');
  out += randomUuid();
  return out;
}

}  // namespace kavro::common
