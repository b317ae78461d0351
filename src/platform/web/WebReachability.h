#pragma once
#include "engine/Services.h"

namespace arstage {

// The browser says only whether it is online: 2 (a local network) when it is, 0 when not.
// Whether the connection is mobile data is not known here (the Network Information API is
// missing from most browsers), so 1 never occurs.
class WebReachability : public INetworkReachability {
 public:
  int Reachability() override;
};

}  // namespace arstage
