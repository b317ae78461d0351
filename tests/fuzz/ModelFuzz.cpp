// 3D models as the drivers load them: a packed scene (binary glTF) when the input starts
// with its magic, the text of an OBJ file otherwise, both from memory. Any input is refused
// with a reason or loaded into a model whose faces only name vertices it has.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "engine/Debug.h"
#include "engine/services/ObjLoader.h"
#include "engine/services/PackedScene.h"

namespace {
void CheckModel(const arstage::ModelLoadResult& r) {
  if (!r.ok) {
    if (r.error.empty()) std::abort();
    return;
  }
  for (const auto& mesh : r.model.meshes) {
    if (mesh.indices.size() % 3 != 0) std::abort();
    if (mesh.normals.size() != mesh.positions.size() || mesh.uvs.size() != mesh.positions.size()) std::abort();
    if (mesh.material >= int(r.model.materials.size())) std::abort();
    for (uint32_t index : mesh.indices)
      if (index >= mesh.positions.size()) std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  arstage::Debug::SetEcho(false);
  arstage::ModelLoadOptions limits;
  limits.maxTriangles = 200000;
  limits.maxVertices = 200000;
  limits.loadTextures = false;
  const bool packed = size >= 4 && std::string(reinterpret_cast<const char*>(data), 4) == "glTF";
  if (!packed) {
    // No folder: a material library the input names is not looked for on disk.
    CheckModel(
        arstage::LoadObjModelBytes(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", {}, limits));
  } else {
    arstage::PackedSceneOptions options;
    static_cast<arstage::ModelLoadOptions&>(options) = limits;
    CheckModel(arstage::LoadPackedSceneBytes(std::span<const uint8_t>(data, size), options));
  }
  // The log keeps the lines of a refused model; memory kept past an input makes libFuzzer
  // scan the whole heap for leaks after every one of them.
  arstage::Debug::Clear();
  return 0;
}
