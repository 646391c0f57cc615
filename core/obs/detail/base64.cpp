/*
 * Encodes bytes three at a time, packing each group into 24 bits and writing it as four characters
 * of six bits each.
 */
#include "core/obs/detail/sha256.hpp"

namespace kavro::obs::detail {

std::string base64(const unsigned char* data, std::size_t size) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(4 * ((size + 2) / 3));
  for (std::size_t i = 0; i < size; i += 3) {
    const std::size_t left = size - i;
    // Missing bytes count as zero bits: a lone 0x4D gives 0x4D0000, whose first sextets are 19 and
    // 16, hence "TQ==".
    const unsigned value = (unsigned{data[i]} << 16) | (left > 1 ? unsigned{data[i + 1]} << 8 : 0) |
                           (left > 2 ? unsigned{data[i + 2]} : 0);
    out += kAlphabet[(value >> 18) & 63];
    out += kAlphabet[(value >> 12) & 63];
    out += left > 1 ? kAlphabet[(value >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[value & 63] : '=';
  }
  return out;
}

}  // namespace kavro::obs::detail
