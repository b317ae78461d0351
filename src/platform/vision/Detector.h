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
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "platform/vision/Features.h"
#include "platform/vision/HammingIndex.h"
#include "platform/vision/Homography.h"
#include "platform/vision/PhotometricAgreement.h"
#include "platform/vision/Reference.h"

namespace arstage::vision {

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

}  // namespace arstage::vision
