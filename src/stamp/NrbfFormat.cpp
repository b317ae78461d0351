/*
 * Reads and writes object graphs in the .NET binary serialization format (NRBF). Read runs a
 * Reader over the bytes: each type byte leads to ReadRecord, which files objects, strings and
 * arrays as nodes in the Graph by id and hands back references, and these are checked once the end
 * record has come. Write runs a Writer from the root: class objects met on the way are queued and
 * written in turn, so shared and cyclic ones appear once. Damaged input raises Fault, which Read
 * turns into false and a message; a graph that cannot be written raises std::logic_error out of
 * Write.
 */
#include "stamp/NrbfFormat.h"

#include <cstring>
#include <set>
#include <stdexcept>
#include <tuple>

namespace arstage::nrbf {

namespace {

enum Record : uint8_t {
  SerializedStreamHeader = 0,
  ClassWithId = 1,
  SystemClassWithMembers = 2,
  ClassWithMembers = 3,
  SystemClassWithMembersAndTypes = 4,
  ClassWithMembersAndTypes = 5,
  BinaryObjectString = 6,
  BinaryArray = 7,
  MemberPrimitiveTyped = 8,
  MemberReference = 9,
  ObjectNull = 10,
  MessageEnd = 11,
  BinaryLibrary = 12,
  ObjectNullMultiple256 = 13,
  ObjectNullMultiple = 14,
  ArraySinglePrimitive = 15,
  ArraySingleObject = 16,
  ArraySingleString = 17,
};

// Nested inline records (value types inside value types) deeper than this are not a
// graph any serializer writes for our records.
constexpr int kMaxDepth = 64;
// Arrays of records may be made of null runs that take almost no bytes.
constexpr int64_t kMaxRecordArray = 1 << 20;

// Raised only by the reader, so Read can tell damaged input from other exceptions.
struct Fault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

size_t PrimitiveSize(PrimitiveType t) {
  switch (t) {
    case PrimitiveType::Boolean:
    case PrimitiveType::Byte:
    case PrimitiveType::SByte:
      return 1;
    case PrimitiveType::Int16:
    case PrimitiveType::UInt16:
      return 2;
    case PrimitiveType::Int32:
    case PrimitiveType::UInt32:
    case PrimitiveType::Single:
      return 4;
    case PrimitiveType::Int64:
    case PrimitiveType::UInt64:
    case PrimitiveType::Double:
    case PrimitiveType::TimeSpan:
    case PrimitiveType::DateTime:
      return 8;
    default:
      return 0;  // variable (Char, Decimal) or not a raw primitive
  }
}

// Each primitive type byte from the stream passes this test before it is cast to PrimitiveType.
bool IsRawPrimitive(uint8_t t) { return (t >= 1 && t <= 16 && t != 4); }

class Reader {
 public:
  Reader(std::string_view bytes, Graph& graph) : b_(bytes), g_(graph) {}

  void Run() {
    if (U8() != SerializedStreamHeader) Fail("the stream does not start with a header record");
    g_.rootId = I32();
    I32();  // header id
    int32_t major = I32(), minor = I32();
    if (major != 1 || minor != 0)
      Fail("unsupported format version " + std::to_string(major) + "." + std::to_string(minor));
    while (true) {
      if (pos_ >= b_.size()) Fail("the stream ends before its end record");
      uint8_t type = U8();
      if (type == MessageEnd) break;
      int nulls = 0;
      ReadRecord(type, 0, &nulls, true);
      if (nulls) Fail("a null record outside any object");
    }
    if (pos_ != b_.size()) Fail(std::to_string(b_.size() - pos_) + " bytes after the end record");
    if (!g_.Find(g_.rootId)) Fail("the root object " + std::to_string(g_.rootId) + " is missing");
    // References may point forward to objects that come later, so they can be checked only now
    // that all nodes are known.
    for (const auto& [id, node] : g_.nodes)
      for (const Value& v : node.values)
        if (v.kind == Value::Kind::Reference && !g_.Find(v.reference))
          throw Fault("object " + std::to_string(id) + " refers to the missing object " + std::to_string(v.reference));
  }

  size_t pos() const { return pos_; }

 private:
  [[noreturn]] void Fail(const std::string& why) const { throw Fault(why); }

  // pos_ never exceeds the size, so the subtraction cannot wrap, while pos_ + n could.
  void Need(size_t n) const {
    if (b_.size() - pos_ < n) Fail("truncated: " + std::to_string(n) + " more bytes needed");
  }
  uint8_t U8() {
    Need(1);
    return uint8_t(b_[pos_++]);
  }
  template <class T>
  T Raw() {
    Need(sizeof(T));
    T v;
    std::memcpy(&v, b_.data() + pos_, sizeof(T));  // the format is little-endian, as this machine
    pos_ += sizeof(T);
    return v;
  }
  int32_t I32() { return Raw<int32_t>(); }
  int32_t Count(const char* what) {
    int32_t n = I32();
    if (n < 0) Fail(std::string("negative ") + what);
    return n;
  }
  // The length comes in groups of seven bits, lowest first, with the top bit marking that more
  // follow. Bytes AC 02 give 0x2C + (2 << 7) = 44 + 256 = 300. The fifth byte may hold only three
  // bits, which keeps the length below 2^31.
  std::string String() {
    uint32_t length = 0;
    for (int i = 0;; ++i) {
      uint8_t byte = U8();
      if (i == 4 && (byte & 0xF8)) Fail("string length out of range");
      length |= uint32_t(byte & 0x7F) << (7 * i);
      if (!(byte & 0x80)) break;
      if (i == 4) Fail("string length out of range");
    }
    Need(length);
    std::string s(b_.substr(pos_, length));
    pos_ += length;
    return s;
  }

  // Reads a bare value without a record byte. TimeSpan and DateTime keep their raw 64 bits in
  // integer; Decimal and Char are kept as text, since neither has a fixed size here.
  Value Primitive(uint8_t t) {
    if (!IsRawPrimitive(t)) Fail("bad primitive type " + std::to_string(t));
    Value v;
    v.kind = Value::Kind::Primitive;
    v.type = PrimitiveType(t);
    switch (v.type) {
      case PrimitiveType::Boolean:
        v.boolean = U8() != 0;
        break;
      case PrimitiveType::Byte:
        v.unsignedInt = U8();
        break;
      case PrimitiveType::SByte:
        v.integer = Raw<int8_t>();
        break;
      case PrimitiveType::Int16:
        v.integer = Raw<int16_t>();
        break;
      case PrimitiveType::UInt16:
        v.unsignedInt = Raw<uint16_t>();
        break;
      case PrimitiveType::Int32:
        v.integer = Raw<int32_t>();
        break;
      case PrimitiveType::UInt32:
        v.unsignedInt = Raw<uint32_t>();
        break;
      case PrimitiveType::Int64:
      case PrimitiveType::TimeSpan:
      case PrimitiveType::DateTime:
        v.integer = Raw<int64_t>();
        break;
      case PrimitiveType::UInt64:
        v.unsignedInt = Raw<uint64_t>();
        break;
      case PrimitiveType::Single:
        v.number = Raw<float>();
        break;
      case PrimitiveType::Double:
        v.number = Raw<double>();
        break;
      case PrimitiveType::Decimal:
        v.text = String();
        break;
      case PrimitiveType::Char: {
        uint8_t lead = U8();
        // The lead byte of a UTF-8 character tells how many bytes follow: 0xE3 >> 4 is 14, so two
        // more are read and text holds three bytes. 9 marks a byte that cannot start a character.
        size_t extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : 9;
        if (extra == 9) Fail("bad character");
        Need(extra);
        v.text = std::string(1, char(lead)) + std::string(b_.substr(pos_, extra));
        pos_ += extra;
        break;
      }
      default:
        Fail("bad primitive type " + std::to_string(t));
    }
    return v;
  }

  // Reads what a member's type byte calls for: a primitive code, a class name, or a class name and
  // library id. The other types have nothing more.
  MemberType AdditionalInfo(uint8_t binary) {
    if (binary > 7) Fail("bad member type " + std::to_string(binary));
    MemberType m;
    m.binary = BinaryType(binary);
    switch (m.binary) {
      case BinaryType::Primitive:
      case BinaryType::PrimitiveArray: {
        uint8_t p = U8();
        if (!IsRawPrimitive(p)) Fail("bad primitive type " + std::to_string(p));
        m.primitive = PrimitiveType(p);
        break;
      }
      case BinaryType::SystemClass:
        m.className = String();
        break;
      case BinaryType::Class: {
        m.className = String();
        m.library = Library(I32());
        break;
      }
      default:
        break;
    }
    return m;
  }

  const std::string& Library(int32_t id) {
    auto it = libraries_.find(id);
    if (it == libraries_.end()) Fail("unknown library " + std::to_string(id));
    return it->second;
  }

  // For classes and arrays this comes after their values have been read, so nested objects are
  // filed before the one around them. Id 0 is refused and an id may be used once; negative ids are
  // allowed.
  void AddNode(Node node) {
    if (node.id == 0) Fail("object id 0");
    int32_t id = node.id;
    if (!g_.nodes.emplace(id, std::move(node)).second) Fail("two objects with the id " + std::to_string(id));
  }

  static Value Ref(int32_t id) {
    Value v;
    v.kind = Value::Kind::Reference;
    v.reference = id;
    return v;
  }

  // Reads the record whose type byte was just read. A null run is reported through
  // nulls (arrays only); the result is the value the record stands for.
  Value ReadRecord(uint8_t type, int depth, int* nulls, bool topLevel = false) {
    // Limits the recursion, and with it the stack: depth 64 is still read, 65 is a fault. A
    // library record inside an object adds a level too.
    if (depth > kMaxDepth) Fail("objects nested too deeply");
    switch (type) {
      case BinaryLibrary: {
        int32_t id = I32();
        std::string name = String();
        if (!libraries_.emplace(id, std::move(name)).second) Fail("two libraries with the id " + std::to_string(id));
        // At the top level the loop in Run reads the next record; inside an object the caller
        // still needs a value.
        if (topLevel) return Value{};
        return ReadRecord(U8(), depth + 1, nulls);  // a library precedes the record that uses it
      }
      case ClassWithId: {
        Node n;
        n.id = I32();
        int32_t metaId = I32();
        // metaId is the id of an earlier object that brought the class metadata with it, so only
        // the values follow here.
        auto it = metas_.find(metaId);
        if (it == metas_.end()) Fail("class metadata " + std::to_string(metaId) + " is unknown");
        return ClassValues(std::move(n), it->second, depth);
      }
      case SystemClassWithMembers:
      case ClassWithMembers:
      case SystemClassWithMembersAndTypes:
      case ClassWithMembersAndTypes: {
        Node n;
        n.id = I32();
        auto meta = std::make_shared<ClassInfo>();
        meta->name = String();
        int32_t count = Count("member count");
        // Every name takes at least its length byte, so a count above the bytes left cannot be
        // true: with 10 bytes left, 11 members are refused at once.
        if (size_t(count) > b_.size() - pos_) Fail("member count out of range");
        for (int32_t i = 0; i < count; ++i) meta->memberNames.push_back(String());
        if (type == SystemClassWithMembersAndTypes || type == ClassWithMembersAndTypes) {
          std::vector<uint8_t> binaries;
          // All type bytes come first and the extra information after them, in the same member
          // order, so two loops are needed.
          for (int32_t i = 0; i < count; ++i) binaries.push_back(U8());
          for (uint8_t b : binaries) meta->memberTypes.push_back(AdditionalInfo(b));
        } else {
          meta->memberTypes.assign(size_t(count), MemberType{});  // every value is a record
        }
        if (type == ClassWithMembers || type == ClassWithMembersAndTypes) meta->library = Library(I32());
        // The views point into memberNames, which must not change while seen is in use.
        // Node::Member returns the first match, so a repeated name would hide a value.
        std::set<std::string_view> seen;
        for (const auto& name : meta->memberNames)
          if (!seen.insert(name).second) Fail("class " + meta->name + " has two members named " + name);
        // Registered before the values are read, so a record nested in this object can already
        // refer to its metadata.
        if (!metas_.emplace(n.id, meta).second) Fail("two objects with the id " + std::to_string(n.id));
        return ClassValues(std::move(n), std::move(meta), depth);
      }
      case BinaryObjectString: {
        Node n;
        n.kind = Node::Kind::String;
        n.id = I32();
        n.text = String();
        int32_t id = n.id;
        AddNode(std::move(n));
        return Ref(id);
      }
      case BinaryArray: {
        Node n;
        n.kind = Node::Kind::Array;
        n.id = I32();
        uint8_t arrayType = U8();
        int32_t rank = I32();
        if (arrayType == 2 || arrayType == 5 || rank != 1) Fail("only single-dimension arrays are supported");
        if (arrayType > 5) Fail("bad array type");
        int32_t length = Count("array length");
        // Read to reach the element type; the bound itself is dropped, so the node's values are
        // indexed from 0.
        if (arrayType == 3 || arrayType == 4) I32();  // lower bound
        n.elementType = AdditionalInfo(U8());
        return ArrayValues(std::move(n), length, depth);
      }
      case ArraySinglePrimitive: {
        Node n;
        n.kind = Node::Kind::Array;
        n.id = I32();
        int32_t length = Count("array length");
        uint8_t p = U8();
        if (!IsRawPrimitive(p)) Fail("bad primitive type " + std::to_string(p));
        n.elementType = MemberType{BinaryType::PrimitiveArray, PrimitiveType(p), {}, {}};
        return ArrayValues(std::move(n), length, depth);
      }
      case ArraySingleObject:
      case ArraySingleString: {
        Node n;
        n.kind = Node::Kind::Array;
        n.id = I32();
        int32_t length = Count("array length");
        n.elementType.binary = type == ArraySingleString ? BinaryType::String : BinaryType::Object;
        return ArrayValues(std::move(n), length, depth);
      }
      case MemberPrimitiveTyped: {
        uint8_t p = U8();
        return Primitive(p);
      }
      case MemberReference: {
        int32_t id = I32();
        if (id == 0) Fail("reference to object 0");
        return Ref(id);
      }
      case ObjectNull:
        return Value{};
      case ObjectNullMultiple256:
      case ObjectNullMultiple: {
        int32_t n = type == ObjectNullMultiple256 ? int32_t(U8()) : Count("null count");
        // nulls is null for class members, where a run has no place. A run of 0 is refused too,
        // since ArrayValues takes 0 to mean an ordinary value.
        if (!nulls || n <= 0) Fail("misplaced null run");
        *nulls = n;
        return Value{};
      }
      case SerializedStreamHeader:
        Fail("a second header record");
      case MessageEnd:
        Fail("the end record inside an object");
      default:
        Fail("unknown record type " + std::to_string(type));
    }
  }

  // Primitive members lie bare in the stream; each other member is a record with its own type
  // byte. A nested object becomes a node of its own, and the outer one keeps only a reference to
  // it.
  Value ClassValues(Node n, std::shared_ptr<const ClassInfo> meta, int depth) {
    n.kind = Node::Kind::Class;
    n.info = std::move(meta);
    n.values.reserve(n.info->memberTypes.size());
    for (const MemberType& t : n.info->memberTypes) {
      if (t.binary == BinaryType::Primitive) {
        n.values.push_back(Primitive(uint8_t(t.primitive)));
      } else {
        n.values.push_back(ReadRecord(U8(), depth + 1, nullptr));
      }
    }
    int32_t id = n.id;
    AddNode(std::move(n));
    return Ref(id);
  }

  Value ArrayValues(Node n, int32_t length, int depth) {
    const bool primitive =
        n.elementType.binary == BinaryType::Primitive || n.elementType.binary == BinaryType::PrimitiveArray;
    if (primitive) {
      size_t size = PrimitiveSize(n.elementType.primitive);
      // Checked by division before any element is read: with 39 bytes left, an Int32 array of 10
      // fails, as 39 / 4 = 9. Types without a fixed size count as one byte each.
      if (size_t(length) > (b_.size() - pos_) / (size ? size : 1)) Fail("array length out of range");
      for (int32_t i = 0; i < length; ++i) n.values.push_back(Primitive(uint8_t(n.elementType.primitive)));
    } else {
      if (length > kMaxRecordArray) Fail("array length out of range");
      while (int32_t(n.values.size()) < length) {
        int nulls = 0;
        Value v = ReadRecord(U8(), depth + 1, &nulls);
        if (nulls) {
          // With length 5 and 2 values stored, a run of 4 is refused because only 3 places are
          // left.
          if (nulls > length - int32_t(n.values.size())) Fail("null run longer than the array");
          n.values.insert(n.values.end(), size_t(nulls), Value{});
        } else {
          n.values.push_back(std::move(v));
        }
      }
    }
    int32_t id = n.id;
    AddNode(std::move(n));
    return Ref(id);
  }

  std::string_view b_;
  size_t pos_ = 0;
  Graph& g_;
  std::map<int32_t, std::string> libraries_;
  std::map<int32_t, std::shared_ptr<const ClassInfo>> metas_;
};

// ---------- writing ----------

class Writer {
 public:
  // The header names object 1 as the root, which holds because next_ starts at 1 and the root
  // takes the first id. A value type cannot be the root, as those are written inline.
  std::string Run(const WObjectPtr& root) {
    if (!root || !root->shape || root->shape->valueType) throw std::logic_error("the root must be a class object");
    U8(SerializedStreamHeader);
    I32(1);
    I32(-1);
    I32(1);
    I32(0);
    ids_[root.get()] = next_++;
    pending_.push_back(root);
    // WriteObject adds to pending_ while the loop runs, so it goes by index and copies the
    // pointer; a reference or iterator could dangle when the vector grows.
    for (size_t i = 0; i < pending_.size(); ++i) {
      WObjectPtr o = pending_[i];
      WriteObject(*o, ids_.at(o.get()));
    }
    U8(MessageEnd);
    return std::move(out_);
  }

 private:
  void U8(uint8_t v) { out_.push_back(char(v)); }
  template <class T>
  void Raw(T v) {
    char buf[sizeof(T)];
    std::memcpy(buf, &v, sizeof(T));
    out_.append(buf, sizeof(T));
  }
  void I32(int32_t v) { Raw(v); }
  // Seven bits a byte, lowest first: 300 is 0x12C, so AC (0x2C with the top bit set) goes out,
  // then 02. The do loop makes an empty string write its single length byte 0.
  void String(const std::string& s) {
    uint32_t n = uint32_t(s.size());
    do {
      uint8_t byte = n & 0x7F;
      n >>= 7;
      if (n) byte |= 0x80;
      U8(byte);
    } while (n);
    out_ += s;
  }

  // The first call for a name writes a library record on the spot, so it must not happen in the
  // middle of another record.
  int32_t LibraryId(const std::string& name) {
    auto it = libraries_.find(name);
    if (it != libraries_.end()) return it->second;
    int32_t id = next_++;
    libraries_[name] = id;
    U8(BinaryLibrary);
    I32(id);
    String(name);
    return id;
  }

  void WriteObject(const WObject& o, int32_t id) {
    if (!o.shape) {
      WriteArray(o, id);
      return;
    }
    const ClassShape& shape = *o.shape;
    if (o.values.size() != shape.members.size())
      throw std::logic_error(shape.name + ": " + std::to_string(o.values.size()) + " values for " +
                             std::to_string(shape.members.size()) + " members");
    // Libraries named by the metadata come before it.
    if (!shape.library.empty()) LibraryId(shape.library);
    // Once these are written, the LibraryId calls in TypeInfo and below just return known ids.
    for (const auto& [name, type] : shape.members)
      if (type.binary == BinaryType::Class) LibraryId(type.library);
    // Shapes are compared by address: the first object of a shape writes the full metadata under
    // its own id, and later ones give only that id.
    auto meta = metas_.find(&shape);
    if (meta != metas_.end()) {
      U8(ClassWithId);
      I32(id);
      I32(meta->second);
    } else {
      metas_[&shape] = id;
      U8(shape.library.empty() ? SystemClassWithMembersAndTypes : ClassWithMembersAndTypes);
      I32(id);
      String(shape.name);
      I32(int32_t(shape.members.size()));
      for (const auto& m : shape.members) String(m.first);
      for (const auto& m : shape.members) U8(uint8_t(m.second.binary));
      for (const auto& m : shape.members) TypeInfo(m.second);
      if (!shape.library.empty()) I32(LibraryId(shape.library));
    }
    for (size_t i = 0; i < o.values.size(); ++i)
      Member(shape.name + "." + shape.members[i].first, shape.members[i].second, o.values[i]);
  }

  void TypeInfo(const MemberType& t) {
    switch (t.binary) {
      case BinaryType::Primitive:
      case BinaryType::PrimitiveArray:
        U8(uint8_t(t.primitive));
        break;
      case BinaryType::SystemClass:
        String(t.className);
        break;
      case BinaryType::Class:
        String(t.className);
        I32(LibraryId(t.library));
        break;
      default:
        break;
    }
  }

  // Only Boolean, Int32 and Single members can be written bare. A value of another kind breaks out
  // of the switch to the throw, before any byte of it is written.
  void Member(const std::string& where, const MemberType& type, const WValue& v) {
    if (type.binary != BinaryType::Primitive) {
      Value(where, v);
      return;
    }
    switch (type.primitive) {
      case PrimitiveType::Boolean:
        if (v.kind != WValue::Kind::Boolean) break;
        U8(v.boolean ? 1 : 0);
        return;
      case PrimitiveType::Int32:
        if (v.kind != WValue::Kind::Int32) break;
        I32(v.int32);
        return;
      case PrimitiveType::Single:
        if (v.kind != WValue::Kind::Single) break;
        Raw(v.single);
        return;
      default:
        break;
    }
    throw std::logic_error(where + ": the value does not match its primitive type");
  }

  void Value(const std::string& where, const WValue& v) {
    switch (v.kind) {
      case WValue::Kind::Null:
        U8(ObjectNull);
        return;
      case WValue::Kind::String: {
        // Equal texts share one string object: the first gets an id and its characters, the next
        // ones a reference to that id.
        auto it = strings_.find(v.text);
        if (it != strings_.end()) {
          U8(MemberReference);
          I32(it->second);
          return;
        }
        int32_t id = next_++;
        strings_[v.text] = id;
        U8(BinaryObjectString);
        I32(id);
        String(v.text);
        return;
      }
      case WValue::Kind::Object: {
        if (!v.object) {
          U8(ObjectNull);
          return;
        }
        if (v.object->shape && v.object->shape->valueType) {
          // Value types stand inline where they are used and take a negative id, apart from the
          // positive ids that references use. They are not put in ids_, so one used twice is
          // written twice.
          WriteObject(*v.object, -(next_++));
          return;
        }
        // A class object gets its id at first sight and is queued; the reference may thus come
        // before the object, which also lets cycles end.
        auto it = ids_.find(v.object.get());
        int32_t id;
        if (it != ids_.end()) {
          id = it->second;
        } else {
          id = next_++;
          ids_[v.object.get()] = id;
          pending_.push_back(v.object);
        }
        U8(MemberReference);
        I32(id);
        return;
      }
      default:
        throw std::logic_error(where + ": a primitive where a record belongs");
    }
  }

  void WriteArray(const WObject& o, int32_t id) {
    const MemberType& t = o.elementType;
    if (t.binary == BinaryType::Primitive || t.binary == BinaryType::PrimitiveArray)
      throw std::logic_error("arrays of primitives are not written");
    if (t.binary == BinaryType::Class) LibraryId(t.library);
    U8(BinaryArray);
    I32(id);
    U8(0);  // single
    I32(1);
    I32(int32_t(o.values.size()));
    U8(uint8_t(t.binary));
    TypeInfo(t);
    size_t i = 0;
    while (i < o.values.size()) {
      const WValue& v = o.values[i];
      const bool null = v.kind == WValue::Kind::Null || (v.kind == WValue::Kind::Object && !v.object);
      if (null) {
        size_t run = 1;
        // The count is one byte, so a run stops at 255: 300 nulls become runs of 255 and 45, while
        // 256 become a run of 255 and one ObjectNull.
        while (i + run < o.values.size() && run < 255) {
          const WValue& w = o.values[i + run];
          if (!(w.kind == WValue::Kind::Null || (w.kind == WValue::Kind::Object && !w.object))) break;
          ++run;
        }
        if (run == 1) {
          U8(ObjectNull);
        } else {
          U8(ObjectNullMultiple256);
          U8(uint8_t(run));
        }
        i += run;
        continue;
      }
      Value("array element", v);
      ++i;
    }
  }

  std::string out_;
  // Objects, strings and libraries draw on this one counter, so no number is used twice.
  int32_t next_ = 1;
  std::map<const WObject*, int32_t> ids_;
  std::vector<WObjectPtr> pending_;
  std::map<std::string, int32_t> strings_;
  std::map<std::string, int32_t> libraries_;
  std::map<const ClassShape*, int32_t> metas_;
};

}  // namespace

// Null when the node has no class info or no such member. The pointer leads into values and is
// good only as long as they are unchanged.
const Value* Node::Member(std::string_view name) const {
  if (!info) return nullptr;
  for (size_t i = 0; i < info->memberNames.size() && i < values.size(); ++i)
    if (info->memberNames[i] == name) return &values[i];
  return nullptr;
}

const std::string& Node::className() const {
  static const std::string none;
  return info ? info->name : none;
}

const Node* Graph::Find(int32_t id) const {
  auto it = nodes.find(id);
  return it == nodes.end() ? nullptr : &it->second;
}

// The graph is emptied first and again on a reported failure, so the caller gets a whole graph or
// an empty one. error may be null; its position is where reading stopped, which for a missing
// reference is the end of the stream.
bool Read(std::string_view bytes, Graph& graph, std::string* error) {
  graph = Graph();
  Reader reader(bytes, graph);
  try {
    reader.Run();
    return true;
  } catch (const Fault& f) {
    if (error) *error = std::string(f.what()) + " (at byte " + std::to_string(reader.pos()) + ")";
  } catch (const std::bad_alloc&) {
    if (error) *error = "out of memory (at byte " + std::to_string(reader.pos()) + ")";
  }
  graph = Graph();
  return false;
}

WValue WValue::Bool(bool b) {
  WValue v;
  std::tie(v.kind, v.boolean) = std::make_tuple(Kind::Boolean, b);
  return v;
}
WValue WValue::Int(int32_t i) {
  WValue v;
  std::tie(v.kind, v.int32) = std::make_tuple(Kind::Int32, i);
  return v;
}
WValue WValue::Float(float f) {
  WValue v;
  std::tie(v.kind, v.single) = std::make_tuple(Kind::Single, f);
  return v;
}
// An empty optional gives a default WValue, while an empty string is still a String.
WValue WValue::Str(const std::optional<std::string>& s) {
  WValue v;
  if (s) std::tie(v.kind, v.text) = std::make_tuple(Kind::String, *s);
  return v;
}
WValue WValue::Obj(WObjectPtr o) {
  WValue v;
  if (o) std::tie(v.kind, v.object) = std::make_tuple(Kind::Object, std::move(o));
  return v;
}

// Ids and lookup tables belong to one stream, so each call has its own Writer.
std::string Write(const WObjectPtr& root) { return Writer().Run(root); }

}  // namespace arstage::nrbf
