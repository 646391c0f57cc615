/*
 * Checks the small decisions behind an HTTP answer as plain functions, with no socket involved.
 * Host and origin checks, the policy text, Brotli negotiation, target splitting, byte ranges,
 * content types and nesting depth each take strings or numbers and return a value to compare. The
 * last test covers the media registry, which is stateful: registering, finding and removing a file
 * must happen in the order written, as later expectations build on earlier ids.
 */
#include "core/server/detail/http_rules.hpp"

#include <gtest/gtest.h>

#include "core/server/media_registry.hpp"

namespace kavro::server::detail {
namespace {

TEST(HttpRulesTest, HostMustNameTheLoopbackOriginWithOurPort) {
  EXPECT_TRUE(isLoopbackHost("127.0.0.1:47800", 47800));
  EXPECT_TRUE(isLoopbackHost("localhost:47800", 47800));
  EXPECT_TRUE(isLoopbackHost("LocalHost:47800", 47800));
  // Near misses: a missing port, a port that is off by one or cut short, a loopback name used as a
  // prefix or suffix of another, other spellings of a loopback address, and a trailing space.
  for (std::string_view host :
       {"", "127.0.0.1", "localhost", "127.0.0.1:47801", "127.0.0.1:4780", "evil.example:47800",
        "localhost.evil.example:47800", "127.0.0.2:47800", "[::1]:47800", "127.0.0.1:47800 ",
        "x127.0.0.1:47800", "0x7f.1:47800"}) {
    EXPECT_FALSE(isLoopbackHost(host, 47800)) << host;
  }
}

TEST(HttpRulesTest, OriginMustBeThePageOfThisServer) {
  EXPECT_TRUE(isLoopbackOrigin("http://127.0.0.1:5000", 5000));
  EXPECT_TRUE(isLoopbackOrigin("http://localhost:5000", 5000));
  // An origin has a scheme, host and port but no path, so even a trailing "/" is refused, as are
  // other schemes on the right port.
  for (std::string_view origin :
       {"", "null", "https://127.0.0.1:5000", "http://127.0.0.1:5001", "http://127.0.0.1",
        "http://evil.example:5000", "http://127.0.0.1:5000/", "ws://127.0.0.1:5000"}) {
    EXPECT_FALSE(isLoopbackOrigin(origin, 5000)) << origin;
  }
}

TEST(HttpRulesTest, PolicyKeepsTheDirectiveOrderAndAllowsTheLoopbackSocket) {
  EXPECT_EQ(contentSecurityPolicy("https://service.example"),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: file: https: http://127.0.0.1:*; "
            "media-src 'self' data: blob: file: https: http://127.0.0.1:*; "
            "frame-src 'self' https://service.example http://127.0.0.1:*; "
            "child-src 'self' https://service.example http://127.0.0.1:*; "
            "connect-src 'self' https://service.example wss://service.example "
            "http://127.0.0.1:* ws://127.0.0.1:*; font-src 'self' data:; frame-ancestors 'none'");
  // A development service on the loopback address is covered by the loopback entries already.
  const std::string local = contentSecurityPolicy("http://127.0.0.1:47900");
  EXPECT_EQ(local.find("47900"), std::string::npos) << local;
  EXPECT_EQ(local.find("wss:"), std::string::npos);
}

TEST(HttpRulesTest, AcceptsBrotliUnlessRefused) {
  EXPECT_TRUE(acceptsBrotli("gzip, deflate, br"));
  EXPECT_TRUE(acceptsBrotli("BR;q=0.5"));
  // A quality of zero means "not acceptable", however many decimals it is written with.
  EXPECT_FALSE(acceptsBrotli("br;q=0"));
  EXPECT_FALSE(acceptsBrotli("br;q=0.000"));
  EXPECT_FALSE(acceptsBrotli("gzip, brx"));
  EXPECT_FALSE(acceptsBrotli(""));
}

TEST(HttpRulesTest, SplitsTargetsAndReadsQueryParameters) {
  auto target = splitTarget("/session?code=ab%20c&x=1");
  EXPECT_EQ(target.path, "/session");
  EXPECT_EQ(queryParameter(target.query, "code"), "ab c");
  EXPECT_EQ(queryParameter(target.query, "x"), "1");
  // "cod" is a prefix of "code"; names must match in full.
  EXPECT_EQ(queryParameter(target.query, "cod"), std::nullopt);
  EXPECT_EQ(splitTarget("/plain").query, "");
}

TEST(HttpRulesTest, ParsesOneByteRange) {
  using Kind = RangeRequest::Kind;
  struct Case {
    std::string_view header;
    Kind kind;
    std::uint64_t first;
    std::uint64_t last;
  };
  const Case cases[] = {
      {"", Kind::kWhole, 0, 0},
      {"bytes=0-99", Kind::kPartial, 0, 99},
      {"bytes=100-", Kind::kPartial, 100, 999},
      {"bytes=990-5000", Kind::kPartial, 990, 999},
      {"bytes=-10", Kind::kPartial, 990, 999},
      {"bytes=-5000", Kind::kPartial, 0, 999},
      {"bytes=1000-", Kind::kUnsatisfiable, 0, 0},
      {"bytes=-0", Kind::kUnsatisfiable, 0, 0},
      {"bytes=5-4", Kind::kWhole, 0, 0},      // invalid: ignored
      {"bytes=0-1,5-6", Kind::kWhole, 0, 0},  // several ranges: the whole file
      {"items=0-1", Kind::kWhole, 0, 0},
      {"bytes=a-b", Kind::kWhole, 0, 0},
      {"bytes=99999999999999999999-", Kind::kWhole, 0, 0},  // overflow
  };
  for (const auto& c : cases) {
    // The file size is 1000, so the last valid offset is 999. "bytes=990-5000" is cut to 990-999,
    // and "bytes=-10" starts at 1000 - 10 = 990.
    RangeRequest range = parseRange(c.header, 1000);
    EXPECT_EQ(range.kind, c.kind) << c.header;
    // The bounds are compared just for partial ranges; the zeros in the other cases are fillers.
    if (c.kind == Kind::kPartial) {
      EXPECT_EQ(range.first, c.first) << c.header;
      EXPECT_EQ(range.last, c.last) << c.header;
    }
  }
}

TEST(HttpRulesTest, ContentTypeByExtension) {
  EXPECT_EQ(contentTypeFor("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(contentTypeFor("/assets/app-1a2b.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(contentTypeFor("clip.MP4"), "video/mp4");
  EXPECT_EQ(contentTypeFor("gift.webp"), "image/webp");
  EXPECT_EQ(contentTypeFor("noextension"), "application/octet-stream");
  // The dot belongs to a folder, so it gives the file no extension.
  EXPECT_EQ(contentTypeFor("dir.js/file"), "application/octet-stream");
}

TEST(HttpRulesTest, MeasuresNesting) {
  // Object, array, object make three levels, which is not deeper than 3. The next line adds an
  // array inside and reaches four.
  EXPECT_FALSE(nestsDeeperThan(R"({"a":[1,{"b":2}]})", 3));
  EXPECT_TRUE(nestsDeeperThan(R"({"a":[1,{"b":[2]}]})", 3));
  EXPECT_FALSE(nestsDeeperThan(R"({"a":"[[[[[[[["})", 1)) << "brackets inside strings";
  EXPECT_FALSE(nestsDeeperThan(R"({"a":"\"[[[["})", 1)) << "escaped quote";
}

TEST(HttpRulesTest, SecretsCompareWhole) {
  EXPECT_TRUE(secretsEqual("abc", "abc"));
  EXPECT_FALSE(secretsEqual("abc", "abd"));
  EXPECT_FALSE(secretsEqual("abc", "ab"));
  EXPECT_FALSE(secretsEqual("", "a"));
  // Each random byte becomes two hex digits, so 32 bytes give 64 characters.
  EXPECT_EQ(randomHex(32).size(), 64U);
  EXPECT_NE(randomHex(16), randomHex(16));
}

TEST(MediaRegistryTest, IdsAreRandomKeepTheExtensionAndAreStable) {
  MediaRegistry media;
  const std::string clip = media.registerFile("/videos/clip.MP4");
  const std::string picture = media.registerFile("/pictures/gift");
  const std::string odd = media.registerFile("/pictures/odd.we?bp");
  // 32 random characters plus the four of ".MP4", whose case is kept.
  EXPECT_EQ(clip.size(), 32U + 4U);
  EXPECT_TRUE(clip.ends_with(".MP4"));
  EXPECT_EQ(picture.size(), 32U);
  EXPECT_EQ(odd.size(), 32U) << "an extension that cannot go into an address is left out";
  // Registering the same path again returns the id it already has.
  EXPECT_EQ(media.registerFile("/videos/clip.MP4"), clip);
  EXPECT_EQ(media.find(clip), std::filesystem::path("/videos/clip.MP4"));
  media.unregisterFile(clip);
  EXPECT_EQ(media.find(clip), std::nullopt);
  // Removal ends the old id for good: the same path now gets a different one.
  EXPECT_NE(media.registerFile("/videos/clip.MP4"), clip);
}

}  // namespace
}  // namespace kavro::server::detail
