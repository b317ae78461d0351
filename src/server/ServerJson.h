#pragma once
// Reading the content server's JSON replies into the records of ServerRecords.h.
//
// Rules (the server's interface description, docs/protocol.md, says the same):
// - keys are matched to field names without regard to ASCII letter case; unknown
//   keys are ignored (their values must still be valid JSON); when a key occurs
//   twice the later value wins;
// - a missing key leaves the field at its default (null text/record/array, 0,
//   false; FitContentType 1); JSON null is accepted for texts, records and arrays,
//   not for numbers and flags;
// - texts are JSON strings (a JSON number is also read as its decimal text);
//   whole numbers must fit 32 bits signed and may also be given as a decimal
//   text; decimals are read as 32-bit floats (a decimal text is accepted too);
//   flags are JSON booleans;
// - the key of MainInfoData::TrackerCode is "target_name".
// A text that is not valid JSON, or any value of the wrong kind anywhere, fails
// the whole decode with a message that names the place ("ClientMarkers[0].
// MarkerData.Markers[3].Width: ..."); nothing partial is returned. The text "null"
// decodes successfully to a null record.
#include <memory>
#include <string>
#include <string_view>

#include "server/ServerRecords.h"

namespace arstage {

template <class T>
struct JsonDecoded {
  bool ok = false;
  std::shared_ptr<T> value;  // null when the text was JSON null (or on failure)
  std::string error;         // set when ok is false
  explicit operator bool() const { return ok; }
};

class ServerJson {
 public:
  // Instantiated for every record of ServerRecords.h.
  template <class T>
  static JsonDecoded<T> Decode(std::string_view text);

  // Full RFC 8259 validation of any JSON text (any top-level value).
  static bool IsValidJson(std::string_view text, std::string* error = nullptr);
};

}  // namespace arstage
