#pragma once
// The desktop's share sheet: the file shared is opened with the desktop's opener (the app
// its type belongs to). Every request is recorded; the opener runs only when launching is on
// (the player's --open-urls), so tests and scripted runs open nothing.
#include <string>
#include <vector>

#include "engine/services/ShareSheet.h"

namespace arstage {

class DesktopShareSheet : public IShareSheet {
 public:
  explicit DesktopShareSheet(bool launch) : launch_(launch) {}
  bool Share(const ShareRequest& request, std::string* error) override;
  std::vector<ShareRequest> shared;

 private:
  bool launch_;
};

}  // namespace arstage
