// A small blocking HTTP client for the tests, kept apart so Beast compiles in one test file.
#include "tests/devservice/http_client.hpp"

#include <algorithm>
#include <cctype>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace kavro::devservice::testing {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using Tcp = net::ip::tcp;

Json ClientResponse::json() const {
  // With exceptions turned off, bad text parses to a discarded value instead of throwing. Valid
  // JSON of another shape, such as an array, is returned as it stands.
  Json value = Json::parse(body, nullptr, false);
  return value.is_discarded() ? Json::object() : value;
}

// The lookup is exact, so the name must already be in lower case, as sendRequest stores it. A
// missing header and an empty one both give "".
std::string ClientResponse::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

ClientResponse sendRequest(std::uint16_t port, const ClientRequest& request) {
  ClientResponse result;
  net::io_context io;
  beast::tcp_stream stream(io);
  beast::flat_buffer buffer;
  http::request<http::string_body> message;
  http::response_parser<http::string_body> parser;
  parser.body_limit(std::uint64_t{64} * 1024 * 1024);

  message.method_string(request.method);
  message.target(request.target);
  message.version(11);
  message.set(http::field::host,
              request.host.empty() ? "127.0.0.1:" + std::to_string(port) : request.host);
  // Set replaces a field, so a Host given here wins over the one above, and a repeated name keeps
  // its last value.
  for (const auto& [name, value] : request.headers) message.set(name, value);
  message.body() = request.body;
  // Content-Length is worked out from the body, so this must follow the body assignment.
  message.prepare_payload();

  // Status stays 0 on this path, since it is filled in only after a full read.
  auto fail = [&](beast::error_code ec) {
    result.timedOut = ec == beast::error::timeout;
    result.transportError = ec.message();
  };

  // One deadline covers connect, write and read together, because it is not renewed between them.
  // It works only with the async calls, hence their use in a blocking function.
  stream.expires_after(request.timeout);
  Tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
  stream.async_connect(endpoint, [&](beast::error_code ec) {
    if (ec) return fail(ec);
    http::async_write(stream, message, [&](beast::error_code writeEc, std::size_t) {
      if (writeEc) return fail(writeEc);
      http::async_read(stream, buffer, parser, [&](beast::error_code readEc, std::size_t) {
        if (readEc) return fail(readEc);
        auto& response = parser.get();
        result.status = static_cast<int>(response.result_int());
        for (const auto& field : response) {
          std::string name(field.name_string());
          std::transform(name.begin(), name.end(), name.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
          result.headers[name] = std::string(field.value());
        }
        result.body = response.body();
      });
    });
  });
  // Blocks until the chain of handlers ends. They hold references to the locals above, which
  // therefore outlive them.
  io.run();
  beast::error_code ignored;
  stream.socket().shutdown(Tcp::socket::shutdown_both, ignored);
  return result;
}

}  // namespace kavro::devservice::testing
