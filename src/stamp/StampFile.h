#pragma once
// The campaign file "strc.dat": the whole StampRallyLocal graph in the platform
// serializer's binary format (MS-NRBF), with the class and field names of the app's
// records, so files written by earlier installations read back and ours read there.
#include <memory>
#include <string>
#include <string_view>

#include "stamp/StampRecords.h"

namespace arstage {

// Null with the reason when the bytes are not a whole, well-formed stamp-rally graph
// (truncated, garbled, another root class, a field of the wrong type).
std::shared_ptr<StampRallyLocal> DecodeStampRally(std::string_view bytes, std::string* error = nullptr);
// Records reached twice (a stamp record shared by two stamps) are written once.
std::string EncodeStampRally(const StampRallyLocal& store);

}  // namespace arstage
