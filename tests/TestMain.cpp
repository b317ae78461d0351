#include <gtest/gtest.h>

#include <cstdlib>
#include <opencv2/core/utility.hpp>

#include "engine/Debug.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Developer-log lines go to stderr only when asked, to keep test output readable.
  arstage::Debug::SetEcho(std::getenv("ARSTAGE_LOG_ECHO") != nullptr);
  // The suite runs one program per core; a vision thread per core in each of them would
  // starve the loopback server and the workers the virtual-clock tests wait for.
  cv::setNumThreads(2);
  return RUN_ALL_TESTS();
}
