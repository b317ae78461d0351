#pragma once
#include "engine/Services.h"

namespace arstage {

// A desktop has no carrier network: it reports 2 (local network) when any interface
// other than loopback is up and running, and 0 otherwise. The mobile-data value 1 never
// occurs here; tests that need it use the controllable backend.
class DesktopReachability : public INetworkReachability {
 public:
  int Reachability() override;
};

}  // namespace arstage
