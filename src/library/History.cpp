/*
 * Converts the history between its JSON text and History records. DecodeHistories checks the
 * nesting depth, parses the text and walks the tree through ReadList and ReadHistory, which hand
 * each value to the reader for its type; EncodeHistories writes the same keys back through
 * ListJson and HistoryJson. Readers report a wrong value by throwing ReadError with the path to
 * it, and DecodeHistories turns that into a false return with an emptied result. IsSameContent
 * stands apart and only compares two contents.
 */
#include "library/History.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "server/ServerJson.h"
#include "server/ServerJsonWriter.h"

namespace arstage {

namespace {

using Json = nlohmann::ordered_json;

// The file is a few levels deep; anything far deeper is not ours, and refusing it up
// front keeps every later step (parsing, re-reading a record) shallow.
constexpr int kMaxDepth = 64;

// Not derived from std::exception, so DecodeHistories needs a catch clause of its own for it.
struct ReadError {
  std::string message;
};

// Counts open brackets without building anything and stops at the first one past the limit: with
// 64, the 64th nested bracket passes and the 65th returns false. Balance is not checked;
// mismatched brackets are left for the parser to reject.
bool DepthWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    // Brackets inside a text are not nesting, so texts are skipped. The escaped flag keeps an
    // escaped quote from ending the text early.
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"')
      inString = true;
    else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// Compares byte by byte, folding case. The casts matter because tolower is undefined for negative
// char values, which bytes outside ASCII can have.
bool KeyIs(const std::string& key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(key[i])) != std::tolower(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

const char* Kind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::string:
      return "a text";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "a number";
    default:
      return "a value";
  }
}

[[noreturn]] void Fail(const std::string& where, const std::string& message) {
  throw ReadError{where + ": " + message};
}

void Read(const Json& v, const std::string& where, OptText& out) {
  if (v.is_null())
    out.reset();
  else if (v.is_string())
    out = v.get<std::string>();
  else
    Fail(where, std::string("expected a text, found ") + Kind(v));
}

// Null and an empty text become the same here; fields that must tell them apart use the OptText
// overload above.
void Read(const Json& v, const std::string& where, std::string& out) {
  OptText t;
  Read(v, where, t);
  out = t.value_or("");
}

// Accepts each of the parser's number forms and refuses what Int cannot hold instead of truncating
// it. For int32_t, 3000000000 fails, 12.0 gives 12 and 12.5 fails; null gives 0.
template <class Int>
void ReadWhole(const Json& v, const std::string& where, Int& out) {
  if (v.is_null()) {
    out = 0;
    return;
  }
  // is_number_integer is also true for unsigned values, so they are excluded here; one above the
  // int64_t maximum would otherwise turn negative.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    const int64_t n = v.get<int64_t>();
    if (n < std::numeric_limits<Int>::min() || n > std::numeric_limits<Int>::max())
      Fail(where, "whole number " + std::to_string(n) + " is out of range");
    out = static_cast<Int>(n);
    return;
  }
  if (v.is_number_unsigned()) {
    const uint64_t n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<Int>::max()))
      Fail(where, "whole number " + std::to_string(n) + " is out of range");
    out = static_cast<Int>(n);
    return;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Within the exactly representable range, so the conversion below is defined.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) {
      if (d >= double(std::numeric_limits<Int>::min()) && d <= double(std::numeric_limits<Int>::max())) {
        out = static_cast<Int>(d);
        return;
      }
    }
    Fail(where, "expected a whole number in range, found " + v.dump());
  }
  Fail(where, std::string("expected a whole number, found ") + Kind(v));
}

void Read(const Json& v, const std::string& where, bool& out) {
  if (v.is_null())
    out = false;
  else if (v.is_boolean())
    out = v.get<bool>();
  else
    Fail(where, std::string("expected a boolean, found ") + Kind(v));
}

std::shared_ptr<ContentData> ReadContent(const Json& v, const std::string& where) {
  if (v.is_null()) return nullptr;
  if (!v.is_object()) Fail(where, std::string("expected an object, found ") + Kind(v));
  // The record decoder takes text, so this part of the tree is written out again and decoded by
  // the server records' own rules.
  auto decoded = ServerJson::Decode<ContentData>(v.dump());
  if (!decoded) Fail(where, decoded.error().message());
  return *decoded;
}

void Read(const Json& v, const std::string& where, Array<ContentData>& out) {
  if (v.is_null()) {
    out.reset();
    return;
  }
  if (!v.is_array()) Fail(where, std::string("expected an array, found ") + Kind(v));
  out.emplace();
  out->reserve(v.size());
  size_t i = 0;
  // A null element is kept as a null pointer, so the elements after it keep their positions.
  for (const Json& e : v) out->push_back(ReadContent(e, where + "[" + std::to_string(i++) + "]"));
}

// Unknown keys are ignored. Keys that differ only in case, such as "name" and "Name", are both
// applied in file order, so the later one wins. A new field needs a branch here and a line in
// HistoryJson.
std::shared_ptr<History> ReadHistory(const Json& v, const std::string& where) {
  if (v.is_null()) return nullptr;
  if (!v.is_object()) Fail(where, std::string("expected an object, found ") + Kind(v));
  auto h = std::make_shared<History>();
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    const Json& value = it.value();
    const std::string at = where + "." + key;
    if (KeyIs(key, "code"))
      Read(value, at, h->code);
    else if (KeyIs(key, "name"))
      Read(value, at, h->name);
    else if (KeyIs(key, "imageCode"))
      Read(value, at, h->imageCode);
    else if (KeyIs(key, "markerWidth"))
      ReadWhole(value, at, h->markerWidth);
    else if (KeyIs(key, "markerHeight"))
      ReadWhole(value, at, h->markerHeight);
    else if (KeyIs(key, "markerPath"))
      Read(value, at, h->markerPath);
    else if (KeyIs(key, "thumbnailPath"))
      Read(value, at, h->thumbnailPath);
    else if (KeyIs(key, "contentPath"))
      Read(value, at, h->contentPath);
    else if (KeyIs(key, "createDate"))
      ReadWhole(value, at, h->createDate);
    else if (KeyIs(key, "lastScanDate"))
      ReadWhole(value, at, h->lastScanDate);
    else if (KeyIs(key, "expiredDate"))
      ReadWhole(value, at, h->expiredDate);
    else if (KeyIs(key, "contentData"))
      h->contentData = ReadContent(value, at);
    else if (KeyIs(key, "interactiveData"))
      Read(value, at, h->interactiveData);
    else if (KeyIs(key, "isDeleted"))
      Read(value, at, h->isDeleted);
    else if (KeyIs(key, "isPreview"))
      Read(value, at, h->isPreview);
    else if (KeyIs(key, "isStamp"))
      Read(value, at, h->isStamp);
  }
  return h;
}

// An entry is keyed by its code; one without a code (missing or null) has no place.
bool HasCode(const Json& v) {
  // Looks at the JSON because History::code is "" for a missing, a null and an empty code alike;
  // an empty text does count as a code. The value must be an object, which ReadList ensures by
  // calling ReadHistory first.
  for (auto it = v.begin(); it != v.end(); ++it)
    if (KeyIs(it.key(), "code") && it.value().is_string()) return true;
  return false;
}

void ReadList(const Json& v, const std::string& where, std::vector<std::shared_ptr<History>>& out,
              std::vector<std::string>* skipped) {
  out.clear();
  if (v.is_null()) return;
  if (!v.is_array()) Fail(where, std::string("expected an array, found ") + Kind(v));
  size_t i = 0;
  for (const Json& e : v) {
    // The index advances for null and skipped entries too, so a message such as "markers[2] has no
    // code" names the position in the file.
    const std::string at = where + "[" + std::to_string(i++) + "]";
    // Read before the code check, so a value of the wrong kind fails the whole read even in an
    // entry that would be skipped.
    auto h = ReadHistory(e, at);
    if (!h) continue;
    if (!HasCode(e)) {
      if (skipped) skipped->push_back(at + " has no code");
      continue;
    }
    out.push_back(std::move(h));
  }
}

Json W(const OptText& t) { return t ? Json(*t) : Json(nullptr); }

// The keys must stay the ones ReadHistory looks for. An unset name or imageCode is written as
// null, so null and "" both survive a round trip.
Json HistoryJson(const History& h) {
  Json j = Json::object();
  j["code"] = h.code;
  j["name"] = W(h.name);
  j["imageCode"] = W(h.imageCode);
  j["markerWidth"] = h.markerWidth;
  j["markerHeight"] = h.markerHeight;
  j["markerPath"] = h.markerPath;
  j["thumbnailPath"] = h.thumbnailPath;
  j["contentPath"] = h.contentPath;
  j["createDate"] = h.createDate;
  j["lastScanDate"] = h.lastScanDate;
  j["expiredDate"] = h.expiredDate;
  j["contentData"] = arstage::ToJson(h.contentData);
  // An unset list is written as null and an empty one as [], and reading gives the same two states
  // back.
  if (h.interactiveData) {
    Json a = Json::array();
    for (const auto& c : *h.interactiveData) a.push_back(arstage::ToJson(c));
    j["interactiveData"] = std::move(a);
  } else {
    j["interactiveData"] = nullptr;
  }
  j["isDeleted"] = h.isDeleted;
  j["isPreview"] = h.isPreview;
  j["isStamp"] = h.isStamp;
  return j;
}

Json ListJson(const std::vector<std::shared_ptr<History>>& list) {
  Json a = Json::array();
  for (const auto& h : list)
    if (h) a.push_back(HistoryJson(*h));
  return a;
}

}  // namespace

// *error is written only on failure. *skipped is appended to and not cleared, so names from an
// earlier call stay in it, and after a failure it may hold some found before the bad value.
bool DecodeHistories(std::string_view text, Histories& out, std::string* error, std::vector<std::string>* skipped) {
  out = Histories();
  // Failures leave through here, so markers already read are dropped again when markerlesses turn
  // out bad; the caller never gets half a store.
  auto fail = [&](const std::string& message) {
    out = Histories();
    if (error) *error = message;
    return false;
  };
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return true;
  if (!DepthWithin(text, kMaxDepth)) return fail("nested deeper than " + std::to_string(kMaxDepth) + " levels");
  Json root;
  try {
    root = Json::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    return fail(std::string("not JSON: ") + e.what());
  }
  try {
    if (root.is_null()) return true;
    if (!root.is_object()) Fail("the file", std::string("expected an object, found ") + Kind(root));
    for (auto it = root.begin(); it != root.end(); ++it) {
      if (KeyIs(it.key(), "markers"))
        ReadList(it.value(), it.key(), out.markers, skipped);
      else if (KeyIs(it.key(), "markerlesses"))
        ReadList(it.value(), it.key(), out.markerlesses, skipped);
    }
  } catch (const ReadError& e) {
    return fail(e.message);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return true;
}

std::string EncodeHistories(const Histories& histories) {
  Json root = Json::object();
  root["markers"] = ListJson(histories.markers);
  root["markerlesses"] = ListJson(histories.markerlesses);
  // Texts come from the server's JSON and our own paths; should a path hold bytes that
  // are not UTF-8, they are replaced rather than failing the save.
  return root.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// When both have a link the ids decide, even if the content codes differ. A linked and an unlinked
// content never match. Without links both codes must be set and equal, so two contents that lack a
// code are not the same.
bool IsSameContent(const ContentData& a, const ContentData& b) {
  const bool aLinked = a.Content && a.Content->Link;
  const bool bLinked = b.Content && b.Content->Link;
  if (aLinked && bLinked) return a.Content->Link->Id == b.Content->Link->Id;
  if (aLinked || bLinked) return false;
  return a.ContentCode && b.ContentCode && *a.ContentCode == *b.ContentCode;
}

}  // namespace arstage
