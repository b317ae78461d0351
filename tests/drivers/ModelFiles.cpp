// Packed scenes for the driver tests. The model backend's picture type shares its name with
// the engine's UI picture, so this file includes no engine UI header (nor the test support
// header, which does).
#include <string>

#include "engine/Math.h"
#include "platform/models/PackedScene.h"

namespace arstage::test {

bool WriteBoxScene(const std::string& path, Vector3 s, const std::string& rootName, bool textured, std::string* error);

bool WriteBoxScene(const std::string& path, Vector3 s, const std::string& rootName, bool textured, std::string* error) {
  Model model;
  model.name = rootName;
  ModelMesh mesh;
  mesh.name = "box";
  float x = s.x / 2, z = s.z / 2, y = s.y;
  mesh.positions = {{-x, 0, -z}, {x, 0, -z}, {x, 0, z}, {-x, 0, z}, {-x, y, -z}, {x, y, -z}, {x, y, z}, {-x, y, z}};
  mesh.normals.assign(8, Vector3{});
  mesh.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
  mesh.indices = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
  mesh.material = 0;
  if (!FinishMesh(mesh, error)) return false;
  model.meshes.push_back(mesh);
  ModelMaterial mat;
  mat.name = "BoxMaterial";
  mat.baseColor = Color(1, 1, 1, 1);
  if (textured) {
    ModelTexture tex;
    tex.source = "checker";
    tex.image.width = tex.image.height = 4;
    tex.image.rgba.assign(4 * 4 * 4, 255);
    for (int i = 0; i < 16; ++i) tex.image.rgba[i * 4 + 1] = (i % 2) ? 0 : 255;
    model.textures.push_back(tex);
    mat.texture = 0;
  }
  model.materials.push_back(mat);
  ModelNode root;
  root.name = rootName;
  root.meshes = {0};
  model.nodes.push_back(root);
  ComputeModelBounds(model);
  return WritePackedScene(model, path, error, rootName);
}

}  // namespace arstage::test
