#include "server/ServerJson.h"

#include "server/RecordPool.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

namespace arstage {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Thrown while reading; the path is built on the way out, so the common path
// (no error) pays nothing for it.
struct DecodeError {
  std::string path;
  std::string message;
};

const char* KindName(element_type t) {
  switch (t) {
    case element_type::ARRAY: return "an array";
    case element_type::OBJECT: return "an object";
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE: return "a number";
    case element_type::STRING: return "a string";
    case element_type::BOOL: return "a boolean";
    case element_type::NULL_VALUE: return "null";
  }
  return "a value";
}

[[noreturn]] void Fail(element v, const char* expected) {
  throw DecodeError{"", std::string("expected ") + expected + ", found " + KindName(v.type())};
}

std::string NumberText(element v) {
  char buf[64];
  std::to_chars_result r{};
  switch (v.type()) {
    case element_type::INT64: r = std::to_chars(buf, buf + sizeof buf, int64_t(v.get_int64().value_unsafe())); break;
    case element_type::UINT64: r = std::to_chars(buf, buf + sizeof buf, uint64_t(v.get_uint64().value_unsafe())); break;
    default: r = std::to_chars(buf, buf + sizeof buf, double(v.get_double().value_unsafe())); break;
  }
  return std::string(buf, r.ptr);
}

void Read(element v, OptText& out) {
  switch (v.type()) {
    case element_type::STRING: {
      std::string_view s = v.get_string().value_unsafe();
      out.emplace(s.data(), s.size());
      return;
    }
    case element_type::NULL_VALUE: out.reset(); return;
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE: out = NumberText(v); return;
    default: Fail(v, "a text");
  }
}

void Read(element v, int32_t& out) {
  int64_t n = 0;
  switch (v.type()) {
    case element_type::INT64: n = v.get_int64().value_unsafe(); break;
    case element_type::UINT64:
      throw DecodeError{"", "whole number " + NumberText(v) + " does not fit 32 bits"};
    case element_type::DOUBLE: {
      double d = v.get_double().value_unsafe();
      if (d != std::floor(d) || !(std::fabs(d) < 4e9)) throw DecodeError{"", "expected a whole number, found " + NumberText(v)};
      n = int64_t(d);
      break;
    }
    case element_type::STRING: {
      std::string_view s = v.get_string().value_unsafe();
      auto r = std::from_chars(s.data(), s.data() + s.size(), n);
      if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size())
        throw DecodeError{"", "expected a whole number, found the text \"" + std::string(s.substr(0, 40)) + "\""};
      break;
    }
    default: Fail(v, "a whole number");
  }
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
    throw DecodeError{"", "whole number " + std::to_string(n) + " does not fit 32 bits"};
  out = int32_t(n);
}

void Read(element v, float& out) {
  double d = 0;
  switch (v.type()) {
    case element_type::INT64: d = double(v.get_int64().value_unsafe()); break;
    case element_type::UINT64: d = double(v.get_uint64().value_unsafe()); break;
    case element_type::DOUBLE: d = v.get_double().value_unsafe(); break;
    case element_type::STRING: {
      std::string_view s = v.get_string().value_unsafe();
      auto r = std::from_chars(s.data(), s.data() + s.size(), d);
      if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size())
        throw DecodeError{"", "expected a decimal number, found the text \"" + std::string(s.substr(0, 40)) + "\""};
      break;
    }
    default: Fail(v, "a decimal number");
  }
  // Judged after rounding: the writer's shortest text of the largest float reads as
  // a double a little above it, which still rounds to that float.
  if (!std::isfinite(float(d)))
    throw DecodeError{"", "decimal number " + NumberText(v) + " does not fit a 32-bit float"};
  out = float(d);
}

void Read(element v, bool& out) {
  if (v.type() != element_type::BOOL) Fail(v, "a boolean");
  out = v.get_bool().value_unsafe();
}

// Field tables: one per record, name as on the wire and the member it fills.
template <class T>
struct FieldDef {
  std::string_view name;
  void (*read)(element, T&);
};

bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    if ((x | 0x20) != (y | 0x20) || (x | 0x20) < 'a' || (x | 0x20) > 'z') return false;
  }
  return true;
}

template <class T>
std::span<const FieldDef<T>> FieldsOf();

template <class T>
void ReadObject(element v, T& out) {
  const auto fields = FieldsOf<T>();
  const size_t n = fields.size();
  // Copied out first: value_unsafe() returns a reference into the temporary result.
  const simdjson::dom::object object = v.get_object().value_unsafe();
  // Servers write the keys in declaration order, so the search starts after the
  // field matched last and usually succeeds at once.
  size_t next = 0;
  for (auto kv : object) {
    for (size_t k = 0; k < n; ++k) {
      const size_t i = next + k < n ? next + k : next + k - n;
      const auto& f = fields[i];
      if (!SameKey(kv.key, f.name)) continue;
      try {
        f.read(kv.value, out);
      } catch (DecodeError& e) {
        e.path.insert(0, "." + std::string(f.name));
        throw;
      }
      next = i + 1 == n ? 0 : i + 1;
      break;
    }
  }
}

template <class T>
void Read(element v, std::shared_ptr<T>& out) {
  if (v.type() == element_type::NULL_VALUE) {
    out.reset();
    return;
  }
  if (v.type() != element_type::OBJECT) Fail(v, "an object");
  auto record = MakeRecord<T>();
  ReadObject(v, *record);
  out = std::move(record);
}

template <class T>
void Read(element v, Array<T>& out) {
  if (v.type() == element_type::NULL_VALUE) {
    out.reset();
    return;
  }
  if (v.type() != element_type::ARRAY) Fail(v, "an array");
  auto arr = v.get_array().value_unsafe();
  std::vector<std::shared_ptr<T>> items;
  items.reserve(arr.size());
  size_t index = 0;
  for (element child : arr) {
    try {
      Read(child, items.emplace_back());
    } catch (DecodeError& e) {
      e.path.insert(0, "[" + std::to_string(index) + "]");
      throw;
    }
    ++index;
  }
  out = std::move(items);
}

#define ARSTAGE_FIELD(T, NAME) \
  FieldDef<T> { #NAME, [](element v, T& r) { Read(v, r.NAME); } }
#define ARSTAGE_FIELD_KEY(T, KEY, NAME) \
  FieldDef<T> { KEY, [](element v, T& r) { Read(v, r.NAME); } }
#define ARSTAGE_FIELDS(T, ...)                                   \
  template <>                                                    \
  std::span<const FieldDef<T>> FieldsOf<T>() {                   \
    static const FieldDef<T> kFields[] = {__VA_ARGS__};          \
    return kFields;                                              \
  }

#define F(NAME) ARSTAGE_FIELD(R, NAME)

#define R Link
ARSTAGE_FIELDS(R, F(Id), F(Type), F(Format))
#undef R
#define R FileLink
ARSTAGE_FIELDS(R, F(Link), F(Checksum), F(FileBytes), F(Extension))
#undef R
#define R Matrix
ARSTAGE_FIELDS(R, F(X), F(Y), F(Z))
#undef R
#define R Mask
ARSTAGE_FIELDS(R, F(Color), F(Treshold))
#undef R
#define R SpecificVideo
ARSTAGE_FIELDS(R, F(VideoType), F(Mask))
#undef R
#define R Profile
ARSTAGE_FIELDS(R, F(Sex), F(MinAge), F(MaxAge), F(Area), F(Platform))
#undef R
#define R Location
ARSTAGE_FIELDS(R, F(Lat), F(Lng), F(Radius))
#undef R
#define R PossibleTime
ARSTAGE_FIELDS(R, F(Start), F(End), F(PossibleType))
#undef R
#define R Condition
ARSTAGE_FIELDS(R, F(Propability), F(Profile), F(PossibleTime), F(Location))
#undef R
#define R Usage
ARSTAGE_FIELDS(R, F(Start), F(End), F(FixRandom), F(RerollTime), F(RerollDayWeek))
#undef R
#define R Info
ARSTAGE_FIELDS(R, F(Publisher), F(Copyright), F(SaveFlag), F(BlockFlag))
#undef R
#define R Interactive
ARSTAGE_FIELDS(R, F(EnableFlag), F(AutoPlayFlag))
#undef R
#define R ContentData
ARSTAGE_FIELDS(R, F(ContentCode), F(ContentName), F(Type), F(FullScreen), F(FitContentType), F(AnchorType),
               F(StayVisible), F(LoopFlag), F(Content), F(VideoSpecification), F(Offset), F(Rotation), F(Scale),
               F(CaptureDenied), F(Condition), F(Info), F(Interactive), F(Url))
#undef R
#define R MainInfoData
ARSTAGE_FIELDS(R, F(Code), ARSTAGE_FIELD_KEY(R, "target_name", TrackerCode), F(Width), F(Height), F(Name),
               F(Thumbnail), F(Usage), F(Order), F(HintsText), F(ContentData), F(InteractiveData))
#undef R
#define R MarkerData
ARSTAGE_FIELDS(R, F(Link), F(Checksum), F(FileBytes), F(Extension), F(Markers))
#undef R
#define R StampData
ARSTAGE_FIELDS(R, F(MarkerData), F(QrData))
#undef R
#define R StampReward
ARSTAGE_FIELDS(R, F(Name), F(CleaningFlag), F(ContentData))
#undef R
#define R CampaignData
ARSTAGE_FIELDS(R, F(Code), F(Name), F(Detail), F(CompleteMessage), F(GetRewardMessage), F(SiteUrl), F(Usage),
               F(Info), F(Thumbnail), F(Stamps), F(RewardData), F(TestMode))
#undef R
#define R StampRallyData
ARSTAGE_FIELDS(R, F(Link), F(Checksum), F(FileBytes), F(Extension), F(Campaign))
#undef R
#define R ClientContent
ARSTAGE_FIELDS(R, F(ClientId), F(MarkerData), F(QrData), F(MarkerlessData), F(StampRallyData))
#undef R
#define R JSONContent
ARSTAGE_FIELDS(R, F(ClientMarkers), F(CmsLastUpdate), F(ServerDatetime))
#undef R
#define R Notification
ARSTAGE_FIELDS(R, F(Id), F(Code), F(Title), F(Message), F(Status), F(StartDate), F(CreateDate), F(UpdateDate))
#undef R
#define R Notifications
ARSTAGE_FIELDS(R, F(NotificationContent), F(CmsLastUpdate), F(ServerDateTime))
#undef R
#define R Version
ARSTAGE_FIELDS(R, F(VersionAndroid), F(VersionIos))
#undef R
#define R SuccessJSON
ARSTAGE_FIELDS(R, F(Status), F(UserId))
#undef R
#undef F

simdjson::dom::parser& Parser() {
  // One parser per thread: it keeps its buffers between documents.
  thread_local simdjson::dom::parser parser;
  return parser;
}

// The parser reads up to SIMDJSON_PADDING bytes past the text. Copying into a
// padded buffer kept per thread avoids the fresh multi-megabyte allocation the
// parser would otherwise make for every reply.
simdjson::simdjson_result<element> ParsePadded(std::string_view text) {
  thread_local std::unique_ptr<char[]> buffer;
  thread_local size_t capacity = 0;
  const size_t needed = text.size() + simdjson::SIMDJSON_PADDING;
  if (needed > capacity) {
    buffer.reset(new char[needed]);
    capacity = needed;
  }
  if (!text.empty()) std::memcpy(buffer.get(), text.data(), text.size());
  std::memset(buffer.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
  return Parser().parse(buffer.get(), text.size(), false);
}

template <class T>
const char* RecordName();
#define ARSTAGE_NAME(T) \
  template <>           \
  const char* RecordName<T>() { return #T; }
ARSTAGE_NAME(Link) ARSTAGE_NAME(FileLink) ARSTAGE_NAME(Matrix) ARSTAGE_NAME(Mask) ARSTAGE_NAME(SpecificVideo)
ARSTAGE_NAME(Profile) ARSTAGE_NAME(Location) ARSTAGE_NAME(PossibleTime) ARSTAGE_NAME(Condition)
ARSTAGE_NAME(Usage) ARSTAGE_NAME(Info) ARSTAGE_NAME(Interactive) ARSTAGE_NAME(ContentData)
ARSTAGE_NAME(MainInfoData) ARSTAGE_NAME(MarkerData) ARSTAGE_NAME(StampData) ARSTAGE_NAME(StampReward)
ARSTAGE_NAME(CampaignData) ARSTAGE_NAME(StampRallyData) ARSTAGE_NAME(ClientContent) ARSTAGE_NAME(JSONContent)
ARSTAGE_NAME(Notification) ARSTAGE_NAME(Notifications) ARSTAGE_NAME(Version) ARSTAGE_NAME(SuccessJSON)
#undef ARSTAGE_NAME

}  // namespace

template <class T>
JsonDecoded<T> ServerJson::Decode(std::string_view text) {
  JsonDecoded<T> result;
  element root;
  auto err = ParsePadded(text).get(root);
  if (err) {
    result.error = std::string(RecordName<T>()) + ": not valid JSON (" + simdjson::error_message(err) + ")";
    return result;
  }
  try {
    if (root.type() != element_type::NULL_VALUE && root.type() != element_type::OBJECT)
      throw DecodeError{"", std::string("expected an object, found ") + KindName(root.type())};
    Read(root, result.value);
    result.ok = true;
  } catch (DecodeError& e) {
    result.value.reset();
    result.error = std::string(RecordName<T>()) + (e.path.empty() ? "" : " at " + e.path.substr(1)) + ": " + e.message;
  } catch (const std::bad_alloc&) {
    result.value.reset();
    result.error = std::string(RecordName<T>()) + ": out of memory";
  }
  return result;
}

bool ServerJson::IsValidJson(std::string_view text, std::string* error) {
  element root;
  auto err = ParsePadded(text).get(root);
  if (err && error) *error = simdjson::error_message(err);
  return !err;
}

#define ARSTAGE_INSTANTIATE(T) template JsonDecoded<T> ServerJson::Decode<T>(std::string_view);
ARSTAGE_INSTANTIATE(Link) ARSTAGE_INSTANTIATE(FileLink) ARSTAGE_INSTANTIATE(Matrix) ARSTAGE_INSTANTIATE(Mask)
ARSTAGE_INSTANTIATE(SpecificVideo) ARSTAGE_INSTANTIATE(Profile) ARSTAGE_INSTANTIATE(Location)
ARSTAGE_INSTANTIATE(PossibleTime) ARSTAGE_INSTANTIATE(Condition) ARSTAGE_INSTANTIATE(Usage)
ARSTAGE_INSTANTIATE(Info) ARSTAGE_INSTANTIATE(Interactive) ARSTAGE_INSTANTIATE(ContentData)
ARSTAGE_INSTANTIATE(MainInfoData) ARSTAGE_INSTANTIATE(MarkerData) ARSTAGE_INSTANTIATE(StampData)
ARSTAGE_INSTANTIATE(StampReward) ARSTAGE_INSTANTIATE(CampaignData) ARSTAGE_INSTANTIATE(StampRallyData)
ARSTAGE_INSTANTIATE(ClientContent) ARSTAGE_INSTANTIATE(JSONContent) ARSTAGE_INSTANTIATE(Notification)
ARSTAGE_INSTANTIATE(Notifications) ARSTAGE_INSTANTIATE(Version) ARSTAGE_INSTANTIATE(SuccessJSON)
#undef ARSTAGE_INSTANTIATE

}  // namespace arstage
