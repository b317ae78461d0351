#pragma once
#include <memory>

#include "engine/GameObject.h"

namespace arstage {

class WebClientExtension;

// Sends the local event queue to the collector in batches, one batch at a time, every
// few seconds of real time. A failed batch stays queued and goes with the next attempt.
class AnalyticsUploader : public Component {
 public:
  float m_Interval = 10;  // seconds between attempts
  static constexpr size_t MAX_BATCH = 500;
  bool Busy() const { return busy_; }
  // Sends now if anything is waiting (tests, and the app going to the background).
  void Flush();

 protected:
  void Update() override;

 private:
  double next_ = 0;
  bool busy_ = false;
};

}  // namespace arstage
