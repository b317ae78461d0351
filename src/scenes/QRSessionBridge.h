/*
 * Forwards the QRMarkerSession calls to m_Controller and gives a fixed answer while that pointer
 * is null: not locked, not paused, code not taken, ready.
 */
#pragma once
// Hands QR routing the marker camera screen's session controller through the interface
// QR routing asks of it.
#include "ar/MarkerController.h"
#include "engine/GameObject.h"
#include "qr/QRMarkerSession.h"

namespace arstage {

class QRSessionBridge : public Component, public QRMarkerSession {
 public:
  MarkerController* m_Controller = nullptr;

  bool IsLockOnMarker() const override { return m_Controller && m_Controller->IsLockOnMarker(); }
  bool IsTrackerPause() const override { return m_Controller && m_Controller->IsTrackerPause(); }
  bool OnQRCodeDetected(const std::string& code) override {
    return m_Controller && m_Controller->OnQRCodeDetected(code);
  }
  void ResetTracker() override {
    if (m_Controller) m_Controller->ResetTracker();
  }
  Event<bool>& IsLock() override { return m_Controller ? m_Controller->IsLock : idle_; }
  // Without a controller this is true and Ready() is null, so a caller has to ask here before it
  // subscribes to the event.
  bool IsReady() const override { return !m_Controller || m_Controller->IsInitialized(); }
  Event<>* Ready() override { return m_Controller ? &m_Controller->Ready : nullptr; }

 protected:
  bool WantsUpdate() const override { return false; }

 private:
  // Gives IsLock() a valid reference to return without a controller; nothing in this class raises
  // it.
  Event<bool> idle_{[](bool) {}};
};

}  // namespace arstage
