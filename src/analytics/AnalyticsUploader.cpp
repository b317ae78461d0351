/*
 * Moves waiting events from the analytics client to the collector as one JSON batch inside a web
 * form. Update sets the pace and Flush builds and starts the upload; the completion then confirms
 * the events or leaves them with the client. busy_ spans the time from start to completion and
 * keeps a second upload from sending the same events again.
 */
#include "analytics/AnalyticsUploader.h"

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/Time.h"
#include "engine/services/AnalyticsClient.h"
#include "engine/services/WebClientExtension.h"
#include "engine/services/WebForm.h"
#include "server/client/BuildSettings.h"
#include "server/client/Request.h"

namespace arstage {

void AnalyticsUploader::Update() {
  if (busy_ || Time::realtimeSinceStartup() < next_) return;
  // Set before Flush, so an attempt that finds nothing also waits the full interval: one at 42 s
  // puts the next at 52 s.
  next_ = Time::realtimeSinceStartup() + m_Interval;
  Flush();
}

void AnalyticsUploader::Flush() {
  const std::string collector = BuildSettings::Current().analyticsCollector;
  auto client = Engine::Current()->services().Get<IAnalyticsClient>();
  if (busy_ || collector.empty() || !client) return;
  std::vector<std::string> events = client->PendingEvents(MAX_BATCH);
  if (events.empty()) return;
  std::string batch = "{\"events\":[";
  // Events are joined unescaped and must already be JSON: two events a and b give
  // {"events":[a,b]}.
  for (size_t i = 0; i < events.size(); ++i) batch += (i ? "," : "") + events[i];
  batch += "]}";
  WebForm form;
  form.Add("api_key", BuildSettings::Current().apiKey);
  form.Add("platform", "android");
  form.Add("batch", batch);
  auto web = std::make_shared<WebClientExtension>(Request::Transport());
  WebClientExtension* raw = web.get();
  std::weak_ptr<GameObject> self = gameObject()->weak();
  size_t count = events.size();
  // Captures the raw pointer because a shared one stored in the client's own callback would keep
  // it alive forever.
  web->UploadValuesCompleted = [this, self, raw, client, count](const WebCompletion& c) {
    if (c.Succeeded()) {
      client->ConfirmSent(count);
      Debug::Log("Analytics batch sent: " + std::to_string(count) + " events");
    } else {
      Debug::LogWarning("Analytics batch not sent, kept for later: " + c.Error);
    }
    // The component may be gone by now, so its member is touched only while its game object lives.
    if (!self.expired()) busy_ = false;
    Request::Release(raw);
  };
  std::string error;
  if (!web->UploadValuesAsync(collector, form, &error)) {
    Debug::LogWarning("Analytics batch not started: " + error);
    return;
  }
  busy_ = true;
  Request::Keep(std::move(web));
}

}  // namespace arstage
