#include "host/commands/update_commands.hpp"

#include <exception>
#include <string>

namespace kavro::host {

void addUpdateCommands(CommandDispatcher& dispatcher, const BuildInfo& info,
                       std::shared_ptr<updater::InstallerBackend> backend,
                       std::shared_ptr<FileDialogs> dialogs) {
  const std::string origin(info.serviceOrigin);
  auto downloading = std::make_shared<bool>(false);
  dispatcher.add(
      "install_desktop_update", {"url", "version"},
      [origin, backend, dialogs, downloading](const CommandArguments& args) {
        // Other commands run while the download does: a second update waits for none.
        if (*downloading) return replyRefusal(std::string(updater::kDownloadUnderWay));
        *downloading = true;
        struct Done {
          bool& flag;
          ~Done() { flag = false; }
        } done{*downloading};
        runtime::NativeReply reply;
        try {
          dialogs->runAside([&] {
            reply =
                updater::installDesktopUpdate(args.at("url"), args.at("version"), origin, *backend);
          });
        } catch (const std::exception& error) {
          // No helper thread for the download: the updater itself did not start.
          return replyRefusal(std::string(updater::kCouldNotStart) + error.what());
        }
        return reply;
      },
      true);
}

}  // namespace kavro::host
