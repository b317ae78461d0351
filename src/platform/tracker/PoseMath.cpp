#include "platform/tracker/PoseMath.h"

#include <algorithm>
#include <cmath>

namespace arstage {

namespace {
// Engine marker axes expressed in the OpenCV model frame: local x = model +x,
// local y (out of the face) = model -z, local z (towards the top edge) = model -y.
constexpr double kLocalToModel[9] = {1, 0,  0,   //
                                     0, 0,  -1,  //
                                     0, -1, 0};
// Engine camera = OpenCV camera with y flipped.
constexpr double kFlip[3] = {1, -1, 1};

void Mul3(const double a[9], const double b[9], double out[9]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += a[r * 3 + k] * b[k * 3 + c];
      out[r * 3 + c] = s;
    }
}
}  // namespace

Quaternion QuaternionFromMatrix(const double m[9]) {
  double m00 = m[0], m01 = m[1], m02 = m[2];
  double m10 = m[3], m11 = m[4], m12 = m[5];
  double m20 = m[6], m21 = m[7], m22 = m[8];
  double tr = m00 + m11 + m22;
  double x, y, z, w;
  if (tr > 0) {
    double s = std::sqrt(tr + 1.0) * 2;
    w = 0.25 * s;
    x = (m21 - m12) / s;
    y = (m02 - m20) / s;
    z = (m10 - m01) / s;
  } else if (m00 > m11 && m00 > m22) {
    double s = std::sqrt(1.0 + m00 - m11 - m22) * 2;
    w = (m21 - m12) / s;
    x = 0.25 * s;
    y = (m01 + m10) / s;
    z = (m02 + m20) / s;
  } else if (m11 > m22) {
    double s = std::sqrt(1.0 + m11 - m00 - m22) * 2;
    w = (m02 - m20) / s;
    x = (m01 + m10) / s;
    y = 0.25 * s;
    z = (m12 + m21) / s;
  } else {
    double s = std::sqrt(1.0 + m22 - m00 - m11) * 2;
    w = (m10 - m01) / s;
    x = (m02 + m20) / s;
    y = (m12 + m21) / s;
    z = 0.25 * s;
  }
  // One sign for the same rotation, so smoothed or compared poses do not flip.
  if (w < 0) {
    x = -x;
    y = -y;
    z = -z;
    w = -w;
  }
  return Quaternion(float(x), float(y), float(z), float(w)).Normalized();
}

void MatrixFromQuaternion(const Quaternion& q0, double m[9]) {
  Quaternion q = q0.Normalized();
  double x = q.x, y = q.y, z = q.z, w = q.w;
  m[0] = 1 - 2 * (y * y + z * z);
  m[1] = 2 * (x * y - w * z);
  m[2] = 2 * (x * z + w * y);
  m[3] = 2 * (x * y + w * z);
  m[4] = 1 - 2 * (x * x + z * z);
  m[5] = 2 * (y * z - w * x);
  m[6] = 2 * (x * z - w * y);
  m[7] = 2 * (y * z + w * x);
  m[8] = 1 - 2 * (x * x + y * y);
}

Pose PoseFromOpenCv(const double rotation[9], const double translation[3], float unitsPerMetre) {
  double rl[9];
  Mul3(rotation, kLocalToModel, rl);
  double re[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) re[r * 3 + c] = kFlip[r] * rl[r * 3 + c];
  Pose p;
  p.orientation = QuaternionFromMatrix(re);
  p.position = Vector3(float(translation[0]), float(-translation[1]), float(translation[2])) * unitsPerMetre;
  return p;
}

void PoseToOpenCv(const Pose& pose, float unitsPerMetre, double rotation[9], double translation[3]) {
  double re[9];
  MatrixFromQuaternion(pose.orientation, re);
  double rl[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) rl[r * 3 + c] = kFlip[r] * re[r * 3 + c];
  // kLocalToModel is orthogonal: its inverse is its transpose.
  double inv[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) inv[r * 3 + c] = kLocalToModel[c * 3 + r];
  Mul3(rl, inv, rotation);
  double u = unitsPerMetre > 0 ? unitsPerMetre : 1.0;
  translation[0] = pose.position.x / u;
  translation[1] = -pose.position.y / u;
  translation[2] = pose.position.z / u;
}

Vector3 AssumedUp(const TrackerSettings& s) {
  float p = std::clamp(s.assumedPitchDownDeg, 0.0f, 89.0f) * kDeg2Rad;
  return {0, std::cos(p), -std::sin(p)};
}

Pose AssumedFloorPose(const TrackerSettings& s) {
  Vector3 up = AssumedUp(s);
  Vector3 f = Vector3::Forward();
  float h = std::max(s.assumedCameraHeightM, 0.01f);
  float down = -Vector3::Dot(up, f);  // how fast the view ray descends
  float dist = down > 1e-3f ? h / down : s.maxPlacementDistanceM;
  dist = std::min(dist, s.maxPlacementDistanceM);
  Vector3 p = f * dist;
  // Onto the floor plane (up . X = -h), straight down from the ray point.
  p = p - up * (Vector3::Dot(up, p) + h);
  // Facing away from the camera, level with the floor.
  Vector3 fwd = (f - up * Vector3::Dot(f, up)).Normalized();
  Pose pose;
  pose.position = p * s.unitsPerMetre;
  pose.orientation = Quaternion::LookRotation(fwd, up);
  return pose;
}

}  // namespace arstage
