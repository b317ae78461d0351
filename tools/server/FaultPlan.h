// The faults the reference server is told to play on its endpoints and files, so tests
// can see the player survive stalls, slow links, errors, cut and corrupt replies.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace arstage::refserver {

// One fault as given on the control endpoint or the command line:
//   KIND[:ARG][@COUNT]  with KIND stall:BYTES, slow:BYTES_PER_S, delay:MS, error:STATUS,
//   truncate:BYTES, length:BYTES, extra:BYTES, malformed, corrupt, changed, or
//   redirect:STATUS:URL; COUNT limits it to that many requests.
struct Fault {
  std::string kind;
  int64_t arg = 0;
  std::string url;     // redirect: where to
  int remaining = -1;  // -1: every request
};

// Reads a fault's text; false with the reason when it is not one.
bool ParseFault(const std::string& spec, Fault& fault, std::string& error);

// The faults in force, by target (an endpoint path or "file:TYPE/FORMAT/ID"). Not locked:
// the server holds its own lock around it.
class FaultPlan {
 public:
  void Set(const std::string& target, const Fault& fault) { faults_[target] = fault; }
  // The fault for a target, counting down limited ones.
  std::optional<Fault> Take(const std::string& target);
  void Clear() { faults_.clear(); }

 private:
  std::map<std::string, Fault> faults_;
};

}  // namespace arstage::refserver
