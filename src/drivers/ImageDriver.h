#pragma once
// Shows a picture on the marker like a video frame ("image" content). The driver's own
// object carries the surface: a mesh renderer whose shared material receives the picture.
#include <functional>

#include "drivers/AsyncWork.h"
#include "drivers/DriverEntity.h"
#include "drivers/SurfaceDriver.h"

namespace arstage {

class ImageDriver : public SurfaceDriver {
 public:
  void Show(const DriverEntity& entity, DriverLoadedCallback loaded, DriverErrorCallback error) override;
  // Deactivates the driver; the picture is let go.
  void Hide() override;

  // Pictures larger than this on a side are refused (through the error callback).
  int m_MaxPictureSide = 16384;

 private:
  Routine LoadTexture(DriverEntity entity, DriverLoadedCallback loaded, DriverErrorCallback error);
  RoutineHandle loading_ = 0;
};

}  // namespace arstage
