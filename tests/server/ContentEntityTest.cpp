/*
 * Checks how a decoded server reply becomes lookups by code, tracker name, file id and client, and
 * how one such entity is merged over another. Most tests decode a JSON text, build an entity from
 * the shared reply and compare lookups, sometimes going back to the reply to see what the build
 * shares with it or changes in it. Tests that expect a build to fail call Build directly, because
 * the Built helper counts an error as a test failure. The last test pins a separate table of
 * display states.
 */
#include <gtest/gtest.h>

#include "server/DisplayMatrix.h"
#include "server/MarkerEntity.h"
#include "server/MarkerlessEntity.h"
#include "server/ServerJson.h"

namespace arstage {
namespace {

// A decoding error is recorded without ending the test, and the result is then null. The message
// is read only when the check fails, since gtest evaluates the streamed part only then.
std::shared_ptr<JSONContent> Reply(const std::string& json) {
  auto d = ServerJson::Decode<JSONContent>(json);
  EXPECT_TRUE(d.ok()) << d.error().message();
  return d.value_or(nullptr);
}

// The entity type cannot be deduced from the reply, so callers name it. On failure this returns
// null, and because an ASSERT leaves only the function it stands in, each test repeats its own
// ASSERT_TRUE before dereferencing.
template <class E>
std::shared_ptr<E> Built(const std::shared_ptr<JSONContent>& reply) {
  auto built = E::Build(reply);
  EXPECT_TRUE(built.ok()) << built.error().message();
  return built.value_or(nullptr);
}

// Holds the awkward shapes on purpose: code A twice, an empty tracker name, a null content and a
// null list entry, a campaign without stamps, and a client whose marker set has a null link.
const char* kMarkerList = R"({
 "CmsLastUpdate": "S1", "ServerDatetime": "2024-05-02 11:22:33",
 "ClientMarkers": [
  {"ClientId": 5,
   "MarkerData": {"Link": {"Id": 5, "Type": "client", "Format": "marker"}, "Checksum": "aa", "FileBytes": 10,
                  "Extension": "dat",
     "Markers": [
       {"Code": "A", "target_name": "img_a", "Thumbnail": {"Link": {"Id": 1, "Type": "marker_condition", "Format": "thumbnail"}},
        "ContentData": [{"ContentCode": "CA1", "Content": {"Link": {"Id": 11}}},
                        {"ContentCode": "CA2", "Content": null},
                        null,
                        {"ContentCode": "CA3", "Content": {"Link": {"Id": 13}}}]},
       {"Code": "B", "target_name": ""},
       {"Code": "A", "target_name": "img_a2", "Name": "later A"}]},
   "QrData": [{"Code": "Q1", "Thumbnail": {"Link": {"Id": 2}}}],
   "StampRallyData": {"Link": {"Id": 5, "Type": "stamp_rally", "Format": "marker"}, "Checksum": "bb", "FileBytes": 20,
     "Campaign": [
       {"Code": "CAMP1", "Info": {"SaveFlag": false}, "Thumbnail": {"Link": {"Id": 3}},
        "Stamps": {"MarkerData": [{"Code": "S1"}], "QrData": [{"Code": "SQ1"}]}},
       {"Code": "CAMP2", "Info": {"SaveFlag": false}, "Thumbnail": {"Link": {"Id": 4}}}]}},
  {"ClientId": 6, "MarkerData": {"Link": null, "Markers": [{"Code": "X"}]}}
 ]})";

TEST(MarkerEntity, BuildsEveryMapFromAList) {
  auto reply = Reply(kMarkerList);
  auto e_ = Built<MarkerEntity>(reply);
  ASSERT_TRUE(e_);
  MarkerEntity& e = *e_;
  EXPECT_EQ(e.UpdateDate, "S1");
  EXPECT_EQ(e.ServerDate, "2024-05-02 11:22:33");
  // Items: markers A, B (A replaced by the later one, keeping its place), QR, stamps.
  std::vector<std::string> codes;
  // The order is part of the check: markers, then QR items, then stamps, with the later A in the
  // first A's place.
  for (const auto& v : e.Values()) codes.push_back(*v->Code);
  EXPECT_EQ(codes, (std::vector<std::string>{"A", "B", "Q1", "S1", "SQ1"}));
  EXPECT_EQ(e["A"]->Name, "later A");
  // The later item has no list image, so the earlier one's stays.
  EXPECT_EQ(e.GetThumbnail("A")->Link->Id, 1);
  EXPECT_EQ(e.GetThumbnail("Q1")->Link->Id, 2);
  // A campaign's image is filed under the campaign's own code, although the list above shows that
  // the campaign itself is no item.
  EXPECT_EQ(e.GetThumbnail("CAMP1")->Link->Id, 3);
  // A campaign without stamps brings neither stamps nor its image, yet is saved.
  EXPECT_FALSE(e.m_FileLinkDatas.Contains("CAMP2"));
  // Build writes into the reply it is given: both flags are false in the JSON and true here.
  const auto& campaigns = *(*reply->ClientMarkers)[0]->StampRallyData->Campaign;
  EXPECT_TRUE(campaigns[0]->Info->SaveFlag);
  EXPECT_TRUE(campaigns[1]->Info->SaveFlag);
  // Tracker names: an empty one falls back to the code.
  EXPECT_EQ(e.GetCode("img_a"), "A");
  EXPECT_EQ(e.GetCode("img_a2"), "A");
  EXPECT_EQ(e.GetCode("B"), "B");
  EXPECT_FALSE(e.GetCode("Q1").has_value());  // QR items have no tracker name
  // Set files: markers of the set, stamps of the stamp set, QR items of none.
  EXPECT_EQ(e.MarkerCodes.At("A").LinkType, "client");
  EXPECT_EQ(e.MarkerCodes.At("S1").LinkType, "stamp_rally");
  EXPECT_EQ(e.MarkerCodes.At("S1").Checksum, "bb");
  EXPECT_FALSE(e.MarkerCodes.Contains("Q1"));
  EXPECT_EQ(e.MarkerClients.At(5).Bytes, 10);
  EXPECT_EQ(e.StampClients.At(5).Bytes, 20);
  // A client whose set file has no link contributes nothing from it.
  EXPECT_FALSE(e.MarkerClients.Contains(6));
  EXPECT_FALSE(e.ContainsKey("X"));
  // A QR item has no set file but still knows its client. An unknown code gives 0 instead of
  // throwing.
  EXPECT_EQ(e.GetClient("SQ1"), 5);
  EXPECT_EQ(e.GetClient("nope"), 0);
  // Records are shared with the reply, not copied.
  EXPECT_EQ(e["Q1"].get(), (*(*reply->ClientMarkers)[0]->QrData)[0].get());
}

TEST(MarkerEntity, LookupsByCodeAndFileId) {
  auto reply = Reply(kMarkerList);
  auto e_ = Built<MarkerEntity>(reply);
  ASSERT_TRUE(e_);
  MarkerEntity& e = *e_;
  // Square brackets and GetThumbnail throw when there is nothing to return, even for B, which
  // exists but has no image. The call operator used below gives null instead.
  EXPECT_THROW(e["missing"], std::out_of_range);
  EXPECT_THROW(e.GetThumbnail("B"), std::out_of_range);
  // "A" is the later item now, without contents.
  EXPECT_EQ(e("A", 11), nullptr);
  EXPECT_EQ(e("missing", 11), nullptr);
  // The search for file id 9 has to pass a content without a file and a null entry before it
  // reaches C1.
  auto first = Reply(R"({"ClientMarkers":[{"ClientId":1,"QrData":[{"Code":"Q",
      "ContentData":[{"ContentCode":"C0"},null,{"ContentCode":"C1","Content":{"Link":{"Id":9}}}]}]}]})");
  auto q_ = Built<MarkerEntity>(first);
  ASSERT_TRUE(q_);
  MarkerEntity& q = *q_;
  ASSERT_NE(q("Q", 9), nullptr);
  EXPECT_EQ(q("Q", 9)->ContentCode, "C1");
  EXPECT_EQ(q("Q", 10), nullptr);
  EXPECT_EQ(q.Count([](const auto& i) { return i->Code == "Q"; }), 1u);
}

TEST(MarkerEntity, EmptyOrMissingListsGiveEmptyMapsWithTheDates) {
  // A null list and an empty list must behave alike, and one reply must serve both entity types.
  for (const char* json : {R"({"ClientMarkers":null,"CmsLastUpdate":"S","ServerDatetime":"D"})",
                           R"({"ClientMarkers":[],"CmsLastUpdate":"S","ServerDatetime":"D"})"}) {
    auto reply = Reply(json);
    auto m_ = Built<MarkerEntity>(reply);
    ASSERT_TRUE(m_);
    MarkerEntity& m = *m_;
    auto l_ = Built<MarkerlessEntity>(reply);
    ASSERT_TRUE(l_);
    MarkerlessEntity& l = *l_;
    EXPECT_EQ(m.m_InfoDatas.size(), 0u);
    EXPECT_EQ(m.MarkerClients.size(), 0u);
    EXPECT_EQ(l.ClientIds.size(), 0u);
    EXPECT_EQ(m.UpdateDate, "S");
    EXPECT_EQ(l.ServerDate, "D");
  }
  // Even a null reply builds successfully, giving an entity whose date is unset rather than empty.
  auto none_ = Built<MarkerEntity>(nullptr);
  ASSERT_TRUE(none_);
  MarkerEntity& none = *none_;
  EXPECT_FALSE(none.UpdateDate.has_value());
}

TEST(MarkerEntity, BrokenBuildStepsFailTheWholeReply) {
  // After the first case come a null client, an item without a code, a null marker, and a campaign
  // that has an image and stamps but no code.
  const char* cases[] = {
      R"({"ClientMarkers":[{"ClientId":1,"StampRallyData":{"Campaign":[]}}]})",  // campaigns, no link
      R"({"ClientMarkers":[null]})",
      R"({"ClientMarkers":[{"QrData":[{"Name":"no code"}]}]})",
      R"({"ClientMarkers":[{"MarkerData":{"Link":{},"Markers":[null]}}]})",
      R"({"ClientMarkers":[{"StampRallyData":{"Link":{},"Campaign":[{"Thumbnail":{},"Stamps":{}}]}}]})",
  };
  for (const char* json : cases) {
    // A single bad record rejects the whole reply with a Decode error, so no partly filled entity
    // comes back.
    auto built = MarkerEntity::Build(Reply(json));
    EXPECT_FALSE(built.ok()) << json;
    EXPECT_EQ(built.error().kind(), Error::Kind::Decode) << json;
    EXPECT_FALSE(built.error().message().empty());
  }
  // Without campaigns a missing stamp-rally link is no failure.
  EXPECT_TRUE(MarkerEntity::Build(Reply(R"({"ClientMarkers":[{"StampRallyData":{}}]})")).ok());
}

TEST(MarkerEntity, MergeLaysTheOtherListOverThisOne) {
  auto base_ = Built<MarkerEntity>(Reply(kMarkerList));
  ASSERT_TRUE(base_);
  MarkerEntity& base = *base_;
  auto preview = MarkerEntity::Build(Reply(R"({"CmsLastUpdate":"S2","ServerDatetime":"D2","ClientMarkers":[
      {"ClientId":9,"MarkerData":{"Link":{"Id":9,"Type":"client","Format":"marker"},
       "Markers":[{"Code":"P","target_name":"img_p"},{"Code":"B","Name":"new B"}]}}]})"))
                     .value_or(nullptr);
  ASSERT_TRUE(preview);
  // B exists on both sides: its record and its client change from the base's, client 5, to the
  // preview's, client 9. P is new, and everything found only in the base stays.
  base.Merge(preview);
  EXPECT_EQ(base.UpdateDate, "S2");
  EXPECT_EQ(base.ServerDate, "D2");
  EXPECT_EQ(base["B"]->Name, "new B");
  EXPECT_EQ(base.GetClient("B"), 9);
  EXPECT_EQ(base.GetCode("img_p"), "P");
  EXPECT_TRUE(base.MarkerClients.Contains(9));
  EXPECT_TRUE(base.MarkerClients.Contains(5));  // nothing removed
  EXPECT_TRUE(base.ContainsKey("Q1"));
  // Merging a null entity changes nothing, so the date from the previous merge is still there.
  base.Merge(static_cast<const ContentEntity*>(nullptr));
  EXPECT_EQ(base.UpdateDate, "S2");
  // A markerless entity laid over a marker list adds its items, not its maps.
  auto other_ = Built<MarkerlessEntity>(Reply(R"({"ClientMarkers":[{"ClientId":4,"MarkerlessData":[{"Code":"L"}]}]})"));
  ASSERT_TRUE(other_);
  MarkerlessEntity& other = *other_;
  base.Merge(&other);
  EXPECT_TRUE(base.ContainsKey("L"));
  // The item L belongs to client 4 in its own entity, but that link is not carried over, so the
  // lookup falls back to 0.
  EXPECT_EQ(base.GetClient("L"), 0);
}

TEST(MarkerlessEntity, BuildsAndRejectsDuplicateCodes) {
  // Client 2 has no list at all and is simply passed over; the three items come from clients 1 and
  // 3.
  auto reply = Reply(R"({"CmsLastUpdate":"S","ClientMarkers":[
      {"ClientId":1,"MarkerlessData":[{"Code":"L1","Thumbnail":{"Link":{"Id":1}}},{"Code":"L2"}]},
      {"ClientId":2},
      {"ClientId":3,"MarkerlessData":[{"Code":"L3"}]}]})");
  auto e_ = Built<MarkerlessEntity>(reply);
  ASSERT_TRUE(e_);
  MarkerlessEntity& e = *e_;
  EXPECT_EQ(e.m_InfoDatas.size(), 3u);
  EXPECT_EQ(e.GetClient("L3"), 3);
  EXPECT_EQ(e.GetThumbnail("L1")->Link->Id, 1);
  // Unlike a marker list, where a later item replaces an earlier one, a repeated code here fails
  // the build, even across two clients. The message has to contain the code.
  auto duplicate = MarkerlessEntity::Build(Reply(R"({"ClientMarkers":[{"ClientId":1,"MarkerlessData":[{"Code":"D"}]},
      {"ClientId":2,"MarkerlessData":[{"Code":"D"}]}]})"));
  EXPECT_FALSE(duplicate.ok());
  const std::string error = duplicate.error().message();
  EXPECT_NE(error.find("D"), std::string::npos) << error;

  // Merging keeps the client ids of this list only.
  auto more_ = Built<MarkerlessEntity>(
      Reply(R"({"CmsLastUpdate":"T","ClientMarkers":[{"ClientId":8,"MarkerlessData":[{"Code":"L9",
      "Thumbnail":{"Link":{"Id":90}}}]}]})"));
  ASSERT_TRUE(more_);
  MarkerlessEntity& more = *more_;
  // Items, images and the date come across, but client ids do not: L9 belongs to client 8 in its
  // own list and gives 0 here.
  e.Merge(&more);
  EXPECT_TRUE(e.ContainsKey("L9"));
  EXPECT_EQ(e.GetThumbnail("L9")->Link->Id, 90);
  EXPECT_EQ(e.GetClient("L9"), 0);
  EXPECT_EQ(e.UpdateDate, "T");
}

TEST(DisplayMatrix, TableOfEveryCombination) {
  struct Row {
    bool fs, stay, tracked, visible, fullscreen, back;
  };
  // The eight rows cover all values of the three inputs. Visible is stay or tracked, and Back
  // equals stay. Fullscreen needs a visible item and either fs or lost tracking: with fs off and
  // stay on, it is 1 untracked (row 0,1,0) and 0 tracked (row 0,1,1).
  const Row rows[] = {
      {0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0}, {0, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 0, 1},
      {1, 0, 0, 0, 0, 0}, {1, 0, 1, 1, 1, 0}, {1, 1, 0, 1, 1, 1}, {1, 1, 1, 1, 1, 1},
  };
  for (const auto& r : rows) {
    const auto& d = DisplayMatrix::Instance()(r.fs, r.stay, r.tracked);
    // The streamed flags name the failing row, for example 010.
    EXPECT_EQ(d.Visible, r.visible) << r.fs << r.stay << r.tracked;
    EXPECT_EQ(d.Fullscreen, r.fullscreen) << r.fs << r.stay << r.tracked;
    EXPECT_EQ(d.Back, r.back) << r.fs << r.stay << r.tracked;
  }
  // Equal addresses show that each call returns the same object and not a new table.
  EXPECT_EQ(&DisplayMatrix::Instance(), &DisplayMatrix::Instance());
}

}  // namespace
}  // namespace arstage
