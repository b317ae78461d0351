#pragma once
// The engine's loader for local files ("file://" followed by an absolute path): the read
// runs on a worker thread and the result arrives on the main thread on a later frame.
#include <memory>
#include <string>
#include <vector>

#include "engine/Routine.h"

namespace arstage {

class FileRequest {
 public:
  struct State {
    bool done = false;
    bool ok = false;
    std::string error;
    std::vector<unsigned char> bytes;
  };
  // Starts reading; a URL that is not "file://" + an absolute path fails (on a later frame).
  static FileRequest Get(const std::string& url);

  bool isDone() const { return state_->done; }
  bool ok() const { return state_->ok; }
  const std::string& error() const { return state_->error; }
  const std::vector<unsigned char>& bytes() const { return state_->bytes; }

  bool await_ready() const { return state_->done; }
  void await_suspend(std::coroutine_handle<> h) {
    auto s = state_;
    detail::SetWait(
        detail::WaitKind::Operation, 0, [s] { return s->done; }, h);
  }
  void await_resume() const noexcept {}

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// "file://" + path.
inline std::string FileUrl(const std::string& path) { return "file://" + path; }

}  // namespace arstage
