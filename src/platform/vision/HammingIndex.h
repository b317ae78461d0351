#pragma once
// Approximate nearest-neighbour search of binary descriptors over many
// references at once. Locality-sensitive hashing: each table keys a
// descriptor by a fixed subset of its bits, so two descriptors a few bits
// apart land in the same bucket of at least one table with high probability.
// A query scans its bucket in every table and keeps the closest candidates by
// exact Hamming distance. Cost grows with bucket size, not with the number of
// references, which brute force cannot offer.
//
// Memory: the descriptors are not copied; each table holds, per entry, its
// owner (reference and keypoint), 32 other bits of the descriptor (a cheap
// first test that spares most entries the fetch of the whole descriptor) and
// a sub-key byte that splits long buckets: 9 bytes per descriptor and table.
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
    // Three tables over the steadiest features a reference has (chosen for
    // being found again) find what four found over every feature.
    int tables = 3;
    int keyBits = 16;
    // Extra bits that split the long buckets (see QueryNear).
    int subKeyBits = 8;
    // Entries scanned at most per query and table.
    int maxScan = 256;
    // An entry whose 32 check bits differ from the query's in more bits than
    // this is ruled out without fetching its descriptor. Two views of one
    // point differ in about a sixth of their bits (5 of 32, seldom over 8).
    int maxCheckDistance = 8;
  };
  // One reference's descriptors: `rows` rows of 32 bytes at `data`. The
  // index keeps the pointer, not a copy: the rows must outlive it.
  struct Rows {
    const uint8_t* data = nullptr;
    int rows = 0;
  };

  HammingIndex();
  explicit HammingIndex(Params params);

  // Indexes the references (their position in the list is their id; at most
  // 2^17 references of at most 2^15 descriptors), replacing any previous
  // content. The tables are built in parallel on up to `threads` threads
  // (0: one per core).
  void Build(const std::vector<Rows>& perReference, int threads = 0);
  // The same over matrices of N x 32 CV_8U rows (which must outlive the index).
  void Build(const std::vector<const cv::Mat*>& perReference, int threads = 0);
  size_t Size() const { return size_; }
  size_t MemoryBytes() const;

  // Adds to `out` (one entry per query row, sized by the caller) the nearest
  // descriptors of several references per query row, each within
  // `maxDistance`. Reference ids are reported plus `idOffset`; references
  // whose flag in `excluded` (may be null, indexed by reported id) is set are
  // skipped. Several indexes (one per marker set) can fill one `out`.
  void QueryNear(const cv::Mat& descriptors, int maxDistance, std::vector<IndexNear>& out,
                 const std::vector<uint8_t>* excluded, int idOffset = 0) const;

 private:
  uint32_t Key(const uint64_t* d, int table) const;
  uint32_t SubKey(const uint64_t* d, int table) const;

  Params params_;
  int keyBits_ = 16;  // params_.keyBits, or fewer for a small set
  size_t size_ = 0;
  std::vector<const uint8_t*> rows_;         // per reference
  std::vector<std::vector<uint16_t>> bits_;  // per table: key bits, then sub-key bits
  // Per table, in bucket order (and by sub-key within a bucket): bucket start
  // offsets (2^k + 1), then per entry its sub-key, 32 check bits of its
  // descriptor and its owner (reference id << 15 | keypoint index).
  struct Entry {
    uint32_t check;
    uint32_t owner;
  };
  struct Table {
    std::vector<uint32_t> start;
    std::vector<uint8_t> sub;
    std::vector<Entry> entries;  // check and owner side by side: one fetch
  };
  std::vector<Table> tables_;
};

int HammingDistance256(const uint64_t* a, const uint64_t* b);

}  // namespace arstage::vision
