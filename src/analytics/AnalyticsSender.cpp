/*
 * Turns analytics start-up, user properties and events into calls on the client registered with
 * the engine. Initialize asks that client for a dependency check, and the answer becomes a queued
 * step that Update runs in a later frame: InitializeAnalytics on success, a logged error
 * otherwise. Until InitializeAnalytics has set IsReady_, UpdateProperty and Logging return without
 * sending or keeping anything, so an event logged earlier is lost. Registration values are read
 * from PlayerPrefs at each send, not cached here.
 */
#include "analytics/AnalyticsSender.h"

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/PlayerPrefs.h"
#include "engine/Services.h"
#include "shell/PlayerPrefSetting.h"

namespace arstage {

const char* AnalyticsEventName(AnalyticsEventType t) {
  switch (t) {
    case AnalyticsEventType::EventMarkerDetected:
      return "EventMarkerDetected";
    case AnalyticsEventType::EventRewardUsed:
      return "EventRewardUsed";
    case AnalyticsEventType::EventRewardButton:
      return "EventRewardButton";
    case AnalyticsEventType::EventStampScanned:
      return "EventStampScanned";
    case AnalyticsEventType::EventStampComplete:
      return "EventStampComplete";
    case AnalyticsEventType::EventPlayInteractive:
      return "EventPlayInteractive";
  }
  // Reached only by a value outside the enum, such as one cast from an integer. The switch has no
  // default, so a compiler can warn when a new enumerator lacks its case.
  return "Event";
}

std::shared_ptr<IAnalyticsClient> AnalyticsSender::Client() const {
  return Engine::Current()->services().Get<IAnalyticsClient>();
}

void AnalyticsSender::Start() { DontDestroyOnLoad(gameObject()); }

void AnalyticsSender::Enqueue(std::function<void()> step) {
  std::lock_guard lock(Queue_->mutex);
  Queue_->steps.push_back(std::move(step));
}

// Takes the oldest step, so steps run in the order they were queued; three waiting steps need
// three frames. The lock ends before the step runs, because std::mutex is not recursive and a step
// that called Enqueue while it was held would deadlock.
void AnalyticsSender::Update() {
  std::function<void()> step;
  {
    std::lock_guard lock(Queue_->mutex);
    if (Queue_->steps.empty()) return;
    step = std::move(Queue_->steps.front());
    Queue_->steps.pop_front();
  }
  step();
}

void AnalyticsSender::Initialize() {
  auto client = Client();
  // OnPrepared means that start-up has ended, not that it succeeded: it fires on both failure
  // paths too, with IsReady_ still false. Queuing it here keeps it out of the Initialize call
  // itself.
  if (!client) {
    // Without a client the app still starts; it just never reports.
    Enqueue([this] {
      OnPrepared();
      Debug::LogError("Could not resolve all analytics dependencies: no analytics client");
    });
    return;
  }
  // The completion arrives on a worker thread; it only queues a step.
  std::shared_ptr<StepQueue> queue = Queue_;
  // The callback locks its own reference to the queue instead of calling Enqueue, which would
  // reach the queue through the sender. The sender is used only inside the queued step.
  client->CheckAndFixDependenciesAsync([this, queue](const std::string& status) {
    std::function<void()> step;
    if (status == kDependencyAvailable) {
      step = [this] { InitializeAnalytics(); };
    } else {
      step = [this, status] {
        OnPrepared();
        Debug::LogError("Could not resolve all analytics dependencies: " + status);
      };
    }
    std::lock_guard lock(queue->mutex);
    queue->steps.push_back(std::move(step));
  });
}

void AnalyticsSender::InitializeAnalytics() {
  auto client = Client();
  ServiceStarted.Raise();
  Debug::Log("Enabling data collection.");
  client->SetAnalyticsCollectionEnabled(true);
  // The IS_REGISTERED preference serves twice: non-empty text marks a registered user, and
  // SendUser sends that same text as the user id.
  if (!PlayerPrefs::GetString(PlayerPrefSetting::IS_REGISTERED, "").empty()) SendUser(*client, true);
  client->SetUserProperty("device_id", Application::deviceUniqueIdentifier());
  client->SetMinimumSessionDuration(10);
  client->SetSessionTimeoutDuration(30 * 60);
  // Set before OnPrepared, so a handler that logs an event at once is not turned away by the
  // IsReady_ check.
  IsReady_ = true;
  OnPrepared();
}

void AnalyticsSender::UpdateProperty(bool updateUserId) {
  if (!IsReady_) return;
  auto client = Client();
  if (!client) return;
  SendUser(*client, updateUserId);
}

void AnalyticsSender::SendUser(IAnalyticsClient& client, bool userId) {
  if (userId) client.SetUserId(PlayerPrefs::GetString(PlayerPrefSetting::IS_REGISTERED, ""));
  // These three default to 0, so a value that was never stored is sent just like a stored index of
  // 0.
  client.SetUserProperty("gender", std::to_string(PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_GENDER_INDEX, 0)));
  client.SetUserProperty("region_id",
                         std::to_string(PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_ADDRESS_INDEX, 0)));
  client.SetUserProperty("year", std::to_string(PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_AGE_INDEX, 0)));
}

void AnalyticsSender::Logging(const std::string& type, const std::optional<std::string>& markerCode,
                              const std::optional<std::string>& contentCode,
                              const std::optional<std::string>& stampCode, int clientId, const DateTime& date,
                              AnalyticsEventType eventType) {
  if (!IsReady_) return;
  auto client = Client();
  if (!client) return;
  std::string userId = PlayerPrefs::GetString(PlayerPrefSetting::IS_REGISTERED, "");
  // Absent codes become empty strings, so the set of keys is the same for each event. The time
  // stops at the hour: 14:05 and 14:55 on one day give the same value.
  EventParameters p = {
      {"marker_type", type},
      {"marker_code", markerCode.value_or("")},
      {"content_code", contentCode.value_or("")},
      {"stamp_rally_data", stampCode.value_or("")},
      {"time", date.Format("yyyy-MM-dd HH")},
      {"platform", Application::platform() == "android" ? "android" : "ios"},
      {"client_id", std::to_string(clientId)},
      {"user_id", userId},
      {"gender", std::to_string(PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_GENDER_INDEX, 0))},
      {"region_id", std::to_string(PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_ADDRESS_INDEX, 0))},
      {"year", std::to_string(PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_AGE_INDEX, 0))},
      {"device_id", Application::deviceUniqueIdentifier()},
  };
  std::string name = AnalyticsEventName(eventType);
  // In a debug build EventRewardUsed goes out as DEMO_EventRewardUsed, which keeps its events
  // apart from those of other builds.
  if (Application::isDebugBuild()) name = DEMO_PREFIX_ + name;
  client->LogEvent(name, p);
  Debug::Log("Sent log user id:" + userId);
}

}  // namespace arstage
