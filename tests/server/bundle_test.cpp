/*
 * Checks how a request path is matched to a bundled file and how packed content is restored. The
 * fixture builds a small bundle in memory, and each case compares the path of the file found,
 * which shows the fallback step that answered. The decompression test needs no bundle: it packs a
 * text, restores it, and then expects an empty result for cut, foreign, oversized or extended
 * input.
 */
#include "core/server/bundle.hpp"

#include <gtest/gtest.h>

#include "tests/server/test_bundle.hpp"

namespace kavro::server {
namespace {

class BundleLookupTest : public ::testing::Test {
 protected:
  std::shared_ptr<const Bundle> bundle = testing::makeBundle({
      {"/index.html", "index"},
      {"/about.html", "about"},
      {"/docs/index.html", "docs"},
      {"/assets/app.js", "app"},
      {"/a b.txt", "space"},
      {"/\xC3\xBC.txt", "u-umlaut"},
      {"/\xEF\xBF\xBD.txt", "replacement"},
  });

  std::string served(std::string_view path) {
    const BundleFile* file = bundle->lookup(path);
    return file == nullptr ? "<none>" : std::string(file->path);
  }
};

TEST_F(BundleLookupTest, FollowsTheFallbackChain) {
  struct Case {
    std::string_view request;
    std::string_view file;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/assets/app.js/", "/assets/app.js"},  // one trailing "/" removed
      {"/about", "/about.html"},              // + ".html"
      {"/about/", "/about.html"},
      {"/docs", "/docs/index.html"},  // + "/index.html"
      {"/docs/", "/docs/index.html"},
      {"/settings/obs", "/index.html"},  // client-side route
      {"/assets/missing.js", "/index.html"},
      {"/a%20b.txt", "/a b.txt"},         // percent-decoded
      {"/%C3%BC.txt", "/\xC3\xBC.txt"},   // UTF-8 after decoding
      {"/%FF.txt", "/\xEF\xBF\xBD.txt"},  // invalid UTF-8 becomes U+FFFD
      {"/%zz", "/index.html"},            // a bad escape stays literal
      {"//about", "/index.html"},         // only one leading "/" is removed
      {"/../../etc/passwd", "/index.html"},
      {"/%2e%2e/%2e%2e/etc/passwd", "/index.html"},
      {"/..%5c..%5cwindows%5cwin.ini", "/index.html"},
      {"/assets/app.js%00.png", "/index.html"},
      {"/assets/..\\..\\app.js", "/index.html"},
  };
  for (const auto& c : cases) {
    // The request is printed because the loop shares one assertion among the cases.
    EXPECT_EQ(served(c.request), c.file) << "request " << c.request;
  }
}

TEST_F(BundleLookupTest, NothingWhenIndexIsMissing) {
  // Without /index.html the last fallback has nothing to give, so an unknown path yields null
  // while an exact match still works.
  auto bare = testing::makeBundle({{"/app.js", "app"}});
  EXPECT_EQ(bare->lookup("/nothing"), nullptr);
  ASSERT_NE(bare->lookup("/app.js"), nullptr);
}

TEST(BundleDecompressTest, RoundTripsAndRefusesDamage) {
  std::string text(100000, 'x');
  // Varies the text at each seventh position: index 0 gets 'a', 7 gets 'h', 14 gets 'o'.
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  const std::string packed = testing::compressBrotli(text);
  // A wrong size hint only costs reallocations.
  EXPECT_EQ(decompressBrotli(packed, 10), text);
  EXPECT_EQ(decompressBrotli(packed, text.size()), text);
  EXPECT_FALSE(decompressBrotli(packed.substr(0, packed.size() / 2), text.size()));
  EXPECT_FALSE(decompressBrotli("not brotli at all", 10));
  // The text has 100,000 bytes, so a limit of 1000 must stop it although the data is intact.
  EXPECT_FALSE(decompressBrotli(packed, text.size(), 1000)) << "over the limit";
  EXPECT_FALSE(decompressBrotli(packed + "trailing", text.size()));
}

}  // namespace
}  // namespace kavro::server
