#pragma once
// Shows a downloaded video on a flat surface on the marker or full screen ("video" content),
// in one of three looks: regular, alpha-packed (the picture's transparency in one half of
// each frame) and chroma key (a key colour made transparent).
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "drivers/AsyncWork.h"
#include "drivers/DriverEntity.h"
#include "drivers/SurfaceDriver.h"
#include "drivers/VideoPlayer.h"
#include "engine/Event.h"
#include "engine/Mesh.h"

namespace arstage {

class VideoDriver : public SurfaceDriver {
 public:
  enum class Type { Regular = 1, Alpha = 2, Mask = 3 };

  // Scene-supplied.
  VideoPlayer* Player = nullptr;
  // One material per video type, by type minus 1: regular, alpha-packed, chroma key.
  std::array<std::shared_ptr<Material>, 3> m_Materials;
  // The back face of the surface; it shows the front's material.
  GameObject* m_BackSide = nullptr;

  void Show(const DriverEntity& entity, DriverLoadedCallback loaded, DriverErrorCallback error) override;
  void Hide() override;

  // The playback position, for resuming at the same place after the scene was left.
  int GetFrame() const;
  void SetFrame(int frame);

  // The integer in the record's video type text; 0 when it is not an integer.
  static int ParseVideoType(const std::optional<std::string>& text);

 private:
  void PreparedStep(const DriverEntity& entity, int type, const DriverLoadedCallback& loaded, uint64_t showing);
  void RemoveHandlers();
  void SetRenderers(bool on);

  std::function<void()> Prepared_ = [] {};
  std::function<void()> FrameReady_ = [] {};
  std::function<void()> OnEnd_ = [] {};
  std::function<void(VideoError, VideoError)> OnError_ = [](VideoError, VideoError) {};
  Subscription preparedSub_, frameReadySub_, endSub_, errorSub_;
  // Grows with every Show and Hide: a prepared step queued for an older showing is dropped.
  uint64_t showing_ = 0;
  LifeToken life_ = MakeLifeToken();
};

}  // namespace arstage
