/*
 * Does the geometry for placing content: swaps axes, fits pictures and models to a marker, and
 * works out how far from the camera full-screen content sits. The functions keep no state between
 * calls; results come back as return values and through reference parameters.
 * SetFullScreenPosition builds on GetFactor and FitToSide, and FitScale3D on BoundScale.
 */
#include "drivers/TransformHelper.h"

#include <climits>
#include <cmath>
#include <optional>
#include <string>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Mesh.h"
#include "engine/UI.h"

namespace arstage {

namespace {
// Truncation towards zero that stays defined for sizes no int can hold (an empty picture
// divides by zero on the way here).
int Truncate(float v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return INT_MAX;
  if (v <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(v);
}

std::string BoolText(bool b) { return b ? "True" : "False"; }
}  // namespace

// Comes down to 2 / |matrix|, by way of an angle in degrees: 2 gives about 53.13 degrees and a
// result of 1.
float TransformHelper::GetFactor(float matrix) {
  float angle = 2.0f * std::atan(1.0f / std::fabs(matrix)) * kRad2Deg;
  return 2.0f * std::tan(angle * 0.5f * kDeg2Rad);
}

// Three different axis maps that must not be exchanged: (1, 2, 3) becomes (-1, -3, -2) as a
// position, (2, -3, -1) as a rotation and (1, -3, 2) as a model rotation.
Vector3 TransformHelper::DeformPosition(float x, float y, float z) { return {-x, -z, -y}; }
Vector3 TransformHelper::DeformRotation(float x, float y, float z) { return {y, -z, -x}; }
Vector3 TransformHelper::DeformModelRotation(float x, float y, float z) { return {x, -z, y}; }

// On a 100 x 100 marker a 200 x 100 picture becomes 100 x 50; a 100 x 400 one would be 400 tall,
// so it becomes 25 x 100. A zero marker keeps the picture's own size.
float TransformHelper::FitScale2D(Vector2 textureScale, Vector2 markerScale, int& width, int& height) {
  width = Truncate(textureScale.x);
  height = Truncate(textureScale.y);
  if (!(markerScale.x == 0 && markerScale.y == 0)) {
    if (!(textureScale.x > 0 && textureScale.y > 0))
      Debug::LogWarning("FitScale2D: the picture has no size (" + ToString(textureScale.x) + " x " +
                        ToString(textureScale.y) + ")");
    // Fill the marker's width keeping the picture's aspect; too tall, fill its height instead.
    width = Truncate(markerScale.x);
    height = Truncate(markerScale.x * (textureScale.y / textureScale.x));
    if (markerScale.y < static_cast<float>(height)) {
      height = Truncate(markerScale.y);
      width = Truncate(markerScale.y * (textureScale.x / textureScale.y));
    }
  }
  // The factor is 1/1024, so a longer side of 640 gives 20. At 320 the formula would give 10 as
  // well, so there is no jump at the limit.
  float s = std::max(markerScale.x, markerScale.y);
  return s > 320 ? s * 32 * 0.0009765625f : 10;
}

Bounds TransformHelper::BoundScale(Bounds original, Vector3 expand) {
  return Bounds(original.center, Vector3::Scale(original.size, expand));
}

// Returns the scale that makes the larger of width and depth 1; height does not count. Bounds of 4
// x 9 x 2 give 0.25. Without any mesh the caller gets a unit box and 1.
float TransformHelper::FitScale3D(GameObject* model, Bounds& bound) {
  std::optional<Bounds> combined;
  auto add = [&](const Mesh& mesh, const Component* holder) {
    Bounds b = BoundScale(mesh.bounds, holder->transform()->lossyScale());
    if (combined)
      combined->Encapsulate(b);
    else
      combined = b;
  };
  if (model) {
    // Inactive parts count too: drivers fit a model before they show it.
    for (MeshFilter* f : model->GetComponentsInChildren<MeshFilter>(true))
      if (f->mesh) add(*f->mesh, f);
    for (SkinnedMeshRenderer* s : model->GetComponentsInChildren<SkinnedMeshRenderer>(true))
      if (s->sharedMesh) add(*s->sharedMesh, s);
  } else {
    Debug::LogError("FitScale3D: no model given");
  }
  if (!combined) {
    bound = Bounds({0, 0, 0}, {1, 1, 1});
    return 1;
  }
  bound = *combined;
  float across = std::max(bound.size.x, bound.size.z);
  // Written as a negation so that NaN is caught too. The model cannot be null here, since only a
  // model's meshes fill combined.
  if (!(across > 0) || !std::isfinite(across)) {
    // A model with no footprint (a vertical sheet seen edge-on) cannot be fitted by it.
    Debug::LogWarning("FitScale3D: " + model->name + " has no footprint; it keeps its own size");
    return 1;
  }
  return 1 / across;
}

void TransformHelper::SetFullScreenPosition(float matrixA, float matrixB, float clockwise, FittingType fittingType,
                                            Vector3 rotation, Vector3 scale, Vector3 orientation, float multiply,
                                            Vector3& fullscreenPosition, Quaternion& fullscreenRotation) {
  // An even number of clockwise steps is portrait, anything else landscape, where the two content
  // sides swap roles.
  bool isPortrait = std::fmod(clockwise, 2.0f) == 0;
  float fa = GetFactor(matrixA);
  float fb = GetFactor(matrixB);
  float fw = scale.z / fa;
  float fh = scale.x / fb;
  bool fitToSide = FitToSide(isPortrait ? scale.z : scale.x, isPortrait ? scale.x : scale.z, fittingType);
  float fitWidth = isPortrait ? fw : fh;
  float fitHeight = isPortrait ? fh : fw;
  Debug::LogWarning("Update screen\nIs Portrait : " + BoolText(isPortrait) + "\nfit _width : " + ToString(fitWidth) +
                    "\nfit _height : " + ToString(fitHeight) + "\nfw : " + ToString(fw) + "\nfh : " + ToString(fh));
  // Each candidate is a content side divided by its factor: a side of 2 with a factor of 1 gives a
  // distance of 2. The tracker offsets are multiplied along with it and so grow with distance.
  float distance = fitToSide ? fitHeight : fitWidth;
  fullscreenPosition = (Vector3::Forward() + Vector3{-TRACKER_ERROR_X, TRACKER_ERROR_YF, 0}) * distance * multiply;
  fullscreenRotation = Quaternion::Euler(rotation + orientation * clockwise);
}

bool TransformHelper::FitToSide(float contentWidth, float contentHigth, FittingType fittingType) {
  // The width the content takes at full screen height. Square content on a 1080 x 1920 screen
  // gives 1920, so EnvelopeParent answers true and FitInParent false; an exact match is false for
  // both.
  float r = static_cast<float>(Screen::height()) * contentWidth / contentHigth;
  switch (fittingType) {
    case FittingType::EnvelopeParent:
      return r > static_cast<float>(Screen::width());
    case FittingType::FitInParent:
      return r < static_cast<float>(Screen::width());
  }
  return true;
}

}  // namespace arstage
