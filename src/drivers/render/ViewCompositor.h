#pragma once
// The player's view, composed every frame in layers into one draw list:
//   1. the camera picture (the tracker's current camera picture, while a camera screen is
//      open), drawn behind everything; when the view has the picture's size it is drawn
//      1:1 (its pixel (x, y) is the view's);
//   2. the content: every renderer of the loaded scenes (meshes, video and picture
//      surfaces) seen from the tracker camera, with a projection that matches the
//      tracker's intrinsics on the picture, and the drivers' own panels (audio, text);
//   3. further layers added by others, in their order (the screens' UI draws here).
// No GL: the caller draws the list (GlRenderer) and reads it back.
#include <cstdint>
#include <functional>
#include <vector>

#include "drivers/render/SceneDrawList.h"
#include "engine/services/TrackerService.h"
#include "platform/render/DrawList.h"

namespace arstage {

class Camera;

// What one composed view shows, for whoever reports on it (captures, recordings).
struct ViewFrame {
  int width = 0, height = 0;
  bool cameraScreen = false;   // a camera screen is open (the tracker camera is on)
  bool cameraPicture = false;  // a camera picture is drawn
  int64_t cameraFrame = -1;    // its index in the source's order, from 0; -1 when none
  int pictureWidth = 0, pictureHeight = 0;
  // Scale from the engine's screen (UI) coordinates to view pixels.
  float screenToViewX = 1, screenToViewY = 1;
};

class ViewCompositor {
 public:
  // The order numbers of the built-in layers; added layers run by their order after them.
  static constexpr int kCameraLayer = 0;
  static constexpr int kContentLayer = 100;
  static constexpr int kUiLayer = 200;

  // A layer adds what it shows to the list (usually panels, drawn in the order added).
  using Layer = std::function<void(const ViewFrame& frame, DrawList& list)>;

  ViewCompositor();
  ~ViewCompositor();
  ViewCompositor(const ViewCompositor&) = delete;
  ViewCompositor& operator=(const ViewCompositor&) = delete;

  // The compositor of the running player (null in a run without a view).
  static ViewCompositor* Current();

  // Adds a layer with an order above kContentLayer; returns its id for RemoveLayer.
  uint64_t AddLayer(int order, Layer layer);
  void RemoveLayer(uint64_t id);

  // Composes one view of width x height pixels from the current state of the engine.
  void Compose(int width, int height, DrawList& list, ViewFrame& frame);

  // Ids of GPU copies no longer needed (their textures or meshes died).
  std::vector<uint64_t> TakeReleasedTextures() { return builder_.TakeReleasedTextures(); }
  std::vector<uint64_t> TakeReleasedMeshes() { return builder_.TakeReleasedMeshes(); }

  // The projection that lays content over a camera picture of pictureW x pictureH (a
  // horizontal field of view of horizontalFovDeg, centred) drawn to fill a view of
  // viewW x viewH, cropped to keep its proportions.
  static Matrix4x4 PictureProjection(int pictureW, int pictureH, int viewW, int viewH, float horizontalFovDeg,
                                     float zNear, float zFar);
  // The tracker's field of view over the picture's width (its default intrinsics).
  static constexpr float kTrackerHorizontalFov = 60.0f;

 private:
  struct Entry {
    uint64_t id;
    int order;
    Layer layer;
  };
  std::vector<Entry> layers_;
  uint64_t nextId_ = 1;
  SceneDrawList builder_;
  CameraTexture picture_;
  ViewCompositor* previous_ = nullptr;
};

}  // namespace arstage
