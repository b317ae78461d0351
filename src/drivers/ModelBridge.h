#pragma once
// 3D models for the model drivers: parsed on a worker thread into engine meshes, materials
// and textures (plain data that no scene knows yet), then made into scene objects on the
// main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/Mesh.h"

namespace arstage {

class GameObject;
class Transform;

// Past these a file is refused as absurd rather than loaded into memory.
struct ModelLimits {
  uint64_t maxTriangles = 10'000'000;
  uint64_t maxVertices = 10'000'000;
  int maxTextureSide = 16384;
};

struct PreparedMesh {
  std::shared_ptr<Mesh> mesh;
  int material = -1;  // into PreparedModel::materials; -1: none
};

struct PreparedNode {
  std::string name;
  Vector3 position;
  Quaternion rotation;
  Vector3 scale = Vector3::One();
  std::vector<PreparedMesh> meshes;
  std::vector<int> children;
};

struct PreparedModel {
  std::string name;
  std::vector<PreparedNode> nodes;  // nodes[0] is the root
  std::vector<std::shared_ptr<Material>> materials;
  size_t triangles = 0;
};

// Worker-thread safe. The packed scene's root node named "default" with its materials and
// embedded textures. Null with *error set when the file cannot be read or is refused.
std::shared_ptr<PreparedModel> PreparePackedScene(const std::string& path, const ModelLimits& limits,
                                                  std::string* error);
// Worker-thread safe. An OBJ model with every mesh combined into one (placed by its node
// transforms), without its own textures: the OBJ driver gives it its material.
std::shared_ptr<PreparedModel> PrepareCombinedObj(const std::string& path, const ModelLimits& limits,
                                                  std::string* error);

// Main thread: the scene objects of the model under parent (local pose of the root as in
// the file, the root's own transform left out). The root object is returned.
GameObject* InstantiateModel(const PreparedModel& model, Transform* parent);

}  // namespace arstage
