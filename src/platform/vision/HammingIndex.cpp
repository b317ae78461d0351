#include "platform/vision/HammingIndex.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>

namespace arstage::vision {

// Built with hardware popcount where the processor has it (see CMakeLists.txt).
int HammingDistance256(const uint64_t* a, const uint64_t* b) {
  return __builtin_popcountll(a[0] ^ b[0]) + __builtin_popcountll(a[1] ^ b[1]) + __builtin_popcountll(a[2] ^ b[2]) +
         __builtin_popcountll(a[3] ^ b[3]);
}

HammingIndex::HammingIndex() : HammingIndex(Params{}) {}

HammingIndex::HammingIndex(Params params) : params_(params) {}

namespace {
// Key bits are drawn from the most balanced bits of the data: a bit that is
// almost always 0 (or 1) splits nothing and piles descriptors into few buckets.
std::vector<std::vector<uint16_t>> ChooseBits(const std::vector<uint64_t>& words, size_t n, int tables, int keyBits,
                                              uint64_t seed) {
  std::vector<double> ones(256, 0);
  size_t step = std::max<size_t>(1, n / 20000), sampled = 0;
  for (size_t i = 0; i < n; i += step, ++sampled)
    for (int b = 0; b < 256; ++b) ones[b] += double((words[i * 4 + (b >> 6)] >> (b & 63)) & 1u);
  std::vector<uint16_t> order(256);
  std::iota(order.begin(), order.end(), 0);
  if (sampled > 0)
    std::stable_sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) {
      return std::abs(ones[a] / sampled - 0.5) < std::abs(ones[b] / sampled - 0.5);
    });
  std::vector<uint16_t> pool(order.begin(), order.begin() + std::max(keyBits * 2, 160));
  std::mt19937_64 rng(seed);
  std::vector<std::vector<uint16_t>> bits(tables);
  for (auto& b : bits) {
    std::shuffle(pool.begin(), pool.end(), rng);
    b.assign(pool.begin(), pool.begin() + keyBits);
  }
  return bits;
}
}  // namespace

uint32_t HammingIndex::Key(const uint64_t* d, int table) const {
  uint32_t key = 0;
  const auto& b = bits_[table];
  for (size_t i = 0; i < b.size(); ++i) key |= uint32_t((d[b[i] >> 6] >> (b[i] & 63)) & 1u) << i;
  return key;
}

void HammingIndex::Build(const std::vector<const cv::Mat*>& perRef) {
  size_t n = 0;
  for (const cv::Mat* m : perRef) n += m ? size_t(m->rows) : 0;
  words_.assign(n * 4, 0);
  owner_.resize(n);
  keypoint_.resize(n);
  size_t at = 0;
  for (size_t r = 0; r < perRef.size(); ++r) {
    const cv::Mat* m = perRef[r];
    if (!m) continue;
    for (int i = 0; i < m->rows; ++i, ++at) {
      std::memcpy(&words_[at * 4], m->ptr<uint8_t>(i), 32);
      owner_[at] = uint32_t(r);
      keypoint_[at] = uint32_t(i);
    }
  }
  bits_ = ChooseBits(words_, n, params_.tables, params_.keyBits, params_.seed);
  const size_t buckets = size_t(1) << params_.keyBits;
  start_.assign(params_.tables, {});
  ids_.assign(params_.tables, {});
  head_.assign(params_.tables, {});
  std::vector<uint32_t> keys(n);
  for (int t = 0; t < params_.tables; ++t) {
    auto& start = start_[t];
    auto& ids = ids_[t];
    start.assign(buckets + 1, 0);
    for (size_t i = 0; i < n; ++i) {
      keys[i] = Key(&words_[i * 4], t);
      ++start[keys[i] + 1];
    }
    for (size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
    ids.resize(n);
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < n; ++i) ids[fill[keys[i]]++] = uint32_t(i);
    auto& head = head_[t];
    head.resize(n);
    for (size_t k = 0; k < n; ++k) head[k] = words_[size_t(ids[k]) * 4];
  }
}

void HammingIndex::Query(const cv::Mat& desc, std::vector<IndexHit>& hits, const std::vector<uint8_t>* excluded) const {
  hits.assign(desc.rows, IndexHit{});
  if (owner_.empty() || desc.cols != 32) return;
  // Buckets of very common keys (flat, repetitive patches) say little and cost
  // much: they are skipped past this many entries.
  constexpr uint32_t kMaxBucketScan = 256;
  // The first 64 bits, stored in bucket order, reject most candidates without
  // touching the full descriptor: a pair within the vote distance rarely
  // differs in more than this many of them.
  constexpr int kHeadReject = 18;
  for (int q = 0; q < desc.rows; ++q) {
    uint64_t qw[4];
    std::memcpy(qw, desc.ptr<uint8_t>(q), 32);
    int best = 1 << 30, bestId = -1;
    int second = 1 << 30;
    for (int t = 0; t < params_.tables; ++t) {
      uint32_t key = Key(qw, t);
      uint32_t b0 = start_[t][key], b1 = start_[t][key + 1];
      if (b1 - b0 > kMaxBucketScan) b1 = b0 + kMaxBucketScan;
      const uint32_t* ids = ids_[t].data();
      const uint64_t* head = head_[t].data();
      for (uint32_t k = b0; k < b1; ++k) {
        if (__builtin_popcountll(head[k] ^ qw[0]) > kHeadReject) continue;
        uint32_t id = ids[k];
        if (int(id) == bestId) continue;
        uint32_t own = owner_[id];
        if (excluded && own < excluded->size() && (*excluded)[own]) continue;
        int d = HammingDistance256(qw, &words_[size_t(id) * 4]);
        if (d < best) {
          if (bestId >= 0 && owner_[bestId] != own) second = best;
          best = d;
          bestId = int(id);
        } else if (d < second && own != owner_[bestId]) {
          second = d;
        }
      }
    }
    if (bestId >= 0) {
      hits[q].reference = int(owner_[bestId]);
      hits[q].keypoint = int(keypoint_[bestId]);
      hits[q].distance = best;
      hits[q].second = second;
    }
  }
}

void HammingIndex::QueryNear(const cv::Mat& desc, int maxDistance, std::vector<IndexNear>& out,
                             const std::vector<uint8_t>* excluded) const {
  out.assign(desc.rows, IndexNear{});
  if (owner_.empty() || desc.cols != 32) return;
  constexpr uint32_t kMaxBucketScan = 256;
  constexpr int kHeadReject = 18;
  const int keyBits = params_.keyBits;
  uint32_t probes[33];
  for (int q = 0; q < desc.rows; ++q) {
    uint64_t qw[4];
    std::memcpy(qw, desc.ptr<uint8_t>(q), 32);
    IndexNear& near = out[q];
    for (int t = 0; t < params_.tables; ++t) {
      const uint32_t key = Key(qw, t);
      int nprobes = 0;
      probes[nprobes++] = key;
      if (params_.probeNeighbours)
        for (int b = 0; b < keyBits; ++b) probes[nprobes++] = key ^ (1u << b);
      const uint32_t* ids = ids_[t].data();
      const uint64_t* head = head_[t].data();
      for (int p = 0; p < nprobes; ++p) {
        uint32_t b0 = start_[t][probes[p]], b1 = start_[t][probes[p] + 1];
        if (b1 - b0 > kMaxBucketScan) b1 = b0 + kMaxBucketScan;
        for (uint32_t k = b0; k < b1; ++k) {
          if (__builtin_popcountll(head[k] ^ qw[0]) > kHeadReject) continue;
          const uint32_t id = ids[k];
          const uint32_t own = owner_[id];
          if (excluded && own < excluded->size() && (*excluded)[own]) continue;
          const int d = HammingDistance256(qw, &words_[size_t(id) * 4]);
          if (d > maxDistance) continue;
          // Insert keeping one entry per reference, nearest first.
          int at = -1;
          for (int i = 0; i < near.count; ++i)
            if (near.hits[i].reference == int(own)) {
              at = i;
              break;
            }
          if (at >= 0) {
            if (d >= near.hits[at].distance) continue;
          } else if (near.count < IndexNear::kMaxNear) {
            at = near.count++;
          } else if (d < near.hits[IndexNear::kMaxNear - 1].distance) {
            at = IndexNear::kMaxNear - 1;
          } else {
            continue;
          }
          near.hits[at] = {int(own), int(keypoint_[id]), d};
          while (at > 0 && near.hits[at].distance < near.hits[at - 1].distance) {
            std::swap(near.hits[at], near.hits[at - 1]);
            --at;
          }
        }
      }
    }
  }
}

}  // namespace arstage::vision
