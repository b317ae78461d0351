#pragma once
// A loaded 3D model as plain data: meshes, materials, texture pictures and a node
// tree, ready for an engine to turn into objects. Independent of any engine.
//
// Space: the engine's, left-handed (+x right, +y up, +z forward). Files in
// right-handed formats (OBJ, glTF) are mirrored on x on the way in, and their
// triangles reversed, so that front faces stay front faces: a triangle is seen
// from its front when its corners run clockwise on screen (the engine's rule).
// Texture coordinates have (0, 0) at the top-left of the picture, the way
// pictures are stored (first row at the top); OBJ's bottom-left origin is flipped.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/services/ImageLoader.h"

namespace arstage {

struct ModelTexture {
  std::string source;  // file path or "image N" inside a packed scene, for messages
  PixelImage image;
};

enum class ModelAlphaMode { Opaque, Mask, Blend };

struct ModelMaterial {
  std::string name;
  Color baseColor = Color::White();  // multiplied with the texture
  int texture = -1;                  // index into Model::textures, -1 for none
  bool doubleSided = false;
  bool unlit = false;
  ModelAlphaMode alphaMode = ModelAlphaMode::Opaque;
  float alphaCutoff = 0.5f;
};

struct ModelMesh {
  std::string name;
  std::vector<Vector3> positions;
  std::vector<Vector3> normals;   // unit length, one per position
  std::vector<Vector2> uvs;       // one per position (0, 0 when the file has none)
  std::vector<uint32_t> indices;  // triangles, three per face
  int material = -1;              // index into Model::materials, -1 for a default
  Bounds bounds;                  // of the positions, in the mesh's own space
  size_t TriangleCount() const { return indices.size() / 3; }
};

struct ModelNode {
  std::string name;
  Vector3 position;
  Quaternion rotation;
  Vector3 scale = Vector3::One();
  std::vector<int> meshes;    // indexes into Model::meshes
  std::vector<int> children;  // indexes into Model::nodes
  Matrix4x4 LocalMatrix() const { return Matrix4x4::TRS(position, rotation, scale); }
};

struct Model {
  std::string name;
  std::vector<ModelMesh> meshes;
  std::vector<ModelMaterial> materials;
  std::vector<ModelTexture> textures;
  std::vector<ModelNode> nodes;  // nodes[0] is the root
  // Every mesh placed by its node transforms below the root (the root's own
  // transform left out: an engine puts the root where it wants it).
  Bounds bounds;

  size_t TriangleCount() const;
  size_t VertexCount() const;
  // Transform of node `index` relative to the root (root's own transform left out).
  Matrix4x4 NodeMatrix(int index) const;
};

struct ModelLoadOptions {
  // Past these a file is refused as absurd rather than loaded into memory.
  uint64_t maxTriangles = 10'000'000;
  uint64_t maxVertices = 10'000'000;
  uint64_t maxFileBytes = 512ull << 20;
  bool loadTextures = true;
  ImageLoadOptions image;
};

struct ModelLoadResult {
  bool ok = false;
  std::string error;
  std::vector<std::string> warnings;  // also in the developer log
  Model model;
  explicit operator bool() const { return ok; }
};

// Shared by the loaders: fills normals that are missing, zero or not finite from
// the faces, makes the others unit length, and computes the mesh bounds. False
// when a position is not finite.
bool FinishMesh(ModelMesh& mesh, std::string* error);
// Fills Model::bounds from the meshes and node transforms.
void ComputeModelBounds(Model& model);

}  // namespace arstage
