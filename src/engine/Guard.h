#pragma once
// No exception crosses a component boundary: hooks and callbacks run guarded, and a
// failure becomes a developer-log error naming where it happened.
#include <exception>
#include <string>

#include "engine/Debug.h"

namespace arstage {
template <typename F>
void Guarded(const std::string& where, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Debug::LogError("Exception in " + where + ": " + e.what());
  } catch (...) {
    Debug::LogError("Unknown exception in " + where);
  }
}
}  // namespace arstage
