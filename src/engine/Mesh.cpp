/*
 * Keeps a mesh's bounds in step with its vertices and builds simple box meshes.
 */
#include "engine/Mesh.h"

namespace arstage {

void Mesh::SetVertices(std::vector<Vector3> v) {
  vertices_ = std::move(v);
  RecalculateBounds();
}

void Mesh::RecalculateBounds() {
  if (vertices_.empty()) {
    bounds = Bounds{};
    return;
  }
  // Seeded from a real vertex rather than zero, which would pull the origin into the bounds.
  Vector3 mn = vertices_.front(), mx = vertices_.front();
  for (const Vector3& p : vertices_) {
    mn = Vector3::Min(mn, p);
    mx = Vector3::Max(mx, p);
  }
  bounds.SetMinMax(mn, mx);
}

std::shared_ptr<Mesh> MakeBoxMesh(Vector3 center, Vector3 size, const std::string& name) {
  auto m = std::make_shared<Mesh>();
  m->name = name;
  Vector3 e = size * 0.5f;
  std::vector<Vector3> v;
  // Bits 0, 1 and 2 of i choose the x, y and z side, so vertex 5 is (+x, -y, +z). The triangle
  // indexes below depend on this numbering.
  for (int i = 0; i < 8; ++i)
    v.push_back(center + Vector3{(i & 1) ? e.x : -e.x, (i & 2) ? e.y : -e.y, (i & 4) ? e.z : -e.z});
  m->SetVertices(std::move(v));
  m->triangles = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                  2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  return m;
}

}  // namespace arstage
