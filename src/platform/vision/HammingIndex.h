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
    // Extra bits that split the long buckets (see QueryNear).
    int subKeyBits = 8;
  };
  HammingIndex();
  explicit HammingIndex(Params params);

  // Descriptors are 32-byte rows (CV_8U, N x 32), one matrix per reference
  // (its position in the list is the reference id; at most 2^17 references of
  // at most 2^15 descriptors). Replaces any previous content.
  void Build(const std::vector<const cv::Mat*>& descriptorsPerReference);
  size_t Size() const { return size_; }

  // The nearest descriptors of several references per query row, each within
  // `maxDistance`. References whose flag in `excluded` (may be null, indexed by
  // reference id) is set are skipped.
  void QueryNear(const cv::Mat& descriptors, int maxDistance, std::vector<IndexNear>& out,
                 const std::vector<uint8_t>* excluded) const;

 private:
  uint32_t Key(const uint64_t* d, int table) const;
  uint32_t SubKey(const uint64_t* d, int table) const;

  Params params_;
  size_t size_ = 0;
  std::vector<std::vector<uint16_t>> bits_;   // per table: key bits, then sub-key bits
  // Per table, in bucket order (and by sub-key within a bucket): bucket start
  // offsets (2^k + 1), the sub-key, the whole descriptor (4 words) and its
  // owner (reference id << 15 | keypoint index).
  // A copy per table costs memory but keeps a query's scan sequential: the
  // entries of one bucket are often near the query, and fetching them from
  // one shared array at random was most of the cost.
  std::vector<std::vector<uint32_t>> start_;
  std::vector<std::vector<uint16_t>> sub_;
  std::vector<std::vector<uint64_t>> words_;
  std::vector<std::vector<uint32_t>> owner_;
};

int HammingDistance256(const uint64_t* a, const uint64_t* b);

}  // namespace arstage::vision
