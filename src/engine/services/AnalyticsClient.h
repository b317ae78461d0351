#pragma once
// The hosted analytics service's client, as the app sees it. The backend in
// src/platform/analytics keeps events in a local append-only queue and sends them in
// batches to a collector.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace arstage {

using EventParameters = std::vector<std::pair<std::string, std::string>>;

class IAnalyticsClient {
 public:
  virtual ~IAnalyticsClient() = default;
  // Checks (and fixes where it can) what the service needs; the status ("Available" when all
  // is well) is reported on a worker thread.
  virtual void CheckAndFixDependenciesAsync(std::function<void(const std::string& status)> done) = 0;
  virtual void SetAnalyticsCollectionEnabled(bool enabled) = 0;
  virtual void SetUserId(const std::string& userId) = 0;
  virtual void SetUserProperty(const std::string& name, const std::string& value) = 0;
  virtual void SetMinimumSessionDuration(double seconds) = 0;
  virtual void SetSessionTimeoutDuration(double seconds) = 0;
  virtual void LogEvent(const std::string& name, const EventParameters& parameters) = 0;

  // Events waiting to be sent, oldest first, as {"name", "params"} JSON texts; and the
  // confirmation that the first n of them were accepted. A client that sends by itself
  // keeps the defaults.
  virtual std::vector<std::string> PendingEvents(size_t /*max*/) { return {}; }
  virtual void ConfirmSent(size_t /*n*/) {}
};

constexpr const char* kDependencyAvailable = "Available";

}  // namespace arstage
