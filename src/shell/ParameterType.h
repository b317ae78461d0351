#pragma once
// How the marker camera screen was opened: element 0 of its screen parameters. The
// screens that open it (history, stamp rally) write it; the session controller reads it.
#include <cstdint>

namespace arstage {

enum class ParameterType : int32_t { None = 0, History = 1, StampData = 2, StampReward = 3 };

}  // namespace arstage
