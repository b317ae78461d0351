/*
 * Turns a record into JSON by walking its type's field table. Write makes the object, Member
 * converts each field by its kind, and nested records go through WriteSlot back into Write. The
 * pointers are untyped, so the type passed along must describe the object behind them.
 */
#include "server/ServerJsonWriter.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace arstage::json_writer {
namespace {

using Json = nlohmann::ordered_json;
using record::Kind;
using record::Type;

Json Float(float v) {
  // Through the shortest text of the float, so 0.1f is written as 0.1 and reads
  // back as the same float.
  char buf[32];
  // to_chars writes no terminating zero; r.ptr marks the end. Widening 0.1f directly would print
  // 0.10000000149011612.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return Json(d);
}

Json Member(const void* m, const record::FieldInfo& f) {
  switch (f.kind) {
    case Kind::Text:
    case Kind::NumberText: {
      const auto& t = *static_cast<const OptText*>(m);
      return t ? Json(*t) : Json(nullptr);
    }
    case Kind::Int:
    case Kind::Enum:
      return Json(*static_cast<const int32_t*>(m));
    case Kind::Float:
      return Float(*static_cast<const float*>(m));
    case Kind::Bool:
      return Json(*static_cast<const bool*>(m));
    case Kind::Record:
      return WriteSlot(m, *f.type);
    case Kind::Array: {
      // Keeps a null array apart from an empty one, which is written as [].
      if (!f.type->arrayHas(m)) return Json(nullptr);
      Json out = Json::array();
      const size_t n = f.type->arraySize(m);
      for (size_t i = 0; i < n; ++i) out.push_back(WriteSlot(f.type->arraySlot(m, i), *f.type));
      return out;
    }
    case Kind::Map: {
      if (!f.type->mapHas(m)) return Json(nullptr);
      Json out = Json::object();
      const size_t n = f.type->mapSize(m);
      // Assigning by key means a repeated key keeps its first position and takes the later value.
      for (size_t i = 0; i < n; ++i) out[f.type->mapKey(m, i)] = WriteSlot(f.type->mapSlot(m, i), *f.type);
      return out;
    }
  }
  return Json(nullptr);
}

}  // namespace

Json Write(const void* record, const Type& type) {
  Json j = Json::object();
  for (const auto& f : type.fields) j[std::string(f.key)] = Member(Type::Member(record, f), f);
  return j;
}

Json WriteSlot(const void* slot, const Type& type) {
  const void* record = type.get(slot);
  return record ? Write(record, type) : Json(nullptr);
}

// dump throws if a text is not valid UTF-8.
std::string Text(const void* record, const Type& type) { return Write(record, type).dump(); }
std::string SlotText(const void* slot, const Type& type) { return WriteSlot(slot, type).dump(); }

}  // namespace arstage::json_writer
