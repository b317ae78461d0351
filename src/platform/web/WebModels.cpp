// 3D models in the browser: not there yet (the desktop reads them with tinyobjloader and
// TinyGLTF, which the web build does not link). A model fails to load with a clear
// reason, as a damaged file does.
#include <string>

#include "engine/services/ObjLoader.h"
#include "engine/services/PackedScene.h"

namespace arstage {

namespace {
ModelLoadResult Unavailable(const std::string& name) {
  ModelLoadResult r;
  r.error = name + ": 3D models are not loaded in the browser yet";
  return r;
}
}  // namespace

ModelLoadResult LoadObjModel(const std::string& objPath, const ModelLoadOptions&) { return Unavailable(objPath); }

ModelLoadResult LoadObjModelBytes(std::string_view, const std::string& name, const std::string&,
                                  const ModelLoadOptions&) {
  return Unavailable(name);
}

ModelLoadResult LoadPackedScene(const std::string& path, const PackedSceneOptions&) { return Unavailable(path); }

ModelLoadResult LoadPackedSceneBytes(std::span<const uint8_t>, const PackedSceneOptions&) {
  return Unavailable("packed scene");
}

}  // namespace arstage
