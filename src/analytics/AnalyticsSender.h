#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/DateTime.h"
#include "engine/Event.h"
#include "engine/services/AnalyticsClient.h"
#include "shell/Singleton.h"

namespace arstage {

enum class AnalyticsEventType {
  EventMarkerDetected = 0,
  EventRewardUsed = 1,
  EventRewardButton = 2,
  EventStampScanned = 3,
  EventStampComplete = 4,
  EventPlayInteractive = 5,
};
const char* AnalyticsEventName(AnalyticsEventType t);

// Reports usage to the analytics service: starts it, says when it is ready, keeps the
// user id and registration properties, and sends events with twelve fixed parameters.
class AnalyticsSender : public Singleton<AnalyticsSender> {
 public:
  static constexpr const char* DEMO_PREFIX_ = "DEMO_";
  std::function<void()> OnPrepared = [] {};
  // Raised when the analytics service is up, just before collection is enabled: what
  // starts with it (push registration) subscribes here.
  Event<> ServiceStarted;

  void Initialize();
  void UpdateProperty(bool updateUserId);
  void Logging(const std::string& type, const std::optional<std::string>& markerCode,
               const std::optional<std::string>& contentCode, const std::optional<std::string>& stampCode, int clientId,
               const DateTime& date, AnalyticsEventType eventType);

  bool IsReady() const { return IsReady_; }
  // Thread-safe: hands a step to the main thread (run one per frame).
  void Enqueue(std::function<void()> step);

 protected:
  void Start() override;
  void Update() override;

 private:
  void InitializeAnalytics();
  // The user id (when asked) and the three registration properties, as stored.
  static void SendUser(IAnalyticsClient& client, bool userId);
  std::shared_ptr<IAnalyticsClient> Client() const;
  // Shared with the service client's worker thread, which may finish after the sender is
  // gone: the queue outlives both, and steps only run from the sender's own frames.
  struct StepQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> steps;
  };
  std::shared_ptr<StepQueue> Queue_ = std::make_shared<StepQueue>();
  bool IsReady_ = false;
};

}  // namespace arstage
