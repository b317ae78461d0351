#pragma once
// What the video and image drivers share: a flat surface that sits on the marker at the
// content's offset and rotation, faces the camera when pinned full screen, and takes taps
// released over its collider unless a finger is on the UI.
#include <functional>
#include <memory>

#include "drivers/IDriver.h"
#include "engine/GameObject.h"
#include "engine/Mesh.h"
#include "engine/Physics.h"

namespace arstage {

struct ContentData;

class SurfaceDriver : public Component, public IDriver, public IColliderPointerHandler {
 public:
  // Position (0, 0, 0), rotation DefaultEular_.
  void Pin(DeviceOrientation orientation) override;
  // Position Offset_, rotation DefaultEular_ + Eular_.
  void Unpin() override;
  void AddListener(std::function<void()> action) override { OnClick_ = std::move(action); }

  // A pointer went down and came up over this surface's collider.
  void OnMouseUpAsButton() override;

  // True when any current touch is over a UI element: a tap on content then belongs to the
  // UI above it (or to the finger resting on a button), not to the content.
  static bool AnyTouchOverUI();

  const Vector3& Offset() const { return Offset_; }
  const Vector3& Eular() const { return Eular_; }

 protected:
  // Stores the on-marker pose of the content (Show step 1 of the flat drivers).
  void SetMarkerPose(const ContentData& data);

  std::function<void()> OnClick_;
  Vector3 Offset_{0, 0, 0};
  Vector3 Eular_{0, 0, 0};
  Vector3 DefaultEular_{0, -90, 0};

  bool WantsUpdate() const override { return false; }
};

// On a second face of a surface (the back of a video): taps on its collider count as taps
// on the surface.
class SurfaceTapRelay : public Component, public IColliderPointerHandler {
 public:
  SurfaceDriver* m_Surface = nullptr;
  void OnMouseUpAsButton() override {
    if (m_Surface) m_Surface->OnMouseUpAsButton();
  }

 protected:
  bool WantsUpdate() const override { return false; }
};

// The surface every flat driver draws on: the unit square in the x-z plane (-0.5 to 0.5)
// facing +y, the picture's top edge at +z. Scaled by (w, 1, h) it shows a w by h picture.
std::shared_ptr<Mesh> MakeSurfaceMesh();

// Gives the object a box collider around its mesh unless it has a collider already.
void EnsureCollider(GameObject* object);

}  // namespace arstage
