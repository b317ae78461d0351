#pragma once
// Every record is described once, by a table of its fields beside its declaration:
// the field's name, the member it fills and its kind. The JSON reader and writer and
// the campaign file's layout, reader and writer all work from these tables, so a new
// field is one new line in one table.
//
// A table is a constexpr function found by argument-dependent lookup:
//
//   constexpr auto Describe(const Link*) {
//     using record::Field, record::Kind;
//     return record::Fields("Link", Field{"Id", &Link::Id, Kind::Int}, ...);
//   }
//
// which ARSTAGE_RECORD writes from the member names and kinds alone, so that a
// field's name is its member's name:
//
//   ARSTAGE_RECORD(Link, (Id, Int), (Type, Text), (Format, Text))
//   ARSTAGE_RECORD(MainInfoData, (Code, Text), (TrackerCode, Text, "target_name"), ...)
//
// (the third element, where there is one, is the JSON key). Fields are listed in
// declaration order, which is also the order of the JSON keys and of the campaign
// file's members. TypeOf<R>() gives the same table as data for code that handles
// records it does not name (record::Type below).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "server/OrderedMap.h"
#include "server/RecordPool.h"

namespace arstage {

// nullopt is JSON null or a missing key, which the player tells apart from an empty
// text (TrackerCode, CmsLastUpdate, Url...).
using OptText = std::optional<std::string>;
// nullopt for a missing or null array; an element that was null is a null pointer.
template <class T>
using Array = std::optional<std::vector<std::shared_ptr<T>>>;
// A dictionary from text to records, in insertion order; nullopt when absent.
template <class T>
using RecordMap = std::optional<OrderedMap<std::string, std::shared_ptr<T>>>;

namespace record {

enum class Kind : uint8_t {
  Text,        // OptText
  NumberText,  // OptText of a decimal number, which a server may also send as a JSON number
  Int,         // int32_t
  Float,       // float
  Bool,        // bool
  Enum,        // an enumeration over int32_t (a value type of its own in the campaign file)
  Record,      // std::shared_ptr<R>, null when absent
  Array,       // Array<R>
  Map,         // RecordMap<R>
};

template <class R, class M>
struct Field {
  std::string_view name;  // as declared: the campaign file's member name and the JSON key
  M R::*member;
  Kind kind;
  std::string_view key = {};  // the JSON key, where the server uses another one
};

// Spelled out for compilers without deduction from an aggregate's members (clang 14).
template <class R, class M>
Field(std::string_view, M R::*, Kind) -> Field<R, M>;
template <class R, class M>
Field(std::string_view, M R::*, Kind, std::string_view) -> Field<R, M>;

template <class R, class... M>
struct Table {
  std::string_view name;  // the record's class name
  std::tuple<Field<R, M>...> fields;
};

template <class R, class... M>
constexpr Table<R, M...> Fields(std::string_view name, Field<R, M>... fields) {
  return {name, {fields...}};
}

// The table of an enumeration: its class name in the campaign file.
struct EnumTable {
  std::string_view name;
};

template <class R>
concept Described = requires {
  Describe(static_cast<const R*>(nullptr));
};

struct Type;

// One field as data.
struct FieldInfo {
  std::string_view name;
  std::string_view key;  // the JSON key
  Kind kind;
  size_t offset;               // of the member within the record
  const Type* type = nullptr;  // Record, Array, Map: the record held
  std::string_view enumName;   // Enum
};

// A record type as data, with the operations on the members that hold such records:
// a slot is a std::shared_ptr<R>, an array an Array<R>, a map a RecordMap<R>.
struct Type {
  std::string_view name;
  std::span<const FieldInfo> fields;

  void* (*make)(void* slot);  // a new default record in the slot, returned
  const void* (*get)(const void* slot);
  void (*reset)(void* slot);
  std::shared_ptr<void> (*share)(const void* slot);
  void (*assign)(void* slot, const std::shared_ptr<void>& record);  // a record of this type

  bool (*arrayHas)(const void* array);
  size_t (*arraySize)(const void* array);
  const void* (*arraySlot)(const void* array, size_t index);
  void (*arrayStart)(void* array);    // present and empty
  void* (*arrayAppend)(void* array);  // a new null slot at the end
  void (*arrayReset)(void* array);

  bool (*mapHas)(const void* map);
  size_t (*mapSize)(const void* map);
  const std::string& (*mapKey)(const void* map, size_t index);
  const void* (*mapSlot)(const void* map, size_t index);
  void (*mapStart)(void* map);
  void (*mapReset)(void* map);
  void* (*mapAdd)(void* map, std::string key);  // a new null slot; null when the key is present

  static void* Member(void* record, const FieldInfo& f) { return static_cast<char*>(record) + f.offset; }
  static const void* Member(const void* record, const FieldInfo& f) {
    return static_cast<const char*>(record) + f.offset;
  }
};

namespace detail {

template <class M>
struct Held {
  using type = void;
};
template <class R>
struct Held<std::shared_ptr<R>> {
  using type = R;
};
template <class R>
struct Held<Array<R>> {
  using type = R;
};
template <class R>
struct Held<RecordMap<R>> {
  using type = R;
};

template <class M>
constexpr bool Fits(Kind k) {
  switch (k) {
    case Kind::Text:
    case Kind::NumberText:
      return std::is_same_v<M, OptText>;
    case Kind::Int:
      return std::is_same_v<M, int32_t>;
    case Kind::Float:
      return std::is_same_v<M, float>;
    case Kind::Bool:
      return std::is_same_v<M, bool>;
    case Kind::Enum:
      if constexpr (std::is_enum_v<M>)
        return std::is_same_v<std::underlying_type_t<M>, int32_t>;
      else
        return false;
    case Kind::Record:
      return std::is_same_v<M, std::shared_ptr<typename Held<M>::type>>;
    case Kind::Array:
      return std::is_same_v<M, Array<typename Held<M>::type>>;
    case Kind::Map:
      return std::is_same_v<M, RecordMap<typename Held<M>::type>>;
  }
  return false;
}

template <class R>
struct Ops {
  using Slot = std::shared_ptr<R>;
  using List = Array<R>;
  using Dict = RecordMap<R>;
  static void* Make(void* s) {
    auto& slot = *static_cast<Slot*>(s);
    slot = MakeRecord<R>();
    return slot.get();
  }
  static const void* Get(const void* s) { return static_cast<const Slot*>(s)->get(); }
  static void Reset(void* s) { static_cast<Slot*>(s)->reset(); }
  static std::shared_ptr<void> Share(const void* s) { return *static_cast<const Slot*>(s); }
  static void Assign(void* s, const std::shared_ptr<void>& r) {
    *static_cast<Slot*>(s) = std::static_pointer_cast<R>(r);
  }

  static bool ArrayHas(const void* a) { return static_cast<const List*>(a)->has_value(); }
  static size_t ArraySize(const void* a) { return (*static_cast<const List*>(a))->size(); }
  static const void* ArraySlot(const void* a, size_t i) { return &(**static_cast<const List*>(a))[i]; }
  static void ArrayStart(void* a) { static_cast<List*>(a)->emplace(); }
  static void* ArrayAppend(void* a) { return &(*static_cast<List*>(a))->emplace_back(); }
  static void ArrayReset(void* a) { static_cast<List*>(a)->reset(); }

  static bool MapHas(const void* m) { return static_cast<const Dict*>(m)->has_value(); }
  static size_t MapSize(const void* m) { return (*static_cast<const Dict*>(m))->size(); }
  static const std::string& MapKey(const void* m, size_t i) {
    return (*static_cast<const Dict*>(m))->begin()[long(i)].first;
  }
  static const void* MapSlot(const void* m, size_t i) {
    return &(*static_cast<const Dict*>(m))->begin()[long(i)].second;
  }
  static void MapStart(void* m) { static_cast<Dict*>(m)->emplace(); }
  static void MapReset(void* m) { static_cast<Dict*>(m)->reset(); }
  static void* MapAdd(void* m, std::string key) { return (*static_cast<Dict*>(m))->TryAdd(std::move(key), nullptr); }
};

template <class R>
const Type& TypeOf();

template <class M>
const Type* HeldType() {
  using H = typename Held<M>::type;
  if constexpr (std::is_void_v<H>)
    return nullptr;
  else
    return &TypeOf<H>();
}

template <class M>
constexpr std::string_view EnumName() {
  if constexpr (std::is_enum_v<M>)
    return Describe(static_cast<const M*>(nullptr)).name;
  else
    return {};
}

template <class R>
struct Built {
  static constexpr auto kTable = Describe(static_cast<const R*>(nullptr));
  static constexpr size_t kCount = std::tuple_size_v<decltype(kTable.fields)>;

  std::array<FieldInfo, kCount> fields;
  Type type;

  Built() {
    // Offsets are taken from a real record, so any layout the compiler picks is fine.
    const R probe{};
    [&]<size_t... I>(std::index_sequence<I...>) { (Set<I>(probe), ...); }
    (std::make_index_sequence<kCount>());
    type = Type{kTable.name,         fields,
                &Ops<R>::Make,       &Ops<R>::Get,
                &Ops<R>::Reset,      &Ops<R>::Share,
                &Ops<R>::Assign,     &Ops<R>::ArrayHas,
                &Ops<R>::ArraySize,  &Ops<R>::ArraySlot,
                &Ops<R>::ArrayStart, &Ops<R>::ArrayAppend,
                &Ops<R>::ArrayReset, &Ops<R>::MapHas,
                &Ops<R>::MapSize,    &Ops<R>::MapKey,
                &Ops<R>::MapSlot,    &Ops<R>::MapStart,
                &Ops<R>::MapReset,   &Ops<R>::MapAdd};
  }

  template <size_t I>
  void Set(const R& probe) {
    constexpr auto f = std::get<I>(kTable.fields);
    using M = std::remove_cvref_t<decltype(probe.*(f.member))>;
    static_assert(Fits<M>(f.kind), "the kind of a field does not suit its member's type");
    fields[I] =
        FieldInfo{f.name,
                  f.key.empty() ? f.name : f.key,
                  f.kind,
                  size_t(reinterpret_cast<const char*>(&(probe.*(f.member))) - reinterpret_cast<const char*>(&probe)),
                  HeldType<M>(),
                  EnumName<M>()};
  }
};

// Built on first use. Record types nest as a tree (no record holds its own type),
// so building one builds the types it holds first.
template <class R>
const Type& TypeOf() {
  static const Built<R> built;
  return built.type;
}

}  // namespace detail

using detail::TypeOf;

}  // namespace record
}  // namespace arstage

#define ARSTAGE_RECORD(R, ...) \
  constexpr auto Describe(const R*) { return ::arstage::record::Fields(#R, ARSTAGE_RECORD_FIELDS(R, __VA_ARGS__)); }

// Applies ARSTAGE_RECORD_FIELD to every (name, kind[, key]) of a table: a macro
// that names itself again through ARSTAGE_RECORD_AGAIN, rescanned by the expansions.
#define ARSTAGE_RECORD_FIELDS(R, ...) __VA_OPT__(ARSTAGE_RECORD_X4(ARSTAGE_RECORD_STEP(R, __VA_ARGS__)))
#define ARSTAGE_RECORD_STEP(R, entry, ...)           \
  ARSTAGE_RECORD_FIELD(R, ARSTAGE_RECORD_OPEN entry) \
  __VA_OPT__(, ARSTAGE_RECORD_AGAIN ARSTAGE_RECORD_PARENS(R, __VA_ARGS__))
#define ARSTAGE_RECORD_AGAIN() ARSTAGE_RECORD_STEP
#define ARSTAGE_RECORD_PARENS ()
#define ARSTAGE_RECORD_OPEN(...) __VA_ARGS__
#define ARSTAGE_RECORD_FIELD(R, ...) ARSTAGE_RECORD_ENTRY(R, __VA_ARGS__)
#define ARSTAGE_RECORD_ENTRY(R, name, kind, ...) \
  ::arstage::record::Field { #name, &R::name, ::arstage::record::Kind::kind __VA_OPT__(, __VA_ARGS__) }
#define ARSTAGE_RECORD_X4(...) ARSTAGE_RECORD_X3(ARSTAGE_RECORD_X3(ARSTAGE_RECORD_X3(ARSTAGE_RECORD_X3(__VA_ARGS__))))
#define ARSTAGE_RECORD_X3(...) ARSTAGE_RECORD_X2(ARSTAGE_RECORD_X2(ARSTAGE_RECORD_X2(ARSTAGE_RECORD_X2(__VA_ARGS__))))
#define ARSTAGE_RECORD_X2(...) ARSTAGE_RECORD_X1(ARSTAGE_RECORD_X1(ARSTAGE_RECORD_X1(ARSTAGE_RECORD_X1(__VA_ARGS__))))
#define ARSTAGE_RECORD_X1(...) __VA_ARGS__
