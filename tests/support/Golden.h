/*
 * Reads the kept file whole and compares it byte for byte, reporting where the two first differ.
 * In write mode nothing is compared, so such a run passes whenever the file can be written.
 */
#pragma once
// Bytes compared with a file kept under tests/. Setting ARSTAGE_WRITE_GOLDEN=1 writes
// the file instead (only when a format change is meant; the diff then shows it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace arstage::test {

inline void ExpectGolden(const std::string& bytes, const std::string& relative) {
  const std::filesystem::path path = std::filesystem::path(ARSTAGE_SOURCE_DIR) / "tests" / relative;
  if (const char* w = std::getenv("ARSTAGE_WRITE_GOLDEN"); w && std::string(w) == "1") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing " << path << " (ARSTAGE_WRITE_GOLDEN=1 writes it)";
  const std::string kept((std::istreambuf_iterator<char>(in)), {});
  if (kept == bytes) return;
  // The scan stops at the shorter length. If one text is the start of the other, as "abc" of
  // "abcd", the position is that length, here 3.
  const size_t at = size_t(
      std::mismatch(kept.begin(), kept.begin() + long(std::min(kept.size(), bytes.size())), bytes.begin()).first -
      kept.begin());
  // Shows up to 40 bytes before the difference: 100 gives 60. The test keeps the unsigned
  // subtraction from wrapping.
  const size_t from = at > 40 ? at - 40 : 0;
  ADD_FAILURE() << path << ": " << bytes.size() << " bytes written, " << kept.size() << " kept; first difference at "
                << at << "\n  kept:    " << testing::PrintToString(kept.substr(from, 80))
                << "\n  written: " << testing::PrintToString(bytes.substr(from, 80));
}

}  // namespace arstage::test
