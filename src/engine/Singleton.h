#pragma once
#include "engine/GameObject.h"

namespace arstage {

// App-wide component with a static Instance set on creation; the last one created wins.
// The instance is cleared when that component goes away, so nothing reaches a dead object.
template <typename T>
class Singleton : public Component {
 public:
  static inline T* Instance = nullptr;
  ~Singleton() override {
    // Compared as the base: the derived part is already gone here.
    if (registered_ == this) {
      Instance = nullptr;
      registered_ = nullptr;
    }
  }

 protected:
  Singleton() = default;
  void OnAttached() override {
    Instance = static_cast<T*>(this);
    registered_ = this;
  }

 private:
  static inline const Singleton* registered_ = nullptr;
};

}  // namespace arstage
