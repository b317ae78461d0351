#include "platform/vision/FloorAnchor.h"

#include <algorithm>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "platform/tracker/PoseMath.h"

namespace arstage::vision {

namespace {
constexpr int kAnchorPoints = 200;
}

void TrackPoints(const std::vector<cv::Mat>& from, const std::vector<cv::Mat>& to, std::vector<cv::Point2f>& ref,
                 std::vector<cv::Point2f>& pts, cv::Size size) {
  if (pts.empty()) return;
  std::vector<cv::Point2f> next;
  std::vector<uchar> status;
  std::vector<float> err;
  cv::calcOpticalFlowPyrLK(from, to, pts, next, status, err, kFlowWindow, kFlowLevels,
                           cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03));
  size_t o = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const cv::Point2f& p = next[i];
    if (!status[i] || err[i] > 20 || p.x < 0 || p.y < 0 || p.x >= size.width || p.y >= size.height) continue;
    ref[o] = ref[i];
    pts[o] = p;
    ++o;
  }
  ref.resize(o);
  pts.resize(o);
}

void FloorAnchor::Start(const Pose& pose, const cv::Mat& keyGray) {
  *this = {};
  active_ = true;
  pose_ = pose;
  poseAtKey_ = pose;
  needKey_ = true;
  // The pose was chosen on that picture: it is the keyframe, so motion from
  // then on counts.
  if (!keyGray.empty()) MakeKey(keyGray);
}

// A new keyframe at the current pose: floor texture in the lower two thirds
// of the picture.
void FloorAnchor::MakeKey(const cv::Mat& gray) {
  poseAtKey_ = pose_;
  std::vector<cv::Point2f> pts;
  cv::Mat mask = cv::Mat::zeros(gray.size(), CV_8U);
  mask(cv::Rect(0, gray.rows / 3, gray.cols, gray.rows - gray.rows / 3)).setTo(255);
  cv::goodFeaturesToTrack(gray, pts, kAnchorPoints, 0.01, 8, mask);
  keyPts_ = pts;
  pts_ = pts;
  keyCount_ = pts.size();
  needKey_ = false;
}

void FloorAnchor::Track(const cv::Mat& gray, const std::vector<cv::Mat>& prevPyr, const std::vector<cv::Mat>& curPyr,
                        const cv::Matx33d& k) {
  if (!active_) return;
  if (needKey_ || prevPyr.empty()) {
    MakeKey(gray);
    return;
  }
  TrackPoints(prevPyr, curPyr, keyPts_, pts_, gray.size());
  // On a textureless floor, or when the motion cannot be read, the pose
  // holds; either way a keyframe is renewed once half its points are gone
  // (after this frame's motion is taken, so none is lost).
  if (pts_.size() >= 12) Move(k);
  if (pts_.size() < std::max<size_t>(30, keyCount_ / 2)) MakeKey(gray);
}

// The camera's motion since the keyframe, from the floor's homography, moves the anchor.
bool FloorAnchor::Move(const cv::Matx33d& k) {
  std::vector<uchar> mask;
  cv::Mat h = cv::findHomography(keyPts_, pts_, cv::RANSAC, 2.0, mask);
  if (h.empty()) return false;
  std::vector<cv::Mat> rs, ts, ns;
  const int n = cv::decomposeHomographyMat(h, k, rs, ts, ns);
  // The floor as the keyframe saw it: the anchor lies on it, its +y up.
  // Of the decompositions, the one whose plane normal (which points from
  // the camera to the plane) is nearest the floor's "down" is taken: the
  // others are the mirror solution and its opposites.
  const Pose& k0 = poseAtKey_;
  const Vector3 up = (k0.orientation * Vector3(0, 1, 0)).Normalized();
  const cv::Vec3d down(-up.x, up.y, -up.z);  // OpenCV axes
  const double distance = std::abs(Vector3::Dot(up, k0.position));
  int best = -1;
  double bestDot = 0.7;  // the floor cannot have turned by more than about 45 degrees
  for (int i = 0; i < n; ++i) {
    const double d = cv::Vec3d(ns[i]).dot(down);
    if (d > bestDot) bestDot = d, best = i;
  }
  if (best < 0 || distance <= 0) return false;
  const cv::Matx33d rm(rs[best]);
  // The translation comes divided by the floor's distance.
  const cv::Vec3d tv = cv::Vec3d(ts[best]) * distance;
  // Camera motion X' = R X + t in OpenCV axes; the engine's flips y.
  const cv::Matx33d f(1, 0, 0, 0, -1, 0, 0, 0, 1);
  const cv::Matx33d re = f * rm * f;
  const cv::Vec3d te = f * tv;
  const cv::Vec3d p1 = re * cv::Vec3d(k0.position.x, k0.position.y, k0.position.z) + te;
  double m[9];
  for (int i = 0; i < 9; ++i) m[i] = re(i / 3, i % 3);
  pose_.position = Vector3(float(p1[0]), float(p1[1]), float(p1[2]));
  pose_.orientation = (QuaternionFromMatrix(m) * k0.orientation).Normalized();
  return true;
}

}  // namespace arstage::vision
