#pragma once
// Writing records back as JSON with the same keys the server uses (the keys of the
// records' field tables, in their order). Null texts, records and arrays are written
// as JSON null, so that reading the text back with ServerJson gives equal records.
// Used by the history file and by the reference server.
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "server/ServerRecords.h"

namespace arstage {

namespace json_writer {
nlohmann::ordered_json Write(const void* record, const record::Type& type);
nlohmann::ordered_json WriteSlot(const void* slot, const record::Type& type);  // JSON null for a null pointer
std::string Text(const void* record, const record::Type& type);
std::string SlotText(const void* slot, const record::Type& type);
}  // namespace json_writer

// The JSON object of a record (nlohmann/json.hpp is needed to use it; Json is a
// parameter only so that this header can do with the forward declarations).
template <record::Described T, class Json = nlohmann::ordered_json>
Json ToJson(const T& record) {
  return json_writer::Write(&record, record::TypeOf<T>());
}
template <record::Described T, class Json = nlohmann::ordered_json>
Json ToJson(const std::shared_ptr<T>& record) {
  return json_writer::WriteSlot(&record, record::TypeOf<T>());
}

// Compact JSON text of a record (JSON null for a null pointer).
template <record::Described T>
std::string ToJsonText(const std::shared_ptr<T>& record) {
  return json_writer::SlotText(&record, record::TypeOf<T>());
}
template <record::Described T>
std::string ToJsonText(const T& record) {
  return json_writer::Text(&record, record::TypeOf<T>());
}

}  // namespace arstage
