#include "platform/vision/HammingIndex.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace arstage::vision {

// Built with hardware popcount where the processor has it (see CMakeLists.txt).
int HammingDistance256(const uint64_t* a, const uint64_t* b) {
  return __builtin_popcountll(a[0] ^ b[0]) + __builtin_popcountll(a[1] ^ b[1]) + __builtin_popcountll(a[2] ^ b[2]) +
         __builtin_popcountll(a[3] ^ b[3]);
}

HammingIndex::HammingIndex() : HammingIndex(Params{}) {}

HammingIndex::HammingIndex(Params params) : params_(params) {
  params_.tables = std::clamp(params_.tables, 1, 16);
  params_.keyBits = std::clamp(params_.keyBits, 4, 20);
  params_.subKeyBits = std::clamp(params_.subKeyBits, 0, 16);
}

namespace {
constexpr int kKeypointBits = 15;

// ORB's 256 tests, steadiest first: the share of true correspondences (the
// same point of a picture in two views) that disagree in each bit ranges from
// 11% to 24%, and follows from the test pattern, not from the pictures
// (measured on synthetic views of many pictures; scale, tilt, blur and noise
// hardly change the order). Keys of steady bits put a true pair in the same
// bucket far more often than keys of any bits.
constexpr uint16_t kSteadiestBits[256] = {
    145, 31, 191, 89, 117, 150, 235, 209, 69, 34, 134, 230, 86, 124, 241, 91,
    126, 226, 131, 85, 84, 97, 211, 66, 207, 228, 138, 43, 13, 1, 62, 215,
    121, 118, 174, 245, 221, 116, 47, 136, 40, 246, 183, 244, 173, 190, 188, 6,
    27, 178, 107, 144, 224, 105, 205, 65, 55, 81, 20, 203, 51, 76, 5, 220,
    161, 54, 98, 223, 167, 237, 99, 142, 175, 128, 159, 208, 147, 187, 234, 123,
    155, 148, 52, 240, 102, 17, 22, 70, 152, 199, 77, 95, 26, 111, 255, 119,
    35, 250, 157, 184, 239, 176, 217, 53, 135, 149, 249, 41, 151, 153, 214, 133,
    146, 72, 92, 88, 186, 192, 60, 79, 100, 30, 67, 96, 171, 23, 137, 177,
    195, 163, 179, 49, 169, 2, 156, 0, 212, 28, 154, 216, 197, 231, 140, 182,
    204, 106, 132, 139, 103, 129, 219, 87, 229, 114, 104, 32, 21, 15, 130, 218,
    172, 78, 213, 57, 94, 143, 73, 210, 101, 254, 109, 238, 33, 141, 61, 29,
    59, 38, 222, 158, 125, 233, 113, 248, 196, 4, 36, 194, 71, 242, 108, 162,
    44, 236, 181, 168, 24, 39, 201, 112, 50, 252, 160, 90, 18, 93, 64, 193,
    232, 253, 120, 115, 45, 63, 74, 9, 122, 166, 12, 37, 198, 46, 247, 164,
    165, 251, 42, 225, 202, 170, 82, 227, 110, 80, 127, 10, 200, 243, 189, 48,
    206, 11, 58, 7, 68, 14, 8, 25, 16, 180, 83, 56, 75, 19, 3, 185,
};

// Key bits: the steadiest bits that also split the data (a bit almost always
// 0, or 1, piles descriptors into few buckets), dealt out to the tables in
// turn so each table gets an even mix; then the sub-key bits the same way.
std::vector<std::vector<uint16_t>> ChooseBits(const std::vector<uint64_t>& words, size_t n, int tables, int bitsPerTable) {
  std::vector<double> ones(256, 0);
  size_t step = std::max<size_t>(1, n / 20000), sampled = 0;
  for (size_t i = 0; i < n; i += step, ++sampled)
    for (int b = 0; b < 256; ++b) ones[b] += double((words[i * 4 + (b >> 6)] >> (b & 63)) & 1u);
  std::vector<uint16_t> pool;
  for (uint16_t b : kSteadiestBits) {
    const double share = sampled ? ones[b] / sampled : 0.5;
    if (share >= 0.3 && share <= 0.7) pool.push_back(b);
  }
  for (uint16_t b : kSteadiestBits)  // too few of them: the rest in order
    if (std::find(pool.begin(), pool.end(), b) == pool.end()) pool.push_back(b);
  std::vector<std::vector<uint16_t>> bits(tables);
  for (int i = 0; i < tables * bitsPerTable; ++i) bits[i % tables].push_back(pool[size_t(i) % pool.size()]);
  return bits;
}

uint32_t Bits(const uint64_t* d, const uint16_t* b, int count) {
  uint32_t key = 0;
  for (int i = 0; i < count; ++i) key |= uint32_t((d[b[i] >> 6] >> (b[i] & 63)) & 1u) << i;
  return key;
}
}  // namespace

uint32_t HammingIndex::Key(const uint64_t* d, int table) const { return Bits(d, bits_[table].data(), params_.keyBits); }

uint32_t HammingIndex::SubKey(const uint64_t* d, int table) const {
  return Bits(d, bits_[table].data() + params_.keyBits, params_.subKeyBits);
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
  bits_ = ChooseBits(words, n, params_.tables, params_.keyBits + params_.subKeyBits);
  const size_t buckets = size_t(1) << params_.keyBits;
  start_.assign(params_.tables, {});
  sub_.assign(params_.tables, {});
  words_.assign(params_.tables, {});
  owner_.assign(params_.tables, {});
  std::vector<uint32_t> keys(n), order(n);
  for (int t = 0; t < params_.tables; ++t) {
    auto& start = start_[t];
    start.assign(buckets + 1, 0);
    // Entries by key, and by sub-key within a key.
    for (size_t i = 0; i < n; ++i) {
      keys[i] = Key(&words[i * 4], t) << params_.subKeyBits | SubKey(&words[i * 4], t);
      ++start[(keys[i] >> params_.subKeyBits) + 1];
    }
    for (size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    auto& w = words_[t];
    auto& o = owner_[t];
    auto& s = sub_[t];
    w.resize(n * 4);
    o.resize(n);
    s.resize(n);
    for (size_t k = 0; k < n; ++k) {
      const uint32_t i = order[k];
      std::memcpy(&w[k * 4], &words[size_t(i) * 4], 32);
      o[k] = owner[i];
      s[k] = uint16_t(keys[i] & ((1u << params_.subKeyBits) - 1));
    }
  }
}

void HammingIndex::QueryNear(const cv::Mat& desc, int maxDistance, std::vector<IndexNear>& out,
                             const std::vector<uint8_t>* excluded) const {
  out.assign(desc.rows, IndexNear{});
  if (size_ == 0 || desc.cols != 32) return;
  // A bucket longer than this is narrowed to the entries that also share the
  // query's sub-key; whatever is still longer is scanned only this far.
  // (Descriptors are far from uniform: a query's bucket holds a thousand
  // entries on average, a few buckets tens of thousands.)
  constexpr uint32_t kLongBucket = 128;
  constexpr uint32_t kMaxScan = 384;
  for (int q = 0; q < desc.rows; ++q) {
    uint64_t qw[4];
    std::memcpy(qw, desc.ptr<uint8_t>(q), 32);
    IndexNear& near = out[q];
    int limit = maxDistance;
    for (int t = 0; t < params_.tables; ++t) {
      uint32_t b0 = start_[t][Key(qw, t)], b1 = start_[t][Key(qw, t) + 1];
      if (b1 - b0 > kLongBucket && params_.subKeyBits > 0) {
        const uint16_t sk = uint16_t(SubKey(qw, t));
        const uint16_t* s = sub_[t].data();
        b0 = uint32_t(std::lower_bound(s + b0, s + b1, sk) - s);
        b1 = uint32_t(std::upper_bound(s + b0, s + b1, sk) - s);
      }
      b1 = std::min(b1, b0 + kMaxScan);
      const uint64_t* words = words_[t].data();
      const uint32_t* owners = owner_[t].data();
      for (uint32_t k = b0; k < b1; ++k) {
        const int d = HammingDistance256(qw, words + size_t(k) * 4);
        // Full list: only a nearer entry than the last one can change it (a
        // nearer entry of a reference already listed included).
        if (d > limit) continue;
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
        } else {
          at = IndexNear::kMaxNear - 1;
        }
        near.hits[at] = {own, int(owners[k] & ((1u << kKeypointBits) - 1)), d};
        while (at > 0 && near.hits[at].distance < near.hits[at - 1].distance) {
          std::swap(near.hits[at], near.hits[at - 1]);
          --at;
        }
        if (near.count == IndexNear::kMaxNear) limit = near.hits[IndexNear::kMaxNear - 1].distance - 1;
      }
    }
  }
}

}  // namespace arstage::vision
