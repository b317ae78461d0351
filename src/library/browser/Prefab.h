#pragma once
// A template object a screen makes copies of (a list row, a stamp tile): the scene hands
// its controller a function that builds one more copy under a parent and returns its
// main component. Copies are built whole, so each wakes with its own fields set.
#include <functional>

namespace arstage {

class Transform;

template <class T>
using Prefab = std::function<T*(Transform* parent)>;

}  // namespace arstage
