/*
 * Starts xdg-open for a target as a separate process and returns without waiting for it to finish.
 */
#include "platform/desktop/DesktopOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace arstage {

bool LaunchDesktopOpener(const std::string& target, std::string* error) {
  // An embedded NUL would cut the argument short at c_str().
  if (target.empty() || target.find('\0') != std::string::npos) {
    if (error) *error = "nothing to open";
    return false;
  }
  // "--" is not understood by xdg-open; a target starting with "-" is made a path.
  const std::string arg = target[0] == '-' ? "./" + target : target;
  pid_t pid = 0;
  const char* argv[] = {"xdg-open", arg.c_str(), nullptr};
  // posix_spawnp returns the error code itself, so rc is used and not errno. Success says nothing
  // about xdg-open's own exit status.
  const int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ);
  if (rc != 0) {
    if (error) *error = std::string("cannot start xdg-open: ") + std::strerror(rc);
    return false;
  }
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace arstage
