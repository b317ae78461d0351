#include "stamp/StampFile.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <typeindex>

#include "server/ServerRecords.h"
#include "stamp/NrbfFormat.h"

namespace arstage {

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

// The names the platform serializer gave the app's assembly and the system library.
const std::string kLibrary = "ARStage, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
const std::string kCorlib = "mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089";
const std::string kDictionary = "System.Collections.Generic.Dictionary`2[";
const std::string kPair = "System.Collections.Generic.KeyValuePair`2[";

MemberType S() { return {BinaryType::String, PrimitiveType::Null, {}, {}}; }
MemberType P(PrimitiveType p) { return {BinaryType::Primitive, p, {}, {}}; }
MemberType C(const std::string& name) { return {BinaryType::Class, PrimitiveType::Null, name, kLibrary}; }
MemberType Sys(const std::string& name) { return {BinaryType::SystemClass, PrimitiveType::Null, name, {}}; }
const MemberType kInt = P(PrimitiveType::Int32);
const MemberType kBool = P(PrimitiveType::Boolean);
const MemberType kSingle = P(PrimitiveType::Single);

ClassShape Shape(std::string name, std::vector<std::pair<std::string, MemberType>> members, bool valueType = false,
                 bool system = false) {
  return ClassShape{std::move(name), system ? std::string() : kLibrary, std::move(members), valueType};
}

std::string StringKeyed(const std::string& generic, const std::string& valueClass) {
  return generic + "[System.String, " + kCorlib + "],[" + valueClass + ", " + kLibrary + "]]";
}

// A Dictionary<string, V> as the serializer writes it: with its pairs, or without the
// KeyValuePairs member when empty.
struct DictionaryShapes {
  ClassShape full, empty, pair;
  MemberType pairType;
  explicit DictionaryShapes(const std::string& valueClass);
};

const ClassShape& ComparerShape() {
  static const ClassShape s = Shape("System.Collections.Generic.GenericEqualityComparer`1[[System.String, " + kCorlib + "]]",
                                    {}, false, true);
  return s;
}

DictionaryShapes::DictionaryShapes(const std::string& valueClass) {
  const std::string name = StringKeyed(kDictionary, valueClass);
  pairType = Sys(StringKeyed(kPair, valueClass));
  std::vector<std::pair<std::string, MemberType>> members = {
      {"Version", kInt}, {"Comparer", Sys(ComparerShape().name)}, {"HashSize", kInt}};
  empty = Shape(name, members, false, true);
  members.push_back({"KeyValuePairs", Sys(pairType.className + "[]")});
  full = Shape(name, members, false, true);
  pair = Shape(pairType.className, {{"key", S()}, {"value", C(valueClass)}}, true, true);
}

struct Shapes {
  ClassShape link = Shape("Link", {{"Id", kInt}, {"Type", S()}, {"Format", S()}});
  ClassShape fileLink = Shape("FileLink", {{"Link", C("Link")}, {"Checksum", S()}, {"FileBytes", kInt}, {"Extension", S()}});
  ClassShape matrix = Shape("Matrix", {{"X", kInt}, {"Y", kInt}, {"Z", kInt}});
  ClassShape mask = Shape("Mask", {{"Color", C("Matrix")}, {"Treshold", kSingle}});
  ClassShape specificVideo = Shape("SpecificVideo", {{"VideoType", S()}, {"Mask", C("Mask")}});
  ClassShape profile = Shape("Profile", {{"Sex", S()}, {"MinAge", kInt}, {"MaxAge", kInt}, {"Area", S()}, {"Platform", S()}});
  ClassShape location = Shape("Location", {{"Lat", kSingle}, {"Lng", kSingle}, {"Radius", kSingle}});
  ClassShape possibleTime = Shape("PossibleTime", {{"Start", S()}, {"End", S()}, {"PossibleType", kBool}});
  ClassShape condition = Shape("Condition", {{"Propability", kInt},
                                             {"Profile", C("Profile")},
                                             {"PossibleTime", C("PossibleTime")},
                                             {"Location", C("Location")}});
  ClassShape usage = Shape("Usage", {{"Start", S()}, {"End", S()}, {"FixRandom", kBool}, {"RerollTime", S()},
                                     {"RerollDayWeek", S()}});
  ClassShape info = Shape("Info", {{"Publisher", S()}, {"Copyright", S()}, {"SaveFlag", kBool}, {"BlockFlag", kBool}});
  ClassShape interactive = Shape("Interactive", {{"EnableFlag", kBool}, {"AutoPlayFlag", kBool}});
  ClassShape contentData = Shape("ContentData", {{"ContentCode", S()},
                                                 {"ContentName", S()},
                                                 {"Type", S()},
                                                 {"FullScreen", kBool},
                                                 {"FitContentType", kInt},
                                                 {"AnchorType", S()},
                                                 {"StayVisible", kBool},
                                                 {"LoopFlag", kBool},
                                                 {"Content", C("FileLink")},
                                                 {"VideoSpecification", C("SpecificVideo")},
                                                 {"Offset", C("Matrix")},
                                                 {"Rotation", C("Matrix")},
                                                 {"Scale", kSingle},
                                                 {"CaptureDenied", kBool},
                                                 {"Condition", C("Condition")},
                                                 {"Info", C("Info")},
                                                 {"Interactive", C("Interactive")},
                                                 {"Url", S()}});
  ClassShape mainInfoData = Shape("MainInfoData", {{"Code", S()},
                                                   {"TrackerCode", S()},
                                                   {"Width", kInt},
                                                   {"Height", kInt},
                                                   {"Name", S()},
                                                   {"Thumbnail", C("FileLink")},
                                                   {"Usage", C("Usage")},
                                                   {"Order", kInt},
                                                   {"HintsText", S()},
                                                   {"ContentData", C("ContentData[]")},
                                                   {"InteractiveData", C("ContentData[]")}});
  ClassShape scanType = Shape("ScanType", {{"value__", kInt}}, true);
  ClassShape stampLocal = Shape("StampLocal", {{"IsScanned", kBool}, {"Type", C("ScanType")}, {"InfoData", C("MainInfoData")}});
  DictionaryShapes stampMap{"StampLocal"};
  ClassShape campaignLocal = Shape("CampaignLocal", {{"ClientId", kInt},
                                                     {"Code", S()},
                                                     {"IsClaimed", kBool},
                                                     {"IsDiscovered", kBool},
                                                     {"Name", S()},
                                                     {"Detail", S()},
                                                     {"CompleteMessage", S()},
                                                     {"GetRewardMessage", S()},
                                                     {"SiteUrl", S()},
                                                     {"Publisher", S()},
                                                     {"Copyright", S()},
                                                     {"ThumbnailType", S()},
                                                     {"StartDate", S()},
                                                     {"EndDate", S()},
                                                     {"RewardName", S()},
                                                     {"CleaningFlag", kBool},
                                                     {"TestMode", kBool},
                                                     {"RewardContent", C("ContentData")},
                                                     {"StampData", Sys(StringKeyed(kDictionary, "StampLocal"))}});
  DictionaryShapes campaignMap{"CampaignLocal"};
  ClassShape stampRallyLocal =
      Shape("StampRallyLocal", {{"DeviceId", S()}, {"CampaignData", Sys(StringKeyed(kDictionary, "CampaignLocal"))}});
};

const Shapes& AllShapes() {
  static const Shapes s;
  return s;
}

// The bucket count the platform's dictionary has after count additions.
int32_t HashSizeFor(size_t count) {
  auto isPrime = [](int64_t n) {
    if (n < 2) return false;
    for (int64_t d = 2; d * d <= n; ++d)
      if (n % d == 0) return false;
    return true;
  };
  static const int32_t primes[] = {3, 7, 11, 17, 23, 29, 37, 47, 59, 71, 89, 107, 131, 163, 197, 239, 293, 353, 431,
                                   521, 631, 761, 919, 1103, 1327, 1597, 1931, 2333, 2801, 3371, 4049, 4861, 5839,
                                   7013, 8419, 10103, 12143, 14591, 17519, 21023, 25229, 30293, 36353, 43627, 52361};
  auto getPrime = [&](int64_t min) -> int32_t {
    for (int32_t p : primes)
      if (p >= min) return p;
    for (int64_t n = min | 1; n < std::numeric_limits<int32_t>::max(); n += 2)
      if (isPrime(n)) return int32_t(n);
    return std::numeric_limits<int32_t>::max();
  };
  int32_t size = 0;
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
  WObjectPtr Root(const StampRallyLocal& s) {
    const Shapes& sh = AllShapes();
    return Make(&sh.stampRallyLocal,
                {WValue::Str(s.DeviceId), s.CampaignData ? WValue::Obj(Map(sh.campaignMap, *s.CampaignData, [this](const auto& c) {
                   return Campaign(c);
                 }))
                                                         : WValue::Null()});
  }

 private:
  static WObjectPtr Make(const ClassShape* shape, std::vector<WValue> values) {
    auto o = std::make_shared<WObject>();
    o->shape = shape;
    o->values = std::move(values);
    return o;
  }

  // One written object per record, so records shared in memory stay shared in the file.
  template <class T, class F>
  WValue Shared(const std::shared_ptr<T>& record, F build) {
    if (!record) return WValue::Null();
    const auto key = std::make_pair(std::type_index(typeid(T)), static_cast<const void*>(record.get()));
    auto it = written_.find(key);
    if (it != written_.end()) return WValue::Obj(it->second);
    WObjectPtr o = build(*record);
    written_[key] = o;
    return WValue::Obj(o);
  }

  WObjectPtr Comparer() {
    if (!comparer_) comparer_ = Make(&ComparerShape(), {});
    return comparer_;
  }

  template <class V, class F>
  WObjectPtr Map(const DictionaryShapes& shapes, const OrderedMap<std::string, std::shared_ptr<V>>& map, F value) {
    std::vector<WValue> members = {WValue::Int(int32_t(map.size())), WValue::Obj(Comparer()),
                                   WValue::Int(HashSizeFor(map.size()))};
    if (map.empty()) return Make(&shapes.empty, std::move(members));
    auto pairs = std::make_shared<WObject>();
    pairs->elementType = shapes.pairType;
    for (const auto& [key, v] : map) pairs->values.push_back(WValue::Obj(Make(&shapes.pair, {WValue::Str(key), value(v)})));
    members.push_back(WValue::Obj(pairs));
    return Make(&shapes.full, std::move(members));
  }

  WValue Link(const std::shared_ptr<::arstage::Link>& l) {
    return Shared(l, [this](const ::arstage::Link& r) {
      return Make(&AllShapes().link, {WValue::Int(r.Id), WValue::Str(r.Type), WValue::Str(r.Format)});
    });
  }
  WValue File(const std::shared_ptr<FileLink>& f) {
    return Shared(f, [this](const FileLink& r) {
      return Make(&AllShapes().fileLink,
                  {Link(r.Link), WValue::Str(r.Checksum), WValue::Int(r.FileBytes), WValue::Str(r.Extension)});
    });
  }
  WValue Mat(const std::shared_ptr<Matrix>& m) {
    return Shared(m, [](const Matrix& r) {
      return Make(&AllShapes().matrix, {WValue::Int(r.X), WValue::Int(r.Y), WValue::Int(r.Z)});
    });
  }
  WValue MaskOf(const std::shared_ptr<::arstage::Mask>& m) {
    return Shared(m, [this](const ::arstage::Mask& r) {
      return Make(&AllShapes().mask, {Mat(r.Color), WValue::Float(r.Treshold)});
    });
  }
  WValue Video(const std::shared_ptr<SpecificVideo>& v) {
    return Shared(v, [this](const SpecificVideo& r) {
      return Make(&AllShapes().specificVideo, {WValue::Str(r.VideoType), MaskOf(r.Mask)});
    });
  }
  WValue ConditionOf(const std::shared_ptr<::arstage::Condition>& c) {
    return Shared(c, [this](const ::arstage::Condition& r) {
      const Shapes& sh = AllShapes();
      WValue profile = Shared(r.Profile, [&](const ::arstage::Profile& p) {
        return Make(&sh.profile, {WValue::Str(p.Sex), WValue::Int(p.MinAge), WValue::Int(p.MaxAge),
                                  WValue::Str(p.Area), WValue::Str(p.Platform)});
      });
      WValue time = Shared(r.PossibleTime, [&](const ::arstage::PossibleTime& p) {
        return Make(&sh.possibleTime, {WValue::Str(p.Start), WValue::Str(p.End), WValue::Bool(p.PossibleType)});
      });
      WValue location = Shared(r.Location, [&](const ::arstage::Location& p) {
        return Make(&sh.location, {WValue::Float(p.Lat), WValue::Float(p.Lng), WValue::Float(p.Radius)});
      });
      return Make(&sh.condition, {WValue::Int(r.Propability), profile, time, location});
    });
  }
  WValue UsageOf(const std::shared_ptr<::arstage::Usage>& u) {
    return Shared(u, [](const ::arstage::Usage& r) {
      return Make(&AllShapes().usage, {WValue::Str(r.Start), WValue::Str(r.End), WValue::Bool(r.FixRandom),
                                       WValue::Str(r.RerollTime), WValue::Str(r.RerollDayWeek)});
    });
  }
  WValue InfoOf(const std::shared_ptr<::arstage::Info>& i) {
    return Shared(i, [](const ::arstage::Info& r) {
      return Make(&AllShapes().info, {WValue::Str(r.Publisher), WValue::Str(r.Copyright), WValue::Bool(r.SaveFlag),
                                      WValue::Bool(r.BlockFlag)});
    });
  }
  WValue InteractiveOf(const std::shared_ptr<::arstage::Interactive>& i) {
    return Shared(i, [](const ::arstage::Interactive& r) {
      return Make(&AllShapes().interactive, {WValue::Bool(r.EnableFlag), WValue::Bool(r.AutoPlayFlag)});
    });
  }
  WValue Content(const std::shared_ptr<ContentData>& c) {
    return Shared(c, [this](const ContentData& r) {
      return Make(&AllShapes().contentData,
                  {WValue::Str(r.ContentCode), WValue::Str(r.ContentName), WValue::Str(r.Type),
                   WValue::Bool(r.FullScreen), WValue::Int(r.FitContentType), WValue::Str(r.AnchorType),
                   WValue::Bool(r.StayVisible), WValue::Bool(r.LoopFlag), File(r.Content),
                   Video(r.VideoSpecification), Mat(r.Offset), Mat(r.Rotation), WValue::Float(r.Scale),
                   WValue::Bool(r.CaptureDenied), ConditionOf(r.Condition), InfoOf(r.Info),
                   InteractiveOf(r.Interactive), WValue::Str(r.Url)});
    });
  }
  WValue Contents(const Array<ContentData>& list) {
    if (!list) return WValue::Null();
    auto a = std::make_shared<WObject>();
    a->elementType = C("ContentData");
    for (const auto& c : *list) a->values.push_back(Content(c));
    return WValue::Obj(a);
  }
  WValue MainInfo(const std::shared_ptr<MainInfoData>& m) {
    return Shared(m, [this](const MainInfoData& r) {
      return Make(&AllShapes().mainInfoData,
                  {WValue::Str(r.Code), WValue::Str(r.TrackerCode), WValue::Int(r.Width), WValue::Int(r.Height),
                   WValue::Str(r.Name), File(r.Thumbnail), UsageOf(r.Usage), WValue::Int(r.Order),
                   WValue::Str(r.HintsText), Contents(r.ContentData), Contents(r.InteractiveData)});
    });
  }
  WValue Stamp(const std::shared_ptr<StampLocal>& s) {
    return Shared(s, [this](const StampLocal& r) {
      const Shapes& sh = AllShapes();
      WObjectPtr type = Make(&sh.scanType, {WValue::Int(int32_t(r.Type))});
      return Make(&sh.stampLocal, {WValue::Bool(r.IsScanned), WValue::Obj(type), MainInfo(r.InfoData)});
    });
  }
  WValue Campaign(const std::shared_ptr<CampaignLocal>& c) {
    return Shared(c, [this](const CampaignLocal& r) {
      const Shapes& sh = AllShapes();
      WValue stamps = r.StampData ? WValue::Obj(Map(sh.stampMap, *r.StampData, [this](const auto& s) { return Stamp(s); }))
                                  : WValue::Null();
      return Make(&sh.campaignLocal,
                  {WValue::Int(r.ClientId), WValue::Str(r.Code), WValue::Bool(r.IsClaimed),
                   WValue::Bool(r.IsDiscovered), WValue::Str(r.Name), WValue::Str(r.Detail),
                   WValue::Str(r.CompleteMessage), WValue::Str(r.GetRewardMessage), WValue::Str(r.SiteUrl),
                   WValue::Str(r.Publisher), WValue::Str(r.Copyright), WValue::Str(r.ThumbnailType),
                   WValue::Str(r.StartDate), WValue::Str(r.EndDate), WValue::Str(r.RewardName),
                   WValue::Bool(r.CleaningFlag), WValue::Bool(r.TestMode), Content(r.RewardContent), stamps});
    });
  }

  std::map<std::pair<std::type_index, const void*>, WObjectPtr> written_;
  WObjectPtr comparer_;
};

// ---------- reading ----------

struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where a value sits ("CampaignLocal.StampData[2].value"), spelled out only for an
// error message: decoding a healthy file builds no path texts.
struct At {
  const At* parent = nullptr;
  const char* name = nullptr;  // a member, or null for an element
  size_t index = 0;
  std::string str() const {
    std::string base = parent ? parent->str() : std::string();
    if (name) return base.empty() ? std::string(name) : base + "." + name;
    return base + "[" + std::to_string(index) + "]";
  }
  At Member(const char* member) const { return At{this, member, 0}; }
  At Element(size_t i) const { return At{this, nullptr, i}; }
};

[[noreturn]] void Fail(const At& at, const std::string& why) { throw DecodeError(at.str() + ": " + why); }

class Decoder {
 public:
  explicit Decoder(const nrbf::Graph& g) : g_(g) {}

  std::shared_ptr<StampRallyLocal> Root() {
    const Node* root = g_.Find(g_.rootId);
    if (!root || root->kind != Node::Kind::Class || root->className() != "StampRallyLocal")
      throw DecodeError("not a stamp-rally file: the root object is " +
                        (root && root->kind == Node::Kind::Class ? root->className() : std::string("not a class")));
    Value ref;
    ref.kind = Value::Kind::Reference;
    ref.reference = g_.rootId;
    const At top{nullptr, "StampRallyLocal", 0};
    return Object<StampRallyLocal>(&ref, "StampRallyLocal", top, [this](Fields& f, StampRallyLocal& r) {
      r.DeviceId = f.Str("DeviceId");
      r.CampaignData = Map<CampaignLocal>(f, "CampaignData", [this](const Value* v, const At& at) { return Campaign(v, at); });
    });
  }

 private:
  class Fields {
   public:
    Fields(Decoder& d, const Node& n, const At& at) : d_(d), n_(n), at_(at) {}
    At Where(const char* name) const { return at_.Member(name); }
    const Value* Get(const char* name) const { return n_.Member(name); }
    const At& at() const { return at_; }

    std::optional<std::string> Str(const char* name) const { return d_.Text(Get(name), at_, name); }
    int32_t Int(const char* name) const {
      const Value* v = Get(name);
      if (!v) return 0;
      if (v->kind == Value::Kind::Primitive) {
        switch (v->type) {
          case PrimitiveType::SByte:
          case PrimitiveType::Int16:
          case PrimitiveType::Int32:
          case PrimitiveType::Int64:
            if (v->integer >= INT32_MIN && v->integer <= INT32_MAX) return int32_t(v->integer);
            break;
          case PrimitiveType::Byte:
          case PrimitiveType::UInt16:
          case PrimitiveType::UInt32:
          case PrimitiveType::UInt64:
            if (v->unsignedInt <= uint64_t(INT32_MAX)) return int32_t(v->unsignedInt);
            break;
          default: break;
        }
      }
      Fail(Where(name), "not a 32-bit whole number");
    }
    bool Bool(const char* name) const {
      const Value* v = Get(name);
      if (!v) return false;
      if (v->kind == Value::Kind::Primitive && v->type == PrimitiveType::Boolean) return v->boolean;
      Fail(Where(name), "not a flag");
    }
    float Float(const char* name) const {
      const Value* v = Get(name);
      if (!v) return 0;
      if (v->kind == Value::Kind::Primitive && (v->type == PrimitiveType::Single || v->type == PrimitiveType::Double))
        return float(v->number);
      Fail(Where(name), "not a decimal number");
    }

   private:
    Decoder& d_;
    const Node& n_;
    const At& at_;
  };

  const Node& Target(const Value* v, const At& at) {
    if (v->kind != Value::Kind::Reference) Fail(at, "a plain value where an object belongs");
    return *g_.Find(v->reference);  // every reference was checked by the reader
  }

  std::optional<std::string> Text(const Value* v, const At& parent, const char* name) {
    if (!v || v->kind == Value::Kind::Null) return std::nullopt;
    if (v->kind == Value::Kind::Primitive) {
      if (v->type == PrimitiveType::String || v->type == PrimitiveType::Char) return v->text;
      Fail(parent.Member(name), "not a text");
    }
    const Node& n = Target(v, parent.Member(name));
    if (n.kind != Node::Kind::String) Fail(parent.Member(name), "not a text");
    return n.text;
  }

  // A record of class cls; the same object read twice gives the same record.
  template <class T, class F>
  std::shared_ptr<T> Object(const Value* v, const char* cls, const At& at, F fill) {
    if (!v || v->kind == Value::Kind::Null) return nullptr;
    const Node& n = Target(v, at);
    if (n.kind != Node::Kind::Class || n.className() != cls)
      Fail(at, std::string("expected ") + cls + ", found " +
                   (n.kind == Node::Kind::Class ? n.className() : std::string("a text or an array")));
    if (auto it = cache_.find(n.id); it != cache_.end()) return std::static_pointer_cast<T>(it->second);
    if (!open_.insert(n.id).second) Fail(at, "object " + std::to_string(n.id) + " contains itself");
    auto record = std::make_shared<T>();
    Fields f(*this, n, at);
    fill(f, *record);
    open_.erase(n.id);
    cache_[n.id] = record;
    return record;
  }

  template <class V, class F>
  std::optional<OrderedMap<std::string, std::shared_ptr<V>>> Map(Fields& f, const char* name, F value) {
    const Value* v = f.Get(name);
    const At where = f.Where(name);
    if (!v || v->kind == Value::Kind::Null) return std::nullopt;
    const Node& dict = Target(v, where);
    if (dict.kind != Node::Kind::Class || dict.className().rfind(kDictionary, 0) != 0) Fail(where, "not a dictionary");
    OrderedMap<std::string, std::shared_ptr<V>> out;
    const Value* pairs = dict.Member("KeyValuePairs");
    if (!pairs || pairs->kind == Value::Kind::Null) return out;  // an empty dictionary
    const Node& array = Target(pairs, where);
    if (array.kind != Node::Kind::Array) Fail(where, "its pairs are not an array");
    for (size_t i = 0; i < array.values.size(); ++i) {
      const At at = where.Element(i);
      const Value& e = array.values[i];
      if (e.kind == Value::Kind::Null) Fail(at, "missing pair");
      const Node& pair = Target(&e, at);
      if (pair.kind != Node::Kind::Class || pair.className().rfind(kPair, 0) != 0) Fail(at, "not a key-value pair");
      auto key = Text(pair.Member("key"), at, "key");
      if (!key) Fail(at, "null key");
      if (!out.Add(*key, value(pair.Member("value"), at.Member("value")))) Fail(at, "the key " + *key + " occurs twice");
    }
    return out;
  }

  Array<ContentData> Contents(Fields& f, const char* name) {
    const Value* v = f.Get(name);
    const At where = f.Where(name);
    if (!v || v->kind == Value::Kind::Null) return std::nullopt;
    const Node& array = Target(v, where);
    if (array.kind != Node::Kind::Array) Fail(where, "not an array");
    std::vector<std::shared_ptr<ContentData>> out;
    out.reserve(array.values.size());
    for (size_t i = 0; i < array.values.size(); ++i) out.push_back(Content(&array.values[i], where.Element(i)));
    return out;
  }

  std::shared_ptr<::arstage::Link> LinkOf(const Value* v, const At& at) {
    return Object<::arstage::Link>(v, "Link", at, [](Fields& f, ::arstage::Link& r) {
      r.Id = f.Int("Id");
      r.Type = f.Str("Type");
      r.Format = f.Str("Format");
    });
  }
  std::shared_ptr<FileLink> File(const Value* v, const At& at) {
    return Object<FileLink>(v, "FileLink", at, [this](Fields& f, FileLink& r) {
      r.Link = LinkOf(f.Get("Link"), f.Where("Link"));
      r.Checksum = f.Str("Checksum");
      r.FileBytes = f.Int("FileBytes");
      r.Extension = f.Str("Extension");
    });
  }
  std::shared_ptr<Matrix> Mat(const Value* v, const At& at) {
    return Object<Matrix>(v, "Matrix", at, [](Fields& f, Matrix& r) {
      r.X = f.Int("X");
      r.Y = f.Int("Y");
      r.Z = f.Int("Z");
    });
  }
  std::shared_ptr<ContentData> Content(const Value* v, const At& at) {
    return Object<ContentData>(v, "ContentData", at, [this](Fields& f, ContentData& r) {
      r.ContentCode = f.Str("ContentCode");
      r.ContentName = f.Str("ContentName");
      r.Type = f.Str("Type");
      r.FullScreen = f.Bool("FullScreen");
      r.FitContentType = f.Get("FitContentType") ? f.Int("FitContentType") : 1;
      r.AnchorType = f.Str("AnchorType");
      r.StayVisible = f.Bool("StayVisible");
      r.LoopFlag = f.Bool("LoopFlag");
      r.Content = File(f.Get("Content"), f.Where("Content"));
      r.VideoSpecification = Object<SpecificVideo>(
          f.Get("VideoSpecification"), "SpecificVideo", f.Where("VideoSpecification"), [this](Fields& g, SpecificVideo& s) {
            s.VideoType = g.Str("VideoType");
            s.Mask = Object<::arstage::Mask>(g.Get("Mask"), "Mask", g.Where("Mask"), [this](Fields& h, ::arstage::Mask& m) {
              m.Color = Mat(h.Get("Color"), h.Where("Color"));
              m.Treshold = h.Float("Treshold");
            });
          });
      r.Offset = Mat(f.Get("Offset"), f.Where("Offset"));
      r.Rotation = Mat(f.Get("Rotation"), f.Where("Rotation"));
      r.Scale = f.Float("Scale");
      r.CaptureDenied = f.Bool("CaptureDenied");
      r.Condition = Object<::arstage::Condition>(
          f.Get("Condition"), "Condition", f.Where("Condition"), [this](Fields& g, ::arstage::Condition& c) {
            c.Propability = g.Int("Propability");
            c.Profile = Object<::arstage::Profile>(g.Get("Profile"), "Profile", g.Where("Profile"),
                                                   [](Fields& h, ::arstage::Profile& p) {
                                                     p.Sex = h.Str("Sex");
                                                     p.MinAge = h.Int("MinAge");
                                                     p.MaxAge = h.Int("MaxAge");
                                                     p.Area = h.Str("Area");
                                                     p.Platform = h.Str("Platform");
                                                   });
            c.PossibleTime = Object<::arstage::PossibleTime>(g.Get("PossibleTime"), "PossibleTime",
                                                             g.Where("PossibleTime"),
                                                             [](Fields& h, ::arstage::PossibleTime& p) {
                                                               p.Start = h.Str("Start");
                                                               p.End = h.Str("End");
                                                               p.PossibleType = h.Bool("PossibleType");
                                                             });
            c.Location = Object<::arstage::Location>(g.Get("Location"), "Location", g.Where("Location"),
                                                     [](Fields& h, ::arstage::Location& l) {
                                                       l.Lat = h.Float("Lat");
                                                       l.Lng = h.Float("Lng");
                                                       l.Radius = h.Float("Radius");
                                                     });
          });
      r.Info = Object<::arstage::Info>(f.Get("Info"), "Info", f.Where("Info"), [](Fields& g, ::arstage::Info& i) {
        i.Publisher = g.Str("Publisher");
        i.Copyright = g.Str("Copyright");
        i.SaveFlag = g.Bool("SaveFlag");
        i.BlockFlag = g.Bool("BlockFlag");
      });
      r.Interactive = Object<::arstage::Interactive>(f.Get("Interactive"), "Interactive", f.Where("Interactive"),
                                                     [](Fields& g, ::arstage::Interactive& i) {
                                                       i.EnableFlag = g.Bool("EnableFlag");
                                                       i.AutoPlayFlag = g.Bool("AutoPlayFlag");
                                                     });
      r.Url = f.Str("Url");
    });
  }
  std::shared_ptr<MainInfoData> MainInfo(const Value* v, const At& at) {
    return Object<MainInfoData>(v, "MainInfoData", at, [this](Fields& f, MainInfoData& r) {
      r.Code = f.Str("Code");
      r.TrackerCode = f.Str("TrackerCode");
      r.Width = f.Int("Width");
      r.Height = f.Int("Height");
      r.Name = f.Str("Name");
      r.Thumbnail = File(f.Get("Thumbnail"), f.Where("Thumbnail"));
      r.Usage = Object<::arstage::Usage>(f.Get("Usage"), "Usage", f.Where("Usage"), [](Fields& g, ::arstage::Usage& u) {
        u.Start = g.Str("Start");
        u.End = g.Str("End");
        u.FixRandom = g.Bool("FixRandom");
        u.RerollTime = g.Str("RerollTime");
        u.RerollDayWeek = g.Str("RerollDayWeek");
      });
      r.Order = f.Int("Order");
      r.HintsText = f.Str("HintsText");
      r.ContentData = Contents(f, "ContentData");
      r.InteractiveData = Contents(f, "InteractiveData");
    });
  }
  ScanType Scan(const Value* v, const At& at) {
    // The enum is a record of its own; a bare number is read as well.
    if (!v || v->kind == Value::Kind::Null) return ScanType::Marker;
    if (v->kind == Value::Kind::Primitive && v->type == PrimitiveType::Int32) return ScanType(int32_t(v->integer));
    const Node& n = Target(v, at);
    if (n.kind != Node::Kind::Class || n.className() != "ScanType") Fail(at, "not a ScanType");
    Fields f(*this, n, at);
    return ScanType(f.Int("value__"));
  }
  std::shared_ptr<StampLocal> Stamp(const Value* v, const At& at) {
    return Object<StampLocal>(v, "StampLocal", at, [this](Fields& f, StampLocal& r) {
      r.IsScanned = f.Bool("IsScanned");
      r.Type = Scan(f.Get("Type"), f.Where("Type"));
      r.InfoData = MainInfo(f.Get("InfoData"), f.Where("InfoData"));
    });
  }
  std::shared_ptr<CampaignLocal> Campaign(const Value* v, const At& at) {
    return Object<CampaignLocal>(v, "CampaignLocal", at, [this](Fields& f, CampaignLocal& r) {
      r.ClientId = f.Int("ClientId");
      r.Code = f.Str("Code");
      r.IsClaimed = f.Bool("IsClaimed");
      r.IsDiscovered = f.Bool("IsDiscovered");
      r.Name = f.Str("Name");
      r.Detail = f.Str("Detail");
      r.CompleteMessage = f.Str("CompleteMessage");
      r.GetRewardMessage = f.Str("GetRewardMessage");
      r.SiteUrl = f.Str("SiteUrl");
      r.Publisher = f.Str("Publisher");
      r.Copyright = f.Str("Copyright");
      r.ThumbnailType = f.Str("ThumbnailType");
      r.StartDate = f.Str("StartDate");
      r.EndDate = f.Str("EndDate");
      r.RewardName = f.Str("RewardName");
      r.CleaningFlag = f.Bool("CleaningFlag");
      r.TestMode = f.Bool("TestMode");
      r.RewardContent = Content(f.Get("RewardContent"), f.Where("RewardContent"));
      r.StampData = Map<StampLocal>(f, "StampData", [this](const Value* s, const At& a) { return Stamp(s, a); });
    });
  }

  const nrbf::Graph& g_;
  std::map<int32_t, std::shared_ptr<void>> cache_;
  std::set<int32_t> open_;
};

}  // namespace

std::shared_ptr<StampRallyLocal> DecodeStampRally(std::string_view bytes, std::string* error) {
  nrbf::Graph graph;
  std::string why;
  if (!nrbf::Read(bytes, graph, &why)) {
    if (error) *error = "not a readable object stream: " + why;
    return nullptr;
  }
  try {
    return Decoder(graph).Root();
  } catch (const DecodeError& e) {
    if (error) *error = e.what();
  }
  return nullptr;
}

std::string EncodeStampRally(const StampRallyLocal& store) { return nrbf::Write(Encoder().Root(store)); }

}  // namespace arstage
