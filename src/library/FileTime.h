#pragma once
// Dates of the history file are Windows file times: 100-nanosecond intervals since
// 1601-01-01 00:00 UTC. The content server's date texts carry no zone; they are read
// as the device's local time, so a server date goes through the local zone on its way
// to a file time and back.
#include <cstdint>

#include "engine/DateTime.h"

namespace arstage {

struct FileTime {
  // A local wall-clock date as a file time.
  static std::int64_t FromLocal(const DateTime& local);
  // A file time as the local wall-clock date (whole seconds).
  static DateTime ToLocal(std::int64_t fileTime);
  // The device's clock now.
  static std::int64_t Now();
};

}  // namespace arstage
