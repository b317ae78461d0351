#include "drivers/SurfaceDriver.h"

#include "drivers/DriverPose.h"
#include "engine/Input.h"
#include "engine/UI.h"

namespace arstage {

void SurfaceDriver::Pin(DeviceOrientation) {
  transform()->localPosition = {0, 0, 0};
  transform()->set_localEulerAngles(DefaultEular_);
}

void SurfaceDriver::Unpin() {
  transform()->localPosition = Offset_;
  transform()->set_localEulerAngles(DefaultEular_ + Eular_);
}

void SurfaceDriver::SetMarkerPose(const ContentData& data) {
  Offset_ = DriverPose::MarkerOffset(data);
  Eular_ = DriverPose::MarkerRotation(data);
}

bool SurfaceDriver::AnyTouchOverUI() {
  for (const Touch& t : Input::state().touches())
    if (EventSystem::IsPointerOverGameObject(t.position)) return true;
  return false;
}

void SurfaceDriver::OnMouseUpAsButton() {
  if (AnyTouchOverUI()) return;
  // The action may replace itself (a follow-up shown from it adds its own).
  if (auto action = OnClick_) action();
}

std::shared_ptr<Mesh> MakeSurfaceMesh() {
  auto m = std::make_shared<Mesh>();
  m->name = "Surface";
  m->SetVertices({{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}});
  m->normals.assign(4, Vector3::Up());
  m->uv = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  // Clockwise seen from +y (the engine's front faces).
  m->triangles = {3, 2, 1, 3, 1, 0};
  return m;
}

void EnsureCollider(GameObject* object) {
  if (!object || object->GetComponent<Collider>()) return;
  auto* box = object->AddComponent<BoxCollider>();
  if (auto* mf = object->GetComponent<MeshFilter>(); mf && mf->mesh) {
    box->center = mf->mesh->bounds.center;
    box->size = mf->mesh->bounds.size;
  }
}

}  // namespace arstage
