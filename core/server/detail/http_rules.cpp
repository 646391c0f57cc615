/*
 * Decides, from header and target text alone, how a loopback request is judged and described:
 * whether its host and origin are ours, which encoding and byte range apply, and which content
 * type and policy go with a file. The functions keep no state between calls. Most take string
 * views and return plain values, and the views in a split target point into the caller's text,
 * which must outlive them.
 */
#include "core/server/detail/http_rules.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <vector>

#include "core/common/uuid.hpp"
#include "core/server/bundle.hpp"

namespace kavro::server::detail {
namespace {

char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "<name>:<port>" with name one of the loopback names and port exactly ours.
bool isLoopbackAuthority(std::string_view authority, std::uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  // Using <= also refuses an empty name such as ":8080". The suffix includes the colon, so port 80
  // does not match a host ending in ":8080".
  if (authority.size() <= suffix.size() || !authority.ends_with(suffix)) return false;
  std::string_view name = authority.substr(0, authority.size() - suffix.size());
  return name == "127.0.0.1" || equalsIgnoreCase(name, "localhost");
}

bool parseUnsigned(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // The digits are already checked, so the failure left to catch here is a number too large for 64
  // bits.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  // Each byte becomes two digits, high half first, so 16 random bytes give 32 characters.
  common::secureRandomBytes(raw.data(), raw.size());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : raw) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

bool secretsEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Differences are gathered over the whole length instead of returning at the first one, so the
  // time taken does not tell how many leading characters matched.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

bool isLoopbackHost(std::string_view host, std::uint16_t port) {
  return isLoopbackAuthority(host, port);
}

bool isLoopbackOrigin(std::string_view origin, std::uint16_t port) {
  constexpr std::string_view kScheme = "http://";
  if (!origin.starts_with(kScheme)) return false;
  return isLoopbackAuthority(origin.substr(kScheme.size()), port);
}

std::string contentSecurityPolicy(std::string_view serviceOrigin) {
  // The page's own origin is the loopback server, so the local app origin of a packaged webview
  // is 'self' here; plain HTTP is allowed to the loopback address only. No site may frame the
  // pages (OBS loads the overlay page as a page of its own, not in a frame).
  std::string service;
  std::string serviceSocket;
  // A service on the loopback address (development) is already covered by the loopback entries.
  if (!serviceOrigin.empty() && !serviceOrigin.starts_with("http://127.0.0.1:")) {
    // The leading space lets the origin be spliced into a source list; when there is none, the
    // empty string leaves the list unchanged.
    service = " " + std::string(serviceOrigin);
    if (serviceOrigin.starts_with("https://")) {
      serviceSocket = " wss://" + std::string(serviceOrigin.substr(8));
    }
  }
  const std::string pictures = "'self' data: blob: file: https: http://127.0.0.1:*";
  const std::string frames = "'self'" + service + " http://127.0.0.1:*";
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src " +
         pictures + "; media-src " + pictures + "; frame-src " + frames + "; child-src " + frames +
         "; connect-src 'self'" + service + serviceSocket +
         " http://127.0.0.1:* ws://127.0.0.1:*; font-src 'self' data:; frame-ancestors 'none'";
}

bool acceptsBrotli(std::string_view acceptEncoding) {
  while (!acceptEncoding.empty()) {
    std::size_t end = acceptEncoding.find(',');
    // Without a comma, end is npos and substr takes the whole remainder, so the last item needs no
    // special case.
    std::string_view item = trimSpaces(acceptEncoding.substr(0, end));
    std::size_t semicolon = item.find(';');
    std::string_view coding = trimSpaces(item.substr(0, semicolon));
    if (equalsIgnoreCase(coding, "br")) {
      if (semicolon == std::string_view::npos) return true;
      std::string_view params = trimSpaces(item.substr(semicolon + 1));
      if (!params.starts_with("q=") && !params.starts_with("Q=")) return true;
      std::string_view q = trimSpaces(params.substr(2));
      // q=0, q=0.0, q=0.000 refuse; anything else accepts.
      bool zero = !q.empty() && q.front() == '0';
      // Any digit other than 0 makes the weight positive: "0.5" clears the flag at the 5, while
      // "0.00" keeps it and refuses.
      for (std::size_t i = 1; zero && i < q.size(); ++i) {
        if (q[i] != '.' && q[i] != '0') zero = false;
      }
      // The first "br" item decides, so "gzip, br;q=0" returns false here and later items are not
      // read.
      return !zero;
    }
    if (end == std::string_view::npos) break;
    acceptEncoding.remove_prefix(end + 1);
  }
  return false;
}

Target splitTarget(std::string_view target) {
  std::size_t question = target.find('?');
  if (question == std::string_view::npos) return {target, {}};
  // Splits at the first question mark only; later ones stay in the query.
  return {target.substr(0, question), target.substr(question + 1)};
}

std::optional<std::string> queryParameter(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    std::size_t end = query.find('&');
    std::string_view pair = query.substr(0, end);
    std::size_t equals = pair.find('=');
    std::string_view key = pair.substr(0, equals);
    // Keys are compared undecoded, and the first match wins. "a=1&a=2" gives "1" for a, and a bare
    // "a" gives an empty string, which differs from an absent parameter.
    if (key == name) {
      if (equals == std::string_view::npos) return std::string();
      return percentDecode(pair.substr(equals + 1));
    }
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return std::nullopt;
}

RangeRequest parseRange(std::string_view header, std::uint64_t size) {
  RangeRequest whole;
  header = trimSpaces(header);
  if (!header.starts_with("bytes=")) return whole;
  std::string_view ranges = trimSpaces(header.substr(6));
  // Several ranges are ignored as a whole, so the caller sends the complete file.
  if (ranges.find(',') != std::string_view::npos) return whole;
  std::size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view firstText = trimSpaces(ranges.substr(0, dash));
  std::string_view lastText = trimSpaces(ranges.substr(dash + 1));
  RangeRequest range;
  range.kind = RangeRequest::Kind::kPartial;
  if (firstText.empty()) {
    // "bytes=-N": the last N bytes.
    std::uint64_t suffix = 0;
    if (!parseUnsigned(lastText, suffix)) return whole;
    if (suffix == 0 || size == 0) return {RangeRequest::Kind::kUnsatisfiable, 0, 0};
    // With size 1000, "bytes=-200" gives 800 to 999. A suffix longer than the file starts at 0
    // instead of wrapping below zero.
    range.first = suffix >= size ? 0 : size - suffix;
    range.last = size - 1;
    return range;
  }
  std::uint64_t first = 0;
  if (!parseUnsigned(firstText, first)) return whole;
  // Default for an open range: "bytes=500-" of 1000 bytes ends at 999. The size check keeps an
  // empty file from underflowing.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!lastText.empty()) {
    std::uint64_t requested = 0;
    // The order is checked before clamping, so "bytes=1200-1300" of 1000 bytes is reported as
    // unsatisfiable, not mistaken for a reversed range.
    if (!parseUnsigned(lastText, requested) || requested < first) return whole;
    last = std::min(requested, last);
  }
  // An empty file ends here for every parsed start, since even 0 is not below size 0.
  if (first >= size) return {RangeRequest::Kind::kUnsatisfiable, 0, 0};
  range.first = first;
  range.last = last;
  return range;
}

std::string_view contentTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"txt", "text/plain; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/x-icon"},
      {"bmp", "image/bmp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"wasm", "application/wasm"},
      {"mp4", "video/mp4"},
      {"m4v", "video/mp4"},
      {"webm", "video/webm"},
      {"ogv", "video/ogg"},
      {"ogg", "video/ogg"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"m4a", "audio/mp4"},
      {"oga", "audio/ogg"},
  }};
  // The directory part is cut off first, so a dot in a folder name, as in "v1.2/readme", is not
  // taken for an extension.
  std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string_view extension = name.substr(dot + 1);
  for (const auto& [ext, type] : kTypes) {
    if (equalsIgnoreCase(ext, extension)) return type;
  }
  if (equalsIgnoreCase(extension, "flac")) return "audio/flac";
  if (equalsIgnoreCase(extension, "aac")) return "audio/aac";
  return "application/octet-stream";
}

// Scans the raw text with a counter instead of recursion, so it can run before parsing and its own
// stack use does not grow with the input.
bool nestsDeeperThan(std::string_view json, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so the quote in \" does not end the string and brackets
        // after it still count as text.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With limit 2, "[[1]]" passes and "[[[" returns true at the third bracket, without reading
      // further.
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace kavro::server::detail
