#pragma once
// Events start with a do-nothing handler, so raising never needs a null test.
// Handlers may add or remove handlers (including themselves) while the event is raised:
// a raise works on the list as it was when the raise began, skipping handlers removed since.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace arstage {

using HandlerId = std::uint64_t;

template <typename... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Event() = default;
  explicit Event(Handler h) { Add(std::move(h)); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  HandlerId Add(Handler h) {
    if (!h) return 0;
    HandlerId id = ++state_->nextId;
    state_->handlers.push_back({id, std::make_shared<Handler>(std::move(h))});
    return id;
  }
  Event& operator+=(Handler h) {
    Add(std::move(h));
    return *this;
  }
  bool Remove(HandlerId id) {
    auto& hs = state_->handlers;
    auto it = std::find_if(hs.begin(), hs.end(), [id](const Entry& e) { return e.id == id; });
    if (it == hs.end()) return false;
    hs.erase(it);
    return true;
  }
  // Replaces every handler by h (the "=" assignment of a callback field).
  void Set(Handler h) {
    state_->handlers.clear();
    Add(std::move(h));
  }
  void Clear() { state_->handlers.clear(); }
  size_t Count() const { return state_->handlers.size(); }

  void Raise(Args... args) const {
    auto keep = state_;  // the event may be destroyed by a handler
    auto snapshot = keep->handlers;
    for (const auto& e : snapshot) {
      bool still =
          std::any_of(keep->handlers.begin(), keep->handlers.end(), [&](const Entry& x) { return x.id == e.id; });
      if (still) (*e.fn)(args...);
    }
  }
  void operator()(Args... args) const { Raise(args...); }

  // Removal token that outlives neither the event nor itself.
  std::function<void()> Remover(HandlerId id) {
    std::weak_ptr<State> weak = state_;
    return [weak, id] {
      if (auto s = weak.lock()) {
        auto& hs = s->handlers;
        hs.erase(std::remove_if(hs.begin(), hs.end(), [id](const Entry& e) { return e.id == id; }), hs.end());
      }
    };
  }

 private:
  struct Entry {
    HandlerId id;
    std::shared_ptr<Handler> fn;
  };
  struct State {
    std::vector<Entry> handlers;
    HandlerId nextId = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Removes its handler when it goes out of scope; subscriptions that must end together
// (a screen's button and value-change handlers) live in one SubscriptionBag.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> remove) : remove_(std::move(remove)) {}
  template <typename... Args>
  Subscription(Event<Args...>& ev, typename Event<Args...>::Handler h) : remove_(ev.Remover(ev.Add(std::move(h)))) {}
  Subscription(Subscription&& o) noexcept : remove_(std::exchange(o.remove_, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      Reset();
      remove_ = std::exchange(o.remove_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { Reset(); }
  void Reset() {
    if (remove_) std::exchange(remove_, nullptr)();
  }
  bool active() const { return remove_ != nullptr; }

 private:
  std::function<void()> remove_;
};

class SubscriptionBag {
 public:
  void Add(Subscription s) { subs_.push_back(std::move(s)); }
  template <typename... Args>
  void Add(Event<Args...>& ev, typename Event<Args...>::Handler h) {
    subs_.emplace_back(ev, std::move(h));
  }
  void Dispose() { subs_.clear(); }
  size_t Size() const { return subs_.size(); }

 private:
  std::vector<Subscription> subs_;
};

}  // namespace arstage
