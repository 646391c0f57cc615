/*
 * Runs parseWsUrl over a table of URLs it accepts and a table of URLs it refuses. A result carries
 * either an address, split into host, port, hostHeader and target, or an error text. Both loops
 * print the URL when a check fails, so a broken row can be told from its neighbours.
 */
#include "core/obs/detail/ws_url.hpp"

#include <gtest/gtest.h>

namespace kavro::obs::detail {
namespace {

TEST(WsUrlTest, AcceptsUrlsAsUsersTypeThem) {
  struct Case {
    const char* url;
    const char* host;
    const char* port;
    const char* hostHeader;
    const char* target;
  };
  // The port falls back to 80, and hostHeader leaves 80 out even when it was typed. IPv6 brackets
  // stay in hostHeader but not in host, and user info is dropped from both. In the target a space
  // becomes %20 and a backslash a slash, so "/a b\c" gives "/a%20b/c".
  const Case cases[] = {
      {"ws://127.0.0.1:4455", "127.0.0.1", "4455", "127.0.0.1:4455", "/"},
      {"  ws://127.0.0.1:4455/ \n", "127.0.0.1", "4455", "127.0.0.1:4455", "/"},
      {"WS://LocalHost:4455", "localhost", "4455", "localhost:4455", "/"},
      {"ws://obs.lan", "obs.lan", "80", "obs.lan", "/"},
      {"ws://obs.lan:80/", "obs.lan", "80", "obs.lan", "/"},
      {"ws://obs.lan:/x", "obs.lan", "80", "obs.lan", "/x"},
      {"ws://[::1]:4455/a/b?c=d", "::1", "4455", "[::1]:4455", "/a/b?c=d"},
      {"ws://user:secret@127.0.0.1:4455", "127.0.0.1", "4455", "127.0.0.1:4455", "/"},
      {"ws://127.0.0.1:4455?x", "127.0.0.1", "4455", "127.0.0.1:4455", "/?x"},
      {"ws://h:1/a b\\c", "h", "1", "h:1", "/a%20b/c"},
      {"http://127.0.0.1:4455", "127.0.0.1", "4455", "127.0.0.1:4455", "/"},
      {"ws:127.0.0.1:4455", "127.0.0.1", "4455", "127.0.0.1:4455", "/"},
  };
  for (const Case& c : cases) {
    ParsedWsUrl parsed = parseWsUrl(c.url);
    // Has to be fatal, because the checks below dereference the optional address.
    ASSERT_TRUE(parsed.address) << c.url << ": " << parsed.error;
    EXPECT_EQ(parsed.address->host, c.host) << c.url;
    EXPECT_EQ(parsed.address->port, c.port) << c.url;
    EXPECT_EQ(parsed.address->hostHeader, c.hostHeader) << c.url;
    EXPECT_EQ(parsed.address->target, c.target) << c.url;
  }
}

TEST(WsUrlTest, RefusesWhatAWebSocketCannotOpen) {
  const std::string invalid = "The WebSocket URL is not valid.";
  struct Case {
    const char* url;
    std::string error;
  };
  const Case cases[] = {
      {"", invalid},
      {"   ", invalid},
      {"127.0.0.1:4455", invalid},
      {"ws://", invalid},
      {"ws://:4455", invalid},
      {"ws://host:99999", invalid},
      {"ws://host:44a5", invalid},
      {"ws://ho st:4455", invalid},
      {"ws://[::1", invalid},
      {"ws://[::1]x", invalid},
      {"localhost:4455", "The WebSocket URL's scheme must be 'ws'; 'localhost' is not allowed."},
      {"ftp://host", "The WebSocket URL's scheme must be 'ws'; 'ftp' is not allowed."},
      {"ws://127.0.0.1:4455/#top", "Fragment identifiers are not allowed in WebSocket URLs."},
      {"wss://127.0.0.1:4455",
       "Secure WebSocket URLs (wss://) are not supported; OBS listens on plain ws://."},
  };
  for (const Case& c : cases) {
    ParsedWsUrl parsed = parseWsUrl(c.url);
    EXPECT_FALSE(parsed.address) << c.url;
    EXPECT_EQ(parsed.error, c.error) << c.url;
  }
}

}  // namespace
}  // namespace kavro::obs::detail
