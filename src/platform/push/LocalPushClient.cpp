/*
 * Answers push calls locally: a subscription is recorded and succeeds, while a permission request
 * passes the user's answer on as a task.
 */
#include "platform/push/LocalPushClient.h"

#include "engine/Engine.h"
#include "engine/Services.h"

namespace arstage {

void LocalPushClient::SubscribeAsync(const std::string& topic, std::function<void(const PushTask&)> done) {
  topics.push_back(topic);
  // Posted to the engine, so that the caller doesn't get its answer from inside this call.
  if (done) Engine::Current()->Post([done] { done(PushTask{}); });
}

void LocalPushClient::RequestPermissionAsync(std::function<void(const PushTask&)> done) {
  Engine::Current()->services().permissions->Request(Permission::Notifications, [done](PermissionAnswer a) {
    PushTask t;
    if (a != PermissionAnswer::Granted) {
      t.status = PushTask::Status::Faulted;
      t.errors.push_back({"PermissionDenied", "the user refused notifications"});
    }
    if (done) done(t);
  });
}

}  // namespace arstage
