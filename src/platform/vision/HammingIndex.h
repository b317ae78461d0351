#pragma once
// Approximate nearest-neighbour search of binary descriptors over every
// reference of every added set at once. Locality-sensitive hashing: each table
// keys a descriptor by a fixed random subset of its bits, so two descriptors
// a few bits apart land in the same bucket of at least one table with high
// probability. A query scans its bucket in every table and keeps the closest
// candidates by exact Hamming distance. Cost grows with bucket size, not with
// the number of references, which brute force cannot offer.
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

namespace arstage::vision {

struct IndexHit {
  int reference = -1;   // owner of the best descriptor
  int keypoint = -1;    // its index within that reference
  int distance = 1 << 30;
  int second = 1 << 30; // best distance among other references (ratio test)
};

// The closest descriptors of up to kMaxNear different references for one
// query, nearest first. A true match often loses narrowly to some other
// reference's descriptor among a million; it is still kept here.
struct IndexNear {
  static constexpr int kMaxNear = 3;
  struct Hit {
    int reference = -1;
    int keypoint = -1;
    int distance = 1 << 30;
  };
  Hit hits[kMaxNear];
  int count = 0;
};

class HammingIndex {
 public:
  struct Params {
    int tables = 4;
    int keyBits = 16;
    // Also scan the buckets whose key differs in one bit: finds pairs a few
    // bits further apart at the cost of keyBits more buckets per table.
    bool probeNeighbours = false;
    uint64_t seed = 0x5DEECE66Dull;
  };
  HammingIndex();
  explicit HammingIndex(Params params);

  // Descriptors are 32-byte rows (CV_8U, N x 32); `owners` gives each
  // descriptor block's reference id. Replaces any previous content.
  void Build(const std::vector<const cv::Mat*>& descriptorsPerReference);
  size_t Size() const { return owner_.size(); }

  // One hit per query row. `excluded` (may be null) lists references whose
  // descriptors are skipped (indexed by reference id, non-zero = skip).
  void Query(const cv::Mat& descriptors, std::vector<IndexHit>& hits, const std::vector<uint8_t>* excluded) const;
  // The nearest descriptors of several references per query row, each within
  // `maxDistance`.
  void QueryNear(const cv::Mat& descriptors, int maxDistance, std::vector<IndexNear>& out,
                 const std::vector<uint8_t>* excluded) const;

 private:
  uint32_t Key(const uint64_t* d, int table) const;

  Params params_;
  std::vector<std::vector<uint16_t>> bits_;   // per table: bit positions
  std::vector<uint64_t> words_;               // N x 4 descriptor words
  std::vector<uint32_t> owner_;               // N: reference id
  std::vector<uint32_t> keypoint_;            // N: keypoint index within its reference
  std::vector<std::vector<uint32_t>> start_;  // per table: bucket start offsets (2^k + 1)
  std::vector<std::vector<uint32_t>> ids_;    // per table: descriptor ids by bucket
  std::vector<std::vector<uint64_t>> head_;   // per table: first descriptor word, in bucket order
};

int HammingDistance256(const uint64_t* a, const uint64_t* b);

}  // namespace arstage::vision
