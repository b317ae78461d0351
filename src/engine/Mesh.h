#pragma once
// Meshes and the components that hold them. The headless engine draws nothing itself;
// what the system needs of a mesh is its shape facts (vertices, bounds) for fitting
// content to a marker and for colliders sized to what they cover.
#include <memory>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Math.h"

namespace arstage {

class Mesh {
 public:
  std::string name;
  // Local-space axis-aligned bounds. Setting the vertices recomputes them; a loader that
  // knows its bounds may set them directly.
  Bounds bounds;
  const std::vector<Vector3>& vertices() const { return vertices_; }
  void SetVertices(std::vector<Vector3> v);
  std::vector<int> triangles;  // three indexes per triangle
  void RecalculateBounds();

 private:
  std::vector<Vector3> vertices_;
};

// Draws something: switched on and off as a whole (the component's enabled flag).
class Renderer : public Component {
 protected:
  bool WantsUpdate() const override { return false; }
};

// Holds the mesh that a mesh renderer on the same object draws. This engine shares the
// mesh between holders; nothing copies it on access.
class MeshFilter : public Component {
 public:
  std::shared_ptr<Mesh> mesh;
 protected:
  bool WantsUpdate() const override { return false; }
};

class MeshRenderer : public Renderer {};

// A mesh deformed by bones; only its shared (rest-pose) mesh matters here.
class SkinnedMeshRenderer : public Renderer {
 public:
  std::shared_ptr<Mesh> sharedMesh;
};

// A mesh with the given local bounds and the eight corners as vertices (tests, placeholders).
std::shared_ptr<Mesh> MakeBoxMesh(Vector3 center, Vector3 size, const std::string& name = "Box");

}  // namespace arstage
