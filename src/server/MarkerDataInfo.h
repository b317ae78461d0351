#pragma once
// The descriptor of a client's marker-set file as the marker list names it. It has
// no file id of its own: a marker set is downloaded with the client id as "id".
#include <cstdint>

#include "server/ServerRecords.h"

namespace arstage {

struct MarkerDataInfo {
  int32_t ClientId = 0;
  OptText LinkType;
  OptText LinkFormat;
  OptText Checksum;
  int32_t Bytes = 0;
  OptText Extension;
};

}  // namespace arstage
