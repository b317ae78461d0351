#pragma once
// Rules every driver follows for its poses: where content sits on the marker, and the four
// values each kind of driver reports through its loaded callback.
#include "drivers/IDriver.h"
#include "engine/Math.h"

namespace arstage {

struct ContentData;

// The full-screen pose inputs a driver reports once loaded.
struct DriverLoadedValues {
  Vector3 localRotation;
  Vector3 localScale;
  Vector3 orientation;
  float multiply = 1;
  void ReportTo(const DriverLoadedCallback& loaded) const {
    if (loaded) loaded(localRotation, localScale, orientation, multiply);
  }
};

struct DriverPose {
  // On the marker, content sits at its Offset and turns by its Rotation, both given in the
  // server's axes (whole numbers) and turned into engine axes; absent records give zero.
  static Vector3 MarkerOffset(const ContentData& data);
  // Rotation of the flat drivers (video, image).
  static Vector3 MarkerRotation(const ContentData& data);
  // Rotation of the model drivers, whose models stand on the marker instead of lying on it.
  static Vector3 ModelMarkerRotation(const ContentData& data);

  // Video and image: a picture fitted to width x height by FitScale2D with divisor f, at the
  // content's scale. The surface lies on its side in full screen, so height comes first.
  static DriverLoadedValues Flat(int width, int height, float scale, float divisor);
  // Audio, text and link: panels that stay where they are.
  static DriverLoadedValues Panel();
  // Models: s is the model scale factor, footprint the larger of the unscaled bound's width
  // and depth, height its height. A model taller than its footprint is fitted by its height.
  static DriverLoadedValues Model(float modelScale, float footprint, float height);
};

}  // namespace arstage
