#pragma once
// What the platform tells the app about itself: focus lost and regained (the user went to
// the system settings and came back) and the app about to quit. The desktop backends and
// tests raise them; screens listen.
#include <memory>

#include "engine/Event.h"
#include "engine/Services.h"

namespace arstage {

class ApplicationEvents {
 public:
  // Raised on the main thread: true when the app has the focus again, false when it lost it.
  Event<bool>& FocusChanged() { return focus_; }
  Event<>& Quitting() { return quitting_; }

  void RaiseFocus(bool hasFocus) { focus_.Raise(hasFocus); }
  void RaiseQuitting() { quitting_.Raise(); }

  // The engine's instance, made on first use (every run has one).
  static ApplicationEvents& Of(Services& services) {
    auto events = services.Get<ApplicationEvents>();
    if (!events) {
      events = std::make_shared<ApplicationEvents>();
      services.Set<ApplicationEvents>(events);
    }
    return *events;
  }

 private:
  Event<bool> focus_;
  Event<> quitting_;
};

}  // namespace arstage
