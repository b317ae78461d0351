#pragma once
// Checks a camera source spec before a run depends on it: the source opens and gives a
// first picture, whose size is reported. No OpenCV type here, so the player can call it.
#include <string>

namespace arstage {

struct CameraProbe {
  int width = 0, height = 0;  // the first picture's size
};

// False with *error (one line naming the source) when the source cannot be opened or
// gives no picture. A synthetic spec is only parsed (its pictures come from marker sets).
bool ProbeCameraSource(const std::string& spec, CameraProbe& out, std::string* error);

}  // namespace arstage
