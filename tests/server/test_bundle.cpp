/*
 * Builds in-memory bundles for tests by compressing each file with Brotli and passing the results
 * to Bundle.
 */
#include "tests/server/test_bundle.hpp"

#include <brotli/encode.h>

#include <stdexcept>

namespace kavro::server::testing {

std::string compressBrotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  // Goes in as the buffer's capacity and comes back as the compressed length, which the resize
  // below needs to drop the unused tail.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::shared_ptr<const Bundle> makeBundle(const std::map<std::string, std::string>& files) {
  std::vector<Bundle::OwnedFile> owned;
  for (const auto& [path, content] : files) {
    // Keeps the uncompressed length beside the compressed bytes.
    owned.push_back(Bundle::OwnedFile{path, compressBrotli(content), content.size()});
  }
  return std::make_shared<const Bundle>(Bundle::fromOwned(std::move(owned)));
}

}  // namespace kavro::server::testing
