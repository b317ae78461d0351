#pragma once
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/services/AnalyticsClient.h"

namespace arstage {

// Keeps every event in an append-only queue file in the data directory, one JSON object
// per line, so nothing is lost on a crash or while offline; a sender (when a collector is
// configured) takes batches from the front of the queue.
class LocalAnalyticsClient : public IAnalyticsClient {
 public:
  explicit LocalAnalyticsClient(std::string queuePath, std::string dependencyStatus = kDependencyAvailable);
  ~LocalAnalyticsClient() override;
  void CheckAndFixDependenciesAsync(std::function<void(const std::string&)> done) override;
  void SetAnalyticsCollectionEnabled(bool enabled) override;
  void SetUserId(const std::string& userId) override;
  void SetUserProperty(const std::string& name, const std::string& value) override;
  void SetMinimumSessionDuration(double seconds) override;
  void SetSessionTimeoutDuration(double seconds) override;
  void LogEvent(const std::string& name, const EventParameters& parameters) override;

  std::vector<std::string> PendingEvents(size_t max) override;
  void ConfirmSent(size_t n) override;
  // Lines of the queue not yet sent (oldest first).
  std::vector<std::string> PendingLines() const;
  // Drops the first n lines once a collector has taken them (rewrites the file atomically).
  bool DropSent(size_t n);
  const std::string& queuePath() const { return path_; }
  bool collectionEnabled() const { return enabled_; }

 private:
  void Append(const std::string& line);
  std::string path_;
  std::string status_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  bool enabled_ = false;
  std::string userId_;
  size_t pendingBatchLines_ = 0;
};

}  // namespace arstage
