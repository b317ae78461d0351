/*
 * Logs the driver calls and holds the callbacks of the latest Show until the test answers with
 * Loaded or Fail. Either answer clears both callbacks, so a second one returns false until Show
 * stores new ones. With reportOnShow set, Show spends them itself.
 */
#include "support/RecordingDriver.h"

#include <utility>

#include "drivers/DriverEntity.h"

namespace arstage {

void RecordingDriver::Pin(DeviceOrientation orientation) {
  calls.push_back("Pin(" + std::to_string(static_cast<int>(orientation)) + ")");
  ++pins;
  pinned = true;
  lastOrientation = orientation;
}

void RecordingDriver::Unpin() {
  calls.push_back("Unpin");
  ++unpins;
  pinned = false;
}

void RecordingDriver::Show(const DriverEntity& entity, DriverLoadedCallback loaded, DriverErrorCallback error) {
  calls.push_back("Show");
  ++shows;
  shown = true;
  lastEntity = std::make_shared<const DriverEntity>(entity);
  loaded_ = std::move(loaded);
  error_ = std::move(error);
  if (reportOnShow) Loaded(*reportOnShow);
}

void RecordingDriver::Hide() {
  calls.push_back("Hide");
  ++hides;
  shown = false;
  // A showing that is hidden reports nothing any more.
  loaded_ = nullptr;
  error_ = nullptr;
}

void RecordingDriver::AddListener(std::function<void()> action) {
  calls.push_back("AddListener");
  action_ = std::move(action);
}

bool RecordingDriver::Loaded(const DriverLoadedValues& values) {
  // Both members are emptied before the callback runs, so a callback that calls Show again keeps
  // the new pair it stored.
  auto cb = std::exchange(loaded_, nullptr);
  error_ = nullptr;
  if (!cb) return false;
  values.ReportTo(cb);
  return true;
}

bool RecordingDriver::Fail(const std::string& message) {
  auto cb = std::exchange(error_, nullptr);
  loaded_ = nullptr;
  if (!cb) return false;
  cb(message);
  return true;
}

bool RecordingDriver::Tap() {
  if (!action_) return false;
  // Running a copy lets the action call AddListener without destroying the function being
  // executed.
  auto action = action_;
  action();
  return true;
}

}  // namespace arstage
