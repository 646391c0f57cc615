#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "core/common/json.hpp"

namespace kavro::runtime {

// The answer of a native command: its JSON value, or one refusal sentence.
struct NativeReply {
  bool ok = false;
  Json value;           // when ok
  std::string refusal;  // when not ok
};

// The desktop host's named commands, as the core sees them. Absent (nullptr) in browser preview
// and headless runs, where the callers take their "no bridge" branches. `invoke` may be called
// only on the core thread; the reply is delivered on the core thread too.
class NativeBridge {
 public:
  virtual ~NativeBridge() = default;
  virtual void invoke(std::string_view command, Json args,
                      std::function<void(NativeReply)> reply) = 0;
};

}  // namespace kavro::runtime
