#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::outputs {

// The local file a media reference names: a file: URL on this machine ("file:///…",
// "file://localhost/…", percent-decoded) or a plain absolute path. Nothing for web links, data
// and blob addresses, the UI bundle's /assets/ files, relative references and files on another
// host.
std::optional<std::filesystem::path> localMediaFile(std::string_view reference);

// Whether a file may be handed to the views as media: pictures, sounds and videos only, so a
// rule can never turn some other private file into a loadable address.
bool isMediaFile(const std::filesystem::path& file);

// The address views load for a media reference. Local files go through `registerFile`, which
// gives the /media/<id> address; "" for a local file that cannot be served (not a media type, a
// file on another host). Every other reference is returned as it is.
std::string linkMediaReference(
    std::string_view reference,
    const std::function<std::string(const std::filesystem::path&)>& registerFile);

}  // namespace kavro::outputs
