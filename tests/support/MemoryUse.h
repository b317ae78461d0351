#pragma once
// What the process holds, for tests that check memory comes back or stays in proportion:
// the allocator's live bytes (ASan's own count under the sanitizer, whose allocator does
// not go through malloc's arenas; malloc's otherwise) and the resident set.
#include <malloc.h>

#include <cstddef>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define ARSTAGE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARSTAGE_TEST_ASAN 1
#endif
#endif
#ifdef ARSTAGE_TEST_ASAN
#include <sanitizer/lsan_interface.h>
// The sanitizer runtime's count of live bytes (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace arstage::test {

inline size_t LiveBytes() {
#ifdef ARSTAGE_TEST_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

inline size_t ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

// Blocks nothing points to any more, found by LeakSanitizer now (0 without the sanitizer).
inline int LeaksFoundNow() {
#ifdef ARSTAGE_TEST_ASAN
  return __lsan_do_recoverable_leak_check();
#else
  return 0;
#endif
}

}  // namespace arstage::test
