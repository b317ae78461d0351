#pragma once
// Reading the content server's JSON replies into the records of ServerRecords.h,
// driven by the records' field tables.
//
// Rules (the server's interface description, docs/protocol.md, says the same):
// - keys are matched to field names without regard to ASCII letter case; unknown
//   keys are ignored (their values must still be valid JSON); when a key occurs
//   twice the later value wins;
// - a missing key leaves the field at its default (null text/record/array, 0,
//   false; FitContentType 1); JSON null is accepted for texts, records and arrays,
//   not for numbers and flags;
// - texts are JSON strings; whole numbers are JSON numbers without a fraction that
//   fit 32 bits signed; decimals are JSON numbers read as 32-bit floats; flags are
//   JSON booleans. The texts that hold a decimal number (ContentData.AnchorType,
//   SpecificVideo.VideoType, Usage.RerollDayWeek: the kind NumberText) are also
//   accepted as JSON numbers, read as their decimal text: a content server may keep
//   these values as numbers and write them so;
// - the key of MainInfoData::TrackerCode is "target_name".
// A text that is not valid JSON, or any value of the wrong kind anywhere, fails
// the whole decode with an Error of kind Decode whose message names the place
// ("JSONContent at ClientMarkers[0].MarkerData.Markers[3].Width: ..."); nothing
// partial is returned. The text "null" decodes successfully to a null record.
#include <concepts>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Result.h"
#include "server/ServerRecords.h"

namespace arstage {

class ServerJson {
 public:
  template <record::Described T>
  static Result<std::shared_ptr<T>> Decode(std::string_view text) {
    std::shared_ptr<T> out;
    if (Error e = DecodeInto(text, 0, record::TypeOf<T>(), &out)) return e;
    return out;
  }
  // The same for a text in a std::string: one with room for the parser's padding
  // behind its end (as a growing reply usually has) is read where it is, not copied.
  template <record::Described T, class S>
  requires std::same_as<S, std::string>
  static Result<std::shared_ptr<T>> Decode(const S& text) {
    std::shared_ptr<T> out;
    if (Error e = DecodeInto(text, text.capacity(), record::TypeOf<T>(), &out)) return e;
    return out;
  }

  // Full RFC 8259 validation of any JSON text (any top-level value).
  static bool IsValidJson(std::string_view text, std::string* error = nullptr);

 private:
  // slot: a std::shared_ptr of the record type, set on success. capacity: how many
  // bytes from the start of text may be read (0: no more than its size).
  static Error DecodeInto(std::string_view text, size_t capacity, const record::Type& type, void* slot);
};

}  // namespace arstage
