#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::server {

// One file of the UI bundle: its path ("/index.html", forward slashes), its bytes compressed with
// Brotli, and its length once decompressed.
struct BundleFile {
  std::string_view path;
  std::string_view compressed;
  std::size_t size = 0;
};

// The read-only table of UI files the server answers page requests from.
class Bundle {
 public:
  Bundle() = default;
  // Views into storage that outlives the bundle (the table compiled into the program).
  explicit Bundle(std::span<const BundleFile> files);

  // A bundle that owns its bytes: path → already compressed bytes and decompressed size. For
  // tests and tools.
  struct OwnedFile {
    std::string path;
    std::string compressed;
    std::size_t size = 0;
  };
  static Bundle fromOwned(std::vector<OwnedFile> files);

  // The file stored under exactly this key ("/assets/app.js"), or nullptr.
  [[nodiscard]] const BundleFile* find(std::string_view key) const;

  // The file a request path is answered with: one trailing "/" removed, percent-decoded (invalid
  // UTF-8 becomes U+FFFD), one leading "/" removed, empty → "index.html"; then the path itself,
  // the path + ".html", the path + "/index.html" and last "index.html". nullptr only when even
  // index.html is missing. `requestPath` carries no query.
  [[nodiscard]] const BundleFile* lookup(std::string_view requestPath) const;

  [[nodiscard]] std::size_t size() const { return files_.size(); }
  [[nodiscard]] std::span<const BundleFile> files() const { return files_; }

 private:
  std::vector<BundleFile> files_;  // sorted by path
  std::shared_ptr<const std::vector<OwnedFile>> owned_;
};

// The relative path a request path names after step 1 of the lookup ("" never: empty becomes
// "index.html").
std::string normalizeBundlePath(std::string_view requestPath);

// Percent-decodes a URL path; a "%" not followed by two hex digits stays as it is.
std::string percentDecode(std::string_view text);

// Decompresses Brotli data; nullopt when it is corrupt or would exceed `limit` bytes.
std::optional<std::string> decompressBrotli(std::string_view compressed, std::size_t sizeHint,
                                            std::size_t limit = std::size_t{256} << 20);

}  // namespace kavro::server
