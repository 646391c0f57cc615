#include "core/engine/message_template.hpp"

#include "core/common/value.hpp"

namespace kavro::engine {
namespace {

// Replaces every occurrence, scanning on after the inserted text (it is not searched again for
// the same placeholder). The value is only worked out when the placeholder occurs.
template <class ValueOf>
void replaceAll(std::string& text, std::string_view placeholder, ValueOf valueOf) {
  std::size_t at = text.find(placeholder);
  if (at == std::string::npos) return;
  const std::string value = valueOf();
  while (at != std::string::npos) {
    text.replace(at, placeholder.size(), value);
    at = text.find(placeholder, at + value.size());
  }
}

}  // namespace

std::string fillMessageTemplate(std::string_view text, const Json& event) {
  std::string out(text);
  if (out.find('{') == std::string::npos) return out;

  replaceAll(out, "{user}", [&] {
    std::string user = common::textField(event, "displayName");
    return user.empty() ? common::textField(event, "username") : user;
  });
  replaceAll(out, "{username}", [&] { return common::textField(event, "username"); });
  replaceAll(out, "{gift}", [&] { return common::textField(event, "giftName"); });
  replaceAll(out, "{coins}", [&] { return common::textField(event, "giftCoins"); });
  replaceAll(out, "{likes}", [&] { return common::textField(event, "totalLikes"); });
  replaceAll(out, "{comment}", [&] { return common::textField(event, "comment"); });
  replaceAll(out, "{country}", [&] {
    // A present but empty country code wins over the name.
    const Json* code = common::field(event, "countryCode");
    if (code != nullptr && !code->is_null()) return common::textOf(code);
    return common::textField(event, "countryName");
  });
  return out;
}

}  // namespace kavro::engine
