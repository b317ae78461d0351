/*
 * Connects the app to the push messaging service and logs what comes back. InitializePush fetches
 * the client, attaches the message and token handlers, then requests the topic subscriptions and
 * the permission. Those requests finish later, and their outcomes go through LogTaskCompletion.
 * Messages are only logged here.
 */
#include "notices/PushNotificationController.h"

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Services.h"
#include "server/client/APIString.h"

namespace arstage {

void PushNotificationController::InitializePush() {
  client_ = Engine::Current()->services().Get<IPushClient>();
  if (!client_) {
    Debug::LogError("Push messaging has no service client");
    return;
  }
  client_->SetTokenRegistrationOnInitEnabled(false);
  // Both handlers are attached before the topics are requested, so nothing that the requests bring
  // in is missed.
  messageSub_ = Subscription(client_->MessageReceived, [this](const PushMessage& m) { OnMessageReceived(m); });
  tokenSub_ = Subscription(client_->TokenReceived, [this](const std::string& t) { OnTokenReceived(t); });
  // The callback copies the topic, because the loop's list is gone by the time a later answer
  // arrives.
  for (const std::string& topic : {APIString::PUSH_DEFAULT_TOPIC(), APIString::PUSH_PLATFORM_TOPIC()})
    client_->SubscribeAsync(topic, [topic](const PushTask& t) { LogTaskCompletion(t, "SubscribeAsync to " + topic); });
  Debug::Log("Push messaging initialized");
  client_->RequestPermissionAsync([](const PushTask& t) { LogTaskCompletion(t, "RequestPermissionAsync"); });
}

// The handlers capture this object, so they must be detached before it goes away.
void PushNotificationController::OnDestroy() {
  messageSub_.Reset();
  tokenSub_.Reset();
}

// Returns true only for a completed task; a canceled or faulted one gives false.
bool PushNotificationController::LogTaskCompletion(const PushTask& task, const std::string& operation) {
  switch (task.status) {
    case PushTask::Status::Canceled:
      Debug::Log(operation + " canceled.");
      return false;
    case PushTask::Status::Faulted:
      Debug::Log(operation + " encounted an error.");
      // A faulted task can carry several errors. One with a code is logged as "Error.", the code
      // and the message; without a code only the message appears.
      for (const auto& e : task.errors)
        Debug::Log((e.code.empty() ? std::string() : "Error." + e.code + ": ") + e.message);
      return false;
    case PushTask::Status::Completed:
      Debug::Log(operation + " completed");
      return true;
  }
  return false;
}

void PushNotificationController::OnMessageReceived(const PushMessage& e) {
  Debug::Log("Received a new message");
  if (e.hasNotification) {
    Debug::Log("title: " + e.title);
    Debug::Log("body: " + e.body);
  }
  if (!e.from.empty()) Debug::Log("from: " + e.from);
  if (!e.link.empty()) Debug::Log("link: " + e.link);
  if (!e.data.empty()) {
    Debug::Log("data:");
    for (const auto& [k, v] : e.data) Debug::Log("  " + k + ": " + v);
  }
}

void PushNotificationController::OnTokenReceived(const std::string&) {
  // The token identifies the device to the push service: it stays out of the log.
  Debug::Log("Received Registration Token: ");
}

}  // namespace arstage
