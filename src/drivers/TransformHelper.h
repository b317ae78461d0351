#pragma once
// Placement arithmetic shared by the content anchor, the drivers and the stamp intro: the
// full-screen pose, the fitting rule, the server's axis convention, and fitting 2D and 3D
// content to a marker.
//
// Engine conventions these functions rely on (see engine/Math.h):
// - left-handed axes, +z forward from the camera, +y up;
// - Euler angles in degrees, applied z first, then x, then y
//   (Quaternion::Euler(x, y, z) == AngleAxis(y, up) * AngleAxis(x, right) * AngleAxis(z, forward));
// - projection matrices indexed column-major (m[4] is row 0 column 1, m[1] row 1 column 0).
#include "engine/Math.h"
#include "server/ServerVocabulary.h"

namespace arstage {

class GameObject;

class TransformHelper {
 public:
  // The tracker reports poses slightly off the printed marker; these pull content back onto
  // it (per unit of distance from the camera).
  static constexpr float TRACKER_ERROR_X = 0.013735f;
  static constexpr float TRACKER_ERROR_Y = 0.0085f;
  static constexpr float TRACKER_ERROR_YF = 0.0007f;

  // Width of the view at distance 1 along the axis whose focal term is matrix (2 / |matrix|
  // up to float rounding).
  static float GetFactor(float matrix);

  // Server axes to engine axes, for a content's Offset and Rotation.
  static Vector3 DeformPosition(float x, float y, float z);
  static Vector3 DeformRotation(float x, float y, float z);
  static Vector3 DeformModelRotation(float x, float y, float z);

  // Fits a picture of textureScale pixels into markerScale (the marker's size as the server
  // gives it; (0, 0) keeps the picture's own size). width and height receive the fitted size;
  // the result is the divisor the 2D drivers apply to it.
  static float FitScale2D(Vector2 textureScale, Vector2 markerScale, int& width, int& height);

  // The factor that makes the model one unit across its footprint, with bound set to the
  // combined bounds of its meshes (scaled by each holder's world scale). A model without
  // meshes gives 1 and a unit box.
  static float FitScale3D(GameObject* model, Bounds& bound);
  static Bounds BoundScale(Bounds original, Vector3 expand);

  // The camera-relative pose that makes content of extent scale fill the screen. matrixA and
  // matrixB are the projection's focal terms for the current orientation; clockwise counts
  // quarter turns of the device (0 portrait, 2 upside down, -1 and 1 the landscapes).
  // rotation, scale, orientation and multiply are the values a driver reported when loaded.
  static void SetFullScreenPosition(float matrixA, float matrixB, float clockwise, FittingType fittingType,
                                    Vector3 rotation, Vector3 scale, Vector3 orientation, float multiply,
                                    Vector3& fullscreenPosition, Quaternion& fullscreenRotation);

  // Whether content of that width and height, scaled to the screen's height, is to be fitted
  // by its height (true) or its width (false).
  static bool FitToSide(float contentWidth, float contentHigth, FittingType fittingType);
};

}  // namespace arstage
