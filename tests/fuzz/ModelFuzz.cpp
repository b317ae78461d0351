// 3D models as the drivers load them: a packed scene (binary glTF, from bytes) when the
// input starts with its magic, an OBJ file otherwise. Any input is refused with a reason or loaded into a
// model whose faces only name vertices it has.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "engine/Debug.h"
#include "engine/services/ObjLoader.h"
#include "engine/services/PackedScene.h"

namespace fs = std::filesystem;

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
    static const fs::path file = fs::temp_directory_path() / ("arstage-obj-fuzz-" + std::to_string(::getpid()) + ".obj");
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    CheckModel(arstage::LoadObjModel(file.string(), limits));
    std::error_code ec;
    fs::remove(file, ec);
  } else {
    arstage::PackedSceneOptions options;
    static_cast<arstage::ModelLoadOptions&>(options) = limits;
    CheckModel(arstage::LoadPackedSceneBytes(std::span<const uint8_t>(data, size), options));
  }
  return 0;
}
