#include "server/ServerJson.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace arstage {
namespace {

namespace od = simdjson::ondemand;
using record::FieldInfo;
using record::Kind;
using record::Type;
using simdjson::error_code;

const char* KindName(od::json_type t) {
  switch (t) {
    case od::json_type::array:
      return "an array";
    case od::json_type::object:
      return "an object";
    case od::json_type::number:
      return "a number";
    case od::json_type::string:
      return "a string";
    case od::json_type::boolean:
      return "a boolean";
    case od::json_type::null:
      return "null";
  }
  return "a value";
}

// Unknown keys may hold values of any depth; they are walked (to be validated) up to
// this depth, far beyond anything a server writes.
constexpr int kMaxSkipDepth = 512;

// A key as written (between its quotes, escapes not undone) against a field's key.
// Servers write the keys as declared: that is one comparison of the whole key. Any
// other spelling is compared letter by letter, stopping at the first difference.
// (The whole-key comparison may read a few bytes past a shorter key's closing quote:
// still inside the reply, which is followed by the parser's padding.)
bool SameRawKey(const char* raw, std::string_view key) {
  if (std::memcmp(raw, key.data(), key.size()) == 0) return raw[key.size()] == '"';
  for (size_t i = 0; i < key.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(raw[i]), y = static_cast<unsigned char>(key[i]);
    if (x == y) continue;
    const unsigned char lower = y | 0x20;
    if ((x | 0x20) != lower || lower < 'a' || lower > 'z') return false;
  }
  return raw[key.size()] == '"';
}

bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    const unsigned char lower = y | 0x20;
    if ((x | 0x20) != lower || lower < 'a' || lower > 'z') return false;
  }
  return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "null" with nothing but JSON white space around it.
bool IsNullText(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r");
  const auto last = text.find_last_not_of(" \t\n\r");
  return first != std::string_view::npos && text.substr(first, last - first + 1) == "null";
}

bool HasEscape(const char* raw) {
  for (; *raw != '"'; ++raw)
    if (*raw == '\\') return true;
  return false;
}

template <class T>
std::string NumberText(T n) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return std::string(buf, r.ptr);
}

// Reads values straight into records. A failure returns false with the message set;
// the place is added on the way out, so a healthy reply builds no path texts.
class Reader {
 public:
  std::string message;
  std::vector<std::string> path;  // innermost first

  bool Root(std::string_view text, od::document& doc, const Type& type, void* slot) {
    od::json_type t;
    if (error_code e = doc.type().get(t)) return Fail(e);
    if (t == od::json_type::null) {
      // The parser's own test of a top-level null refuses white space after it.
      if (!IsNullText(text)) return Fail(simdjson::N_ATOM_ERROR);
      return true;
    }
    if (t == od::json_type::object) {
      auto o = doc.get_object();
      if (error_code e = o.error()) return Fail(e);
      if (!Object(o.value_unsafe(), type, type.make(slot))) return false;
    } else {
      return Fail(std::string("expected an object, found ") + KindName(t));
    }
    // Anything after the top-level value, such as a second value.
    const char* rest = nullptr;
    if (doc.current_location().get(rest) != simdjson::OUT_OF_BOUNDS)
      return Fail("not valid JSON (content after the end)");
    return true;
  }

 private:
  bool Fail(std::string m) {
    message = std::move(m);
    return false;
  }
  void AddPlace(std::string_view before, std::string_view name, std::string_view after) {
    std::string& p = path.emplace_back();
    p.append(before).append(name).append(after);
  }
  bool Fail(error_code e) { return Fail(std::string("not valid JSON (") + simdjson::error_message(e) + ")"); }
  bool Expected(const char* what, od::value& v) {
    od::json_type t;
    if (error_code e = v.type().get(t)) return Fail(e);
    return Fail(std::string("expected ") + what + ", found " + KindName(t));
  }
  // The value is a JSON null: consumed; anything else is left for the caller.
  bool IsNull(od::value& v, bool& isNull) {
    od::json_type t;
    if (error_code e = v.type().get(t)) return Fail(e);
    isNull = false;
    if (t != od::json_type::null) return true;
    // A value that starts with n and is not null ("nul").
    if (error_code e = v.is_null().get(isNull)) return Fail(e == simdjson::INCORRECT_TYPE ? simdjson::N_ATOM_ERROR : e);
    return isNull || Fail(simdjson::N_ATOM_ERROR);
  }

  // Values are handled by reference throughout: copying simdjson's small iterator
  // structs costs more than the rest of reading a field.
  bool Object(od::object& o, const Type& t, void* record) {
    const auto fields = t.fields;
    const size_t n = fields.size();
    // Servers write the keys in declaration order, so the search starts after the
    // field matched last and usually succeeds at once.
    size_t next = 0;
    for (auto item : o) {
      if (error_code e = item.error()) return Fail(e);
      od::field& field = item.value_unsafe();
      const char* raw = field.key().raw();
      const FieldInfo* match = nullptr;
      for (size_t k = 0; k < n; ++k) {
        const size_t i = next + k < n ? next + k : next + k - n;
        if (!SameRawKey(raw, fields[i].key)) continue;
        match = &fields[i];
        next = i + 1 == n ? 0 : i + 1;
        break;
      }
      if (!match && HasEscape(raw)) {
        std::string_view key;
        if (error_code e = field.unescaped_key().get(key)) return Fail(e);
        for (const auto& f : fields)
          if (SameKey(key, f.key)) match = &f;
      }
      if (!match) {
        if (!Skip(field.value(), 0)) return false;
        continue;
      }
      if (!Member(field.value(), *match, Type::Member(record, *match))) {
        AddPlace(".", match->key, "");
        return false;
      }
    }
    return true;
  }

  bool Member(od::value& v, const FieldInfo& f, void* m) {
    switch (f.kind) {
      case Kind::Text:
        return Text(v, *static_cast<OptText*>(m), false);
      case Kind::NumberText:
        return Text(v, *static_cast<OptText*>(m), true);
      case Kind::Int:
      case Kind::Enum:
        return Whole(v, *static_cast<int32_t*>(m));
      case Kind::Float:
        return Decimal(v, *static_cast<float*>(m));
      case Kind::Bool:
        return Flag(v, *static_cast<bool*>(m));
      case Kind::Record:
        return Slot(v, *f.type, m);
      case Kind::Array:
        return List(v, *f.type, m);
      case Kind::Map:
        return Dictionary(v, *f.type, m);
    }
    return Fail("a field of an unknown kind");
  }

  bool Text(od::value& v, OptText& out, bool numberToo) {
    // A string token runs from its opening quote to the next structural character.
    // Without escapes its text is taken from the reply as it stands, checked already
    // by the parser's first pass (quotes, UTF-8, control characters).
    const std::string_view token = v.raw_json_token();
    if (!token.empty() && token[0] == '"') {
      size_t end = token.size();
      while (end > 1 && IsSpace(token[end - 1])) --end;
      const std::string_view s = token.substr(1, end - 2);
      if (!std::memchr(s.data(), '\\', s.size())) {
        if (out)
          out->assign(s);
        else
          out.emplace(s);
        return true;
      }
    }
    std::string_view s;
    const error_code e = v.get_string().get(s);
    if (!e) {
      if (out)
        out->assign(s);
      else
        out.emplace(s);
      return true;
    }
    if (e != simdjson::INCORRECT_TYPE) return Fail(e);
    bool isNull = false;
    if (!IsNull(v, isNull)) return false;
    if (isNull) {
      out.reset();
      return true;
    }
    od::json_type t;
    if (error_code te = v.type().get(t)) return Fail(te);
    if (!numberToo || t != od::json_type::number) return Expected(numberToo ? "a text or a number" : "a text", v);
    od::number n;
    if (error_code ne = v.get_number().get(n)) return Fail(ne);
    switch (n.get_number_type()) {
      case od::number_type::signed_integer:
        out = NumberText(n.get_int64());
        break;
      case od::number_type::unsigned_integer:
        out = NumberText(n.get_uint64());
        break;
      default:
        out = NumberText(n.get_double());
        break;
    }
    return true;
  }

  bool Whole(od::value& v, int32_t& out) {
    int64_t n = 0;
    error_code e = v.get_int64().get(n);
    if (e == simdjson::INCORRECT_TYPE || e == simdjson::NUMBER_OUT_OF_RANGE) {
      od::json_type t;
      if ((e = v.type().get(t))) return Fail(e);
      if (t != od::json_type::number) return Expected("a whole number", v);
      // An integral decimal (4.0) is a whole number too.
      double d = 0;
      if ((e = v.get_double().get(d))) return Fail(e);
      if (d != std::floor(d) || !(std::fabs(d) < 4e9)) return Fail("expected a whole number, found " + NumberText(d));
      n = int64_t(d);
    } else if (e) {
      return Fail(e);
    }
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
      return Fail("whole number " + std::to_string(n) + " does not fit 32 bits");
    out = int32_t(n);
    return true;
  }

  bool Decimal(od::value& v, float& out) {
    double d = 0;
    const error_code e = v.get_double().get(d);
    if (e == simdjson::INCORRECT_TYPE) return Expected("a decimal number", v);
    if (e) return Fail(e);
    // Judged after rounding: the writer's shortest text of the largest float reads as
    // a double a little above it, which still rounds to that float.
    if (!std::isfinite(float(d))) return Fail("decimal number " + NumberText(d) + " does not fit a 32-bit float");
    out = float(d);
    return true;
  }

  bool Flag(od::value& v, bool& out) {
    const error_code e = v.get_bool().get(out);
    if (e == simdjson::INCORRECT_TYPE) return Expected("a boolean", v);
    return !e || Fail(e);
  }

  // After get_object or get_array found another kind: null resets the member, anything
  // else is the wrong kind.
  bool NullInstead(od::value& v, error_code e, const char* what, void (*reset)(void*), void* member) {
    if (e != simdjson::INCORRECT_TYPE) return Fail(e);
    bool isNull = false;
    if (!IsNull(v, isNull)) return false;
    if (!isNull) return Expected(what, v);
    reset(member);
    return true;
  }

  // A record or null into a std::shared_ptr.
  bool Slot(od::value& v, const Type& t, void* slot) {
    auto o = v.get_object();
    if (o.error()) return NullInstead(v, o.error(), "an object", t.reset, slot);
    return Object(o.value_unsafe(), t, t.make(slot));
  }

  bool List(od::value& v, const Type& t, void* array) {
    auto a = v.get_array();
    if (a.error()) return NullInstead(v, a.error(), "an array", t.arrayReset, array);
    t.arrayStart(array);
    size_t index = 0;
    for (auto item : a.value_unsafe()) {
      if (error_code e = item.error(); e || !Slot(item.value_unsafe(), t, t.arrayAppend(array))) {
        if (e) Fail(e);
        AddPlace("[", std::to_string(index), "]");
        return false;
      }
      ++index;
    }
    return true;
  }

  // A JSON object of records by key; a key may occur once.
  bool Dictionary(od::value& v, const Type& t, void* map) {
    auto o = v.get_object();
    if (o.error()) return NullInstead(v, o.error(), "an object", t.mapReset, map);
    t.mapStart(map);
    for (auto item : o.value_unsafe()) {
      if (error_code e = item.error()) return Fail(e);
      od::field& field = item.value_unsafe();
      std::string_view key;
      if (error_code e = field.unescaped_key().get(key)) return Fail(e);
      void* slot = t.mapAdd(map, std::string(key));
      if (!slot) return Fail("the key " + std::string(key) + " occurs twice");
      if (!Slot(field.value(), t, slot)) {
        AddPlace("[", key, "]");
        return false;
      }
    }
    return true;
  }

  // Walks a value nobody reads, so that it is checked as strictly as the rest.
  bool Skip(od::value v, int depth) {
    if (depth > kMaxSkipDepth) return Fail("values nested too deeply");
    od::json_type t;
    if (error_code e = v.type().get(t)) return Fail(e);
    switch (t) {
      case od::json_type::object: {
        od::object o;
        if (error_code e = v.get_object().get(o)) return Fail(e);
        for (auto item : o) {
          od::field field;
          std::string_view key;
          if (error_code e = std::move(item).get(field)) return Fail(e);
          if (error_code e = field.unescaped_key().get(key)) return Fail(e);
          if (!Skip(field.value(), depth + 1)) return false;
        }
        return true;
      }
      case od::json_type::array: {
        od::array a;
        if (error_code e = v.get_array().get(a)) return Fail(e);
        for (auto item : a) {
          od::value element;
          if (error_code e = std::move(item).get(element)) return Fail(e);
          if (!Skip(element, depth + 1)) return false;
        }
        return true;
      }
      case od::json_type::string: {
        std::string_view s;
        const error_code e = v.get_string().get(s);
        return !e || Fail(e);
      }
      case od::json_type::number: {
        od::number n;
        const error_code e = v.get_number().get(n);
        return !e || Fail(e);
      }
      case od::json_type::boolean: {
        bool b = false;
        const error_code e = v.get_bool().get(b);
        return !e || Fail(e);
      }
      case od::json_type::null: {
        bool isNull = false;
        return IsNull(v, isNull);
      }
    }
    return Fail("a value of an unknown kind");
  }
};

// The parser reads up to SIMDJSON_PADDING bytes past the text. Copying into a
// padded buffer kept per thread avoids a fresh multi-megabyte allocation for every
// reply; each thread keeps its own parser, with its buffers, for the same reason.
struct Padded {
  std::unique_ptr<char[]> buffer;
  size_t capacity = 0;
  const char* Copy(std::string_view text) {
    const size_t needed = text.size() + simdjson::SIMDJSON_PADDING;
    if (needed > capacity) {
      buffer.reset(new char[needed]);
      capacity = needed;
    }
    if (!text.empty()) std::memcpy(buffer.get(), text.data(), text.size());
    std::memset(buffer.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
    return buffer.get();
  }
};

// The largest text whose parser buffers a thread keeps for the next one.
constexpr size_t kKeptParserBytes = size_t(4) << 20;

}  // namespace

Error ServerJson::DecodeInto(std::string_view text, size_t capacity, const Type& type, void* slot) {
  const std::string name(type.name);
  thread_local Padded padded;
  thread_local od::parser parser;
  // The parser's buffers are several times the text: after a large one they go back
  // rather than stay with the thread for good.
  struct Release {
    size_t size;
    ~Release() {
      if (size <= kKeptParserBytes) return;
      parser = od::parser();
      padded = Padded();
    }
  } release{text.size()};
  try {
    const bool inPlace = capacity >= text.size() + simdjson::SIMDJSON_PADDING;
    const char* data = inPlace ? text.data() : padded.Copy(text);
    od::document doc;
    if (error_code e = parser.iterate(data, text.size(), inPlace ? capacity : padded.capacity).get(doc))
      return DecodeError(name + ": not valid JSON (" + simdjson::error_message(e) + ")");
    Reader reader;
    if (reader.Root(text, doc, type, slot)) return Error();
    type.reset(slot);
    std::string where;
    for (auto it = reader.path.rbegin(); it != reader.path.rend(); ++it) where += *it;
    if (!where.empty() && where[0] == '.') where.erase(0, 1);
    return DecodeError(name + (where.empty() ? "" : " at " + where) + ": " + reader.message);
  } catch (const std::bad_alloc&) {
    type.reset(slot);
    return Error(Error::Kind::Limit, name + ": out of memory");
  }
}

bool ServerJson::IsValidJson(std::string_view text, std::string* error) {
  thread_local simdjson::dom::parser parser;
  thread_local Padded padded;
  const char* data = padded.Copy(text);
  simdjson::dom::element root;
  auto err = parser.parse(data, text.size(), false).get(root);
  if (err && error) *error = simdjson::error_message(err);
  return !err;
}

}  // namespace arstage
