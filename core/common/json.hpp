#pragma once

#include <nlohmann/json.hpp>

namespace kavro {

// Records are open JSON documents whose members keep the order in which they arrived, so a
// document read from the store or the service is written back member by member.
using Json = nlohmann::ordered_json;

}  // namespace kavro
