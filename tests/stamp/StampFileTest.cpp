// The campaign file against a file written by the platform's own serializer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "StampJson.h"
#include "server/ServerRecords.h"
#include "stamp/NrbfFormat.h"
#include "stamp/StampFile.h"

namespace arstage {
namespace {

namespace fs = std::filesystem;
using Json = StampJson::Json;

// The folder comes from a compile-time definition, so the tests do not depend on the working
// directory.
const fs::path kFixtures = fs::path(ARSTAGE_FIXTURES_DIR) / "nrbf";

// The store, or null with the reason.
std::shared_ptr<StampRallyLocal> Decode(std::string_view bytes, std::string* error = nullptr) {
  auto store = DecodeStampRally(bytes);
  if (store) return *store;
  // Every refusal in these tests passes through here, so each one is also checked to be a Decode
  // error. On success the caller's error text is left as it was.
  EXPECT_EQ(store.error().kind(), Error::Kind::Decode);
  if (error) *error = store.error().message();
  return nullptr;
}

std::string Slurp(const fs::path& p) {
  // Binary mode matters: text mode could translate line-ending bytes on some platforms and shift
  // everything after them.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Holds the serializer's file and its expected values, loaded afresh for each test, so a test may
// alter its copy.
class StampFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp returns from it and keeps the test body from running, so the bodies can rely
    // on both members being filled.
    if (!fs::exists(kFixtures / "strc-full.dat"))
      GTEST_SKIP() << "fixture folder " << kFixtures << " is absent (it lives beside the project, in ../shared)";
    bytes = Slurp(kFixtures / "strc-full.dat");
    expected = Json::parse(Slurp(kFixtures / "strc-full.dat.json"));
  }
  std::string bytes;
  Json expected;
};

TEST_F(StampFileTest, ReadsEveryValueOfTheSerializersFile) {
  std::string error;
  auto store = Decode(bytes, &error);
  ASSERT_TRUE(store) << error;
  EXPECT_EQ(StampJson::Difference(expected, StampJson::ToJson(*store)), "");

  // The stamp record the serializer wrote once and referenced twice is one record here.
  const auto& stamps = *store->CampaignData->At("CAMP1")->StampData;
  // These compare shared_ptr addresses, not contents: two equal copies of the record would fail
  // here although the JSON comparison above cannot tell them apart.
  EXPECT_EQ(stamps.At("S1")->InfoData, stamps.At("S2")->InfoData);
  EXPECT_NE(stamps.At("S1")->InfoData, stamps.At("Q1")->InfoData);
  EXPECT_EQ(stamps.At("Q1")->Type, ScanType::Qr);
  // Maps keep the file's order.
  std::vector<std::string> order;
  for (const auto& [code, s] : stamps) order.push_back(code);
  EXPECT_EQ(order, (std::vector<std::string>{"S1", "S2", "Q1"}));
  EXPECT_EQ(store->CampaignData->At("CAMP1")->GetDiscoveredStampCount(), 2);
  EXPECT_EQ(store->CampaignData->At("CAMP2")->GetDiscoveredStampCount(), 0);
  EXPECT_TRUE(store->CampaignData->At("CAMP2")->StampData->empty());
}

TEST_F(StampFileTest, WrittenFileReadsBackWithTheSameValuesAndSharing) {
  auto store = Decode(bytes);
  ASSERT_TRUE(store);
  const std::string written = EncodeStampRally(*store);
  std::string error;
  auto again = Decode(written, &error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(StampJson::Difference(expected, StampJson::ToJson(*again)), "");
  const auto& stamps = *again->CampaignData->At("CAMP1")->StampData;
  EXPECT_EQ(stamps.At("S1")->InfoData, stamps.At("S2")->InfoData);
  // Laid out the same way every time: a save of an unchanged store changes no byte.
  EXPECT_EQ(EncodeStampRally(*again), written);
  // Shared records and equal texts are written once, so ours is no larger.
  EXPECT_LE(written.size(), bytes.size());
}

// Parses both files down to their raw records, since a wrong library or member type could still
// decode to the right values.
TEST_F(StampFileTest, WriterDescribesEveryClassAsTheSerializerDoes) {
  // Class name -> (library, member names, member types) for every class record.
  using Shape = std::tuple<std::string, std::vector<std::string>, std::vector<nrbf::MemberType>>;
  auto shapes = [](const std::string& data) {
    nrbf::Graph g;
    std::string error;
    EXPECT_TRUE(nrbf::Read(data, g, &error)) << error;
    std::map<std::string, std::set<std::vector<std::string>>> names;
    std::map<std::pair<std::string, std::vector<std::string>>, Shape> out;
    // Keyed by name and member list together, so one class name with two layouts keeps two
    // entries, while repeated objects of one layout collapse into one.
    for (const auto& [id, n] : g.nodes)
      if (n.kind == nrbf::Node::Kind::Class)
        out[{n.info->name, n.info->memberNames}] = Shape{n.info->library, n.info->memberNames, n.info->memberTypes};
    return out;
  };
  auto theirs = shapes(bytes);
  auto ours = shapes(EncodeStampRally(*Decode(bytes)));
  // Equal sizes rule out extra classes on our side; the loop below then finds missing or differing
  // ones.
  EXPECT_EQ(theirs.size(), ours.size());
  for (const auto& [key, shape] : theirs) {
    auto it = ours.find(key);
    // Fatal, unlike the other checks in the loop, because the iterator is dereferenced next.
    ASSERT_NE(it, ours.end()) << "missing class " << key.first;
    EXPECT_TRUE(it->second == shape) << key.first;
  }
}

TEST_F(StampFileTest, EveryTruncationIsRefusedWithAReason) {
  // Covers every proper prefix, from the empty file up to one byte short of the whole.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::string error;
    EXPECT_FALSE(Decode(std::string_view(bytes).substr(0, n), &error)) << n;
    EXPECT_FALSE(error.empty()) << n;
  }
  std::string error;
  EXPECT_FALSE(Decode(bytes + "x", &error));
  EXPECT_NE(error.find("after the end record"), std::string::npos) << error;
}

TEST_F(StampFileTest, GarbledFilesFailCleanlyOrReadAsARecord) {
  // The fixed seed, and plain modulo instead of a library distribution, give the same damage on
  // every run, so a failing round can be repeated.
  std::mt19937 gen(12345);
  int refused = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string garbled = bytes;
    const int flips = 1 + int(gen() % 4);
    // Up to four bytes change: a random value may equal the old one, and two picks may hit the
    // same place.
    for (int i = 0; i < flips; ++i) garbled[gen() % garbled.size()] = char(gen());
    std::string error;
    auto store = Decode(garbled, &error);
    if (!store) {
      ++refused;
      EXPECT_FALSE(error.empty());
    } else {
      // Whatever survives is a whole store that writes out and reads back.
      EXPECT_TRUE(Decode(EncodeStampRally(*store)));
    }
  }
  // At least 501 of the 1500 rounds must be refused, so a reader that accepts nearly anything does
  // not pass.
  EXPECT_GT(refused, 500);
}

TEST_F(StampFileTest, DamageIsNamed) {
  // Replaces the first match in a fresh copy of the file, leaving the member untouched for the
  // next case. The patterns hold zero bytes, so they are built with an explicit length; a bare
  // literal would end at the first zero.
  auto patchedFirst = [&](const std::string& from, const std::string& to) {
    std::string s = bytes;
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos);
    s.replace(at, from.size(), to);
    return s;
  };
  // Each replacement has the length of what it replaces, so only the patched value is wrong and
  // the later bytes stay aligned. For instance, the little-endian reference 4 becomes FF FF FF 7F,
  // which is 2147483647, an id no object has. In the version case the trailing 0c, the start of
  // the library record, ties the match to the end of the header.
  struct Case {
    const char* what;
    std::string data;
    const char* reason;
  } cases[] = {
      // DeviceId's CampaignData member refers to object 4: point it nowhere.
      {"dangling reference",
       patchedFirst(std::string("\x09\x04\x00\x00\x00", 5), std::string("\x09\xFF\xFF\xFF\x7F", 5)), "missing object"},
      {"unknown record", patchedFirst(std::string("\x09\x04\x00\x00\x00", 5), std::string("\x63\x04\x00\x00\x00", 5)),
       "unknown record type"},
      {"not a header", "\x01" + bytes.substr(1), "header"},
      {"other version",
       patchedFirst(std::string("\x01\x00\x00\x00\x00\x00\x00\x00\x0c", 9),
                    std::string("\x02\x00\x00\x00\x00\x00\x00\x00\x0c", 9)),
       "version"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Decode(c.data, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }

  // A well-formed stream of another graph, and a field of the wrong kind.
  nrbf::ClassShape other{"SomethingElse", "Other, Version=1.0.0.0", {{"X", {nrbf::BinaryType::String, {}, {}, {}}}}};
  auto root = std::make_shared<nrbf::WObject>();
  // The object only points at its shape, so the shape must outlive the Write call.
  root->shape = &other;
  root->values = {nrbf::WValue::Str("x")};
  std::string error;
  EXPECT_FALSE(Decode(nrbf::Write(root), &error));
  EXPECT_NE(error.find("SomethingElse"), std::string::npos) << error;

  // The class name is now the expected one, so decoding gets past the root check and fails at the
  // member. The single value lines up with the single member of the shape.
  nrbf::ClassShape wrong{
      "StampRallyLocal", "ARStage", {{"DeviceId", {nrbf::BinaryType::Primitive, nrbf::PrimitiveType::Int32, {}, {}}}}};
  root->shape = &wrong;
  root->values = {nrbf::WValue::Int(7)};
  EXPECT_FALSE(Decode(nrbf::Write(root), &error));
  EXPECT_NE(error.find("StampRallyLocal.DeviceId"), std::string::npos) << error;
}

// Built in memory and so not tied to the fixture folder: these checks run even where the
// serializer's file is absent.
TEST(StampFileShapes, EmptyAndNullMapsAndNullRecordsRoundTrip) {
  StampRallyLocal store;
  store.DeviceId = "d";
  store.CampaignData.emplace();
  auto c = std::make_shared<CampaignLocal>();
  c->Code = "C";
  // Makes the map present but empty, which must come back different from the map D never sets.
  c->StampData.emplace();
  store.CampaignData->Add("C", c);
  auto d = std::make_shared<CampaignLocal>();  // no stamp map at all
  d->Code = "D";
  d->ClientId = -5;
  store.CampaignData->Add("D", d);
  std::string error;
  auto back = Decode(EncodeStampRally(store), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_TRUE(back->CampaignData->At("C")->StampData && back->CampaignData->At("C")->StampData->empty());
  EXPECT_FALSE(back->CampaignData->At("D")->StampData.has_value());
  EXPECT_EQ(back->CampaignData->At("D")->ClientId, -5);
  EXPECT_FALSE(back->CampaignData->At("D")->Name.has_value());

  // Neither member is set, so both must read back as absent, not as an empty text or an empty map.
  StampRallyLocal empty;
  auto none = Decode(EncodeStampRally(empty), &error);
  ASSERT_TRUE(none) << error;
  EXPECT_FALSE(none->DeviceId.has_value());
  EXPECT_FALSE(none->CampaignData.has_value());
}

}  // namespace
}  // namespace arstage
