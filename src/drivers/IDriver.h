#pragma once
// The one interface behind which every content type is shown. The content anchor drives a
// driver in this order, all on the main thread:
//   AddListener(tap action) -> Show(entity, loaded, error) -> every frame Pin(orientation)
//   while full screen or Unpin() while on the marker -> Hide().
// Show returns at once; the driver later calls loaded once with its full-screen pose inputs,
// or error with a message for a failure it caught. Drivers never throw to their caller.
#include <functional>
#include <string>

#include "engine/Input.h"
#include "engine/Math.h"

namespace arstage {

class DriverEntity;

// localRotation: base Euler rotation (degrees) in full screen; localScale: the extent used to
// fit the content to the screen; orientation: Euler rotation added per quarter turn of the
// device; multiply: distance factor of the full-screen position.
using DriverLoadedCallback =
    std::function<void(Vector3 localRotation, Vector3 localScale, Vector3 orientation, float multiply)>;
using DriverErrorCallback = std::function<void(const std::string& message)>;

class IDriver {
 public:
  virtual ~IDriver() = default;
  // Full-screen pose, for the orientation full-screen display currently allows.
  virtual void Pin(DeviceOrientation orientation) = 0;
  // Back to the on-marker pose.
  virtual void Unpin() = 0;
  virtual void Show(const DriverEntity& entity, DriverLoadedCallback loaded, DriverErrorCallback error) = 0;
  // Stops, hides and releases what the driver loaded.
  virtual void Hide() = 0;
  // The tap action, replacing any earlier one.
  virtual void AddListener(std::function<void()> action) = 0;
};

}  // namespace arstage
