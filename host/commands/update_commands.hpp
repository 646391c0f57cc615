#pragma once

#include <memory>

#include "host/build_info.hpp"
#include "host/command_dispatcher.hpp"
#include "host/platform/file_dialogs.hpp"
#include "host/updater/updater.hpp"

namespace kavro::host {

// `install_desktop_update`, approving installers under the build's service origin. The download
// runs aside while the window keeps drawing; later commands still wait behind it.
void addUpdateCommands(CommandDispatcher& dispatcher, const BuildInfo& info,
                       std::shared_ptr<updater::InstallerBackend> backend,
                       std::shared_ptr<FileDialogs> dialogs);

}  // namespace kavro::host
