#pragma once

#include <filesystem>
#include <optional>
#include <string>

// One program per data folder: the first start claims the folder for its whole life; a second
// start finds the claim and asks the first to bring its window forward.
namespace kavro::host::platform {

struct FolderClaim {
  bool claimed = false;
  long holder = 0;    // the process id of the program that holds the folder, when not claimed
  std::string error;  // when the claim could not even be tried (the folder is not usable)
};

// Claims `dataDir` for this process (released when it ends, however it ends).
FolderClaim claimDataFolder(const std::filesystem::path& dataDir);

// Asks the program holding the folder to bring its window forward. False when it is gone.
bool askToComeForward(long holder);

}  // namespace kavro::host::platform
