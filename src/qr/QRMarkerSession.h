#pragma once
// What QR routing asks of the marker session controller of the same screen: whether it
// holds a marker or has paused the tracker, opening a code like a detected marker (full
// screen), resetting the tracker, its lock event, and whether it is ready for codes.
#include <string>

#include "engine/Event.h"

namespace arstage {

class QRMarkerSession {
 public:
  virtual ~QRMarkerSession() = default;
  virtual bool IsLockOnMarker() const = 0;
  virtual bool IsTrackerPause() const = 0;
  // True when a marker was taken for the code.
  virtual bool OnQRCodeDetected(const std::string& code) = 0;
  virtual void ResetTracker() = 0;
  // Raised with true when the session locks a marker, false when it unlocks.
  virtual Event<bool>& IsLock() = 0;
  // Whether the session can look codes up yet (its list is in), and the event raised when
  // it can; a session without such a wait is always ready.
  virtual bool IsReady() const { return true; }
  virtual Event<>* Ready() { return nullptr; }
};

}  // namespace arstage
