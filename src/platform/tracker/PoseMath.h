#pragma once
// Pose arithmetic shared by the tracker backends: from a computer-vision pose
// (OpenCV camera: +x right, +y down, +z forward; right-handed) to the engine's
// camera space and marker frame described in TrackerService.h.
#include "engine/Math.h"
#include "engine/services/TrackerService.h"

namespace arstage {

// Rotation matrix (row-major 3x3, columns = the rotated x, y, z axes) to a unit
// quaternion, for the engine's Quaternion::operator*(Vector3).
Quaternion QuaternionFromMatrix(const double m[9]);
void MatrixFromQuaternion(const Quaternion& q, double m[9]);

// R (row-major) and t map a point of the marker model into OpenCV camera
// coordinates. The model has its origin at the image centre, +x along the
// image's width, +y down its height, +z into the printed face, in metres.
Pose PoseFromOpenCv(const double rotation[9], const double translation[3], float unitsPerMetre);
// The inverse: an engine pose back to the OpenCV model-to-camera R and t.
void PoseToOpenCv(const Pose& pose, float unitsPerMetre, double rotation[9], double translation[3]);

// The floor pose in front of a camera held as TrackerSettings assumes.
Pose AssumedFloorPose(const TrackerSettings& settings);
// World "up" in camera space under those assumptions.
Vector3 AssumedUp(const TrackerSettings& settings);

}  // namespace arstage
