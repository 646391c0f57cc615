#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::common {

// Milliseconds since the Unix epoch, in UTC.
using EpochMs = std::int64_t;

// "2025-01-31T18:04:05.123Z".
std::string formatIsoUtc(EpochMs ms);

// Parses an ISO 8601 date-time ("…Z", "…+04:00", with or without fraction) or a bare date.
std::optional<EpochMs> parseIsoUtc(std::string_view text);

// The real wall clock.
EpochMs systemNowMs();

}  // namespace kavro::common
