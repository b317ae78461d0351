/*
 * Completes and measures models made of a node tree and meshes. A loader calls FinishMesh on each
 * mesh, which fills in normals and bounds, and then ComputeModelBounds, which relies on those mesh
 * bounds. Node 0 is the root, and the child links must form a tree, since the walks recurse
 * without a check for cycles.
 */
#include "engine/services/Model.h"

#include <cmath>
#include <functional>

namespace arstage {

size_t Model::TriangleCount() const {
  size_t n = 0;
  for (const auto& m : meshes) n += m.TriangleCount();
  return n;
}

size_t Model::VertexCount() const {
  size_t n = 0;
  for (const auto& m : meshes) n += m.positions.size();
  return n;
}

// Searches depth first, multiplying local matrices on the way down. The walk starts from identity,
// so the root's own matrix is not applied; an index that is not found gives identity as well.
Matrix4x4 Model::NodeMatrix(int index) const {
  // Parent links are not stored; walk down from the root.
  Matrix4x4 found = Matrix4x4::Identity();
  std::function<bool(int, const Matrix4x4&)> walk = [&](int n, const Matrix4x4& m) {
    if (n == index) {
      found = m;
      return true;
    }
    for (int c : nodes[n].children)
      if (walk(c, m * nodes[c].LocalMatrix())) return true;
    return false;
  };
  if (!nodes.empty()) walk(0, Matrix4x4::Identity());
  return found;
}

// The indices must already be in range, as they are used here unchecked. Returns false only for a
// position that is not finite.
bool FinishMesh(ModelMesh& mesh, std::string* error) {
  const size_t n = mesh.positions.size();
  for (const Vector3& p : mesh.positions)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
      if (error) *error = "mesh \"" + mesh.name + "\" has a position that is not a finite number";
      return false;
    }
  mesh.uvs.resize(n);
  for (Vector2& uv : mesh.uvs)
    if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) uv = {};

  // Face normals, area weighted: clockwise corners (p0, p1, p2) face Cross(p1-p0, p2-p0).
  std::vector<Vector3> computed(n);
  for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    const Vector3& a = mesh.positions[mesh.indices[i]];
    const Vector3& b = mesh.positions[mesh.indices[i + 1]];
    const Vector3& c = mesh.positions[mesh.indices[i + 2]];
    Vector3 f = Vector3::Cross(b - a, c - a);
    for (int k = 0; k < 3; ++k) computed[mesh.indices[i + k]] += f;
  }
  mesh.normals.resize(n);
  for (size_t i = 0; i < n; ++i) {
    Vector3 given = mesh.normals[i];
    // A missing or near-zero normal counts as not given and is replaced by the sum of the face
    // normals around the vertex.
    bool usable =
        std::isfinite(given.x) && std::isfinite(given.y) && std::isfinite(given.z) && given.SqrMagnitude() > 1e-12f;
    Vector3 v = usable ? given : computed[i];
    float len = v.Magnitude();
    // A vertex used by no face, or only by faces without area, has no direction to normalise and
    // gets up instead.
    mesh.normals[i] = len > 1e-20f ? v / len : Vector3::Up();
  }

  if (n > 0) {
    Vector3 mn = mesh.positions[0], mx = mesh.positions[0];
    for (const Vector3& p : mesh.positions) {
      mn = Vector3::Min(mn, p);
      mx = Vector3::Max(mx, p);
    }
    mesh.bounds.SetMinMax(mn, mx);
  } else {
    mesh.bounds = Bounds();
  }
  return true;
}

void ComputeModelBounds(Model& model) {
  bool any = false;
  Vector3 mn, mx;
  std::function<void(int, const Matrix4x4&)> walk = [&](int n, const Matrix4x4& m) {
    for (int meshIndex : model.nodes[n].meshes) {
      const ModelMesh& mesh = model.meshes[meshIndex];
      if (mesh.positions.empty()) continue;
      Vector3 bmin = mesh.bounds.Min(), bmax = mesh.bounds.Max();
      // All eight corners are transformed, because under a rotation the two extreme ones alone
      // would not span the box. The bits pick the sides: corner 5 takes max x, min y, max z.
      for (int corner = 0; corner < 8; ++corner) {
        Vector3 p{corner & 1 ? bmax.x : bmin.x, corner & 2 ? bmax.y : bmin.y, corner & 4 ? bmax.z : bmin.z};
        Vector3 w = m.MultiplyPoint3x4(p);
        if (!any) mn = mx = w, any = true;
        mn = Vector3::Min(mn, w);
        mx = Vector3::Max(mx, w);
      }
    }
    for (int c : model.nodes[n].children) walk(c, m * model.nodes[c].LocalMatrix());
  };
  if (!model.nodes.empty()) walk(0, Matrix4x4::Identity());
  model.bounds = Bounds();
  if (any) model.bounds.SetMinMax(mn, mx);
}

}  // namespace arstage
