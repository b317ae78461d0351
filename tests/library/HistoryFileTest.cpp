// The history file's text: what the reader accepts, what it refuses, and that what the
// writer produces reads back to the same entries.
#include <gtest/gtest.h>

#include "library/FileTime.h"
#include "library/History.h"
#include "server/ServerJson.h"
#include "server/ServerJsonWriter.h"

using namespace arstage;

namespace {

// Null and absent fields end up alike, but what they become depends on the field: a number is 0,
// an optional stays unset, a flag is false. Unknown keys are skipped with whatever they hold, and
// a whole number may be written with a decimal point, as 2.0 is here.
TEST(HistoryFileTest, KeysMatchInAnyCaseAndOrderAndMissingOrNullFieldsAreDefaults) {
  const char* text = R"({
    "MarkerLesses": [{"IsStamp": true, "CODE": "L1", "expireddate": 5}],
    "markers": [
      {"contentData": {"contentcode": "C1", "CONTENT": {"link": {"id": 7, "type": "marker_condition", "format": "content"}}},
       "interactiveData": [null, {"ContentCode": "I1"}],
       "markerHeight": null, "markerwidth": 10, "code": "M1", "Name": "first",
       "imageCode": null, "createDate": 133000000000000000, "LASTSCANDATE": 2.0,
       "thumbnailPath": null, "unknown": {"deep": [1, 2, {"x": null}]}, "isDeleted": true},
      {"code": "M2"}
    ]})";
  Histories h;
  std::string error;
  ASSERT_TRUE(DecodeHistories(text, h, &error)) << error;
  ASSERT_EQ(h.markers.size(), 2u);
  const History& m1 = *h.markers[0];
  EXPECT_EQ(m1.code, "M1");
  EXPECT_EQ(m1.name.value_or(""), "first");
  EXPECT_FALSE(m1.imageCode);
  EXPECT_EQ(m1.markerWidth, 10);
  EXPECT_EQ(m1.markerHeight, 0);
  EXPECT_EQ(m1.createDate, 133000000000000000LL);
  EXPECT_EQ(m1.lastScanDate, 2);
  // Unlike imageCode, which stays unset on null, this field turns null into an empty string.
  EXPECT_TRUE(m1.thumbnailPath.empty());
  EXPECT_TRUE(m1.isDeleted);
  ASSERT_TRUE(m1.contentData && m1.contentData->Content && m1.contentData->Content->Link);
  EXPECT_EQ(m1.contentData->ContentCode.value_or(""), "C1");
  EXPECT_EQ(m1.contentData->Content->Link->Id, 7);
  // The text has no such key, so the 1 shows that decoding leaves a record's initial values alone
  // instead of zeroing them.
  EXPECT_EQ(m1.contentData->FitContentType, 1) << "the server record's own default";
  ASSERT_TRUE(m1.interactiveData);
  ASSERT_EQ(m1.interactiveData->size(), 2u);
  // A null item keeps its place as a null pointer, so the positions of later items hold and
  // callers must check each one before use.
  EXPECT_EQ((*m1.interactiveData)[0], nullptr);
  const History& m2 = *h.markers[1];
  EXPECT_EQ(m2.code, "M2");
  EXPECT_FALSE(m2.contentData);
  EXPECT_FALSE(m2.interactiveData);
  EXPECT_FALSE(m2.isDeleted || m2.isPreview || m2.isStamp);
  ASSERT_EQ(h.markerlesses.size(), 1u);
  EXPECT_TRUE(h.markerlesses[0]->isStamp);
  EXPECT_EQ(h.markerlesses[0]->expiredDate, 5);

  // Written and read again, nothing changes.
  const std::string written = EncodeHistories(h);
  Histories again;
  ASSERT_TRUE(DecodeHistories(written, again, &error)) << error;
  // The stores are compared through the writer's text, so this also needs the order of entries and
  // the form of numbers to be the same on every write.
  EXPECT_EQ(EncodeHistories(again), written);
}

TEST(HistoryFileTest, EmptyTextsAreAnEmptyStoreAndEntriesWithoutCodeAreLeftOut) {
  for (const char* empty : {"", "  \n", "null", "{}", R"({"markers": null, "markerlesses": []})"}) {
    Histories h;
    std::string error;
    EXPECT_TRUE(DecodeHistories(empty, h, &error)) << empty << ": " << error;
    EXPECT_TRUE(h.markers.empty() && h.markerlesses.empty()) << empty;
  }
  Histories h;
  std::vector<std::string> skipped;
  // Only the last of the four entries is kept: an empty code is still a code, a missing or null
  // one is not. Three are left out but skipped gets two items, so its size is not the number of
  // entries dropped. The error pointer may be null.
  ASSERT_TRUE(
      DecodeHistories(R"({"markers": [{"name": "x"}, {"code": null}, null, {"code": ""}]})", h, nullptr, &skipped));
  ASSERT_EQ(h.markers.size(), 1u);
  EXPECT_EQ(h.markers[0]->code, "");
  EXPECT_EQ(skipped.size(), 2u);
}

// One bad value refuses the whole file, unlike an entry without a code, which is merely left out.
// Numbers must fit their field: 4294967296 is 2^32, too wide for a 32-bit width, and
// 18446744073709551615 is 2^64 - 1, past the signed 64-bit range. A 1 does not pass for true, and
// the byte 0xff is refused because it is never valid UTF-8.
TEST(HistoryFileTest, ValuesOfTheWrongKindFailTheWholeFileWithThePlace) {
  struct Case {
    const char* text;
    const char* place;
  } cases[] = {
      {R"([])", "the file"},
      {R"({"markers": {}})", "markers"},
      {R"({"markers": [{"code": 5}]})", "markers[0].code"},
      {R"({"markers": [{"code": "a", "createDate": "soon"}]})", "markers[0].createDate"},
      {R"({"markers": [{"code": "a", "markerWidth": 4294967296}]})", "markers[0].markerWidth"},
      {R"({"markers": [{"code": "a", "createDate": 18446744073709551615}]})", "markers[0].createDate"},
      {R"({"markers": [{"code": "a", "createDate": 1.5}]})", "markers[0].createDate"},
      {R"({"markers": [{"code": "a", "isDeleted": 1}]})", "markers[0].isDeleted"},
      {R"({"markerlesses": [{"code": "a", "contentData": {"Scale": "big"}}]})", "markerlesses[0].contentData"},
      {R"({"markers": [{"code": "a", "interactiveData": [5]}]})", "markers[0].interactiveData[0]"},
      {R"({"markers": [{"code": "a"}], )", "not JSON"},
      {"{\"markers\": [{\"code\": \"\xff\"}]}", "not JSON"},
  };
  for (const auto& c : cases) {
    Histories h;
    std::string error;
    EXPECT_FALSE(DecodeHistories(c.text, h, &error)) << c.text;
    EXPECT_NE(error.find(c.place), std::string::npos) << c.text << " -> " << error;
    // A refused file leaves no markers behind, even where a complete entry comes before the fault,
    // as in the text that breaks off after its first marker.
    EXPECT_TRUE(h.markers.empty());
  }
  // Nesting far beyond any history file is refused before it is parsed.
  std::string deep =
      "{\"markers\": [{\"code\": \"a\", \"x\": " + std::string(5000, '[') + std::string(5000, ']') + "}]}";
  Histories h;
  std::string error;
  // The brackets balance and sit under an unknown key that would otherwise be skipped, so depth is
  // the only ground for refusal.
  EXPECT_FALSE(DecodeHistories(deep, h, &error));
  EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
}

// The dates include 2038-01-19 03:14:08, which read as UTC is one second past what a signed 32-bit
// count from 1970 can hold, and year 1, long before the Windows epoch of 1601.
TEST(HistoryFileTest, FileTimesFollowTheWindowsEpoch) {
  // Local dates go through the zone the test runs in and come back unchanged.
  const DateTime dates[] = {{2024, 5, 10, 12, 0, 0},
                            {1999, 12, 31, 23, 59, 59},
                            {2038, 1, 19, 3, 14, 8},
                            {2100, 2, 28, 0, 0, 0},
                            {1, 1, 1, 0, 0, 0}};
  for (const auto& d : dates) EXPECT_EQ(FileTime::ToLocal(FileTime::FromLocal(d)), d) << d.ToString();
  // File times count steps of 100 nanoseconds, so one second is 10000000 of them.
  EXPECT_EQ(FileTime::FromLocal(DateTime{2024, 5, 10, 12, 0, 1}) - FileTime::FromLocal(DateTime{2024, 5, 10, 12, 0, 0}),
            10000000);
  const int64_t now = FileTime::Now();
  EXPECT_GT(now, FileTime::FromLocal(DateTime{2020, 1, 1}));
}

// When both contents carry a link id, the id alone decides and the codes are ignored. Codes are
// compared when neither has a link.
TEST(HistoryFileTest, ContentsAreTheSameByFileIdOrElseByCode) {
  auto linked = [](int id, const char* code) {
    auto c = ServerJson::Decode<ContentData>(std::string(R"({"ContentCode": ")") + code +
                                             R"(", "Content": {"Link": {"Id": )" + std::to_string(id) + "}}}");
    return *c.value();
  };
  // Leaves out Content altogether, so there is no link id to compare.
  auto link = [](const char* code) {
    return *ServerJson::Decode<ContentData>(std::string(R"({"ContentCode": ")") + code + "\"}").value();
  };
  EXPECT_TRUE(IsSameContent(linked(3, "A"), linked(3, "B")));
  EXPECT_FALSE(IsSameContent(linked(3, "A"), linked(4, "A")));
  // With a link on one side only, equal codes are not enough.
  EXPECT_FALSE(IsSameContent(linked(3, "A"), link("A")));
  EXPECT_TRUE(IsSameContent(link("A"), link("A")));
  EXPECT_FALSE(IsSameContent(link("A"), link("B")));
  // Two contents with neither id nor code do not match, so a blank record is not even the same as
  // itself.
  EXPECT_FALSE(IsSameContent(ContentData{}, ContentData{}));
}

}  // namespace
