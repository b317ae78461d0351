#pragma once
// The campaign file "strc.dat": the whole StampRallyLocal graph in the platform
// serializer's binary format (MS-NRBF), with the class and field names of the app's
// records, so files written by earlier installations read back and ours read there.
// Every class's layout comes from its record's field table, so any described record
// can be the root of such a graph.
#include <memory>
#include <string>
#include <string_view>

#include "engine/Result.h"
#include "stamp/StampRecords.h"

namespace arstage {

namespace record_graph {
std::string Encode(const void* root, const record::Type& type);
// slot: a std::shared_ptr of the type, set on success.
Error Decode(std::string_view bytes, const record::Type& type, void* slot);
}  // namespace record_graph

// Records reached twice (a stamp record shared by two stamps) are written once.
template <record::Described T>
std::string EncodeRecordGraph(const T& root) {
  return record_graph::Encode(&root, record::TypeOf<T>());
}

// A Decode error with the reason when the bytes are not a whole, well-formed graph
// with a root of class T (truncated, garbled, another root class, a field of the
// wrong type).
template <record::Described T>
Result<std::shared_ptr<T>> DecodeRecordGraph(std::string_view bytes) {
  std::shared_ptr<T> out;
  if (Error e = record_graph::Decode(bytes, record::TypeOf<T>(), &out)) return e;
  return out;
}

inline Result<std::shared_ptr<StampRallyLocal>> DecodeStampRally(std::string_view bytes) {
  return DecodeRecordGraph<StampRallyLocal>(bytes);
}
inline std::string EncodeStampRally(const StampRallyLocal& store) { return EncodeRecordGraph(store); }

}  // namespace arstage
