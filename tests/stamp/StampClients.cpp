/*
 * Turns reply JSON into its client list; a failed decode is recorded as non-fatal and gives
 * nullopt.
 */
#include "StampClients.h"

#include <gtest/gtest.h>

#include "server/ServerJson.h"

namespace arstage::test {
ClientList DecodeClients(const std::string& json) {
  auto reply = ServerJson::Decode<JSONContent>(json);
  EXPECT_TRUE(reply.ok()) << reply.error().message();
  return reply.ok() && reply.value() ? reply.value()->ClientMarkers : std::nullopt;
}
}  // namespace arstage::test
