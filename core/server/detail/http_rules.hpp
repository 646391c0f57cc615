#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The request checks and header rules of the loopback server, kept apart from the socket code so
// that they are tested on their own.
namespace kavro::server::detail {

// `bytes` random bytes from the system's cryptographic source, as lower-case hex.
std::string randomHex(std::size_t bytes);

// Compares two secrets in time that depends only on their lengths.
bool secretsEqual(std::string_view a, std::string_view b);

// "127.0.0.1:<port>" or "localhost:<port>" (host name in any case): a page that reached us
// through another name (DNS rebinding) is refused.
bool isLoopbackHost(std::string_view host, std::uint16_t port);

// Exactly "http://127.0.0.1:<port>" or "http://localhost:<port>" (host name in any case).
bool isLoopbackOrigin(std::string_view origin, std::uint16_t port);

// The policy sent with every bundle file. `serviceOrigin` (may be empty) is the default service
// origin; an HTTPS one is also allowed over secure WebSocket.
std::string contentSecurityPolicy(std::string_view serviceOrigin);

// Whether an Accept-Encoding header accepts "br" (and does not give it q=0).
bool acceptsBrotli(std::string_view acceptEncoding);

// The target split into its path and its query (without "?").
struct Target {
  std::string_view path;
  std::string_view query;
};
Target splitTarget(std::string_view target);

// One query parameter, percent-decoded ("+" stays as it is); nullopt when absent.
std::optional<std::string> queryParameter(std::string_view query, std::string_view name);

// The outcome of a Range header against a file of `size` bytes. Only one range is honoured; a
// header that is not a single byte range is ignored (the whole file is sent), as HTTP allows.
struct RangeRequest {
  enum class Kind { kWhole, kPartial, kUnsatisfiable } kind = Kind::kWhole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};
RangeRequest parseRange(std::string_view header, std::uint64_t size);

// Content type by file extension (any case); "application/octet-stream" when unknown.
std::string_view contentTypeFor(std::string_view path);

// Whether JSON text nests arrays and objects deeper than `limit` (strings are skipped), so that
// a hostile frame cannot exhaust the stack of whoever walks the parsed value.
bool nestsDeeperThan(std::string_view json, std::size_t limit);

}  // namespace kavro::server::detail
