#pragma once
// Meshes and the components that hold them. The headless engine draws nothing itself;
// what the system needs of a mesh is its shape facts (vertices, bounds) for fitting
// content to a marker and for colliders sized to what they cover.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Math.h"

namespace arstage {

struct Texture2D;  // engine/UI.h

class Mesh {
 public:
  std::string name;
  // Local-space axis-aligned bounds. Setting the vertices recomputes them; a loader that
  // knows its bounds may set them directly.
  Bounds bounds;
  const std::vector<Vector3>& vertices() const { return vertices_; }
  void SetVertices(std::vector<Vector3> v);
  std::vector<int> triangles;  // three indexes per triangle
  // Optional, one per vertex when present: what a renderer lights and textures with.
  std::vector<Vector3> normals;
  std::vector<Vector2> uv;  // (0, 0) is the top-left of the texture
  void RecalculateBounds();

 private:
  std::vector<Vector3> vertices_;
};

// How a renderer draws: a shader by name, its main colour and texture, and named float and
// colour properties (the keying colour of a video material, a cull mode...). Materials are
// shared by reference: changing one changes every renderer that uses it.
class Material {
 public:
  Material() = default;
  explicit Material(std::string shaderName, std::string materialName = "")
      : name(std::move(materialName)), shader(std::move(shaderName)) {}
  std::string name;
  std::string shader;
  Color color = Color::White();
  std::shared_ptr<Texture2D> mainTexture;

  void SetFloat(const std::string& property, float value) { floats_[property] = value; }
  float GetFloat(const std::string& property, float fallback = 0) const {
    auto it = floats_.find(property);
    return it == floats_.end() ? fallback : it->second;
  }
  bool HasFloat(const std::string& property) const { return floats_.count(property) != 0; }
  void SetColor(const std::string& property, Color value) { colors_[property] = value; }
  Color GetColor(const std::string& property, Color fallback = Color::White()) const {
    auto it = colors_.find(property);
    return it == colors_.end() ? fallback : it->second;
  }
  bool HasColor(const std::string& property) const { return colors_.count(property) != 0; }

 private:
  std::map<std::string, float> floats_;
  std::map<std::string, Color> colors_;
};

// Draws something: switched on and off as a whole (the component's enabled flag).
class Renderer : public Component {
 public:
  std::shared_ptr<Material> sharedMaterial;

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
