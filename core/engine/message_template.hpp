#pragma once

#include <string>
#include <string_view>

#include "core/common/json.hpp"

namespace kavro::engine {

// Fills a message template from a live event. The placeholders {user}, {username}, {gift},
// {coins}, {likes}, {comment} and {country} are replaced one after the other, each at every
// occurrence, so text inserted by an earlier placeholder is searched by the later ones. Any other
// text in braces stays as typed.
std::string fillMessageTemplate(std::string_view text, const Json& event);

}  // namespace kavro::engine
