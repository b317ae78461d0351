/*
 * Converts records described by field tables to and from a .NET binary object stream. Encoding
 * walks a record through its type's accessors, builds a graph of written objects and hands that to
 * nrbf::Write. Decoding has nrbf::Read parse the bytes into nodes, then fills records from the
 * root node downwards. Both directions remember the objects already met, so a record shared by
 * several members stays one object through a round trip. The class layouts sit in one store for
 * the whole process, while an Encoder or Decoder and its tables serve a single call.
 */
#include "stamp/StampFile.h"

#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <set>

#include "stamp/NrbfFormat.h"

namespace arstage::record_graph {

namespace {

using nrbf::BinaryType;
using nrbf::ClassShape;
using nrbf::MemberType;
using nrbf::Node;
using nrbf::PrimitiveType;
using nrbf::Value;
using nrbf::WObject;
using nrbf::WObjectPtr;
using nrbf::WValue;
using record::FieldInfo;
using record::Kind;
using record::Type;

// The names the platform serializer gave the app's assembly and the system library.
const std::string kLibrary = "ARStage, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
const std::string kCorlib = "mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089";
// This and kPair stop after the opening bracket because they serve twice: StringKeyed appends the
// type arguments when writing, and the decoder compares just this prefix, leaving the value class
// to be checked by Record.
const std::string kDictionary = "System.Collections.Generic.Dictionary`2[";
const std::string kPair = "System.Collections.Generic.KeyValuePair`2[";

MemberType S() { return {BinaryType::String, PrimitiveType::Null, {}, {}}; }
MemberType P(PrimitiveType p) { return {BinaryType::Primitive, p, {}, {}}; }
// C names a class of the app's library, Sys one of the system library, which is marked by leaving
// the library name empty.
MemberType C(std::string_view name) { return {BinaryType::Class, PrimitiveType::Null, std::string(name), kLibrary}; }
MemberType Sys(const std::string& name) { return {BinaryType::SystemClass, PrimitiveType::Null, name, {}}; }

ClassShape Shape(std::string name, std::vector<std::pair<std::string, MemberType>> members, bool valueType = false,
                 bool system = false) {
  return ClassShape{std::move(name), system ? std::string() : kLibrary, std::move(members), valueType};
}

// The generic part already ends in one opening bracket, so the text added here opens the first
// argument, separates the two, and closes both the second argument and the list.
std::string StringKeyed(const std::string& generic, std::string_view valueClass) {
  return generic + "[System.String, " + kCorlib + "],[" + std::string(valueClass) + ", " + kLibrary + "]]";
}

const ClassShape& ComparerShape() {
  // Held in a static so that each use sees the same address, which is what the writer goes by.
  static const ClassShape s =
      Shape("System.Collections.Generic.GenericEqualityComparer`1[[System.String, " + kCorlib + "]]", {}, false, true);
  return s;
}

// A Dictionary<string, V> as the serializer writes it: with its pairs, or without the
// KeyValuePairs member when empty.
struct DictionaryShapes {
  // full and empty carry the same class name and differ only in the last member, so they are two
  // layouts to the writer.
  ClassShape full, empty, pair;
  MemberType pairType;
  explicit DictionaryShapes(std::string_view valueClass) {
    const std::string name = StringKeyed(kDictionary, valueClass);
    pairType = Sys(StringKeyed(kPair, valueClass));
    std::vector<std::pair<std::string, MemberType>> members = {{"Version", P(PrimitiveType::Int32)},
                                                               {"Comparer", Sys(ComparerShape().name)},
                                                               {"HashSize", P(PrimitiveType::Int32)}};
    // Must be taken before KeyValuePairs is appended: it copies the three members that an empty
    // dictionary still has.
    empty = Shape(name, members, false, true);
    members.push_back({"KeyValuePairs", Sys(pairType.className + "[]")});
    full = Shape(name, members, false, true);
    // The pair is a system value type, so the writer puts it inline in the pairs array; its value
    // member is declared as a class of the app.
    pair = Shape(pairType.className, {{"key", S()}, {"value", C(valueClass)}}, true, true);
  }
};

// The declared type of a field's member in its class record.
MemberType MemberTypeOf(const FieldInfo& f) {
  switch (f.kind) {
    case Kind::Text:
    case Kind::NumberText:
      return S();
    case Kind::Int:
      return P(PrimitiveType::Int32);
    case Kind::Float:
      return P(PrimitiveType::Single);
    case Kind::Bool:
      return P(PrimitiveType::Boolean);
    case Kind::Enum:
      return C(f.enumName);
    case Kind::Record:
      return C(f.type->name);
    case Kind::Array:
      // The array's class name is the element's name with brackets added, and it belongs to the
      // app's library just as the element does.
      return C(std::string(f.type->name) + "[]");
    case Kind::Map:
      return Sys(StringKeyed(kDictionary, f.type->name));
  }
  return S();
}

// Class layouts, made once per record type from its field table and kept for the
// run (the writer tells classes apart by their layout's address).
class Layouts {
 public:
  // The reference stays valid after the lock is released, since a std::map does not move its
  // elements on insertion and nothing is erased here. The key is the address of the Type, so a
  // Type must stay in place for as long as this store is used.
  const ClassShape& Of(const Type& t) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = records_.find(&t);
    if (it != records_.end()) return it->second;
    std::vector<std::pair<std::string, MemberType>> members;
    for (const auto& f : t.fields) members.emplace_back(std::string(f.name), MemberTypeOf(f));
    return records_.emplace(&t, Shape(std::string(t.name), std::move(members))).first->second;
  }
  const DictionaryShapes& Dictionary(const Type& value) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = dictionaries_.find(&value);
    // The shapes are built while the lock is held. Their constructor must therefore not call back
    // into this class, as the mutex is not recursive.
    if (it == dictionaries_.end()) it = dictionaries_.emplace(&value, DictionaryShapes(value.name)).first;
    return it->second;
  }
  // An enumeration is a value type with one member, value__.
  const ClassShape& Enum(std::string_view name) {
    std::lock_guard<std::mutex> lock(mu_);
    // The transparent comparison of enums_ lets a string_view be looked up directly; a std::string
    // is made only when the name is new.
    auto it = enums_.find(name);
    if (it == enums_.end())
      it = enums_.emplace(std::string(name), Shape(std::string(name), {{"value__", P(PrimitiveType::Int32)}}, true))
               .first;
    return it->second;
  }

 private:
  std::mutex mu_;
  std::map<const Type*, ClassShape> records_;
  std::map<const Type*, DictionaryShapes> dictionaries_;
  std::map<std::string, ClassShape, std::less<>> enums_;
};

Layouts& AllLayouts() {
  static Layouts* layouts = new Layouts();  // outlives every writer
  return *layouts;
}

// The bucket count the platform's dictionary has after count additions.
int32_t HashSizeFor(size_t count) {
  // Trial division up to the square root. The 64-bit type keeps d * d from overflowing for
  // candidates near the 32-bit limit.
  auto isPrime = [](int64_t n) {
    if (n < 2) return false;
    for (int64_t d = 2; d * d <= n; ++d)
      if (n % d == 0) return false;
    return true;
  };
  static const int32_t primes[] = {3,     7,     11,    17,    23,    29,    37,    47,    59,   71,   89,   107,
                                   131,   163,   197,   239,   293,   353,   431,   521,   631,  761,  919,  1103,
                                   1327,  1597,  1931,  2333,  2801,  3371,  4049,  4861,  5839, 7013, 8419, 10103,
                                   12143, 14591, 17519, 21023, 25229, 30293, 36353, 43627, 52361};
  auto getPrime = [&](int64_t min) -> int32_t {
    // The table is in ascending order, so the first entry that is large enough is also the
    // smallest one.
    for (int32_t p : primes)
      if (p >= min) return p;
    // Past the table, odd numbers are tried one by one. Doubling the last entry, 52361, gives
    // 104722, so the search starts at 104723.
    for (int64_t n = min | 1; n < std::numeric_limits<int32_t>::max(); n += 2)
      if (isPrime(n)) return int32_t(n);
    return std::numeric_limits<int32_t>::max();
  };
  int32_t size = 0;
  // Replays the additions, growing only when one finds the table full. Counts 1 to 3 give 3; the
  // fourth addition asks for at least 6 and gets 7; the eighth asks for at least 14 and gets 17. A
  // count of 0 leaves the size at 0.
  for (size_t added = 0; added < count; ++added) {
    if (size == 0)
      size = getPrime(0);
    else if (added == size_t(size))
      size = getPrime(int64_t(size) * 2);
  }
  return size;
}

// ---------- writing ----------

class Encoder {
 public:
  // Takes the address of the record itself, unlike Shared, which takes a slot that holds a record.
  WObjectPtr Root(const void* record, const Type& t) { return Build(record, t); }

 private:
  // Only the shape's address is kept, so it must come from the layout store or ComparerShape,
  // whose shapes last for the run.
  static WObjectPtr Make(const ClassShape* shape, std::vector<WValue> values) {
    auto o = std::make_shared<WObject>();
    o->shape = shape;
    o->values = std::move(values);
    return o;
  }

  WObjectPtr Build(const void* record, const Type& t) {
    auto o = Make(&layouts_.Of(t), {});
    o->values.reserve(t.fields.size());
    // Values are added in the order of t.fields, the order in which Layouts::Of lists the members.
    // The two must stay in step, because a value is matched to its member by position alone.
    for (const auto& f : t.fields) o->values.push_back(Member(Type::Member(record, f), f));
    return o;
  }

  WValue Member(const void* m, const FieldInfo& f) {
    // The kind decides how the untyped address is cast, so a field table entry must name the kind
    // the field really has in memory.
    switch (f.kind) {
      case Kind::Text:
      case Kind::NumberText:
        return WValue::Str(*static_cast<const OptText*>(m));
      case Kind::Int:
        return WValue::Int(*static_cast<const int32_t*>(m));
      case Kind::Float:
        return WValue::Float(*static_cast<const float*>(m));
      case Kind::Bool:
        return WValue::Bool(*static_cast<const bool*>(m));
      case Kind::Enum:
        // An enumeration is held as an int32_t in memory but written as an object with a single
        // member. It gets a new object at each use, since value types are written inline and not
        // shared.
        return WValue::Obj(Make(&layouts_.Enum(f.enumName), {WValue::Int(*static_cast<const int32_t*>(m))}));
      case Kind::Record:
        return Shared(m, *f.type);
      case Kind::Array: {
        // An absent array becomes null, while one that is present but has no elements becomes an
        // array of length zero. List keeps the two apart when reading.
        if (!f.type->arrayHas(m)) return WValue::Null();
        auto a = std::make_shared<WObject>();
        a->elementType = C(f.type->name);
        const size_t n = f.type->arraySize(m);
        // A null element is added as a null value, so the positions of the later elements do not
        // shift.
        for (size_t i = 0; i < n; ++i) a->values.push_back(Shared(f.type->arraySlot(m, i), *f.type));
        return WValue::Obj(a);
      }
      case Kind::Map:
        return f.type->mapHas(m) ? WValue::Obj(Dictionary(m, *f.type)) : WValue::Null();
    }
    return WValue::Null();
  }

  // One written object per record, so records shared in memory stay shared in the file.
  WValue Shared(const void* slot, const Type& t) {
    // The slot's content is looked up first; an empty slot is written as null and never enters the
    // table.
    const void* record = t.get(slot);
    if (!record) return WValue::Null();
    // The type is part of the key because an address alone can be ambiguous: an object and its
    // first member may start at the same place.
    const auto key = std::make_pair(&t, record);
    auto it = written_.find(key);
    if (it != written_.end()) return WValue::Obj(it->second);
    WObjectPtr o = Build(record, t);
    // The entry is made once Build has returned, so this table serves later uses of a finished
    // record and relies on records that do not contain themselves.
    written_[key] = o;
    return WValue::Obj(o);
  }

  WObjectPtr Comparer() {
    // Made on first use and then referred to by each dictionary of the same stream.
    if (!comparer_) comparer_ = Make(&ComparerShape(), {});
    return comparer_;
  }

  WObjectPtr Dictionary(const void* map, const Type& t) {
    const DictionaryShapes& shapes = layouts_.Dictionary(t);
    const size_t n = t.mapSize(map);
    // The order follows DictionaryShapes: Version, Comparer, HashSize. Version takes the entry
    // count, so a dictionary of four entries starts with 4, the comparer and 7.
    std::vector<WValue> members = {WValue::Int(int32_t(n)), WValue::Obj(Comparer()), WValue::Int(HashSizeFor(n))};
    // The number of values has to fit the shape: three go with empty, four with full once the
    // pairs have been added below.
    if (n == 0) return Make(&shapes.empty, std::move(members));
    auto pairs = std::make_shared<WObject>();
    pairs->elementType = shapes.pairType;
    // Key and value are fetched by the same index, so the pairs keep the map's order. The pair
    // objects are new, but the values go through Shared and can be the same objects that other
    // members refer to.
    for (size_t i = 0; i < n; ++i)
      pairs->values.push_back(
          WValue::Obj(Make(&shapes.pair, {WValue::Str(t.mapKey(map, i)), Shared(t.mapSlot(map, i), t)})));
    members.push_back(WValue::Obj(pairs));
    return Make(&shapes.full, std::move(members));
  }

  Layouts& layouts_ = AllLayouts();
  std::map<std::pair<const Type*, const void*>, WObjectPtr> written_;
  WObjectPtr comparer_;
};

// ---------- reading ----------

// Where a value sits ("CampaignLocal.StampData[2].value"), spelled out only for an
// error message: decoding a healthy file builds no path texts.
struct At {
  // Points at the caller's At, usually a local variable further up the call stack. An At is
  // therefore good only during the calls below its parent and must not be stored.
  const At* parent = nullptr;
  std::string_view name;  // a member, or empty for an element
  size_t index = 0;
  // Builds the path from the outermost parent inwards: a name is joined with a dot unless nothing
  // precedes it, and an entry without a name adds its index in brackets.
  std::string str() const {
    std::string base = parent ? parent->str() : std::string();
    if (!name.empty()) return base.empty() ? std::string(name) : base + "." + std::string(name);
    return base + "[" + std::to_string(index) + "]";
  }
  At Member(std::string_view member) const { return At{this, member, 0}; }
  At Element(size_t i) const { return At{this, {}, i}; }
};

Error Fail(const At& at, const std::string& why) { return DecodeError(at.str() + ": " + why); }

class Decoder {
 public:
  explicit Decoder(const nrbf::Graph& g) : g_(g) {}

  // The class is checked here before Record checks it again, so that a stream with another root
  // gets a message about the whole graph and not about one member.
  Status Root(const Type& t, void* slot) {
    const Node* root = g_.Find(g_.rootId);
    if (!root || root->kind != Node::Kind::Class || root->className() != t.name)
      return DecodeError("not a " + std::string(t.name) + " graph: the root object is " +
                         (root && root->kind == Node::Kind::Class ? root->className() : std::string("not a class")));
    // The root has no member that refers to it, so a reference is made up for it. That way it
    // passes through the same cycle check and cache as other records.
    Value ref;
    ref.kind = Value::Kind::Reference;
    ref.reference = g_.rootId;
    return Record(&ref, t, At{nullptr, t.name, 0}, slot);
  }

 private:
  // Callers must deal with a null value first, since here it would be reported as a plain value.
  Result<const Node*> Target(const Value* v, const At& at) {
    if (v->kind != Value::Kind::Reference) return Fail(at, "a plain value where an object belongs");
    return g_.Find(v->reference);  // every reference was checked by the reader
  }

  // A record of the type's class into a std::shared_ptr; the same object read twice
  // gives the same record.
  Status Record(const Value* v, const Type& t, const At& at, void* slot) {
    // A missing or null value counts as success and leaves the slot as it was.
    if (!v || v->kind == Value::Kind::Null) return {};
    auto target = Target(v, at);
    if (!target) return std::move(target).take_error();
    const Node& n = **target;
    // This check has to precede the cache lookup: cached records are held without their type, and
    // the matching class name is what allows one to be assigned to this slot.
    if (n.kind != Node::Kind::Class || n.className() != t.name)
      return Fail(at, "expected " + std::string(t.name) + ", found " +
                          (n.kind == Node::Kind::Class ? n.className() : std::string("a text or an array")));
    if (auto it = cache_.find(n.id); it != cache_.end()) {
      t.assign(slot, it->second);
      return {};
    }
    // open_ holds the ids whose members are being filled at this moment. Meeting one of them again
    // means the object is reached from within itself, which would otherwise recurse without end.
    if (!open_.insert(n.id).second) return Fail(at, "object " + std::to_string(n.id) + " contains itself");
    // The record is created in its slot and filled in place, so after a failure the slot can hold
    // a half-filled record; Decode clears that by resetting the root.
    void* record = t.make(slot);
    for (const auto& f : t.fields)
      if (Status s = Member(n, f, at, Type::Member(record, f)); !s) return s;
    // The id leaves open_ and enters cache_ only when all fields are read, so the cache never
    // gives out an unfinished record.
    open_.erase(n.id);
    cache_[n.id] = t.share(slot);
    return {};
  }

  // A member the class record does not have keeps the field's default.
  Status Member(const Node& n, const FieldInfo& f, const At& parent, void* m) {
    const Value* v = n.Member(f.name);
    if (!v) return {};
    const At at = parent.Member(f.name);
    switch (f.kind) {
      case Kind::Text:
      case Kind::NumberText: {
        auto text = Text(v, at);
        if (!text) return std::move(text).take_error();
        *static_cast<OptText*>(m) = std::move(*text);
        return {};
      }
      case Kind::Int: {
        auto i = Int(v, at);
        if (!i) return std::move(i).take_error();
        *static_cast<int32_t*>(m) = *i;
        return {};
      }
      case Kind::Float:
        // A Double is accepted too and narrowed to float; whole-number types are refused.
        if (v->kind == Value::Kind::Primitive &&
            (v->type == PrimitiveType::Single || v->type == PrimitiveType::Double)) {
          *static_cast<float*>(m) = float(v->number);
          return {};
        }
        return Fail(at, "not a decimal number");
      case Kind::Bool:
        if (v->kind == Value::Kind::Primitive && v->type == PrimitiveType::Boolean) {
          *static_cast<bool*>(m) = v->boolean;
          return {};
        }
        return Fail(at, "not a flag");
      case Kind::Enum:
        return Enum(v, f, at, *static_cast<int32_t*>(m));
      case Kind::Record:
        return Record(v, *f.type, at, m);
      case Kind::Array:
        return List(v, *f.type, at, m);
      case Kind::Map:
        return Dictionary(v, *f.type, at, m);
    }
    return Fail(at, "a field of an unknown kind");
  }

  Result<OptText> Text(const Value* v, const At& at) {
    // A null text becomes an empty optional, which differs from a text of length zero.
    if (v->kind == Value::Kind::Null) return OptText();
    if (v->kind == Value::Kind::Primitive) {
      if (v->type == PrimitiveType::String || v->type == PrimitiveType::Char) return OptText(v->text);
      return Fail(at, "not a text");
    }
    auto target = Target(v, at);
    if (!target) return std::move(target).take_error();
    if ((*target)->kind != Node::Kind::String) return Fail(at, "not a text");
    return OptText((*target)->text);
  }

  Result<int32_t> Int(const Value* v, const At& at) {
    if (v->kind == Value::Kind::Primitive) {
      switch (v->type) {
        case PrimitiveType::SByte:
        case PrimitiveType::Int16:
        case PrimitiveType::Int32:
        case PrimitiveType::Int64:
          // A value that does not fit leaves the switch and ends in the common failure below. An
          // Int64 of 2147483648 is refused, not wrapped to a negative number.
          if (v->integer >= INT32_MIN && v->integer <= INT32_MAX) return int32_t(v->integer);
          break;
        case PrimitiveType::Byte:
        case PrimitiveType::UInt16:
        case PrimitiveType::UInt32:
        case PrimitiveType::UInt64:
          // Only the upper bound matters for unsigned types: a UInt32 of 4294967295 fails and does
          // not turn into -1.
          if (v->unsignedInt <= uint64_t(INT32_MAX)) return int32_t(v->unsignedInt);
          break;
        // TimeSpan and DateTime are also kept in the integer field, but they end up here and are
        // refused.
        default:
          break;
      }
    }
    return Fail(at, "not a 32-bit whole number");
  }

  // The enumeration is a record of its own; a bare number is read as well.
  Status Enum(const Value* v, const FieldInfo& f, const At& at, int32_t& out) {
    // A null enumeration, like one without a value__ member further down, leaves the field at its
    // default.
    if (v->kind == Value::Kind::Null) return {};
    if (v->kind == Value::Kind::Primitive && v->type == PrimitiveType::Int32) {
      out = int32_t(v->integer);
      return {};
    }
    auto target = Target(v, at);
    if (!target) return std::move(target).take_error();
    const Node& n = **target;
    if (n.kind != Node::Kind::Class || n.className() != f.enumName) return Fail(at, "not a " + std::string(f.enumName));
    const Value* inner = n.Member("value__");
    if (!inner) return {};
    auto i = Int(inner, at.Member("value__"));
    if (!i) return std::move(i).take_error();
    out = *i;
    return {};
  }

  // The node a member refers to, null for a null member; a node of another form fails.
  Result<const Node*> Referenced(const Value* v, const At& at, Node::Kind kind, std::string_view classPrefix,
                                 const char* otherwise) {
    // The cast makes this a successful result that holds a null pointer, so callers must test the
    // result first and the pointer second.
    if (v->kind == Value::Kind::Null) return static_cast<const Node*>(nullptr);
    auto target = Target(v, at);
    // rfind with position 0 tests for a prefix. An empty prefix matches any name, including the
    // empty name of an array, which is how List skips this part. A failed target passes over the
    // test and is returned as it is.
    if (target && ((*target)->kind != kind || (*target)->className().rfind(classPrefix, 0) != 0))
      return Fail(at, otherwise);
    return target;
  }

  Status List(const Value* v, const Type& t, const At& at, void* array) {
    auto n = Referenced(v, at, Node::Kind::Array, "", "not an array");
    // Two cases leave here: a failure is passed on, and a null member succeeds without touching
    // the array.
    if (!n || !*n) return n ? Status() : std::move(n).take_error();
    // Runs for an array of length zero as well, while a null member never gets this far.
    t.arrayStart(array);
    // Each slot is filled before the next one is appended, so no slot address has to survive an
    // append. A null element still takes up its place.
    for (size_t i = 0; i < (*n)->values.size(); ++i)
      if (Status s = Record(&(*n)->values[i], t, at.Element(i), t.arrayAppend(array)); !s) return s;
    return {};
  }

  Status Dictionary(const Value* v, const Type& t, const At& at, void* map) {
    auto found = Referenced(v, at, Node::Kind::Class, kDictionary, "not a dictionary");
    if (!found || !*found) return found ? Status() : std::move(found).take_error();
    const Node& dict = **found;
    t.mapStart(map);
    // Only the pairs are used; Version, Comparer and HashSize are not looked at, so their values
    // cannot make a dictionary fail.
    const Value* pairs = dict.Member("KeyValuePairs");
    if (!pairs || pairs->kind == Value::Kind::Null) return {};  // an empty dictionary
    auto array = Target(pairs, at);
    if (!array) return std::move(array).take_error();
    if ((*array)->kind != Node::Kind::Array) return Fail(at, "its pairs are not an array");
    const auto& values = (*array)->values;
    for (size_t i = 0; i < values.size(); ++i) {
      const At where = at.Element(i);
      // Pairs are value types, so a null here is an error, whereas a null element in a list is
      // accepted.
      if (values[i].kind == Value::Kind::Null) return Fail(where, "missing pair");
      auto pair = Target(&values[i], where);
      if (!pair) return std::move(pair).take_error();
      const Node& p = **pair;
      if (p.kind != Node::Kind::Class || p.className().rfind(kPair, 0) != 0) return Fail(where, "not a key-value pair");
      const Value* keyValue = p.Member("key");
      // A pair without a key member is treated as one with a null key, and both fail two lines
      // below.
      auto key = keyValue ? Text(keyValue, where.Member("key")) : Result<OptText>(OptText());
      if (!key) return std::move(key).take_error();
      if (!*key) return Fail(where, "null key");
      // A null slot signals that the key is already there; the stream is then refused, so neither
      // entry silently wins.
      void* slot = t.mapAdd(map, **key);
      if (!slot) return Fail(where, "the key " + **key + " occurs twice");
      // The value may be missing or null: the key then stays in the map with the slot as mapAdd
      // left it.
      if (Status s = Record(p.Member("value"), t, where.Member("value"), slot); !s) return s;
    }
    return {};
  }

  // Held by reference, so the graph must outlive the decoder.
  const nrbf::Graph& g_;
  std::map<int32_t, std::shared_ptr<void>> cache_;
  std::set<int32_t> open_;
};

}  // namespace

// Records are only read here. A value that does not match its declared type makes nrbf::Write
// throw std::logic_error, which goes through to the caller.
std::string Encode(const void* root, const Type& type) { return nrbf::Write(Encoder().Root(root, type)); }

// An empty Error means success. If the bytes cannot be parsed, the slot is not touched; if filling
// the records fails, it is reset, so the caller never sees part of a graph.
Error Decode(std::string_view bytes, const Type& type, void* slot) {
  try {
    nrbf::Graph graph;
    std::string why;
    if (!nrbf::Read(bytes, graph, &why)) return DecodeError("not a readable object stream: " + why);
    if (Status s = Decoder(graph).Root(type, slot); !s) {
      type.reset(slot);
      return std::move(s).take_error();
    }
    return Error();
  } catch (const std::bad_alloc&) {
    // Memory can run out halfway through the records, so the slot is reset here as well before the
    // limit error is returned.
    type.reset(slot);
    return Error(Error::Kind::Limit, std::string(type.name) + " graph: out of memory");
  }
}

}  // namespace arstage::record_graph
