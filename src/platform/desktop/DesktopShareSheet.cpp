/*
 * Records a share request for an existing file and, when launching is on, opens that file.
 */
#include "platform/desktop/DesktopShareSheet.h"

#include <filesystem>

#include "platform/desktop/DesktopOpener.h"

namespace arstage {

bool DesktopShareSheet::Share(const ShareRequest& request, std::string* error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(request.filePath, ec)) {
    if (error) *error = "no file to share at " + request.filePath;
    return false;
  }
  // Recorded before launching, so a failed launch still leaves its request here.
  shared.push_back(request);
  return !launch_ || LaunchDesktopOpener(request.filePath, error);
}

}  // namespace arstage
