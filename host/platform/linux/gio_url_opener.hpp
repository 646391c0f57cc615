#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

#include "host/url_opener.hpp"

namespace kavro::host {

// The desktop's default handler for an address (the creator's own browser for web pages).
class GioUrlOpener final : public UrlOpener {
 public:
  std::optional<std::string> open(const std::string& uri) override {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
    std::string message = error != nullptr ? error->message : "The address could not be opened.";
    g_clear_error(&error);
    return message;
  }
};

}  // namespace kavro::host
