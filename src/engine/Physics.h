#pragma once
// Colliders, physics rays and the pointer events that colliders receive. Pointer events on
// colliders come from the main camera's view of the touch and are not blocked by the UI:
// a handler that must not fire under a UI element checks the touches itself.
#include <limits>

#include "engine/GameObject.h"
#include "engine/Math.h"

namespace arstage {

class Collider;
class Engine;

struct RaycastHit {
  Vector3 point;
  float distance = 0;
  Collider* collider = nullptr;
  Transform* transform() const;
};

class Collider : public Component {
 public:
  // Nearest entry point of the ray (direction normalised, world space) within maxDistance.
  // A ray that starts inside the collider does not hit it.
  virtual bool Raycast(Vector3 origin, Vector3 direction, float maxDistance, RaycastHit& hit) const = 0;

 protected:
  bool WantsUpdate() const override { return false; }
};

// A box in the object's local space. A box left at its defaults when it wakes takes the
// bounds of the mesh on its object, so "make sure it has a collider" covers the mesh.
class BoxCollider : public Collider {
 public:
  Vector3 center{0, 0, 0};
  Vector3 size{1, 1, 1};
  bool Raycast(Vector3 origin, Vector3 direction, float maxDistance, RaycastHit& hit) const override;

 protected:
  void Awake() override;
};

// A body for the colliders on it and below it. What matters here is its centre of mass:
// the point a model turns about when it spins in place.
class Rigidbody : public Component {
 public:
  bool isKinematic = false;
  bool useGravity = true;
  // In the body's own frame (its position and rotation, not its scale): the centre of its
  // box colliders weighted by their volume. It follows later scale changes, as a computed
  // centre does, until it is set by hand.
  Vector3 centerOfMass() const;
  void set_centerOfMass(Vector3 c) {
    manual_ = true;
    manualCenter_ = c;
  }
  // Back to the centre computed from the colliders.
  void ResetCenterOfMass() { manual_ = false; }

 protected:
  bool WantsUpdate() const override { return false; }

 private:
  bool manual_ = false;
  Vector3 manualCenter_;
};

struct Physics {
  static constexpr int DefaultRaycastLayers = ~0;
  // The nearest collider hit by the ray among active colliders of every loaded scene whose
  // object's layer is in layerMask (bit per layer).
  static bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit,
                      float maxDistance = std::numeric_limits<float>::infinity(), int layerMask = DefaultRaycastLayers);
  static bool Raycast(Vector3 origin, Vector3 direction, float maxDistance = std::numeric_limits<float>::infinity(),
                      int layerMask = DefaultRaycastLayers) {
    RaycastHit h;
    return Raycast(origin, direction, h, maxDistance, layerMask);
  }
};

// Components on a collider's object receive these when a pointer goes down on the collider,
// comes up after going down on it (wherever it is), and comes up over the same collider it
// went down on (a tap).
class IColliderPointerHandler {
 public:
  virtual ~IColliderPointerHandler() = default;
  virtual void OnMouseDown() {}
  virtual void OnMouseUp() {}
  virtual void OnMouseUpAsButton() {}
};

// Called by the UI dispatcher each frame: delivers the frame's pointer events to colliders
// under the pointer as seen by the main camera.
void DispatchColliderInput(Engine& engine);

}  // namespace arstage
