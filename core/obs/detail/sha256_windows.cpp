/*
 * Computes the digest through four CNG calls chained with &&, so the first failure skips the rest.
 * Handles are released before success is tested, so the throwing path releases them too.
 */
#include <windows.h>
// After windows.h: bcrypt.h uses its types.
#include <bcrypt.h>

#include <stdexcept>

#include "core/obs/detail/sha256.hpp"

namespace kavro::obs::detail {

std::array<unsigned char, 32> sha256(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool done = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
              BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
              BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                             static_cast<ULONG>(bytes.size()), 0) == 0 &&
              BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) == 0;
  // A handle whose call never ran is still null and is skipped; the hash goes before the algorithm
  // it was created from.
  if (hash != nullptr) BCryptDestroyHash(hash);
  if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!done) throw std::runtime_error("Could not compute the OBS authentication string.");
  return digest;
}

}  // namespace kavro::obs::detail
