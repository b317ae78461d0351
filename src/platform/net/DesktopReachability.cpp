/*
 * Walks the system's interface list and answers at the first interface that qualifies.
 */
#include "platform/net/DesktopReachability.h"

#include <ifaddrs.h>
#include <net/if.h>

namespace arstage {

int DesktopReachability::Reachability() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  int result = 0;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface can be listed without an address; such an entry doesn't count.
    if (!a->ifa_addr) continue;
    unsigned flags = a->ifa_flags;
    if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK)) {
      result = 2;
      break;
    }
  }
  freeifaddrs(list);
  return result;
}

}  // namespace arstage
