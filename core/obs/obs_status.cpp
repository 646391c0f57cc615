/*
 * Builds the OBS client's sentences that contain scene, source or input names, and turns its
 * published status into a JSON object.
 */
#include "core/obs/obs_status.hpp"

namespace kavro::obs {

namespace text {

std::string switchedScene(std::string_view scene) {
  return "Switched OBS to " + std::string(scene) + ".";
}

std::string shownSource(std::string_view source, std::string_view scene) {
  return "Showed " + std::string(source) + " in " + std::string(scene) + ".";
}

std::string hidSource(std::string_view source, std::string_view scene) {
  return "Hid " + std::string(source) + " in " + std::string(scene) + ".";
}

std::string updatedSource(std::string_view source, std::string_view scene) {
  return "Updated " + std::string(source) + " in " + std::string(scene) + ".";
}

std::string createdSource(std::string_view source, std::string_view scene) {
  return "Created " + std::string(source) + " in " + std::string(scene) + ".";
}

// An empty kind is shown as "unknown kind": source "Cam" gives "The OBS input Cam is not a browser
// source (unknown kind), so it was left unchanged. Choose another source name."
std::string notBrowserSource(std::string_view source, std::string_view kind) {
  return "The OBS input " + std::string(source) + " is not a browser source (" +
         (kind.empty() ? std::string("unknown kind") : std::string(kind)) +
         "), so it was left unchanged. Choose another source name.";
}

}  // namespace text

// Scenes become a JSON array in listing order, empty when there are none.
Json ObsStatus::toJson() const {
  Json out = Json::object();
  out["connected"] = connected;
  out["connecting"] = connecting;
  out["message"] = message;
  out["scenes"] = scenes;
  return out;
}

}  // namespace kavro::obs
