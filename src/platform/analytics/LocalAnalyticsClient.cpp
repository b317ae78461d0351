/*
 * Keeps analytics calls as JSON lines in a queue file and hands them out in batches. The setters
 * and LogEvent write through Append; PendingEvents turns the event lines at the front into upload
 * records and remembers in pendingBatchLines_ how many lines it went through. ConfirmSent removes
 * that many, so it must follow the PendingEvents call whose batch was sent.
 */
#include "platform/analytics/LocalAnalyticsClient.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/Debug.h"
#include "engine/services/AtomicFile.h"

namespace arstage {

LocalAnalyticsClient::LocalAnalyticsClient(std::string queuePath, std::string dependencyStatus)
    : path_(std::move(queuePath)), status_(std::move(dependencyStatus)) {}

// Waits for the workers, since destroying a joinable thread ends the program. A done callback that
// blocks holds up the destructor.
LocalAnalyticsClient::~LocalAnalyticsClient() {
  for (auto& t : workers_)
    if (t.joinable()) t.join();
}

void LocalAnalyticsClient::CheckAndFixDependenciesAsync(std::function<void(const std::string&)> done) {
  // Copied so that the worker does not read the object. The callback runs on the worker thread,
  // not on the caller's.
  std::string status = status_;
  workers_.emplace_back([done, status] { done(status); });
}

void LocalAnalyticsClient::Append(const std::string& line) {
  std::lock_guard lock(mutex_);
  // Opened anew for each line: dropping a batch rewrites the file, and a descriptor kept open
  // could still point to the old one. The mode lets only the owner read and write it.
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    Debug::LogError("Analytics queue cannot be opened: " + path_);
    return;
  }
  std::string data = line + "\n";
  // One write per line: a crash leaves at most a partial last line, which readers skip.
  if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
    Debug::LogError("Analytics queue write failed: " + path_);
  ::fsync(fd);
  ::close(fd);
}

void LocalAnalyticsClient::SetAnalyticsCollectionEnabled(bool enabled) {
  // Turning collection off stops events only; this change and the other settings are still queued.
  enabled_ = enabled;
  Append(nlohmann::json{{"kind", "collection"}, {"enabled", enabled}}.dump());
}
void LocalAnalyticsClient::SetUserId(const std::string& userId) {
  userId_ = userId;
  // Dumped without indentation to stay on one line. Invalid UTF-8 is replaced, because the default
  // handler would throw.
  Append(nlohmann::json{{"kind", "user_id"}, {"value", userId}}.dump(-1, ' ', false,
                                                                     nlohmann::json::error_handler_t::replace));
}
void LocalAnalyticsClient::SetUserProperty(const std::string& name, const std::string& value) {
  Append(nlohmann::json{{"kind", "user_property"}, {"name", name}, {"value", value}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace));
}
void LocalAnalyticsClient::SetMinimumSessionDuration(double seconds) {
  Append(nlohmann::json{{"kind", "session"}, {"minimum_duration", seconds}}.dump());
}
void LocalAnalyticsClient::SetSessionTimeoutDuration(double seconds) {
  Append(nlohmann::json{{"kind", "session"}, {"timeout", seconds}}.dump());
}
void LocalAnalyticsClient::LogEvent(const std::string& name, const EventParameters& parameters) {
  if (!enabled_) return;
  nlohmann::ordered_json params = nlohmann::ordered_json::array();
  // Each parameter becomes a [name, value] pair in the order given, such as
  // [["level",3],["mode","a"]].
  for (auto& [k, v] : parameters) params.push_back({k, v});
  nlohmann::ordered_json j = {{"kind", "event"}, {"name", name}, {"parameters", params}};
  Append(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::vector<std::string> LocalAnalyticsClient::PendingEvents(size_t max) {
  // The batch covers the first lines of the queue up to max events; settings lines in
  // between travel with it (they only describe the session).
  std::vector<std::string> out;
  pendingBatchLines_ = 0;
  for (const std::string& line : PendingLines()) {
    // Checked before the line is counted. With max 2 and the lines user_id, event, event, session,
    // the batch covers three lines and the session line stays for the next one.
    if (out.size() >= max) break;
    ++pendingBatchLines_;
    auto j = nlohmann::json::parse(line, nullptr, false);
    // Settings and unparsable lines are already counted, so they leave the queue with the batch
    // instead of staying at its front.
    if (j.is_discarded() || j.value("kind", "") != "event") continue;
    // The stored pairs become one object, [["level",3]] turning into {"level":3}; a repeated name
    // keeps its last value.
    nlohmann::ordered_json params = nlohmann::ordered_json::object();
    for (auto& p : j["parameters"])
      if (p.is_array() && p.size() == 2) params[p[0].get<std::string>()] = p[1];
    out.push_back(nlohmann::ordered_json{{"name", j["name"]}, {"params", params}}.dump());
  }
  return out;
}

// The argument is ignored: the queue is cut by lines, and a batch can cover more lines than it has
// events.
void LocalAnalyticsClient::ConfirmSent(size_t) {
  if (pendingBatchLines_ > 0 && !DropSent(pendingBatchLines_))
    Debug::LogError("Analytics queue could not drop the sent batch");
  // Reset so that a second confirmation without a new batch drops nothing.
  pendingBatchLines_ = 0;
}

std::vector<std::string> LocalAnalyticsClient::PendingLines() const {
  std::lock_guard lock(mutex_);
  std::string text;
  std::vector<std::string> out;
  // A file that cannot be read, as before the first append, counts as an empty queue.
  if (!ReadWholeFile(path_, text)) return out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The end of input is hit while reading only when the final newline is missing: "a\nb" yields
    // just a.
    if (in.eof() && !text.empty() && text.back() != '\n') break;  // torn last line
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

bool LocalAnalyticsClient::DropSent(size_t n) {
  auto lines = PendingLines();
  std::lock_guard lock(mutex_);
  std::string rest;
  // Counts lines as PendingLines returns them, blank ones left out, just as the batch was counted.
  // The minimum keeps a count larger than the queue from running past its end.
  for (size_t i = std::min(n, lines.size()); i < lines.size(); ++i) rest += lines[i] + "\n";
  return WriteFileAtomically(path_, rest);
}

}  // namespace arstage
