/*
 * Reads the browser's online flag afresh on each reachability query, keeping no state.
 */
#include "platform/web/WebReachability.h"

#include <emscripten.h>

namespace arstage {

namespace {
// Where navigator is undefined, this reports online.
EM_JS(int, arstage_online, (), { return (typeof navigator == "undefined" || navigator.onLine) ? 1 : 0; });
}  // namespace

int WebReachability::Reachability() { return arstage_online() ? 2 : 0; }

}  // namespace arstage
