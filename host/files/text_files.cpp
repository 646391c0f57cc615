/*
 * Writes and reads whole files through C stdio, handing failures back as text. Both directions
 * open through one helper whose handle closes the file on early returns. errno is cleared before
 * the open, so a later step that fails without setting it is reported as EIO. Reading checks size
 * while it collects bytes and UTF-8 only at the end.
 */
#include "host/files/text_files.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "host/files/path_style.hpp"

namespace kavro::host::files {
namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed open never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

FileHandle openFile(std::string_view path, bool write) {
  const std::filesystem::path native = nativePath(path);
#ifdef _WIN32
  // Binary mode stops Windows from translating line endings in either direction.
  return FileHandle(_wfopen(native.c_str(), write ? L"wb" : L"rb"));
#else
  return FileHandle(std::fopen(native.c_str(), write ? "wb" : "rb"));
#endif
}

std::string systemError(int code) {
  return std::generic_category().message(code);
}

// Length of the UTF-8 sequence that starts with `lead`, 0 when it cannot start one.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF are continuation bytes, so all
  // of these fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    // Plain ASCII runs are the common case of JSON text.
    if (data[i] < 0x80) {
      ++i;
      continue;
    }
    const unsigned char lead = data[i];
    const std::size_t length = sequenceLength(lead);
    // The length test must precede the reads below: E2 82 at the end of the text needs three
    // bytes, has two, and is refused.
    if (length == 0 || i + length > size) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((data[i + k] & 0xC0) != 0x80) return false;
    }
    const unsigned char second = data[i + 1];
    if (lead == 0xE0 && second < 0xA0) return false;  // overlong
    if (lead == 0xED && second > 0x9F) return false;  // UTF-16 surrogates
    if (lead == 0xF0 && second < 0x90) return false;  // overlong
    if (lead == 0xF4 && second > 0x8F) return false;  // past U+10FFFF
    i += length;
  }
  return true;
}

std::optional<std::string> writeTextFile(std::string_view path, std::string_view content) {
  errno = 0;
  FileHandle file = openFile(path, true);
  if (!file) return systemError(errno);
  // Empty content skips the write, but the open has already created or emptied the file.
  if (!content.empty() &&
      std::fwrite(content.data(), 1, content.size(), file.get()) != content.size()) {
    return systemError(errno != 0 ? errno : EIO);
  }
  // A full disk often shows only when the buffered bytes are flushed.
  std::FILE* raw = file.release();
  // Closed by hand because the deleter ignores the result of fclose; release() above prevents a
  // second close.
  if (std::fclose(raw) != 0) return systemError(errno != 0 ? errno : EIO);
  return std::nullopt;
}

TextFileRead readTextFile(std::string_view path, std::size_t maxBytes) {
  TextFileRead result;
  errno = 0;
  FileHandle file = openFile(path, false);
  if (!file) {
    result.error = systemError(errno);
    return result;
  }
  char buffer[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    result.text.append(buffer, got);
    if (result.text.size() > maxBytes) {
      result.error = std::string(kTooLargeText);
      result.text.clear();
      return result;
    }
    // A short count means end of file or an error, which ferror tells apart below.
    if (got < sizeof buffer) break;
  }
  if (std::ferror(file.get())) {
    // A folder opens on some systems and fails only here, with the reason in errno.
    result.error = systemError(errno != 0 ? errno : EIO);
    result.text.clear();
    return result;
  }
  if (!isValidUtf8(result.text)) {
    result.error = std::string(kNotUtf8Text);
    result.text.clear();
  }
  return result;
}

}  // namespace kavro::host::files
