// A field added to one record's table reaches the JSON reader, the JSON writer and
// the campaign file's layout, writer and reader, with no other change. Shown on a
// record of this test: the file link as it is, and the same with two fields more.
#include <gtest/gtest.h>

#include <algorithm>

#include "server/ServerJson.h"
#include "server/ServerJsonWriter.h"
#include "stamp/NrbfFormat.h"
#include "stamp/StampFile.h"

namespace arstage {
namespace {

using record::Field;
using record::Kind;

struct LinkAsItIs {
  int32_t Id = 0;
  OptText Type;
  OptText Format;
};
constexpr auto Describe(const LinkAsItIs*) {
  return record::Fields("Link", Field{"Id", &LinkAsItIs::Id, Kind::Int}, Field{"Type", &LinkAsItIs::Type, Kind::Text},
                        Field{"Format", &LinkAsItIs::Format, Kind::Text});
}

struct LinkWithMore {
  int32_t Id = 0;
  OptText Type;
  OptText Format;
  OptText Mirror;
  int32_t Priority = 0;
};
constexpr auto Describe(const LinkWithMore*) {
  return record::Fields(
      "Link", Field{"Id", &LinkWithMore::Id, Kind::Int}, Field{"Type", &LinkWithMore::Type, Kind::Text},
      Field{"Format", &LinkWithMore::Format, Kind::Text}, Field{"Mirror", &LinkWithMore::Mirror, Kind::Text},
      Field{"Priority", &LinkWithMore::Priority, Kind::Int});
}

// The link reached as a nested record and in an array, as the file links are.
struct Holder {
  std::shared_ptr<LinkWithMore> One;
  Array<LinkWithMore> Many;
};
constexpr auto Describe(const Holder*) {
  return record::Fields("Holder", Field{"One", &Holder::One, Kind::Record}, Field{"Many", &Holder::Many, Kind::Array});
}

TEST(RecordTable, TheTestRecordIsTheLinkAsItIs) {
  const Link real{7, "client", "marker"};
  const LinkAsItIs copy{7, "client", "marker"};
  EXPECT_EQ(ToJsonText(copy), ToJsonText(real));
  EXPECT_EQ(EncodeRecordGraph(copy), EncodeRecordGraph(real));
}

TEST(RecordTable, NewFieldsReachTheJsonReaderAndWriter) {
  auto read = ServerJson::Decode<Holder>(
      R"({"One": {"Id": 7, "Type": "client", "Format": "marker", "mirror": "https://m.example/7", "PRIORITY": 3},
          "Many": [{"Id": 8, "Mirror": null}, null]})");
  ASSERT_TRUE(read.ok()) << read.error().message();
  const Holder& h = **read;
  ASSERT_TRUE(h.One);
  EXPECT_EQ(h.One->Mirror, "https://m.example/7");
  EXPECT_EQ(h.One->Priority, 3);
  ASSERT_TRUE(h.Many && h.Many->size() == 2u);
  EXPECT_FALSE((*h.Many)[0]->Mirror.has_value());
  EXPECT_EQ((*h.Many)[1], nullptr);

  EXPECT_EQ(ToJsonText(*h.One),
            R"({"Id":7,"Type":"client","Format":"marker","Mirror":"https://m.example/7","Priority":3})");
  EXPECT_EQ(ToJsonText(h),
            R"({"One":{"Id":7,"Type":"client","Format":"marker","Mirror":"https://m.example/7","Priority":3},)"
            R"("Many":[{"Id":8,"Type":null,"Format":null,"Mirror":null,"Priority":0},null]})");

  // Their values are checked like every other field's.
  auto wrong = ServerJson::Decode<Holder>(R"({"Many": [{"Priority": "high"}]})");
  ASSERT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error().message().find("Holder at Many[0].Priority: expected a whole number"), std::string::npos)
      << wrong.error().message();
}

TEST(RecordTable, NewFieldsReachTheCampaignFile) {
  Holder h;
  h.One = std::make_shared<LinkWithMore>(LinkWithMore{7, "client", "marker", "https://m.example/7", 3});
  h.Many.emplace(std::vector<std::shared_ptr<LinkWithMore>>{h.One, nullptr, std::make_shared<LinkWithMore>()});
  const std::string bytes = EncodeRecordGraph(h);

  // The class layout names the new members with their types.
  nrbf::Graph graph;
  std::string error;
  ASSERT_TRUE(nrbf::Read(bytes, graph, &error)) << error;
  const nrbf::ClassInfo* link = nullptr;
  for (const auto& [id, node] : graph.nodes)
    if (node.kind == nrbf::Node::Kind::Class && node.info->name == "Link") link = node.info.get();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->memberNames, (std::vector<std::string>{"Id", "Type", "Format", "Mirror", "Priority"}));
  EXPECT_EQ(link->memberTypes[3].binary, nrbf::BinaryType::String);
  EXPECT_EQ(link->memberTypes[4].binary, nrbf::BinaryType::Primitive);
  EXPECT_EQ(link->memberTypes[4].primitive, nrbf::PrimitiveType::Int32);

  // The reader fills them, and the record shared by two places stays one.
  auto back = DecodeRecordGraph<Holder>(bytes);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ((*back)->One->Mirror, "https://m.example/7");
  EXPECT_EQ((*back)->One->Priority, 3);
  EXPECT_EQ((*back)->One, (*(*back)->Many)[0]);
  EXPECT_EQ(EncodeRecordGraph(**back), bytes);

  // Files written before the fields existed still read, with the fields at their
  // defaults; a reader without the fields ignores them.
  auto old = DecodeRecordGraph<LinkWithMore>(EncodeRecordGraph(LinkAsItIs{5, "t", "f"}));
  ASSERT_TRUE(old.ok()) << old.error().message();
  EXPECT_EQ((*old)->Id, 5);
  EXPECT_FALSE((*old)->Mirror.has_value());
  EXPECT_EQ((*old)->Priority, 0);
  auto older = DecodeRecordGraph<LinkAsItIs>(EncodeRecordGraph(*h.One));
  ASSERT_TRUE(older.ok()) << older.error().message();
  EXPECT_EQ((*older)->Format, "marker");
}

}  // namespace
}  // namespace arstage
