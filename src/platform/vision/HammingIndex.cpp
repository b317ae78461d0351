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
constexpr int kKeypointBits = 15;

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
  std::vector<uint16_t> pool(order.begin(), order.begin() + std::clamp(keyBits * 10, keyBits, 160));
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
  for (const cv::Mat* m : perRef) n += m ? size_t(std::min(m->rows, 1 << kKeypointBits)) : 0;
  if (perRef.size() > (size_t(1) << (32 - kKeypointBits))) n = 0;  // more than the owner field holds
  size_ = n;
  std::vector<uint64_t> words(n * 4);
  std::vector<uint32_t> owner(n);
  size_t at = 0;
  for (size_t r = 0; r < perRef.size() && n > 0; ++r) {
    const cv::Mat* m = perRef[r];
    if (!m) continue;
    for (int i = 0; i < std::min(m->rows, 1 << kKeypointBits); ++i, ++at) {
      std::memcpy(&words[at * 4], m->ptr<uint8_t>(i), 32);
      owner[at] = uint32_t(r) << kKeypointBits | uint32_t(i);
    }
  }
  bits_ = ChooseBits(words, n, params_.tables, params_.keyBits, params_.seed);
  const size_t buckets = size_t(1) << params_.keyBits;
  start_.assign(params_.tables, {});
  words_.assign(params_.tables, {});
  owner_.assign(params_.tables, {});
  std::vector<uint32_t> keys(n);
  for (int t = 0; t < params_.tables; ++t) {
    auto& start = start_[t];
    start.assign(buckets + 1, 0);
    for (size_t i = 0; i < n; ++i) {
      keys[i] = Key(&words[i * 4], t);
      ++start[keys[i] + 1];
    }
    for (size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    auto& w = words_[t];
    auto& o = owner_[t];
    w.resize(n * 4);
    o.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t k = fill[keys[i]]++;
      std::memcpy(&w[size_t(k) * 4], &words[i * 4], 32);
      o[k] = owner[i];
    }
  }
}

void HammingIndex::QueryNear(const cv::Mat& desc, int maxDistance, std::vector<IndexNear>& out,
                             const std::vector<uint8_t>* excluded) const {
  out.assign(desc.rows, IndexNear{});
  if (size_ == 0 || desc.cols != 32) return;
  // Buckets of very common keys (flat, repetitive patches) say little and cost
  // much: they are scanned only this far.
  constexpr uint32_t kMaxBucketScan = 256;
  for (int q = 0; q < desc.rows; ++q) {
    uint64_t qw[4];
    std::memcpy(qw, desc.ptr<uint8_t>(q), 32);
    IndexNear& near = out[q];
    for (int t = 0; t < params_.tables; ++t) {
      const uint32_t key = Key(qw, t);
      uint32_t b0 = start_[t][key], b1 = start_[t][key + 1];
      if (b1 - b0 > kMaxBucketScan) b1 = b0 + kMaxBucketScan;
      const uint64_t* words = words_[t].data();
      const uint32_t* owners = owner_[t].data();
      for (uint32_t k = b0; k < b1; ++k) {
        const int d = HammingDistance256(qw, words + size_t(k) * 4);
        if (d > maxDistance) continue;
        const int own = int(owners[k] >> kKeypointBits);
        if (excluded && own < int(excluded->size()) && (*excluded)[own]) continue;
        // Insert keeping one entry per reference, nearest first.
        int at = -1;
        for (int i = 0; i < near.count; ++i)
          if (near.hits[i].reference == own) {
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
        near.hits[at] = {own, int(owners[k] & ((1u << kKeypointBits) - 1)), d};
        while (at > 0 && near.hits[at].distance < near.hits[at - 1].distance) {
          std::swap(near.hits[at], near.hits[at - 1]);
          --at;
        }
      }
    }
  }
}

}  // namespace arstage::vision
