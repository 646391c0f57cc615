#pragma once

#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/common/value.hpp"
#include "tools/devservice/http_types.hpp"

namespace kavro::devservice {

inline HttpResponse jsonResponse(int status, const Json& body) {
  HttpResponse response;
  response.status = status;
  response.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return response;
}

// The failure shape the desktop reads: `ok` false and an `error` sentence, plus any extra members
// the endpoint promises on failure (the capture start also carries `session`).
inline HttpResponse errorResponse(int status, const std::string& error,
                                  const Json& extra = Json::object()) {
  Json body = Json::object();
  body["ok"] = false;
  body["error"] = error;
  if (extra.is_object()) {
    for (const auto& [key, value] : extra.items()) body[key] = value;
  }
  return jsonResponse(status, body);
}

// Empty when `key` is absent (and not required) or holds a text of at most `maxLength` bytes;
// otherwise the sentence that explains what is wrong.
inline std::string textProblem(const Json& body, std::string_view key, bool required,
                               std::size_t maxLength = 100000) {
  const Json* value = common::field(body, key);
  if (value == nullptr || value->is_null()) {
    return required ? std::string(key) + " is required." : std::string();
  }
  if (!value->is_string()) return std::string(key) + " must be text.";
  const auto& text = value->get_ref<const std::string&>();
  if (required && text.find_first_not_of(" \t\r\n") == std::string::npos)
    return std::string(key) + " is required.";
  if (text.size() > maxLength)
    return std::string(key) + " is longer than " + std::to_string(maxLength) + " characters.";
  return {};
}

}  // namespace kavro::devservice
