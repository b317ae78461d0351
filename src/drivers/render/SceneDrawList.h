#pragma once
// Turns the engine's scene into a draw list, with no GL: the camera's view and projection,
// the camera picture behind everything, then what lies under the content root. Video and
// picture surfaces (the drivers' surface materials) become surfaces, other meshes meshes with
// their material's colour and one texture, and the UI images of the audio and text panels
// flat screen rectangles. Text is not drawn.
//
// Engine textures and the GL renderer share one row order (top to bottom), so pixels are
// lent to the draw list as they are; only a GPU copy per texture is kept, uploaded again
// when the texture's version or size changes.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/Math.h"
#include "platform/render/DrawList.h"

namespace arstage {

class Camera;
class GameObject;
class Mesh;
class Transform;
struct Texture2D;

class SceneDrawList {
 public:
  // A camera picture, rows top to bottom (the tracker's camera texture), kept by the caller
  // until the list is drawn. frame changes with every new picture.
  struct Background {
    const uint8_t* rgba = nullptr;
    int width = 0, height = 0;
    uint64_t frame = 0;
  };

  // Fills list for a frame of width x height pixels. contentRoot null: every loaded scene.
  void Build(const Camera* camera, Transform* contentRoot, int width, int height, const Background& background,
             DrawList& list);
  // Off (the default), every UI image visited becomes a panel. On, only those of content:
  // under an object with a driver, or under an explicit content root (the view draws the
  // screens' own UI in a layer of its own).
  void SetPanelsOnlyInContent(bool on) { panelsOnlyInContent_ = on; }
  // Ids of GPU copies no longer needed since the last call (their textures or meshes died).
  std::vector<uint64_t> TakeReleasedTextures();
  std::vector<uint64_t> TakeReleasedMeshes();

 private:
  struct TextureEntry {
    std::weak_ptr<Texture2D> owner;
    uint64_t id = 0, version = ~0ull;
    int width = 0, height = 0;
    uint64_t uploads = 0;  // changes of the pixels seen, the version handed to the renderer
    bool used = false;
  };
  struct MeshEntry {
    std::weak_ptr<Mesh> owner;
    uint64_t id = 0;
    size_t vertices = 0, triangles = 0;
    std::vector<uint32_t> indices;
    bool used = false;
  };
  TextureView View(const std::shared_ptr<Texture2D>& texture);
  bool MeshFor(const std::shared_ptr<Mesh>& mesh, MeshView& view);
  void Visit(GameObject* g, float groupAlpha, bool inContent, DrawList& list);
  void Sweep();

  std::map<const Texture2D*, TextureEntry> textures_;
  std::map<const Mesh*, MeshEntry> meshes_;
  std::vector<uint64_t> releasedTextures_, releasedMeshes_;
  uint64_t backgroundId_ = NewRenderResourceId();
  float scaleX_ = 1, scaleY_ = 1;
  int height_ = 0;
  bool panelsOnlyInContent_ = false;
};

}  // namespace arstage
