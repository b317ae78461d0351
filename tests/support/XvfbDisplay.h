#pragma once
// A private X display for window tests: starts Xvfb (it picks a free display number and
// tells it through a pipe), sets DISPLAY for this process, and stops it at the end.
// Ready() is false, with the reason, when there is no Xvfb here.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace arstage::test {

class XvfbDisplay {
 public:
  explicit XvfbDisplay(const std::string& screen = "1280x1024x24") {
    std::string xvfb = Which("Xvfb");
    if (xvfb.empty()) {
      why_ = "Xvfb is not installed (Debian package xvfb)";
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      why_ = "no pipe";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
            "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      why_ = "Xvfb did not start";
      Stop();
      return;
    }
    old_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    hadOld_ = std::getenv("DISPLAY") != nullptr;
    name_ = ":" + number;
    setenv("DISPLAY", name_.c_str(), 1);
  }
  ~XvfbDisplay() {
    Stop();
    if (!name_.empty()) {
      if (hadOld_) setenv("DISPLAY", old_.c_str(), 1);
      else unsetenv("DISPLAY");
    }
  }
  bool Ready() const { return !name_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& name() const { return name_; }

  static std::string Which(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
      size_t end = p.find(':', start);
      std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
      std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return "";
  }

 private:
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }
  pid_t pid_ = -1;
  std::string name_, why_, old_;
  bool hadOld_ = false;
};

}  // namespace arstage::test
