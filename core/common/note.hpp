#pragma once

#include <string_view>

namespace kavro::common {

// A line for the operator on standard error ("kavro <area>: <what>"): something the core could
// not do or chose to ignore that the creator never needs to read. Thread-safe per line.
void operatorNote(std::string_view area, std::string_view what);

}  // namespace kavro::common
