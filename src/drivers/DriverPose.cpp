/*
 * Converts a content record's offset and rotation into engine axes and builds the pose values that
 * drivers pass to their loaded callback. Each function works from its arguments alone, so no call
 * order is needed.
 */
#include "drivers/DriverPose.h"

#include "drivers/TransformHelper.h"
#include "server/ServerRecords.h"

namespace arstage {

namespace {
// The record holds whole numbers, and brace initialization refuses to narrow them to float without
// these casts.
Vector3 Floats(const Matrix& m) { return {static_cast<float>(m.X), static_cast<float>(m.Y), static_cast<float>(m.Z)}; }
}  // namespace

Vector3 DriverPose::MarkerOffset(const ContentData& data) {
  if (!data.Offset) return {0, 0, 0};
  Vector3 v = Floats(*data.Offset);
  return TransformHelper::DeformPosition(v.x, v.y, v.z);
}

Vector3 DriverPose::MarkerRotation(const ContentData& data) {
  if (!data.Rotation) return {0, 0, 0};
  Vector3 v = Floats(*data.Rotation);
  return TransformHelper::DeformRotation(v.x, v.y, v.z);
}

Vector3 DriverPose::ModelMarkerRotation(const ContentData& data) {
  if (!data.Rotation) return {0, 0, 0};
  Vector3 v = Floats(*data.Rotation);
  return TransformHelper::DeformModelRotation(v.x, v.y, v.z);
}

DriverLoadedValues DriverPose::Flat(int width, int height, float scale, float divisor) {
  // The middle 1 is scaled too: width 200, height 100, scale 2, divisor 10 give (20, 0.2, 40). The
  // divisor must not be zero.
  Vector3 extent = Vector3{static_cast<float>(height), 1, static_cast<float>(width)} * scale / divisor;
  return {{90, -90, 90}, extent, {90, 0, 0}, 10};
}

DriverLoadedValues DriverPose::Panel() { return {{0, 0, 0}, {10, 10, 10}, {0, 0, 0}, 1}; }

DriverLoadedValues DriverPose::Model(float modelScale, float footprint, float height) {
  // Without a footprint there is nothing to compare the height with: keep the plain extent.
  Vector3 extent = footprint > 0 && height > footprint ? Vector3{height / footprint, 1, 1} : Vector3{1, 1, 1};
  // Footprint 2, height 3, modelScale 1 give extent (1.5, 1, 1) and multiply 2.4; a zero footprint
  // makes multiply 0.
  return {{180, 0, 90}, extent, {0, 0, -90}, modelScale * footprint * 1.2f};
}

}  // namespace arstage
