#pragma once
// Client records for the stamp store, read from list-reply JSON.
#include <string>

#include "server/client/Request.h"

namespace arstage::test {
// json: a list reply, {"ClientMarkers": [...]}; fails the test when it does not decode.
ClientList DecodeClients(const std::string& json);
}  // namespace arstage::test
