#pragma once
// A list of handlers that a media object raises on the main thread. Add returns a
// token for Remove, so a driver can take back exactly the handlers it registered.
// Raising copies the list first: a handler may add or remove handlers (or destroy
// nothing else) while it runs.
#include <functional>
#include <utility>
#include <vector>

namespace arstage {

template <class... Args>
class MediaEvent {
 public:
  using Handler = std::function<void(Args...)>;

  int Add(Handler handler) {
    handlers_.emplace_back(++lastToken_, std::move(handler));
    return lastToken_;
  }
  void Remove(int token) {
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it)
      if (it->first == token) {
        handlers_.erase(it);
        return;
      }
  }
  void Clear() { handlers_.clear(); }
  size_t Count() const { return handlers_.size(); }
  void Raise(Args... args) const {
    auto copy = handlers_;
    for (auto& h : copy)
      if (h.second) h.second(args...);
  }

 private:
  std::vector<std::pair<int, Handler>> handlers_;
  int lastToken_ = 0;
};

}  // namespace arstage
