#pragma once
// Where an installed player keeps its files: beside its program, in ../share/arstage
// (assets, the build settings, fonts when shipped). A player run from its build folder
// has no such folder and uses the source tree's files named at build time, so the same
// program works installed anywhere and built in place.
#include <string>

namespace arstage::install {

// The folder of the running program (empty when it cannot be told).
std::string ProgramDir();
// <program>/../share/arstage when it exists, else empty.
std::string ShareDir();
// The installed copy of share/arstage/<relative> when there is one, else the fallback.
std::string Find(const std::string& relative, const std::string& fallback);

}  // namespace arstage::install
