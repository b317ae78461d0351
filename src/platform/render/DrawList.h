#pragma once
// What one rendered frame shows, as plain data that needs no GL: the camera
// picture behind everything, textured meshes and flat surfaces (video, image)
// placed in the world, and screen-space panels on top. See docs/renderer.md.
//
// Pixel data is borrowed: the views below point into memory that the caller keeps
// alive until Render() returns. The renderer keeps a GPU copy per `id` and
// uploads again only when `version` changes, so a video frame is uploaded once per
// new picture and a still image once.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/Math.h"

namespace arstage {

// A fresh id for a texture or mesh (never 0). Thread-safe.
uint64_t NewRenderResourceId();

struct TextureView {
  uint64_t id = 0;       // 0: not cached, uploaded for this frame only
  uint64_t version = 0;  // change it when the pixels change
  int width = 0, height = 0;
  const uint8_t* rgba = nullptr;  // width * height * 4 bytes, rows top to bottom
  bool Valid() const { return rgba && width > 0 && height > 0; }
};

struct MeshView {
  uint64_t id = 0;
  uint64_t version = 0;
  std::span<const Vector3> positions;
  std::span<const Vector3> normals;   // may be empty (then lit as facing up)
  std::span<const Vector2> uvs;       // may be empty; (0, 0) is the top-left of the texture
  std::span<const uint32_t> indices;  // triangles, clockwise seen from the front
};

// The three materials of a video (or image) surface.
enum class SurfaceMaterial {
  Regular = 1,
  // The frame holds the picture in its top half and the picture's transparency
  // (grey levels, white = opaque) in its bottom half.
  AlphaPacked = 2,
  // Pixels near the key colour are transparent.
  ChromaKey = 3,
};

// A flat surface: the unit square in the x-z plane (x and z from -0.5 to 0.5,
// facing +y), top edge of the picture at +z, left edge at -x, placed by `model`.
struct SurfaceItem {
  Matrix4x4 model = Matrix4x4::Identity();
  TextureView texture;
  SurfaceMaterial material = SurfaceMaterial::Regular;
  Color tint = Color::White();
  // Chroma key: "_keyingColor" and "_thresh". Channels above 1 are read as 0-255
  // values (the way the content server gives them), otherwise as 0-1.
  Color keyingColor = Color(0, 1, 0, 1);
  float thresh = 0.4f;  // distance in the picture's chroma plane (0 to about 0.7)
  bool doubleSided = true;
};

struct MeshItem {
  Matrix4x4 model = Matrix4x4::Identity();
  MeshView mesh;
  TextureView texture;  // optional
  Color baseColor = Color::White();
  bool doubleSided = false;
  bool unlit = false;
  bool transparent = false;  // drawn after the opaque items, blended
};

// A rectangle in pixels, (0, 0) at the top-left of the frame.
struct PanelItem {
  Rect rect;
  Color color = Color::White();
  TextureView texture;  // optional
};

struct DrawList {
  Color clearColor = Color::Black();
  // The camera picture, stretched over the whole frame keeping its proportions
  // (cropped to fill) unless `stretchBackground`.
  TextureView background;
  bool stretchBackground = false;

  // World to camera in engine space (camera looking along +z; the inverse of the
  // camera's transform), and an OpenGL-style projection (Matrix4x4::Perspective).
  Matrix4x4 view = Matrix4x4::Identity();
  Matrix4x4 projection = Matrix4x4::Perspective(60, 4.0f / 3.0f, 0.1f, 1000);
  Vector3 lightDirection = Vector3(0.3f, -1.0f, 0.5f);  // world space, towards the scene

  std::vector<MeshItem> meshes;
  std::vector<SurfaceItem> surfaces;
  std::vector<PanelItem> panels;

  // The view matrix for a camera at `position` turned by `rotation`.
  static Matrix4x4 ViewFromCamera(Vector3 position, Quaternion rotation);
};

}  // namespace arstage
