#pragma once

#include <string>
#include <string_view>

namespace kavro::common {

// A random version-4 UUID in lower-case hyphenated form, from the system's cryptographic source.
std::string randomUuid();

// `prefix` + "-" + randomUuid(), e.g. prefixedId("log") → "log-…".
std::string prefixedId(std::string_view prefix);

// Fills the buffer from the system's cryptographic source.
void secureRandomBytes(void* data, std::size_t size);

}  // namespace kavro::common
