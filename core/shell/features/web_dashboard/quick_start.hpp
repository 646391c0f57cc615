#pragma once

#include <cstddef>
#include <string_view>

#include "core/common/json.hpp"
#include "core/i18n/localisation.hpp"

namespace kavro::shell::app {

// What the quick-start card's three steps look at.
struct QuickStartInputs {
  bool isLive = false;
  double activeOverlays = 0;
  std::size_t ruleCount = 0;
};

// The hub's "Next best steps" card: three web dashboard steps, each an external link under
// `origin` with a "Ready" badge once done.
Json quickStartCard(const QuickStartInputs& in, std::string_view origin,
                    const i18n::Translator& translator);

}  // namespace kavro::shell::app
