#include "core/obs/detail/ws_url.hpp"

#include <cctype>
#include <cstdint>

namespace kavro::obs::detail {
namespace {

constexpr std::string_view kInvalid = "The WebSocket URL is not valid.";
constexpr std::string_view kFragment = "Fragment identifiers are not allowed in WebSocket URLs.";
constexpr std::string_view kSecure =
    "Secure WebSocket URLs (wss://) are not supported; OBS listens on plain ws://.";

ParsedWsUrl refuse(std::string_view error) {
  return ParsedWsUrl{std::nullopt, std::string(error)};
}

// Plain range tests give the same answer in every locale, which std::isalpha does not promise.
bool isAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Code points a host may not contain (WHATWG "forbidden host code points", plus controls).
bool forbiddenInHost(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// "%" passes through, so an escape already typed, such as "%20", is not encoded twice. Each byte
// of a UTF-8 character gets its own escape: "é" becomes "%C3%A9".
std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' ||
        c == '}') {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace

ParsedWsUrl parseWsUrl(std::string_view url) {
  // Like a browser: surrounding spaces and controls are dropped, tabs and line breaks anywhere.
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
  std::string input;
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
  }

  std::size_t colon = input.find(':');
  if (colon == std::string::npos || colon == 0 || !isAsciiAlpha(input[0])) return refuse(kInvalid);
  for (std::size_t i = 1; i < colon; ++i) {
    char c = input[i];
    if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
      return refuse(kInvalid);
    }
  }
  std::string scheme = lowerAscii(std::string_view(input).substr(0, colon));
  if (scheme == "wss" || scheme == "https") return refuse(kSecure);
  if (scheme != "ws" && scheme != "http") {
    return refuse("The WebSocket URL's scheme must be 'ws'; '" + scheme + "' is not allowed.");
  }

  // This view and those cut from it point into `input`, which must stay unchanged until the
  // address is built.
  std::string_view rest = std::string_view(input).substr(colon + 1);
  if (rest.find('#') != std::string_view::npos) return refuse(kFragment);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);

  std::size_t authorityEnd = rest.find_first_of("/\\?");
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view remainder =
      authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);

  // User information is allowed in the URL but never sent.
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    // Cutting at the last "@" means that "a@b@host" leaves "host".
    authority.remove_prefix(at + 1);
  }

  std::string host;
  std::string_view portText;
  bool bracketed = false;
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    // No closing bracket, or nothing between the two.
    if (close == std::string_view::npos || close == 1) return refuse(kInvalid);
    std::string_view inner = authority.substr(1, close - 1);
    for (char c : inner) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
        return refuse(kInvalid);
      }
    }
    host = lowerAscii(inner);
    bracketed = true;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return refuse(kInvalid);
      portText = after.substr(1);
    }
  } else {
    std::size_t portColon = authority.find(':');
    std::string_view name = authority.substr(0, portColon);
    // Splits at the first colon, so in "host:1:2" the port text is "1:2" and the digit check
    // refuses it.
    if (portColon != std::string_view::npos) portText = authority.substr(portColon + 1);
    if (name.empty()) return refuse(kInvalid);
    for (char c : name) {
      if (forbiddenInHost(static_cast<unsigned char>(c))) return refuse(kInvalid);
    }
    host = lowerAscii(name);
  }

  std::uint32_t port = 80;
  if (!portText.empty()) {
    // Five digits reach at most 99999, so the sum below cannot overflow and the range check still
    // catches 65536.
    if (portText.size() > 5) return refuse(kInvalid);
    port = 0;
    for (char c : portText) {
      if (!isAsciiDigit(c)) return refuse(kInvalid);
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (port > 65535) return refuse(kInvalid);
  }

  // Path and query: backslashes in the path read as slashes, as browsers do for ws URLs.
  std::string target;
  std::size_t query = remainder.find('?');
  std::string path(remainder.substr(0, query));
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.empty()) path = "/";
  target = percentEncode(path);
  // The query keeps its leading "?" and its backslashes, since only the path had them turned.
  if (query != std::string_view::npos) target += percentEncode(remainder.substr(query));

  WsAddress address;
  address.host = host;
  // Written from the number, so leading zeros vanish: "0080" becomes "80" and counts as the
  // default below.
  address.port = std::to_string(port);
  // The header puts back the brackets that the resolver's host lacks: "[::1]:4455" for the host
  // "::1".
  address.hostHeader = bracketed ? "[" + host + "]" : host;
  if (port != 80) address.hostHeader += ":" + address.port;
  address.target = std::move(target);
  return ParsedWsUrl{std::move(address), {}};
}

}  // namespace kavro::obs::detail
