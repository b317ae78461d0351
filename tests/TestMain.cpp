#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/Debug.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Developer-log lines go to stderr only when asked, to keep test output readable.
  arstage::Debug::SetEcho(std::getenv("ARSTAGE_LOG_ECHO") != nullptr);
  return RUN_ALL_TESTS();
}
