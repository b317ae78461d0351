// The descriptor index: what a query reports is the nearest descriptors of different
// references, at their true distances, whatever the number of queries (the search runs
// several queries ahead of itself), over long buckets, several index parts and excluded
// references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "platform/vision/HammingIndex.h"

using namespace arstage::vision;

namespace {

// Flips `bits` distinct random bits of a 32-byte row.
void Flip(uint8_t* row, int bits, std::mt19937& rng) {
  std::vector<int> order(256);
  for (int i = 0; i < 256; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  for (int i = 0; i < bits; ++i) row[order[i] >> 3] ^= uint8_t(1u << (order[i] & 7));
}

int Distance(const uint8_t* a, const uint8_t* b) {
  uint64_t x[4], y[4];
  std::memcpy(x, a, 32);
  std::memcpy(y, b, 32);
  return HammingDistance256(x, y);
}

struct World {
  std::vector<cv::Mat> refs;  // one matrix of rows per reference
  cv::Mat queries;
  std::vector<std::pair<int, int>> planted;  // per query: the reference and row it was made from
};

// `refCount` references of `rows` random rows each; when `alike` is set every row is a
// few bits from one common row (so they crowd into the same buckets). Each query is a
// row of some reference with `noise` bits flipped.
World MakeWorld(int refCount, int rows, int queryCount, int noise, bool alike, uint32_t seed) {
  std::mt19937 rng(seed);
  World w;
  uint8_t common[32];
  for (auto& b : common) b = uint8_t(rng());
  for (int r = 0; r < refCount; ++r) {
    cv::Mat m(rows, 32, CV_8U);
    for (int i = 0; i < rows; ++i) {
      uint8_t* row = m.ptr<uint8_t>(i);
      if (alike) {
        std::memcpy(row, common, 32);
        Flip(row, 24, rng);
      } else {
        for (int k = 0; k < 32; ++k) row[k] = uint8_t(rng());
      }
    }
    w.refs.push_back(m);
  }
  w.queries.create(queryCount, 32, CV_8U);
  for (int q = 0; q < queryCount; ++q) {
    const int r = int(rng() % refCount), i = int(rng() % rows);
    std::memcpy(w.queries.ptr<uint8_t>(q), w.refs[r].ptr<uint8_t>(i), 32);
    Flip(w.queries.ptr<uint8_t>(q), noise, rng);
    w.planted.push_back({r, i});
  }
  return w;
}

// Every hit is a real row at its true distance, within the limit, one per reference,
// nearest first, and no excluded reference.
void ExpectSound(const World& w, const std::vector<IndexNear>& near, int maxDistance, int idOffset,
                 const std::vector<uint8_t>* excluded) {
  for (int q = 0; q < w.queries.rows; ++q) {
    const IndexNear& n = near[q];
    ASSERT_LE(n.count, IndexNear::kMaxNear);
    for (int i = 0; i < n.count; ++i) {
      const auto& h = n.hits[i];
      const int r = h.reference - idOffset;
      ASSERT_GE(r, 0);
      ASSERT_LT(r, int(w.refs.size()));
      ASSERT_GE(h.keypoint, 0);
      ASSERT_LT(h.keypoint, w.refs[r].rows);
      EXPECT_EQ(h.distance, Distance(w.queries.ptr<uint8_t>(q), w.refs[r].ptr<uint8_t>(h.keypoint)));
      EXPECT_LE(h.distance, maxDistance);
      if (excluded) {
        EXPECT_FALSE((*excluded)[h.reference]) << "query " << q;
      }
      for (int j = 0; j < i; ++j) {
        EXPECT_NE(n.hits[j].reference, h.reference);
        EXPECT_LE(n.hits[j].distance, h.distance);
      }
    }
  }
}

std::vector<const cv::Mat*> Pointers(const World& w) {
  std::vector<const cv::Mat*> p;
  for (const auto& m : w.refs) p.push_back(&m);
  return p;
}

}  // namespace

TEST(HammingIndex, FindsThePlantedRowsForAnyNumberOfQueries) {
  const World w = MakeWorld(40, 300, 500, 8, false, 7);
  HammingIndex index;
  index.Build(Pointers(w), 2);
  ASSERT_EQ(index.Size(), size_t(40 * 300));
  // Fewer queries than the search runs ahead, exactly as many, and many more: every
  // query is answered, and each answer is that of the query alone.
  std::vector<IndexNear> all;
  index.QueryNear(w.queries, 64, all, nullptr);
  ASSERT_EQ(all.size(), size_t(w.queries.rows));
  ExpectSound(w, all, 64, 0, nullptr);
  int found = 0;
  for (int q = 0; q < w.queries.rows; ++q)
    for (int i = 0; i < all[q].count; ++i)
      found += all[q].hits[i].reference == w.planted[q].first && all[q].hits[i].keypoint == w.planted[q].second;
  // Random rows are 128 bits apart: a row 8 bits away is found unless no table keys it
  // alike, which is rare.
  EXPECT_GE(found, w.queries.rows * 9 / 10);
  for (int count : {1, 2, 3, 5, 12, 13, 17}) {
    SCOPED_TRACE(count);
    std::vector<IndexNear> some;
    index.QueryNear(w.queries.rowRange(0, count), 64, some, nullptr);
    ASSERT_EQ(some.size(), size_t(count));
    for (int q = 0; q < count; ++q) {
      ASSERT_EQ(some[q].count, all[q].count) << "query " << q;
      for (int i = 0; i < some[q].count; ++i) {
        EXPECT_EQ(some[q].hits[i].reference, all[q].hits[i].reference);
        EXPECT_EQ(some[q].hits[i].keypoint, all[q].hits[i].keypoint);
        EXPECT_EQ(some[q].hits[i].distance, all[q].hits[i].distance);
      }
    }
  }
  std::vector<IndexNear> none;
  index.QueryNear(w.queries.rowRange(0, 0), 64, none, nullptr);
  EXPECT_TRUE(none.empty());
}

TEST(HammingIndex, AnExactCopyIsAlwaysTheNearest) {
  // A query equal to a stored row shares its bucket, sub-key and check bits in every
  // table: it must come first at distance 0, for every query of any batch.
  const World w = MakeWorld(25, 200, 40, 0, false, 5);
  HammingIndex index;
  index.Build(Pointers(w), 2);
  for (int count : {1, 2, 3, 4, 6, 7, 11, 12, 13, 16, 17, 40}) {
    SCOPED_TRACE(count);
    std::vector<IndexNear> near;
    index.QueryNear(w.queries.rowRange(0, count), 64, near, nullptr);
    ASSERT_EQ(near.size(), size_t(count));
    for (int q = 0; q < count; ++q) {
      ASSERT_GE(near[q].count, 1) << "query " << q;
      EXPECT_EQ(near[q].hits[0].reference, w.planted[q].first) << "query " << q;
      EXPECT_EQ(near[q].hits[0].keypoint, w.planted[q].second) << "query " << q;
      EXPECT_EQ(near[q].hits[0].distance, 0) << "query " << q;
    }
  }
}

TEST(HammingIndex, CrowdedBucketsPartsAndExclusions) {
  // Rows alike enough to crowd into long buckets, which the search narrows by sub-key.
  const World w = MakeWorld(30, 400, 300, 4, true, 11);
  HammingIndex first, second;
  first.Build(Pointers(w), 1);
  second.Build(Pointers(w), 0);
  // Two parts over the same rows, the second reported 30 ids on, and every third
  // reference of the second part excluded.
  std::vector<uint8_t> excluded(60, 0);
  for (int r = 30; r < 60; r += 3) excluded[r] = 1;
  std::vector<IndexNear> near;
  first.QueryNear(w.queries, 40, near, &excluded, 0);
  second.QueryNear(w.queries, 40, near, &excluded, 30);
  ASSERT_EQ(near.size(), size_t(w.queries.rows));
  for (int q = 0; q < w.queries.rows; ++q) {
    SCOPED_TRACE(q);
    const IndexNear& n = near[q];
    for (int i = 0; i < n.count; ++i) {
      const auto& h = n.hits[i];
      const cv::Mat& rows = w.refs[h.reference % 30];
      EXPECT_EQ(h.distance, Distance(w.queries.ptr<uint8_t>(q), rows.ptr<uint8_t>(h.keypoint)));
      EXPECT_LE(h.distance, 40);
      EXPECT_FALSE(excluded[h.reference]);
      for (int j = 0; j < i; ++j) {
        EXPECT_NE(n.hits[j].reference, h.reference);
        EXPECT_LE(n.hits[j].distance, h.distance);
      }
    }
  }
  // A crowded set still answers most queries with something near.
  int answered = 0;
  for (const auto& n : near) answered += n.count > 0;
  EXPECT_GE(answered, w.queries.rows * 9 / 10);
}

TEST(HammingIndex, AnExactCopyIsFoundInCrowdedBuckets) {
  // In long buckets the search starts from a guess of where the query's sub-key run
  // begins and has to find its true start, before or after the guess: an exact copy of
  // a stored row is still found first, at distance 0. One table, and scans long enough
  // for any run here, so nothing else can make up for a run started at the wrong place.
  const World w = MakeWorld(30, 400, 300, 0, true, 23);
  HammingIndex::Params params;
  params.tables = 1;
  params.maxScan = 4096;
  HammingIndex index(params);
  index.Build(Pointers(w), 2);
  std::vector<IndexNear> near;
  index.QueryNear(w.queries, 64, near, nullptr);
  ASSERT_EQ(near.size(), size_t(w.queries.rows));
  for (int q = 0; q < w.queries.rows; ++q) {
    ASSERT_GE(near[q].count, 1) << "query " << q;
    EXPECT_EQ(near[q].hits[0].distance, 0) << "query " << q;
    const cv::Mat& rows = w.refs[near[q].hits[0].reference];
    EXPECT_EQ(0, std::memcmp(rows.ptr<uint8_t>(near[q].hits[0].keypoint), w.queries.ptr<uint8_t>(q), 32))
        << "query " << q;
  }
}

TEST(HammingIndex, EmptyIndexAndWrongRowsAnswerNothing) {
  HammingIndex index;
  index.Build(std::vector<const cv::Mat*>{}, 1);
  const World w = MakeWorld(2, 10, 20, 2, false, 3);
  std::vector<IndexNear> near;
  index.QueryNear(w.queries, 64, near, nullptr);
  ASSERT_EQ(near.size(), size_t(20));
  for (const auto& n : near) EXPECT_EQ(n.count, 0);
  HammingIndex built;
  built.Build(Pointers(w), 1);
  cv::Mat narrow(5, 16, CV_8U, cv::Scalar(0));
  std::vector<IndexNear> none;
  built.QueryNear(narrow, 64, none, nullptr);
  for (const auto& n : none) EXPECT_EQ(n.count, 0);
}
