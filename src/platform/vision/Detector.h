#pragma once
// Recognition of reference images in a camera frame: ORB features of the
// frame, a vote over every reference through the shared Hamming index, then
// for the best-voted references a geometric check (ratio-tested matches,
// homography by RANSAC, shape sanity), guided re-matching around the found
// homography, and a sub-pixel refinement against the reference picture.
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
  std::vector<int> octaves;
  cv::Mat descriptors;  // N x 32, CV_8U
  MarkerImageEncoding encoding = MarkerImageEncoding::Png;
  std::vector<uint8_t> encoded;

  // The reference picture in gray, decoded on first use (thread-safe).
  const cv::Mat& Gray() const;

  static std::shared_ptr<Reference> FromMarkerImage(MarkerImage&& image, const std::string& setName);

 private:
  mutable std::once_flag decodeOnce_;
  mutable cv::Mat gray_;
};

using ReferenceList = std::vector<std::shared_ptr<const Reference>>;

struct FrameFeatures {
  cv::Mat gray;
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
  // Keypoint indices by 16-pixel cell, for guided matching.
  int cellsX = 0, cellsY = 0;
  std::vector<std::vector<int>> cells;
};

struct TargetMatch {
  int reference = -1;
  cv::Matx33d homography;  // reference pixel -> frame pixel
  std::vector<cv::Point2f> refPoints, framePoints;  // inlier correspondences
  int votes = 0;
};

struct DetectorParams {
  int maxCandidates = 6;      // references checked geometrically per frame
  int minVotes = 4;
  int maxVoteDistance = 64;   // Hamming distance for a vote
  float voteRatio = 0.85f;
  float matchRatio = 0.8f;
  int minMatches = 8;
  int minInliers = 10;
  double ransacThreshold = 5.0;
  double guidedRadius = 10.0;
  int guidedMaxDistance = 80;
  bool refine = true;
};

class Detector {
 public:
  explicit Detector(FeatureConfig features = DefaultFeatureConfig(), DetectorParams params = {});

  // Indexes a new list of references; cheap to call with the same list again.
  void SetReferences(std::shared_ptr<const ReferenceList> refs);
  const ReferenceList& References() const { return *refs_; }

  void Extract(const cv::Mat& gray, FrameFeatures& frame) const;
  // References whose flag in `excluded` is set are not searched.
  std::vector<TargetMatch> Detect(const FrameFeatures& frame, const std::vector<uint8_t>* excluded) const;
  // Confirms a reference near a predicted homography (guided matching);
  // false when it is not there.
  bool Verify(const FrameFeatures& frame, int reference, const cv::Matx33d& predicted, TargetMatch& out) const;

  const DetectorParams& Params() const { return params_; }

 private:
  bool CheckCandidate(const FrameFeatures& frame, int ref, TargetMatch& out) const;
  bool Guided(const FrameFeatures& frame, int ref, const cv::Matx33d& h, double radius, TargetMatch& out) const;
  void Refine(const FrameFeatures& frame, int ref, TargetMatch& match) const;

  FeatureConfig features_;
  DetectorParams params_;
  std::shared_ptr<const ReferenceList> refs_;
  HammingIndex index_;
};

// Shape checks of a homography's projected reference outline: convex, not
// mirrored, not degenerate, not absurdly large.
bool PlausibleHomography(const cv::Matx33d& h, int refWidth, int refHeight, cv::Size frame);

}  // namespace arstage::vision
