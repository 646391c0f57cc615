#include "core/obs/obs_auth.hpp"

#include <gtest/gtest.h>

namespace kavro::obs {
namespace {

TEST(ObsAuthTest, Sha256Base64OfEmptyInput) {
  EXPECT_EQ(sha256Base64(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
}

// Expected strings computed independently (Python hashlib + base64).
TEST(ObsAuthTest, AuthenticationStringMatchesReferenceValues) {
  struct Case {
    const char* password;
    const char* salt;
    const char* challenge;
    const char* expected;
  };
  const Case cases[] = {
      {"supersecretpassword", "PZVbYpvAnZut2SS6JNJytDm9", "ztTBnnuqrqaKDzRM3xcVdbYm",
       "zZgWipvwSGrw748kHN4gNpBC1IaeiiWX3Hjkrm849Sc="},
      // An empty password is hashed as empty text.
      {"", "PZVbYpvAnZut2SS6JNJytDm9", "ztTBnnuqrqaKDzRM3xcVdbYm",
       "VtYUj4cu3raSQD8Wl8YsAwe85L7XJUD7kWl4HUteoUM="},
      // The password is hashed as its UTF-8 bytes.
      {"p\xC3\xA4ssw\xC3\xB6rd", "s", "c", "6RRgKsugeM7k4alDu2+9NelL6jJKxLAOo5+hhwosOmI="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(authenticationString(c.password, c.salt, c.challenge), c.expected) << c.password;
  }
}

}  // namespace
}  // namespace kavro::obs
