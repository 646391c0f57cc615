/*
 * Checks that UTC timestamps convert both ways between milliseconds and ISO text, and that
 * prefixed ids are random version 4 UUIDs.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/common/time.hpp"
#include "core/common/uuid.hpp"

namespace kavro::common {
namespace {

TEST(IsoTime, FormatsUtcWithMilliseconds) {
  EXPECT_EQ(formatIsoUtc(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(formatIsoUtc(1738346645123), "2025-01-31T18:04:05.123Z");
  // Times before the epoch round down to the earlier second, leaving 999 ms.
  EXPECT_EQ(formatIsoUtc(-1), "1969-12-31T23:59:59.999Z");
}

TEST(IsoTime, ParsesCommonForms) {
  EXPECT_EQ(parseIsoUtc("2025-01-31T18:04:05.123Z"), 1738346645123);
  // 22:04 at +04:00 is 18:04 UTC.
  EXPECT_EQ(parseIsoUtc("2025-01-31T22:04:05.123+04:00"), 1738346645123);
  EXPECT_EQ(parseIsoUtc("2025-01-31T18:04:05Z"), 1738346645000);
  // A date alone means midnight UTC.
  EXPECT_EQ(parseIsoUtc("2025-01-31"), 1738281600000);
  for (const char* bad : {"", "yesterday", "2025-13-01", "2025-02-30", "2025-01-31T25:00Z",
                          "2025-01-31T18:04:05.Z", "2025-01-31Tx"}) {
    EXPECT_FALSE(parseIsoUtc(bad).has_value()) << bad;
  }
}

TEST(Uuid, RandomVersion4WithPrefix) {
  // The fixed 4 is the UUID version, and [89ab] holds the variant bits.
  const std::regex shape("log-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string id = prefixedId("log");
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
  // 3 for the prefix, 1 for the dash, 36 for the UUID.
  EXPECT_EQ(prefixedId("win").size(), 40u);
}

}  // namespace
}  // namespace kavro::common
