#pragma once
// Links opened from outside the app (the quick-launch web page hands its choice back this
// way). The platform's bridge delivers each link's whole text on the main thread; the app
// sets one handler. Links that arrive before the handler is set wait for it.
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "engine/Services.h"

namespace arstage {

class LinkReceiver {
 public:
  using Handler = std::function<void(const std::string&)>;
  virtual ~LinkReceiver() = default;

  // Main thread only.
  void Deliver(const std::string& link) {
    if (handler_) {
      Handler h = handler_;  // the handler may replace itself
      h(link);
    } else {
      pending_.push_back(link);
    }
  }
  void SetHandler(Handler handler) {
    handler_ = std::move(handler);
    while (handler_ && !pending_.empty()) {
      std::string link = std::move(pending_.front());
      pending_.pop_front();
      Handler h = handler_;
      h(link);
    }
  }
  bool HasHandler() const { return static_cast<bool>(handler_); }
  size_t Pending() const { return pending_.size(); }

  // The engine's receiver, made on first use (a run without a bridge still takes links
  // from the in-app web view and from tests).
  static LinkReceiver& Of(Services& services) {
    auto r = services.Get<LinkReceiver>();
    if (!r) {
      r = std::make_shared<LinkReceiver>();
      services.Set<LinkReceiver>(r);
    }
    return *r;
  }

 private:
  Handler handler_;
  std::deque<std::string> pending_;
};

}  // namespace arstage
