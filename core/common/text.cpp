/*
 * Text helpers that work on UTF-8 bytes but follow Unicode or UTF-16 rules where callers need
 * them, using ICU for decoding, case mapping and character classes. Trimming, measuring,
 * truncating and sanitising step through the text one code point at a time, and a negative code
 * point marks an ill-formed sequence. Each function returns a new value and keeps no state.
 */
#include "core/common/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace kavro::common {
namespace {

// Reads one code point at `i`, advancing it; invalid bytes give a negative value.
UChar32 nextCodePoint(std::string_view s, std::int32_t& i) {
  UChar32 c = 0;
  auto length = static_cast<std::int32_t>(s.size());
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, length, c);
  return c;
}

}  // namespace

std::string trim(std::string_view text) {
  auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c = nextCodePoint(text, next);
    // An ill-formed byte counts as content: trimming stops there and keeps it.
    if (c < 0 || !isScriptSpace(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t prev = end;
    UChar32 c = 0;
    // Steps backwards, with `begin` as the lower bound so that it never reads into the part
    // already trimmed.
    U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), begin, prev, c);
    if (c < 0 || !isScriptSpace(c)) break;
    end = prev;
  }
  return std::string(
      text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string toLower(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string out;
  if (ascii) {
    // Most names are ASCII; skip the ICU round trip for them.
    out.reserve(text.size());
    for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return out;
  }
  // Case mapping runs on UTF-16 and can change the byte length. The root locale keeps the result
  // the same whatever the language of the host.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  u.toUTF8String(out);
  return out;
}

std::string toUpper(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  std::int32_t i = 0;
  auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 c = nextCodePoint(text, i);
    // Code points above U+FFFF need a surrogate pair. An ill-formed sequence is negative and
    // counts as one unit, the width of the U+FFFD that would replace it.
    units += (c > 0xFFFF) ? 2 : 1;
  }
  return units;
}

std::string truncateUtf16(std::string_view text, std::size_t maxUnits) {
  std::size_t units = 0;
  std::int32_t i = 0;
  auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    // `i` moves only once the whole code point fits. With a limit of 2, "a😀b" gives "a": the emoji
    // would bring the total to 3.
    std::int32_t next = i;
    UChar32 c = nextCodePoint(text, next);
    std::size_t width = (c > 0xFFFF) ? 2 : 1;
    if (units + width > maxUnits) break;
    units += width;
    i = next;
  }
  return std::string(text.substr(0, static_cast<std::size_t>(i)));
}

std::vector<std::string> splitTrimmed(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The test is <= so that the part after the last separator is visited even when empty; the last
  // pass sets `start` to size + 1, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    std::string part = trim(text.substr(start, end - start));
    if (!part.empty()) parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

std::string sanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::int32_t i = 0;
  auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    std::int32_t start = i;
    // Decoding always advances `i`, even on ill-formed input, so the loop ends, and valid
    // sequences are copied byte for byte.
    UChar32 c = nextCodePoint(text, i);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

bool isScriptSpace(std::int32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0xFEFF:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      // The marks U+FEFF, U+2028 and U+2029 are listed above because they are not in the space
      // separator category. The range test also keeps negative code points away from ICU.
      return c > 0x7F && u_charType(c) == U_SPACE_SEPARATOR;
  }
}

// Keeps a stack of segments: "." is dropped and ".." pops one, or does nothing at the root.
// "/a/b/../c/." leaves a and c and ends in a dot segment, giving "/a/c/". Empty segments are kept,
// so "/a//b" is unchanged.
std::string removeDotSegments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t pos = 1;  // path begins with "/"
  bool trailingSlash = false;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    std::string_view segment =
        path.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    bool last = next == std::string_view::npos;
    if (segment == ".") {
      trailingSlash = last;
    } else if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      trailingSlash = last;
    } else {
      segments.push_back(segment);
      trailingSlash = false;
    }
    if (last) break;
    pos = next + 1;
  }
  std::string out;
  for (std::string_view segment : segments) {
    out += '/';
    out += segment;
  }
  // An empty result, as from "/..", must still be a path, so it becomes "/".
  if (trailingSlash || out.empty()) out += '/';
  return out;
}

namespace {

// The number of UTF-8 characters; a stray continuation byte counts as none.
std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// The byte offset where character `n` starts (the size when there are fewer).
std::size_t characterOffset(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == n) return i;
    ++seen;
  }
  return text.size();
}

}  // namespace

std::string maskToken(std::string_view token) {
  if (token.empty()) return "none";
  std::size_t count = characterCount(token);
  // Past this test there are at least 17 characters, so the first 10 and the last 6 cannot
  // overlap; with 17, the tail starts at character 11 and character 10 is left out.
  if (count <= 16) return std::string(token);
  return std::string(token.substr(0, characterOffset(token, 10))) + "..." +
         std::string(token.substr(characterOffset(token, count - 6)));
}

}  // namespace kavro::common
