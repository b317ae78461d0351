#pragma once
// Recognition of reference images in a camera frame: ORB features of the
// frame, a search of every reference at once through the shared Hamming index
// (the few nearest descriptors of different references per frame feature),
// then, per reference, a cluster of correspondences that agree on one
// rotation, scale and placement (each ORB correspondence carries all three).
// The best-clustered references are checked geometrically: guided matching
// around the cluster's transform, homography by RANSAC, guided matching again,
// a sub-pixel refinement against the reference picture, and a photometric
// check of the frame warped into the reference (what a wrong or accidental
// geometry cannot pass).
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "platform/tracker/MarkerSet.h"
#include "platform/vision/Features.h"
#include "platform/vision/HammingIndex.h"

namespace arstage::vision {

struct Reference {
  std::string name;
  std::string setName;
  float widthMm = 100;
  int width = 0, height = 0;
  std::vector<cv::Point2f> points;
  std::vector<int8_t> octaves;
  std::vector<float> angles;  // degrees, as ORB measures them
  std::vector<float> sizes;   // keypoint diameter in reference pixels
  cv::Mat descriptors;        // N x 32, CV_8U, over descriptorBytes (the one copy)
  std::vector<uint8_t> descriptorBytes;
  MarkerImageEncoding encoding = MarkerImageEncoding::Png;
  std::vector<uint8_t> encoded;

  // The reference picture in gray, decoded when needed and kept in the
  // picture cache (thread-safe; empty when the picture cannot be decoded).
  std::shared_ptr<const cv::Mat> Gray() const;
  // A small smoothed copy for the photometric check (CV_32F), likewise.
  std::shared_ptr<const cv::Mat> Thumbnail() const;

  static std::shared_ptr<Reference> FromMarkerImage(MarkerImage&& image, const std::string& setName);

 private:
  const uint64_t cacheId_ = NextCacheId();
  static uint64_t NextCacheId();
};

using ReferenceList = std::vector<std::shared_ptr<const Reference>>;

// Decoded reference pictures are kept while used, and the least recently
// used are released once they take more than the budget (bytes; the default,
// 8 MB, holds about forty-five pictures of 480 x 360, or seven hundred
// thumbnails).
void SetPictureCacheBudget(size_t bytes);
size_t PictureCacheBytes();

// The references of every added set, with one index part per set: adding a
// set indexes only its own references, and recognition searches every part.
struct ReferenceDatabase {
  ReferenceList refs;
  struct Part {
    int first = 0, count = 0;
    std::shared_ptr<const HammingIndex> index;
  };
  std::vector<Part> parts;
  size_t MemoryBytes() const;
};

// `base` (may be null) with `added` appended and indexed as a part of its own.
std::shared_ptr<const ReferenceDatabase> AddToDatabase(const std::shared_ptr<const ReferenceDatabase>& base,
                                                       ReferenceList added, HammingIndex::Params params = {});

struct FrameFeatures {
  cv::Mat gray;
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
  // For guided matching: the keypoints by 16-pixel cell, row by row and in
  // index order within a cell, packed with their descriptors (a run of cells
  // of one row is one run of memory). Cell c holds [cellStart[c], cellStart[c + 1]).
  int cellsX = 0, cellsY = 0;
  struct CellPoint {
    float x, y;
    int octave, index;
  };
  std::vector<uint32_t> cellStart;
  std::vector<CellPoint> cellPoints;
  std::vector<uint64_t> cellDescriptors;  // 4 words per entry of cellPoints
};

struct TargetMatch {
  int reference = -1;
  cv::Matx33d homography;                           // reference pixel -> frame pixel
  std::vector<cv::Point2f> refPoints, framePoints;  // inlier correspondences
  int votes = 0;                                    // correspondences of the agreeing cluster
  double correlation = 0;                           // photometric agreement with the reference (0..1)
};

struct DetectorParams {
  HammingIndex::Params index;
  int maxCandidates = 10;  // references checked geometrically per frame
  int nearDistance = 64;   // Hamming distance of an index correspondence
  int minCluster = 3;      // agreeing correspondences to check a reference
  int alwaysChecked = 4;   // best candidates checked whatever their cluster
  int minLateCluster = 6;  // cluster size the others need to be checked
  int minInliers = 12;
  int manyInliers = 40;  // enough that a fifth of the picture in view may confirm them
  int guidedMaxDistance = 72;
  // Photometric agreement a detection needs; below `rescueCorrelation`
  // nothing is tried, in between the alignment is refined over a wider reach
  // first (a homography fitted to one part of a small target can be far off
  // at the other corners).
  double minCorrelation = 0.6;
  double rescueCorrelation = 0.3;
  // Largest disagreement at the corners between fits to the two halves of a
  // detection's pairs, as a share of its outline's diagonal.
  double maxCornerSpread = 0.012;
  bool refine = true;
};

class Detector {
 public:
  explicit Detector(FeatureConfig features = DefaultFeatureConfig(), DetectorParams params = {});

  // The references to recognise; cheap (nothing is indexed here).
  void SetDatabase(std::shared_ptr<const ReferenceDatabase> db);
  // Indexes a list of references as one part; cheap to call with the same list again.
  void SetReferences(std::shared_ptr<const ReferenceList> refs);
  const ReferenceList& References() const { return db_->refs; }

  void Extract(const cv::Mat& gray, FrameFeatures& frame) const;
  // References whose flag in `excluded` is set are not searched.
  std::vector<TargetMatch> Detect(const FrameFeatures& frame, const std::vector<uint8_t>* excluded) const;
  // Confirms a reference near a predicted homography (guided matching);
  // false when it is not there.
  bool Verify(const FrameFeatures& frame, int reference, const cv::Matx33d& predicted, TargetMatch& out) const;

  const DetectorParams& Params() const { return params_; }

 private:
  struct Correspondence {
    int query = -1, keypoint = -1, distance = 0;
  };
  bool CheckCluster(const FrameFeatures& frame, int ref, const std::vector<Correspondence>& cluster,
                    TargetMatch& out) const;
  // Matches every reference point projected by `h` to the nearest-described
  // frame keypoint of a compatible scale within `radius` pixels.
  void Guided(const FrameFeatures& frame, int ref, const cv::Matx33d& h, double radius, std::vector<cv::Point2f>& src,
              std::vector<cv::Point2f>& dst) const;
  // Guided matching then a homography; false when too little agrees.
  bool GuidedFit(const FrameFeatures& frame, int ref, const cv::Matx33d& h, double radius, double threshold,
                 TargetMatch& out) const;
  bool Accept(const FrameFeatures& frame, int ref, TargetMatch& match) const;
  // Aligns the reference picture with the frame by optical flow; `levels`
  // pyramid levels reach an initial error of about 6 * 2^levels pixels.
  void Refine(const FrameFeatures& frame, int ref, TargetMatch& match, int levels) const;

  FeatureConfig features_;
  DetectorParams params_;
  std::shared_ptr<const ReferenceDatabase> db_;
  std::shared_ptr<const ReferenceList> list_;  // what SetReferences indexed
};

// Shape checks of a homography's projected reference outline: convex, not
// mirrored, not degenerate, not absurdly large.
bool PlausibleHomography(const cv::Matx33d& h, int refWidth, int refHeight, cv::Size frame);

// Least-squares homography of point pairs (normalised direct linear
// transform, no iterative polishing: a tenth of the cost of OpenCV's, and as
// good for pairs with sub-pixel noise). False for fewer than 4 pairs or a
// degenerate fit.
bool FitHomographyLeastSquares(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst,
                               cv::Matx33d& h);

// Normalised cross-correlation of the frame seen through `h` with the
// reference, block by block (robust to lighting gradients and to part of the
// target being hidden); 0 when less than `minShare` of its blocks are in view.
double PhotometricAgreement(const cv::Mat& frameGray, const Reference& ref, const cv::Matx33d& h,
                            double minShare = 0.35);

}  // namespace arstage::vision
