/*
 * Brings gift names into comparable forms: a matching key for lookups and merging, and a
 * dash-separated stem. normalizeGiftName trims, cuts off the live-line prefix and then folds
 * spaces and case; trimming comes first because a prefix without a viewer name is matched only at
 * the very start. giftSlug spells out "&" and leaves the rest to dashRuns. White space is
 * recognised by decoding UTF-8, and malformed bytes count as ordinary characters.
 */
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/utf8.h>

#include "core/common/text.hpp"
#include "core/gifts/detail/names.hpp"
#include "core/gifts/gift_catalog.hpp"

namespace kavro::gifts {
namespace detail {

bool isWhiteSpace(std::int32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      // The negative value that ICU gives for malformed UTF-8 also ends here and yields false.
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::size_t spaceAt(std::string_view text, std::size_t pos) {
  // pos must be inside the text. ASCII is settled without decoding; other white space returns its
  // full length, such as 3 for U+3000.
  auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return (byte == 0x20 || (byte >= 0x09 && byte <= 0x0D)) ? 1 : 0;
  auto i = static_cast<std::int32_t>(pos);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i,
          static_cast<std::int32_t>(text.size()), c);
  return isWhiteSpace(c) ? static_cast<std::size_t>(i) - pos : 0;
}

std::string_view trimSpaces(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t width = spaceAt(text, begin);
    if (width == 0) break;
    begin += width;
  }
  std::size_t end = text.size();
  // Going backwards, U8_PREV finds where the last character starts, with begin as its limit. The
  // result is a view into text, so it must not outlive that buffer.
  while (end > begin) {
    auto byte = static_cast<unsigned char>(text[end - 1]);
    if (byte < 0x80) {
      if (spaceAt(text, end - 1) == 0) break;
      --end;
      continue;
    }
    auto prev = static_cast<std::int32_t>(end);
    UChar32 c = 0;
    U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::int32_t>(begin),
            prev, c);
    if (!isWhiteSpace(c)) break;
    end = static_cast<std::size_t>(prev);
  }
  return text.substr(begin, end - begin);
}

// Works on bytes, yet a multi-byte character makes just one dash. "ice cream!!" gives
// "ice-cream-", or "ice-cream" with trimDashes; "!!" gives "-" or an empty string.
std::string dashRuns(std::string_view lowered, bool trimDashes) {
  std::string out;
  out.reserve(lowered.size());
  bool inRun = false;
  for (char ch : lowered) {
    bool keep = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
    if (keep) {
      out.push_back(ch);
      inRun = false;
    } else if (!inRun) {
      out.push_back('-');
      inRun = true;
    }
  }
  if (trimDashes) {
    std::size_t begin = out.find_first_not_of('-');
    if (begin == std::string::npos) return {};
    std::size_t end = out.find_last_not_of('-');
    out = out.substr(begin, end - begin + 1);
  }
  return out;
}

}  // namespace detail

namespace {

constexpr std::string_view kGiftedTheHost = "gifted the host";

std::size_t skipSpaces(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t width = detail::spaceAt(text, pos);
    if (width == 0) break;
    pos += width;
  }
  return pos;
}

bool startsWithGiftedTheHost(std::string_view text, std::size_t pos) {
  // pos must not exceed the size, or the unsigned subtraction wraps and the loop reads past the
  // end.
  if (text.size() - pos < kGiftedTheHost.size()) return false;
  for (std::size_t i = 0; i < kGiftedTheHost.size(); ++i) {
    char ch = text[pos + i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    if (ch != kGiftedTheHost[i]) return false;
  }
  return true;
}

// Matches "gifted the host", white space, digits and white space at `pos` and returns where the
// name starts after it, or npos. All the white space after the digits belongs to the prefix.
std::size_t matchGiftedTail(std::string_view text, std::size_t pos) {
  if (!startsWithGiftedTheHost(text, pos)) return std::string_view::npos;
  pos += kGiftedTheHost.size();
  // In "gifted the host 5 Rose" the phrase ends at 15, the digit is at 16 and the name starts at
  // 18. "gifted the host Rose" has no digits and does not match.
  std::size_t next = skipSpaces(text, pos);
  if (next == pos) return std::string_view::npos;
  pos = next;
  while (next < text.size() && text[next] >= '0' && text[next] <= '9') ++next;
  if (next == pos) return std::string_view::npos;
  pos = next;
  next = skipSpaces(text, pos);
  if (next == pos) return std::string_view::npos;
  return next;
}

// Live gift lines arrive as "viewer: gifted the host 5 Rose"; only the gift's name counts.
std::string_view stripGiftPrefix(std::string_view text) {
  // The shortest "<anything>:" that is followed by the phrase wins, so try colons left to right.
  for (std::size_t colon = text.find(':'); colon != std::string_view::npos;
       colon = text.find(':', colon + 1)) {
    // For "a: b: gifted the host 5 Rose" the first colon fails and the second one gives "Rose".
    std::size_t start = matchGiftedTail(text, skipSpaces(text, colon + 1));
    if (start != std::string_view::npos) return text.substr(start);
  }
  std::size_t start = matchGiftedTail(text, 0);
  if (start != std::string_view::npos) return text.substr(start);
  return text;
}

}  // namespace

std::string normalizeGiftName(std::string_view name) {
  std::string_view text = stripGiftPrefix(detail::trimSpaces(name));
  std::string out;
  out.reserve(text.size());
  bool ascii = true;
  bool inSpace = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto byte = static_cast<unsigned char>(text[pos]);
    std::size_t width = detail::spaceAt(text, pos);
    if (width > 0) {
      if (!inSpace) out.push_back(' ');
      inSpace = true;
      pos += width;
      continue;
    }
    inSpace = false;
    // White space has been handled above, so a non-ASCII space alone does not call for the full
    // toLower at the end.
    if (byte >= 0x80) ascii = false;
    out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : text[pos]);
    ++pos;
  }
  // Most gift names are ASCII and are already lower-cased above.
  return ascii ? out : common::toLower(out);
}

// "Rock & Roll" first gets two spaces on each side of "and"; dashRuns folds each pair, which gives
// "rock-and-roll".
std::string giftSlug(std::string_view name) {
  std::string lowered = common::toLower(name);
  std::string spelled;
  spelled.reserve(lowered.size() + 8);
  for (char ch : lowered) {
    if (ch == '&') {
      spelled += " and ";
    } else {
      spelled.push_back(ch);
    }
  }
  return detail::dashRuns(spelled, true);
}

}  // namespace kavro::gifts
