/*
 * Turns the text of a fault into a Fault and hands out the stored faults by target. ParseFault
 * cuts a count off the end first, then reads either a redirect or a kind with or without a value.
 * Take looks a target up and uses up one of its requests. ParseFault may have filled some fields
 * before it returns false, so a Fault counts only after true.
 */
#include "FaultPlan.h"

#include <charconv>
#include <set>

namespace arstage::refserver {

namespace {
// from_chars takes a minus sign, so callers check the range themselves; the pointer test refuses a
// tail, as in 12x.
bool ParseCount(const std::string& text, int64_t& out) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}
}  // namespace

bool ParseFault(const std::string& spec, Fault& f, std::string& error) {
  std::string s = spec;
  // A redirect's address may hold an '@' of its own: only a last one followed by digits
  // alone is a count.
  if (auto at = s.rfind('@');
      at != std::string::npos && (s.rfind("redirect:", 0) != 0 ||
                                  s.find_first_not_of("0123456789", at + 1) == std::string::npos)) {
    int64_t n = 0;
    if (!ParseCount(s.substr(at + 1), n) || n <= 0) {
      error = "bad count in " + spec;
      return false;
    }
    f.remaining = int(n);
    s = s.substr(0, at);
  }
  if (s.rfind("redirect:", 0) == 0) {
    const std::string rest = s.substr(9);
    // Only the first colon splits status from URL, so the URL keeps its own colons.
    const size_t colon = rest.find(':');
    int64_t status = 0;
    f.kind = "redirect";
    if (colon == std::string::npos || !ParseCount(rest.substr(0, colon), status) ||
        !std::set<int64_t>{301, 302, 303, 307, 308}.count(status) || colon + 1 >= rest.size()) {
      error = "bad redirect in " + spec + " (redirect:STATUS:URL, STATUS 301, 302, 303, 307 or 308)";
      return false;
    }
    f.arg = status;
    f.url = rest.substr(colon + 1);
    return true;
  }
  std::string arg;
  if (auto colon = s.find(':'); colon != std::string::npos) {
    arg = s.substr(colon + 1);
    s = s.substr(0, colon);
  }
  static const std::set<std::string> withArg = {"stall", "slow", "delay", "error", "truncate", "length", "extra"};
  static const std::set<std::string> without = {"malformed", "corrupt", "changed"};
  f.kind = s;
  if (withArg.count(s)) {
    // A missing value fails here too, since ParseCount refuses empty text.
    if (!ParseCount(arg, f.arg) || f.arg < 0 || (s == "slow" && f.arg == 0) ||
        (s == "error" && (f.arg < 100 || f.arg > 599))) {
      error = "bad value in " + spec;
      return false;
    }
    return true;
  }
  if (without.count(s) && arg.empty()) return true;
  error = "unknown fault " + spec;
  return false;
}

std::optional<Fault> FaultPlan::Take(const std::string& target) {
  auto it = faults_.find(target);
  if (it == faults_.end()) return std::nullopt;
  Fault f = it->second;
  // With @2 the count goes 2, 1, and the second Take erases the entry; -1 is never counted down.
  // The returned copy holds the count from before this request.
  if (it->second.remaining > 0 && --it->second.remaining == 0) faults_.erase(it);
  return f;
}

}  // namespace arstage::refserver
