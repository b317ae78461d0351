#pragma once
// The markerless anchor: a pose on the floor that follows the camera's motion
// visually. Corners of the floor texture (the lower two thirds of the picture)
// are tracked by optical flow from a keyframe; the floor homography since the
// keyframe, decomposed with the intrinsics, moves the anchor.
#include <opencv2/core.hpp>
#include <vector>

#include "engine/services/TrackerService.h"

namespace arstage::vision {

class FloorAnchor {
 public:
  bool Active() const { return active_; }
  const Pose& CurrentPose() const { return pose_; }

  // Anchors at `pose`; the next picture (or `keyGray`, when given) is the keyframe.
  void Start(const Pose& pose, const cv::Mat& keyGray = {});
  void Stop() { active_ = false; }

  // Follows the camera from the previous picture's pyramid to this one's;
  // `k` holds the pixel intrinsics.
  void Track(const cv::Mat& gray, const std::vector<cv::Mat>& prevPyr, const std::vector<cv::Mat>& curPyr,
             const cv::Matx33d& k);

 private:
  void MakeKey(const cv::Mat& gray);
  bool Move(const cv::Matx33d& k);

  bool active_ = false;
  Pose poseAtKey_;  // engine camera space at the keyframe
  Pose pose_;       // now
  std::vector<cv::Point2f> keyPts_, pts_;
  size_t keyCount_ = 0;
  bool needKey_ = true;
};

// Tracks points from one pyramid to another and keeps the pairs that moved
// well: `ref[i]` stays paired with `pts[i]`.
void TrackPoints(const std::vector<cv::Mat>& from, const std::vector<cv::Mat>& to, std::vector<cv::Point2f>& ref,
                 std::vector<cv::Point2f>& pts, cv::Size size);

// Window and levels of every optical-flow pyramid the tracker builds.
inline const cv::Size kFlowWindow(21, 21);
inline constexpr int kFlowLevels = 3;

}  // namespace arstage::vision
