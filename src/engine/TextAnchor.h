#pragma once

namespace arstage {

// Where something sits in its box: a text in its rectangle, a layout group's children in
// the group.
enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

}  // namespace arstage
