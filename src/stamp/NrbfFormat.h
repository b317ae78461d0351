#pragma once
// The .NET binary object-graph format (MS-NRBF), as far as the campaign file needs it:
// a reader for any stream of class, string and array records (the forms a real
// BinaryFormatter writes: typed and untyped class records, ClassWithId, libraries,
// member references forward and backward, null runs, single and offset arrays), and a
// writer that lays out an object graph the way that serializer does (root first, then
// every referenced object in the order it was met, strings inline once and referenced
// after, value types inline with negative ids, class metadata once per class shape).
//
// The reader checks every length against the bytes left and every reference against
// the objects read, so a truncated or garbled stream fails with a message naming the
// offset instead of reading past its end or building a broken graph.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace arstage::nrbf {

enum class PrimitiveType : uint8_t {
  Boolean = 1,
  Byte = 2,
  Char = 3,
  Decimal = 5,
  Double = 6,
  Int16 = 7,
  Int32 = 8,
  Int64 = 9,
  SByte = 10,
  Single = 11,
  TimeSpan = 12,
  DateTime = 13,
  UInt16 = 14,
  UInt32 = 15,
  UInt64 = 16,
  Null = 17,
  String = 18,
};

enum class BinaryType : uint8_t {
  Primitive = 0,
  String = 1,
  Object = 2,
  SystemClass = 3,
  Class = 4,
  ObjectArray = 5,
  StringArray = 6,
  PrimitiveArray = 7,
};

// The declared type of a member or of an array's elements.
struct MemberType {
  BinaryType binary = BinaryType::Object;
  PrimitiveType primitive = PrimitiveType::Null;  // Primitive and PrimitiveArray
  std::string className;                          // SystemClass and Class
  std::string library;                            // Class: the library's name
  bool operator==(const MemberType&) const = default;
};

// A member value or an array element as read.
struct Value {
  enum class Kind { Null, Primitive, Reference };
  Kind kind = Kind::Null;
  PrimitiveType type = PrimitiveType::Null;
  bool boolean = false;
  int64_t integer = 0;       // signed integer types, TimeSpan, DateTime
  uint64_t unsignedInt = 0;  // unsigned integer types
  double number = 0;         // Single, Double
  std::string text;          // Char, Decimal, String (MemberPrimitiveTyped)
  int32_t reference = 0;     // Kind::Reference: the object's id
};

// A class as its metadata record describes it; shared by every object of the class.
struct ClassInfo {
  std::string name;
  std::string library;  // empty for a system class
  std::vector<std::string> memberNames;
  std::vector<MemberType> memberTypes;
};

struct Node {
  enum class Kind { Class, String, Array };
  Kind kind = Kind::Class;
  int32_t id = 0;
  std::shared_ptr<const ClassInfo> info;  // Class
  std::vector<Value> values;              // members (Class) or elements (Array)
  std::string text;                       // String
  MemberType elementType;                 // Array
  // The member of that name, or null.
  const Value* Member(std::string_view name) const;
  // The class name; empty for texts and arrays.
  const std::string& className() const;
};

struct Graph {
  int32_t rootId = 0;
  std::unordered_map<int32_t, Node> nodes;
  const Node* Find(int32_t id) const;
};

// Reads one whole stream (header to MessageEnd, nothing after it).
bool Read(std::string_view bytes, Graph& graph, std::string* error);

// ---- writing ----

struct ClassShape {
  std::string name;
  std::string library;  // empty: a system class
  std::vector<std::pair<std::string, MemberType>> members;
  bool valueType = false;  // written inline where it is used, with a negative id
};

struct WObject;
using WObjectPtr = std::shared_ptr<WObject>;

struct WValue {
  enum class Kind { Null, Boolean, Int32, Single, String, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  int32_t int32 = 0;
  float single = 0;
  std::string text;
  WObjectPtr object;

  static WValue Null() { return {}; }
  static WValue Bool(bool b);
  static WValue Int(int32_t i);
  static WValue Float(float f);
  static WValue Str(const std::optional<std::string>& s);
  static WValue Obj(WObjectPtr o);
};

// A class instance (shape set) or a single-dimension array (shape null).
struct WObject {
  const ClassShape* shape = nullptr;
  MemberType elementType;  // arrays
  std::vector<WValue> values;
};

// Lays out the graph reached from root. Values must match their declared types
// (std::logic_error otherwise).
std::string Write(const WObjectPtr& root);

}  // namespace arstage::nrbf
