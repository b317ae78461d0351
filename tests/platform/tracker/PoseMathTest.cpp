#include <gtest/gtest.h>

#include "platform/tracker/PoseMath.h"

namespace arstage {
namespace {

void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(PoseMath, HeadOnUprightMarker) {
  // OpenCV pose of a marker straight ahead, its top edge up: identity rotation.
  const double r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, t[3] = {0.05, 0.02, 0.8};
  Pose p = PoseFromOpenCv(r, t, 1.0f);
  ExpectNear(p.position, {0.05f, -0.02f, 0.8f});  // y flips: OpenCV's y points down
  EXPECT_LT(Quaternion::Angle(p.orientation, Quaternion::Euler(-90, 0, 0)), 0.01f);
  // Marker axes in camera space: x right, y (face normal) towards the camera, z (top edge) up.
  ExpectNear(p.orientation * Vector3::Right(), {1, 0, 0});
  ExpectNear(p.orientation * Vector3::Up(), {0, 0, -1});
  ExpectNear(p.orientation * Vector3::Forward(), {0, 1, 0});
}

TEST(PoseMath, TurnedMarkerAndRoundTrip) {
  // Rotated 30 degrees about the OpenCV z axis (clockwise on screen, since y is down).
  const double c = std::cos(0.5235988), s = std::sin(0.5235988);
  const double r[9] = {c, -s, 0, s, c, 0, 0, 0, 1}, t[3] = {-0.1, 0.3, 2.0};
  Pose p = PoseFromOpenCv(r, t, 100.0f);
  ExpectNear(p.position, {-10, -30, 200}, 1e-3f);
  // The image's right edge direction, in engine camera space, points right and down.
  Vector3 x = p.orientation * Vector3::Right();
  EXPECT_GT(x.x, 0.8f);
  EXPECT_LT(x.y, -0.4f);
  double r2[9], t2[3];
  PoseToOpenCv(p, 100.0f, r2, t2);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(r2[i], r[i], 1e-5) << i;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(t2[i], t[i], 1e-5) << i;
}

TEST(PoseMath, QuaternionFromMatrixMatchesEngineRotation) {
  for (Vector3 e : {Vector3{10, 20, 30}, Vector3{-80, 170, 5}, Vector3{179, -179, 90}, Vector3{0, 180, 0}}) {
    Quaternion q = Quaternion::Euler(e);
    double m[9];
    MatrixFromQuaternion(q, m);
    Quaternion back = QuaternionFromMatrix(m);
    EXPECT_LT(Quaternion::Angle(q, back), 0.01f) << ToString(e);
    EXPECT_GE(back.w, 0) << "one sign for one rotation";
  }
}

TEST(PoseMath, AssumedFloorPoseLiesOnTheFloor) {
  TrackerSettings s;
  Pose p = AssumedFloorPose(s);
  Vector3 up = AssumedUp(s);
  EXPECT_NEAR(Vector3::Dot(up, p.position), -s.assumedCameraHeightM, 1e-4f) << "camera height above the floor";
  ExpectNear(p.orientation * Vector3::Up(), up);
  EXPECT_GT((p.orientation * Vector3::Forward()).z, 0.5f) << "faces away from the camera";
  EXPECT_LE(p.position.Magnitude(), s.maxPlacementDistanceM + s.assumedCameraHeightM);
  s.assumedPitchDownDeg = 0;  // looking level: the floor is never hit; capped distance
  EXPECT_NEAR(AssumedFloorPose(s).position.z, s.maxPlacementDistanceM, 1e-4f);
}

}  // namespace
}  // namespace arstage
