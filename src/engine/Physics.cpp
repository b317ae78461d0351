/*
 * Answers ray queries against colliders, computes a body's centre of mass and turns pointer events
 * into handler calls. For a pointer event, the main camera makes a world ray, Physics::Raycast
 * offers it to the active colliders and keeps the nearest hit, and BoxCollider solves it in the
 * box's local space. DispatchColliderInput keeps the object each finger went down on in the UI's
 * colliderPressed map, which lets a release in a later frame find its press.
 */
#include "engine/Physics.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Guard.h"
#include "engine/Input.h"
#include "engine/Mesh.h"
#include "engine/UI.h"

namespace arstage {

namespace {
// A world ray in the object's local space: undo each level's translation, rotation and
// scale from the root down. The ray parameter is the same in both spaces, so a hit
// distance found locally is the world distance along the normalised world direction.
// False when some scale is zero: a flattened object has nothing to hit.
bool ToLocal(const Transform* t, Vector3& o, Vector3& d) {
  std::vector<const Transform*> chain;
  for (const Transform* p = t; p; p = p->parent()) chain.push_back(p);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Transform* x = *it;
    Vector3 s = x->localScale;
    if (s.x == 0 || s.y == 0 || s.z == 0) return false;
    Quaternion inv = x->localRotation.Normalized().Inverse();
    o = inv * (o - x->localPosition);
    d = inv * d;
    o = {o.x / s.x, o.y / s.y, o.z / s.z};
    // d is deliberately not renormalised: under a scale of 2 a unit direction becomes 0.5 long, so
    // crossing 3 local units takes t = 6, the world distance.
    d = {d.x / s.x, d.y / s.y, d.z / s.z};
  }
  return true;
}

template <typename F>
void SendToHandlers(GameObject* g, const char* what, F&& call) {
  // Works on a copy of the list, so a handler may add or remove components without upsetting the
  // loop, and the shared pointers keep each component alive until it ends.
  std::vector<std::shared_ptr<Component>> comps = g->components();
  for (auto& c : comps) {
    if (!c->isActiveAndEnabled()) continue;
    if (auto* h = dynamic_cast<IColliderPointerHandler*>(c.get())) Guarded(g->name + "." + what, [&] { call(h); });
  }
}

GameObject* ColliderUnder(Vector2 screen) {
  Camera* cam = Camera::main();
  if (!cam) return nullptr;
  Vector3 o, d;
  cam->ScreenPointToRay(screen, o, d);
  RaycastHit hit;
  if (!Physics::Raycast(o, d, hit, cam->farClipPlane)) return nullptr;
  return hit.collider->gameObject();
}
}  // namespace

Transform* RaycastHit::transform() const { return collider ? collider->transform() : nullptr; }

void BoxCollider::Awake() {
  // The test is on values alone, so a box purposely set to a unit cube at the origin is also
  // refitted to the mesh.
  if (!(center == Vector3{0, 0, 0} && size == Vector3{1, 1, 1})) return;
  if (auto* mf = GetComponent<MeshFilter>(); mf && mf->mesh) {
    center = mf->mesh->bounds.center;
    size = mf->mesh->bounds.size;
  }
}

bool BoxCollider::Raycast(Vector3 origin, Vector3 direction, float maxDistance, RaycastHit& hit) const {
  Vector3 o = origin, d = direction;
  if (!ToLocal(transform(), o, d)) return false;
  Vector3 a = center - size * 0.5f, b = center + size * 0.5f;
  // A negative size swaps the corners; sorting them again keeps the parallel-ray test below valid.
  Vector3 mn = Vector3::Min(a, b), mx = Vector3::Max(a, b);
  float tmin = -std::numeric_limits<float>::infinity(), tmax = std::numeric_limits<float>::infinity();
  // Each axis gives the span of t in which the ray lies between two opposite faces, and the box is
  // hit where all the spans overlap. For example, spans 2.5..3.5 on x and 0..3 on y leave 2.5..3,
  // so the ray enters at 2.5.
  for (int i = 0; i < 3; ++i) {
    // A ray parallel to these faces would divide by almost zero; it either stays between them for
    // good or misses.
    if (std::fabs(d[i]) < 1e-12f) {
      if (o[i] < mn[i] || o[i] > mx[i]) return false;
      continue;
    }
    float t1 = (mn[i] - o[i]) / d[i], t2 = (mx[i] - o[i]) / d[i];
    if (t1 > t2) std::swap(t1, t2);
    tmin = std::max(tmin, t1);
    tmax = std::min(tmax, t2);
    if (tmin > tmax) return false;
  }
  // A negative tmin means that the ray starts inside the box or that the box is behind it.
  // Starting exactly on the entry face gives 0 and counts as a hit.
  if (!(tmin >= 0) || tmin > maxDistance) return false;
  hit.point = origin + direction * tmin;
  hit.distance = tmin;
  hit.collider = const_cast<BoxCollider*>(this);
  return true;
}

Vector3 Rigidbody::centerOfMass() const {
  if (manual_) return manualCenter_;
  // Colliders of objects switched off below the body do not count; the body's own object
  // may itself be waiting to be shown.
  Vector3 weighted, plain;
  float volume = 0;
  int count = 0;
  std::function<void(GameObject*)> visit = [&](GameObject* g) {
    if (g->destroyed() || (g != gameObject() && !g->activeSelf())) return;
    for (BoxCollider* c : g->GetComponents<BoxCollider>()) {
      if (!c->enabled()) continue;
      Vector3 centre = c->transform()->TransformPoint(c->center);
      Vector3 s = Vector3::Scale(c->size, c->transform()->lossyScale());
      // A mirrored object has a negative scale product, which without fabs would subtract its
      // weight. Volumes 1 at x = 0 and 3 at x = 4 put the centre at 12 / 4 = 3.
      float v = std::fabs(s.x * s.y * s.z);
      weighted += centre * v;
      plain += centre;
      volume += v;
      ++count;
    }
    for (size_t i = 0; i < g->transform()->childCount(); ++i) visit(g->transform()->GetChild(i)->gameObject());
  };
  visit(gameObject());
  if (count == 0) return {0, 0, 0};
  // Flat boxes have no volume: then every box counts the same.
  Vector3 world = volume > 0 ? weighted / volume : plain / static_cast<float>(count);
  return transform()->rotation().Normalized().Inverse() * (world - transform()->position());
}

bool Physics::Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance, int layerMask) {
  Vector3 dir = direction.Normalized();
  if (dir == Vector3{}) return false;
  bool found = false;
  for (Collider* c : FindObjectsOfType<Collider>(false)) {
    if (!c->isActiveAndEnabled() || c->gameObject()->destroyed()) continue;
    int layer = c->gameObject()->layer;
    // A layer outside 0..31 has no bit in the mask, so the test is skipped and such an object can
    // be hit under any mask.
    if (layer >= 0 && layer < 32 && (layerMask & (1 << layer)) == 0) continue;
    RaycastHit h;
    // The strict comparison keeps the first collider found when two are equally near. hit is left
    // untouched when nothing is struck.
    if (c->Raycast(origin, dir, maxDistance, h) && (!found || h.distance < hit.distance)) {
      hit = h;
      found = true;
    }
  }
  return found;
}

void DispatchColliderInput(Engine& engine) {
  auto& pressed = engine.ui().colliderPressed;
  for (const PointerEvent& e : engine.input().frameEvents()) {
    if (e.kind == PointerEvent::Move) continue;
    GameObject* under = ColliderUnder(e.position);
    if (e.kind == PointerEvent::Down) {
      if (!under) {
        // Forgets any earlier press of this finger, or its next release would go to an old object.
        pressed.erase(e.fingerId);
        continue;
      }
      pressed[e.fingerId] = under->weak();
      SendToHandlers(under, "OnMouseDown", [](IColliderPointerHandler* h) { h->OnMouseDown(); });
    } else {
      auto it = pressed.find(e.fingerId);
      std::shared_ptr<GameObject> down = it != pressed.end() ? it->second.lock() : nullptr;
      // The entry goes before any handler runs, and only after the object was locked from it,
      // since erasing invalidates the iterator.
      pressed.erase(e.fingerId);
      if (!down || down->destroyed()) continue;
      SendToHandlers(down.get(), "OnMouseUp", [](IColliderPointerHandler* h) { h->OnMouseUp(); });
      // OnMouseUp may have destroyed the object, hence the second check; the shared pointer keeps
      // it readable until then.
      if (down.get() == under && !down->destroyed())
        SendToHandlers(down.get(), "OnMouseUpAsButton", [](IColliderPointerHandler* h) { h->OnMouseUpAsButton(); });
    }
  }
}

}  // namespace arstage
