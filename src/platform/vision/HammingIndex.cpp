#include "platform/vision/HammingIndex.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <thread>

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
  params_.subKeyBits = std::clamp(params_.subKeyBits, 0, 8);
  params_.maxScan = std::clamp(params_.maxScan, 16, 4096);
  params_.maxCheckDistance = std::clamp(params_.maxCheckDistance, 0, 32);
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
    145, 31,  191, 89,  117, 150, 235, 209, 69,  34,  134, 230, 86,  124, 241, 91,  126, 226, 131, 85,  84,  97,
    211, 66,  207, 228, 138, 43,  13,  1,   62,  215, 121, 118, 174, 245, 221, 116, 47,  136, 40,  246, 183, 244,
    173, 190, 188, 6,   27,  178, 107, 144, 224, 105, 205, 65,  55,  81,  20,  203, 51,  76,  5,   220, 161, 54,
    98,  223, 167, 237, 99,  142, 175, 128, 159, 208, 147, 187, 234, 123, 155, 148, 52,  240, 102, 17,  22,  70,
    152, 199, 77,  95,  26,  111, 255, 119, 35,  250, 157, 184, 239, 176, 217, 53,  135, 149, 249, 41,  151, 153,
    214, 133, 146, 72,  92,  88,  186, 192, 60,  79,  100, 30,  67,  96,  171, 23,  137, 177, 195, 163, 179, 49,
    169, 2,   156, 0,   212, 28,  154, 216, 197, 231, 140, 182, 204, 106, 132, 139, 103, 129, 219, 87,  229, 114,
    104, 32,  21,  15,  130, 218, 172, 78,  213, 57,  94,  143, 73,  210, 101, 254, 109, 238, 33,  141, 61,  29,
    59,  38,  222, 158, 125, 233, 113, 248, 196, 4,   36,  194, 71,  242, 108, 162, 44,  236, 181, 168, 24,  39,
    201, 112, 50,  252, 160, 90,  18,  93,  64,  193, 232, 253, 120, 115, 45,  63,  74,  9,   122, 166, 12,  37,
    198, 46,  247, 164, 165, 251, 42,  225, 202, 170, 82,  227, 110, 80,  127, 10,  200, 243, 189, 48,  206, 11,
    58,  7,   68,  14,  8,   25,  16,  180, 83,  56,  75,  19,  3,   185,
};

// Key bits: the steadiest bits that also split the data (a bit almost always
// 0, or 1, piles descriptors into few buckets), dealt out to the tables in
// turn so each table gets an even mix; then the sub-key bits the same way.
std::vector<std::vector<uint16_t>> ChooseBits(const std::vector<const uint8_t*>& sample, int tables, int bitsPerTable) {
  std::vector<double> ones(256, 0);
  const size_t sampled = sample.size();
  for (const uint8_t* row : sample) {
    uint64_t w[4];
    std::memcpy(w, row, 32);
    for (int b = 0; b < 256; ++b) ones[b] += double((w[b >> 6] >> (b & 63)) & 1u);
  }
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

// The 32 check bits of a descriptor for table t: one half-word, a different
// one per table.
inline uint32_t Check(const uint8_t* row, int table) {
  uint32_t v;
  std::memcpy(&v, row + 4 * ((2 * table + 1) % 8), 4);
  return v;
}

// Runs fn(i) for i in [0, n) on up to `threads` threads.
template <typename Fn>
void Parallel(int n, int threads, Fn fn) {
  threads = std::clamp(threads, 1, std::max(1, n));
  if (threads == 1) {
    for (int i = 0; i < n; ++i) fn(i);
    return;
  }
  std::vector<std::thread> pool;
  std::atomic<int> next{0};
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i; (i = next++) < n;) fn(i);
    });
  for (auto& t : pool) t.join();
}

uint32_t Bits(const uint64_t* d, const uint16_t* b, int count) {
  uint32_t key = 0;
  for (int i = 0; i < count; ++i) key |= uint32_t((d[b[i] >> 6] >> (b[i] & 63)) & 1u) << i;
  return key;
}
}  // namespace

uint32_t HammingIndex::Key(const uint64_t* d, int table) const { return Bits(d, bits_[table].data(), keyBits_); }

uint32_t HammingIndex::SubKey(const uint64_t* d, int table) const {
  return Bits(d, bits_[table].data() + keyBits_, params_.subKeyBits);
}

void HammingIndex::Build(const std::vector<const cv::Mat*>& perRef, int threads) {
  std::vector<Rows> rows;
  rows.reserve(perRef.size());
  for (const cv::Mat* m : perRef)
    rows.push_back(m && m->cols == 32 && m->isContinuous() ? Rows{m->data, m->rows} : Rows{});
  Build(rows, threads);
}

size_t HammingIndex::MemoryBytes() const {
  size_t b = rows_.capacity() * sizeof(void*);
  for (const Table& t : tables_) b += t.start.capacity() * 4 + t.sub.capacity() + t.entries.capacity() * sizeof(Entry);
  return b;
}

void HammingIndex::Build(const std::vector<Rows>& perRef, int threads) {
  if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
  rows_.clear();
  tables_.clear();
  size_ = 0;
  if (perRef.size() > (size_t(1) << (32 - kKeypointBits))) return;  // more than the owner field holds
  // Owners in reference order; the descriptors stay where they are.
  std::vector<uint32_t> refStart(perRef.size() + 1, 0);
  for (size_t r = 0; r < perRef.size(); ++r) {
    const int n = perRef[r].data ? std::min(perRef[r].rows, 1 << kKeypointBits) : 0;
    refStart[r + 1] = refStart[r] + uint32_t(n);
    rows_.push_back(perRef[r].data);
  }
  const size_t n = refStart.back();
  size_ = n;
  std::vector<uint32_t> owner(n);
  for (size_t r = 0; r < perRef.size(); ++r)
    for (uint32_t i = refStart[r]; i < refStart[r + 1]; ++i)
      owner[i] = uint32_t(r) << kKeypointBits | (i - refStart[r]);
  auto row = [&](uint32_t own) { return rows_[own >> kKeypointBits] + size_t(own & ((1u << kKeypointBits) - 1)) * 32; };
  std::vector<const uint8_t*> sample;
  for (size_t i = 0, step = std::max<size_t>(1, n / 20000); i < n; i += step) sample.push_back(row(owner[i]));
  // A small set (one of many a tracker holds) gets fewer buckets: about two
  // entries per bucket still, and a table of starts a fraction of the fixed
  // 2^16 one's size. Fewer key bits only make more near pairs collide.
  keyBits_ = params_.keyBits;
  while (keyBits_ > 10 && (size_t(1) << keyBits_) > n / 2) --keyBits_;
  bits_ = ChooseBits(sample, params_.tables, keyBits_ + params_.subKeyBits);
  const size_t buckets = size_t(1) << keyBits_;
  const int tables = params_.tables, subBits = params_.subKeyBits;
  tables_.assign(tables, {});
  // Keys of every entry for every table, computed in parallel over chunks.
  std::vector<std::vector<uint32_t>> keys(tables, std::vector<uint32_t>(n));
  constexpr size_t kChunk = 1 << 15;
  const int chunks = int((n + kChunk - 1) / kChunk);
  Parallel(chunks, threads, [&](int c) {
    const size_t a = size_t(c) * kChunk, b = std::min(n, a + kChunk);
    for (size_t i = a; i < b; ++i) {
      uint64_t w[4];
      std::memcpy(w, row(owner[i]), 32);
      for (int t = 0; t < tables; ++t) keys[t][i] = Key(w, t) << subBits | SubKey(w, t);
    }
  });
  // Each table sorted by (key, sub-key): a radix partition by sub-key, then a
  // stable one by key; the tables in parallel.
  Parallel(tables, threads, [&](int t) {
    const std::vector<uint32_t>& k = keys[t];
    const uint32_t subMask = (1u << subBits) - 1;
    std::vector<uint32_t> byIndex(n), order(n);
    std::vector<uint32_t> count(size_t(1) << subBits, 0);
    for (size_t i = 0; i < n; ++i) ++count[k[i] & subMask];
    for (uint32_t sum = 0, b = 0; b < count.size(); ++b) sum += std::exchange(count[b], sum);
    for (uint32_t i = 0; i < n; ++i) byIndex[count[k[i] & subMask]++] = i;
    Table& table = tables_[t];
    table.start.assign(buckets + 1, 0);
    for (size_t i = 0; i < n; ++i) ++table.start[(k[i] >> subBits) + 1];
    for (size_t b = 0; b < buckets; ++b) table.start[b + 1] += table.start[b];
    std::vector<uint32_t> at(table.start.begin(), table.start.end() - 1);
    for (uint32_t i : byIndex) order[at[k[i] >> subBits]++] = i;
    table.sub.resize(n);
    table.entries.resize(n);
    for (size_t e = 0; e < n; ++e) {
      const uint32_t i = order[e];
      table.sub[e] = uint8_t(k[i] & subMask);
      table.entries[e] = {Check(row(owner[i]), t), owner[i]};
    }
  });
}

void HammingIndex::QueryNear(const cv::Mat& desc, int maxDistance, std::vector<IndexNear>& out,
                             const std::vector<uint8_t>* excluded, int idOffset) const {
  if (out.size() < size_t(desc.rows)) out.resize(desc.rows);
  if (size_ == 0 || desc.cols != 32) return;
  // A bucket longer than this is narrowed to the entries that also share the
  // query's sub-key; whatever is still longer is scanned only this far.
  // (Descriptors are far from uniform: a query's bucket holds a thousand
  // entries on average, a few buckets tens of thousands.)
  constexpr uint32_t kLongBucket = 128;
  const uint32_t maxScan = uint32_t(params_.maxScan);
  const int maxCheck = params_.maxCheckDistance;
  constexpr uint32_t kKeypointMask = (1u << kKeypointBits) - 1;
  constexpr int kMaxTables = 16;
  const int tables = params_.tables;
  const int subBits = params_.subKeyBits;
  // Every step of a query lands somewhere random in a large set: a bucket's
  // start, the place of its sub-key, its entries, their descriptors. Each
  // step needs the one before, so the queries run as a pipeline, each step a
  // few queries ahead of the next, and the fetches of a step are issued long
  // before they are used: the misses of many queries overlap instead of
  // queueing one after the other.
  //   kKeyAhead:   keys; bucket starts fetched
  //   kPlaceAhead: bucket bounds read; where the sub-key run should be, fetched
  //   kScanAhead:  run found; its check bits scanned; passing descriptors fetched
  //   now:         distances of the passing entries; the nearest kept
  constexpr int kKeyAhead = 12, kPlaceAhead = 6, kScanAhead = 3;
  constexpr int kRing = 16;  // > kKeyAhead, a power of two
  struct Slot {
    uint64_t qw[4];
    uint32_t key[kMaxTables];
    uint32_t b0[kMaxTables], b1[kMaxTables];
    uint8_t sub[kMaxTables];
    bool narrow[kMaxTables];  // b0 is a guess within a long bucket
    int passed = 0;
  };
  std::vector<Slot> ring(kRing);
  // Passing owners of the queries between the scan and now, per slot.
  std::vector<uint32_t> passes(size_t(kScanAhead + 1) * size_t(tables) * maxScan);
  auto passOf = [&](int q) { return passes.data() + size_t(q % (kScanAhead + 1)) * size_t(tables) * maxScan; };

  auto keys = [&](int q) {
    Slot& s = ring[q % kRing];
    std::memcpy(s.qw, desc.ptr<uint8_t>(q), 32);
    for (int t = 0; t < tables; ++t) {
      s.key[t] = Key(s.qw, t);
      if (subBits > 0) s.sub[t] = uint8_t(SubKey(s.qw, t));
      __builtin_prefetch(&tables_[t].start[s.key[t]]);
    }
  };
  auto place = [&](int q) {
    Slot& s = ring[q % kRing];
    for (int t = 0; t < tables; ++t) {
      const Table& table = tables_[t];
      uint32_t b0 = table.start[s.key[t]], b1 = table.start[s.key[t] + 1];
      if (b1 - b0 > kLongBucket && subBits > 0) {
        // Sub-keys are about evenly spread within a bucket: the run should
        // start about here.
        b0 += uint32_t(uint64_t(b1 - b0) * s.sub[t] >> subBits);
        s.narrow[t] = true;
        __builtin_prefetch(&table.sub[b0]);
        __builtin_prefetch(&table.sub[b0 - std::min<uint32_t>(b0, 16)]);
      } else {
        s.narrow[t] = false;
      }
      __builtin_prefetch(table.entries.data() + b0);  // b0 may be the end of the table
      s.b0[t] = b0;
      s.b1[t] = b1;
    }
  };
  auto scan = [&](int q) {
    Slot& s = ring[q % kRing];
    const IndexNear& near = out[q];
    const int limit = near.count == IndexNear::kMaxNear ? near.hits[IndexNear::kMaxNear - 1].distance - 1 : maxDistance;
    uint32_t* pass = passOf(q);
    int passed = 0;
    for (int t = 0; t < tables; ++t) {
      const Table& table = tables_[t];
      uint32_t b0 = s.b0[t], b1 = s.b1[t];
      if (s.narrow[t]) {
        // A long bucket: step from the guess to the run of the query's sub-key.
        const uint32_t lo = table.start[s.key[t]], hi = table.start[s.key[t] + 1];
        const uint8_t sk = s.sub[t];
        const uint8_t* sub = table.sub.data();
        // The guess is off by up to a few hundred entries in the longest
        // buckets: gallop from it to bracket the run's start, then bisect
        // (a walk from the guess took over a hundred steps on average).
        uint32_t first = b0, last = b0;  // the start is in [first, last]
        if (b0 > lo && sub[b0 - 1] >= sk) {
          last = b0 - 1;
          for (uint32_t step = 16;; step *= 2) {
            const uint32_t probe = last - std::min(step, last - lo);
            if (probe == lo) {
              first = lo;
              break;
            }
            if (sub[probe] < sk) {
              first = probe + 1;
              break;
            }
            last = probe;
          }
        } else {
          for (uint32_t step = 16;; step *= 2) {
            const uint32_t probe = std::min(hi, first + step);
            if (probe == hi || sub[probe] >= sk) {
              last = probe;
              break;
            }
            first = probe + 1;
          }
        }
        const uint32_t at = uint32_t(std::lower_bound(sub + first, sub + last, sk) - sub);
        uint32_t end = at;
        while (end < hi && end - at < maxScan && sub[end] == sk) ++end;
        b0 = at;
        b1 = end;
      }
      b1 = std::min(b1, b0 + maxScan);
      const uint32_t qcheck = Check(reinterpret_cast<const uint8_t*>(s.qw), t);
      const Entry* entries = table.entries.data();
      for (uint32_t k = b0; k < b1; ++k) {
        const int dc = __builtin_popcount(entries[k].check ^ qcheck);
        if (dc > maxCheck || dc > limit) continue;
        const uint32_t o = entries[k].owner;
        const int own = int(o >> kKeypointBits) + idOffset;
        if (excluded && own < int(excluded->size()) && (*excluded)[own]) continue;
        const uint8_t* row = rows_[o >> kKeypointBits] + size_t(o & kKeypointMask) * 32;
        // A row need not start on a cache line: its last byte may be on the
        // next one, which would otherwise be fetched only when it is read.
        __builtin_prefetch(row);
        __builtin_prefetch(row + 31);
        pass[passed++] = o;
      }
    }
    s.passed = passed;
  };
  auto nearest = [&](int q) {
    const Slot& s = ring[q % kRing];
    const uint32_t* pass = passOf(q);
    IndexNear& near = out[q];
    int limit = near.count == IndexNear::kMaxNear ? near.hits[IndexNear::kMaxNear - 1].distance - 1 : maxDistance;
    for (int p = 0; p < s.passed; ++p) {
      const uint32_t o = pass[p];
      uint64_t w[4];
      std::memcpy(w, rows_[o >> kKeypointBits] + size_t(o & kKeypointMask) * 32, 32);
      const int d = HammingDistance256(s.qw, w);
      // Full list: only a nearer entry than the last one can change it (a
      // nearer entry of a reference already listed included).
      if (d > limit) continue;
      const int own = int(o >> kKeypointBits) + idOffset;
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
      near.hits[at] = {own, int(o & kKeypointMask), d};
      while (at > 0 && near.hits[at].distance < near.hits[at - 1].distance) {
        std::swap(near.hits[at], near.hits[at - 1]);
        --at;
      }
      if (near.count == IndexNear::kMaxNear) limit = near.hits[IndexNear::kMaxNear - 1].distance - 1;
    }
  };
  const int n = desc.rows;
  for (int i = -kKeyAhead; i < n; ++i) {
    if (i + kKeyAhead < n) keys(i + kKeyAhead);
    if (i + kPlaceAhead >= 0 && i + kPlaceAhead < n) place(i + kPlaceAhead);
    if (i + kScanAhead >= 0 && i + kScanAhead < n) scan(i + kScanAhead);
    if (i >= 0) nearest(i);
  }
}

}  // namespace arstage::vision
