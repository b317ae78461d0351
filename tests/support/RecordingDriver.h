#pragma once
// A driver that shows nothing and keeps a log of what its anchor asked of it. Placement and
// session tests drive it through the contract and then play its side: report loaded, fail,
// or take a tap.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/DriverPose.h"
#include "drivers/IDriver.h"
#include "engine/GameObject.h"

namespace arstage {

class RecordingDriver : public Component, public IDriver {
 public:
  void Pin(DeviceOrientation orientation) override;
  void Unpin() override;
  void Show(const DriverEntity& entity, DriverLoadedCallback loaded, DriverErrorCallback error) override;
  void Hide() override;
  void AddListener(std::function<void()> action) override;

  // The driver's side of a showing. Each callback is used at most once per Show.
  bool Loaded(const DriverLoadedValues& values);
  bool Fail(const std::string& message);
  // A tap on the content: runs the stored action; false when none is set.
  bool Tap();

  // "AddListener", "Show", "Pin(<orientation value>)", "Unpin", "Hide", in call order.
  std::vector<std::string> calls;
  int pins = 0, unpins = 0, shows = 0, hides = 0;
  DeviceOrientation lastOrientation = DeviceOrientation::Unknown;
  std::shared_ptr<const DriverEntity> lastEntity;
  // When set, Show reports these at once, as the audio, text and link drivers do.
  std::optional<DriverLoadedValues> reportOnShow;
  bool pinned = false;
  bool shown = false;  // between Show and Hide

 protected:
  bool WantsUpdate() const override { return false; }

 private:
  std::function<void()> action_;
  DriverLoadedCallback loaded_;
  DriverErrorCallback error_;
};

}  // namespace arstage
