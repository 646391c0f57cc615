/*
 * Serves as the lookup side of the UI bundle: a request path is normalized, tried under several
 * keys, and each key is found by binary search in a table sorted once at construction. Entries are
 * views, so their bytes must outlive the bundle or be owned by it. Decompression is a separate
 * step that callers apply to the bytes of an entry.
 */
#include "core/server/bundle.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "core/common/text.hpp"

namespace kavro::server {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void sortByPath(std::vector<BundleFile>& files) {
  std::sort(files.begin(), files.end(),
            [](const BundleFile& a, const BundleFile& b) { return a.path < b.path; });
}

}  // namespace

Bundle::Bundle(std::span<const BundleFile> files) : files_(files.begin(), files.end()) {
  sortByPath(files_);
}

Bundle Bundle::fromOwned(std::vector<OwnedFile> files) {
  Bundle bundle;
  // The strings reach their final place before any view is taken. Short strings keep their
  // characters inside the string object, so moving them afterwards would leave views dangling.
  auto owned = std::make_shared<const std::vector<OwnedFile>>(std::move(files));
  for (const auto& file : *owned) {
    bundle.files_.push_back(BundleFile{file.path, file.compressed, file.size});
  }
  sortByPath(bundle.files_);
  bundle.owned_ = std::move(owned);
  return bundle;
}

const BundleFile* Bundle::find(std::string_view key) const {
  auto it =
      std::lower_bound(files_.begin(), files_.end(), key,
                       [](const BundleFile& file, std::string_view k) { return file.path < k; });
  // lower_bound gives the first path not less than the key, which may be a different file, so
  // equality is still checked.
  if (it == files_.end() || it->path != key) return nullptr;
  return &*it;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist: in "%41" the last index is 2 and the size 3, so it decodes to "A",
    // while a final "%4" is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hexValue(text[i + 1]);
      int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string normalizeBundlePath(std::string_view requestPath) {
  if (!requestPath.empty() && requestPath.back() == '/') requestPath.remove_suffix(1);
  // Decoding comes first because escapes can produce invalid UTF-8 that the raw text does not
  // show.
  std::string path = common::sanitizeUtf8(percentDecode(requestPath));
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";
  return path;
}

const BundleFile* Bundle::lookup(std::string_view requestPath) const {
  const std::string path = normalizeBundlePath(requestPath);
  // For "/docs/" the keys are "/docs", "/docs.html", "/docs/index.html" and finally "/index.html",
  // so an unknown path gets the start page.
  for (const std::string& candidate :
       {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    if (const BundleFile* file = find(candidate)) return file;
  }
  return nullptr;
}

std::optional<std::string> decompressBrotli(std::string_view compressed, std::size_t sizeHint,
                                            std::size_t limit) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  // A correct hint of at least 1024 avoids regrowth; a wrong one only costs doublings, since the
  // limit caps the buffer whatever the hint says.
  out.resize(std::min(std::max<std::size_t>(sizeHint, 1024), limit));
  std::size_t availableIn = compressed.size();
  const auto* nextIn = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::size_t written = 0;
  for (;;) {
    std::size_t availableOut = out.size() - written;
    // Recomputed on every pass, because resizing may move the buffer.
    auto* nextOut = reinterpret_cast<std::uint8_t*>(out.data() + written);
    BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &availableIn, &nextIn,
                                                               &availableOut, &nextOut, nullptr);
    written = out.size() - availableOut;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (availableIn != 0) return std::nullopt;  // trailing garbage
      out.resize(written);
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      if (out.size() >= limit) return std::nullopt;
      out.resize(std::min(out.size() * 2, limit));
      continue;
    }
    return std::nullopt;  // corrupt, or truncated input
  }
}

}  // namespace kavro::server
