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
    if (Instance == static_cast<T*>(this)) Instance = nullptr;
  }

 protected:
  Singleton() = default;
  void OnAttached() override { Instance = static_cast<T*>(this); }
};

}  // namespace arstage
