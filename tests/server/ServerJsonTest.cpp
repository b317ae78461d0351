/*
 * Checks how reply texts become records and how records become text again. Decoding yields a
 * result that is either ok with a shared pointer, which may be null, or an error whose message
 * names the place of the bad value. The first two tests run over fixture files and skip when the
 * folder is absent; the others decode literals. One long reply, kReply, feeds the field-by-field
 * test, the write-and-read-back test and the thread test, so changing a value in it can affect all
 * three.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "server/ServerJson.h"
#include "server/ServerJsonWriter.h"

namespace arstage {
namespace {

namespace fs = std::filesystem;

// Binary mode hands the bytes over unchanged, so NULs, odd line ends and invalid UTF-8 reach the
// decoder as they are on disk. A file that cannot be opened gives an empty text, not an error.
std::string ReadBinary(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The start of each file name holds the expected verdict: y_ must be accepted, n_ must be
// rejected, and for other names either answer passes as long as validator and decoder agree on
// rejections.
TEST(ServerJsonSuite, AcceptsRejectsAndNeverCrashesOnTheJsonTestSuite) {
  fs::path dir = fs::path(ARSTAGE_FIXTURES_DIR) / "json-parsing" / "test_parsing";
  // The skip returns from the test, so the directory iterator below, which throws on a missing
  // folder, is not reached.
  if (!fs::is_directory(dir)) GTEST_SKIP() << "JSON test suite not found at " << dir << " (../shared/fixtures absent)";
  int y = 0, n = 0, i = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const std::string text = ReadBinary(entry.path());
    std::string error;
    const bool valid = ServerJson::IsValidJson(text, &error);
    // Record decoding sees the same text: it must never accept what the
    // validator rejects, and must not crash on anything.
    auto decoded = ServerJson::Decode<JSONContent>(text);
    // The check goes one way. A valid text may still fail to decode: [] is valid JSON, but not the
    // object that a record needs.
    if (!valid) {
      EXPECT_FALSE(decoded.ok()) << name;
    }
    // rfind with position 0 can match at the very start and nowhere else, so this asks whether the
    // name begins with y_.
    if (name.rfind("y_", 0) == 0) {
      EXPECT_TRUE(valid) << name << ": " << error;
      ++y;
    } else if (name.rfind("n_", 0) == 0) {
      EXPECT_FALSE(valid) << name;
      // For a rejected text the check above has already covered this. It adds something when the
      // validator wrongly accepts: the decoder is then still tested by itself.
      EXPECT_FALSE(decoded.ok()) << name;
      ++n;
    } else {
      ++i;
    }
  }
  // A loop over too few files would pass without proving much. The bounds are exclusive: at least
  // 91 y_ files, 181 n_ files and 31 others must have been seen.
  EXPECT_GT(y, 90);
  EXPECT_GT(n, 180);
  EXPECT_GT(i, 30);
}

// These files carry no expected verdict. What is required is that two runs over the same text
// agree on success and on the message; the decoded values are not compared.
TEST(ServerJsonSuite, TransformCasesDecodeStably) {
  fs::path dir = fs::path(ARSTAGE_FIXTURES_DIR) / "json-parsing" / "test_transform";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "JSON test suite not found at " << dir << " (../shared/fixtures absent)";
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string text = ReadBinary(entry.path());
    auto a = ServerJson::Decode<Version>(text);
    auto b = ServerJson::Decode<Version>(text);
    EXPECT_EQ(a.ok(), b.ok()) << entry.path();
    // error() is read here after a success as well, so it has to be callable on an ok result.
    EXPECT_EQ(a.error().message(), b.error().message()) << entry.path();
  }
}

// A reply as a server writes it, with keys in other letter cases, unknown keys,
// nulls and missing keys.
const char* kReply = R"J({
  "clientmarkers": [{
    "CLIENTID": 7,
    "MarkerData": {"Link": {"id": 70, "type": "client", "format": "marker"}, "Checksum": "ABCDEF",
                   "FileBytes": 1234, "Extension": ".dat", "Unknown": {"deep": [1, 2, {"x": null}]},
                   "Markers": [{
      "code": "M1", "target_name": "img_m1", "width": 640, "height": 480, "name": "First",
      "thumbnail": {"link": {"id": 71, "type": "marker_condition", "format": "thumbnail"},
                    "checksum": "00ff", "filebytes": 99, "extension": "png"},
      "usage": {"start": "2019-01-01 00:00:00", "end": "0000-00-00 00:00:00", "fixrandom": true,
                "reroll_time": "x", "RerollTime": "04:00", "RerollDayWeek": null},
      "order": 2, "hintstext": "",
      "contentdata": [{
        "ContentCode": "C1", "ContentName": "Clip", "Type": "video", "FullScreen": true,
        "AnchorType": "2", "StayVisible": false, "LoopFlag": true,
        "Content": {"Link": {"Id": 72, "Type": "marker_condition", "Format": "content"},
                    "Checksum": "d41d8cd98f00b204e9800998ecf8427e", "FileBytes": 5000000, "Extension": "mp4"},
        "VideoSpecification": {"VideoType": "3", "Mask": {"Color": {"X": 0, "Y": 255, "Z": 0}, "Treshold": 0.25}},
        "Offset": {"X": 1, "Y": -2, "Z": 3}, "Rotation": null, "Scale": 1.5, "CaptureDenied": true,
        "Condition": {"Propability": 30, "Profile": {"Sex": "f", "MinAge": 10, "MaxAge": 99, "Area": "13",
                      "Platform": "android"},
                      "PossibleTime": {"Start": "09:00", "End": "17:30:00", "PossibleType": true},
                      "Location": {"Lat": 35.5, "Lng": 139.25, "Radius": 100}},
        "Info": {"Publisher": "Pub", "Copyright": "(c)", "SaveFlag": true, "BlockFlag": false},
        "Interactive": {"EnableFlag": true, "AutoPlayFlag": false},
        "Url": null
      }, {"ContentCode": "C2", "Type": "url", "Url": "https://example.org/", "FitContentType": 2}],
      "InteractiveData": []
    }]},
    "QrData": null,
    "MarkerlessData": [],
    "StampRallyData": null
  }],
  "CmsLastUpdate": "2024-05-01 10:00:00",
  "serverdatetime": "2024-05-02 11:22:33"
})J";

// Follows one reply from the outermost record down to single fields. ASSERT_ ends the test before
// a null pointer or an empty array would be used, while EXPECT_ reports and goes on to the next
// field.
TEST(ServerJson, DecodesARealReplyWithCaseInsensitiveKeys) {
  auto d = ServerJson::Decode<JSONContent>(kReply);
  ASSERT_TRUE(d.ok()) << d.error().message();
  // ok() alone is not enough, because the text null decodes successfully to a null pointer.
  ASSERT_TRUE(d.value());
  const JSONContent& r = *d.value();
  EXPECT_EQ(r.CmsLastUpdate, "2024-05-01 10:00:00");
  EXPECT_EQ(r.ServerDatetime, "2024-05-02 11:22:33");
  ASSERT_TRUE(r.ClientMarkers);
  ASSERT_EQ(r.ClientMarkers->size(), 1u);
  const ClientContent& c = *(*r.ClientMarkers)[0];
  EXPECT_EQ(c.ClientId, 7);
  EXPECT_FALSE(c.QrData.has_value());         // null array
  ASSERT_TRUE(c.MarkerlessData.has_value());  // empty array is not null
  EXPECT_TRUE(c.MarkerlessData->empty());
  EXPECT_EQ(c.StampRallyData, nullptr);
  // The && stops at a null MarkerData, so Link is read from an existing record.
  ASSERT_TRUE(c.MarkerData && c.MarkerData->Link);
  EXPECT_EQ(c.MarkerData->Link->Id, 70);
  EXPECT_EQ(c.MarkerData->Checksum, "ABCDEF");
  EXPECT_EQ(c.MarkerData->Extension, ".dat");
  const MainInfoData& m = *(*c.MarkerData->Markers)[0];
  EXPECT_EQ(m.Code, "M1");
  // The key for this field is target_name, not the field's own name, so matching keys without
  // regard to case would not find it by itself.
  EXPECT_EQ(m.TrackerCode, "img_m1");
  EXPECT_EQ(m.Width, 640);
  EXPECT_EQ(m.Order, 2);
  EXPECT_EQ(m.HintsText, "");  // empty, not null
  ASSERT_TRUE(m.Usage);
  EXPECT_TRUE(m.Usage->FixRandom);
  // The reply holds both reroll_time with "x" and RerollTime with "04:00". Underscores count when
  // keys are matched, so the first is an unknown key and its "x" must not end up here.
  EXPECT_EQ(m.Usage->RerollTime, "04:00");
  EXPECT_FALSE(m.Usage->RerollDayWeek.has_value());
  EXPECT_EQ(m.Thumbnail->Link->Format, "thumbnail");
  ASSERT_TRUE(m.InteractiveData.has_value());
  EXPECT_TRUE(m.InteractiveData->empty());
  // The first entry has nearly every field filled; the second is sparse and shows what absent keys
  // turn into.
  ASSERT_EQ(m.ContentData->size(), 2u);
  const ContentData& v = *(*m.ContentData)[0];
  EXPECT_EQ(v.Type, "video");
  EXPECT_TRUE(v.FullScreen);
  EXPECT_EQ(v.FitContentType, 1);  // missing key: 1
  EXPECT_EQ(v.AnchorType, "2");
  EXPECT_EQ(v.Content->FileBytes, 5000000);
  EXPECT_EQ(v.VideoSpecification->Mask->Color->Y, 255);
  EXPECT_FLOAT_EQ(v.VideoSpecification->Mask->Treshold, 0.25f);
  EXPECT_EQ(v.Offset->Y, -2);
  // An explicit null for a nested record gives a null pointer, while for an optional text, as with
  // Url below, it gives an optional without a value.
  EXPECT_EQ(v.Rotation, nullptr);
  EXPECT_FLOAT_EQ(v.Scale, 1.5f);
  EXPECT_EQ(v.Condition->Propability, 30);
  EXPECT_EQ(v.Condition->PossibleTime->End, "17:30:00");
  EXPECT_FLOAT_EQ(v.Condition->Location->Lng, 139.25f);
  EXPECT_TRUE(v.Info->SaveFlag);
  EXPECT_TRUE(v.Interactive->EnableFlag);
  EXPECT_FALSE(v.Url.has_value());
  const ContentData& u = *(*m.ContentData)[1];
  EXPECT_EQ(u.FitContentType, 2);
  EXPECT_EQ(u.Url, "https://example.org/");
  // Content and ContentName are absent from the second entry, and they end up the same way as
  // fields sent as null.
  EXPECT_EQ(u.Content, nullptr);
  EXPECT_FALSE(u.ContentName.has_value());
}

// One bad field, however deep, fails the whole reply, so a caller gets either a complete record or
// none. The place is searched as a part of the message; some rows give the full path and others
// just the field name.
TEST(ServerJson, WrongValuesFailTheWholeReplyWithThePlace) {
  struct Case {
    const char* json;
    const char* where;  // expected in the message
  };
  // Some rows sit at limits: 3000000000 is above the 32-bit maximum of 2147483647, 1.5 is not
  // whole, and 1e40 exceeds the largest float, about 3.4e38. A null is refused for plain numbers
  // and booleans, which have no empty state, although optional texts accept it. The last three
  // rows fail as JSON, before any field is looked at.
  const Case cases[] = {
      {R"({"ClientMarkers":[{"MarkerData":{"Markers":[{"Width":"wide"}]}}]})",
       "ClientMarkers[0].MarkerData.Markers[0].Width"},
      {R"({"ClientMarkers":[{"ClientId":3000000000}]})", "ClientMarkers[0].ClientId"},
      {R"({"ClientMarkers":[{"ClientId":1.5}]})", "ClientId"},
      {R"({"ClientMarkers":[{"ClientId":null}]})", "ClientId"},
      {R"({"ClientMarkers":[{"QrData":[{"ContentData":[{"FullScreen":null}]}]}]})",
       "QrData[0].ContentData[0].FullScreen"},
      {R"({"ClientMarkers":[{"QrData":[{"ContentData":[{"FullScreen":1}]}]}]})", "FullScreen"},
      {R"({"ClientMarkers":[{"QrData":[{"ContentData":[{"Scale":1e40}]}]}]})", "Scale"},
      {R"({"ClientMarkers":{}})", "ClientMarkers"},
      {R"({"ClientMarkers":[{"MarkerData":[]}]})", "MarkerData"},
      {R"({"CmsLastUpdate":{"a":1}})", "CmsLastUpdate"},
      {R"({"CmsLastUpdate":true})", "CmsLastUpdate"},
      {R"([])", "expected an object"},
      {R"("text")", "expected an object"},
      {R"({"ClientMarkers":[)", "not valid JSON"},
      {R"({"a":1,})", "not valid JSON"},
      {"", "not valid JSON"},
  };
  for (const auto& c : cases) {
    auto d = ServerJson::Decode<JSONContent>(c.json);
    EXPECT_FALSE(d.ok()) << c.json;
    // The fallback comes back, so no half-filled record is handed out with the error.
    EXPECT_EQ(d.value_or(nullptr), nullptr) << c.json;
    EXPECT_NE(d.error().message().find(c.where), std::string::npos) << c.json << " -> " << d.error().message();
  }
}

// A text that holds a decimal number (AnchorType, VideoType, RerollDayWeek) may come
// as a JSON number; everywhere else a value of the wrong kind fails, naming the field.
TEST(ServerJson, NumbersStandForTextsOnlyInTheNumberTexts) {
  auto d = ServerJson::Decode<ContentData>(
      R"({"AnchorType": 1, "VideoSpecification": {"VideoType": 3}, "Condition": null})");
  ASSERT_TRUE(d.ok()) << d.error().message();
  EXPECT_EQ(d.value()->AnchorType, "1");
  EXPECT_EQ(d.value()->VideoSpecification->VideoType, "3");
  // Zero is a value like the others: it becomes the text "0" and is not mistaken for a missing
  // one.
  auto u = ServerJson::Decode<Usage>(R"({"RerollDayWeek": 0, "Start": "2024-01-01 00:00:00"})");
  ASSERT_TRUE(u.ok()) << u.error().message();
  EXPECT_EQ(u.value()->RerollDayWeek, "0");
  EXPECT_EQ(ServerJson::Decode<ContentData>(R"({"AnchorType": "2"})").value()->AnchorType, "2");

  struct Case {
    const char* json;
    const char* message;  // expected in the message
  };
  // A message starts with the record type given to Decode, and the path counts from that record.
  // The same bad FileBytes would therefore have a longer path if a whole reply were decoded. Where
  // the row includes it, the kind of value found follows the kind expected.
  const Case cases[] = {
      {R"({"ContentCode": -3})", "ContentData at ContentCode: expected a text, found a number"},
      {R"({"Url": 1.25})", "ContentData at Url: expected a text, found a number"},
      {R"({"FitContentType": "2"})", "ContentData at FitContentType: expected a whole number, found a string"},
      {R"({"FitContentType": "2x"})", "FitContentType"},
      {R"({"Scale": "0.5"})", "ContentData at Scale: expected a decimal number, found a string"},
      {R"({"Content": {"FileBytes": "100"}})", "ContentData at Content.FileBytes: expected a whole number"},
      {R"({"Content": {"Link": {"Id": "7"}}})", "ContentData at Content.Link.Id: expected a whole number"},
      {R"({"Content": {"Checksum": 12345}})", "ContentData at Content.Checksum: expected a text"},
      {R"({"Offset": {"X": "4"}})", "ContentData at Offset.X: expected a whole number"},
      {R"({"AnchorType": true})", "ContentData at AnchorType: expected a text or a number, found a boolean"},
      {R"({"AnchorType": [1]})", "ContentData at AnchorType: expected a text or a number, found an array"},
      {R"({"VideoSpecification": {"Mask": {"Treshold": "0.3"}}})", "VideoSpecification.Mask.Treshold"},
      {R"({"Condition": {"Propability": "50"}})", "Condition.Propability"},
      {R"({"Condition": {"Profile": {"Sex": 1}}})", "Condition.Profile.Sex"},
  };
  for (const auto& c : cases) {
    auto bad = ServerJson::Decode<ContentData>(c.json);
    ASSERT_FALSE(bad.ok()) << c.json;
    // The kind lets callers tell a reply of the wrong shape from other failures without reading
    // the message.
    EXPECT_EQ(bad.error().kind(), Error::Kind::Decode) << c.json;
    EXPECT_NE(bad.error().message().find(c.message), std::string::npos) << c.json << " -> " << bad.error().message();
  }
  // The same strictness in other records: quoted digits are no number for ClientId or Status, and
  // a bare number is no text for target_name or CmsLastUpdate, even when it looks like a date.
  EXPECT_FALSE(ServerJson::Decode<MainInfoData>(R"({"target_name": 5})").ok());
  EXPECT_FALSE(ServerJson::Decode<ClientContent>(R"({"ClientId": "7"})").ok());
  EXPECT_FALSE(ServerJson::Decode<Notification>(R"({"Status": "1"})").ok());
  EXPECT_FALSE(ServerJson::Decode<JSONContent>(R"({"CmsLastUpdate": 20240501})").ok());
  // An integral decimal is a whole number; the bounds are those of 32 bits.
  EXPECT_EQ(ServerJson::Decode<Matrix>(R"({"X": 4.0, "Y": -2147483648, "Z": 2147483647})").value()->X, 4);
  // One above the maximum must fail; it must not wrap round to -2147483648.
  EXPECT_FALSE(ServerJson::Decode<Matrix>(R"({"X": 2147483648})").ok());
}

// Blanks around null are allowed. The result is ok with a null pointer, so a caller has to check
// both before using the record.
TEST(ServerJson, NullDecodesToNothingAndLaterDuplicateKeysWin) {
  auto n = ServerJson::Decode<JSONContent>(" null ");
  EXPECT_TRUE(n.ok());
  EXPECT_EQ(n.value(), nullptr);
  // The first two keys differ in case alone and so name the same field: it is set to "1.0" and
  // then overwritten with "2.0".
  auto d = ServerJson::Decode<Version>(R"({"VersionAndroid":"1.0","versionandroid":"2.0","VERSIONIOS":null})");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.value()->VersionAndroid, "2.0");
  EXPECT_FALSE(d.value()->VersionIos.has_value());
  // A key that only resembles a field name is unknown, not matched.
  auto u = ServerJson::Decode<Version>(R"({"Version_Android":"3","VersionAndroid ":"4"})");
  ASSERT_TRUE(u.ok());
  // An extra underscore or a trailing blank makes a different key. Both values are dropped without
  // an error.
  EXPECT_FALSE(u.value()->VersionAndroid.has_value());
}

TEST(ServerJson, NoticesVersionAndRegistrationReplies) {
  auto n = ServerJson::Decode<Notifications>(
      R"({"NotificationContent":[{"Id":3,"Code":"N3","Title":"T","Message":"a &amp; b","Status":1,
          "StartDate":"2024-01-01 00:00:00"}],"CmsLastUpdate":null,"ServerDateTime":"2024-01-02 03:04:05"})");
  ASSERT_TRUE(n.ok()) << n.error().message();
  // The decoder undoes JSON escapes but leaves HTML entities alone, so &amp; stays five characters
  // long.
  EXPECT_EQ((*n.value()->NotificationContent)[0]->Message, "a &amp; b");
  EXPECT_FALSE(n.value()->CmsLastUpdate.has_value());
  auto s = ServerJson::Decode<SuccessJSON>(R"({"status":"success","userid":"U42"})");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value()->UserId, "U42");
}

// The first output is the reference, not kReply, whose spacing and key case differ from what the
// writer produces. Reading that output and writing it again must give the same text.
TEST(ServerJsonWriter, WritingAndReadingBackGivesTheSameRecords) {
  auto first = ServerJson::Decode<JSONContent>(kReply);
  ASSERT_TRUE(first.ok());
  const std::string text1 = ToJsonText(first.value());
  auto second = ServerJson::Decode<JSONContent>(text1);
  ASSERT_TRUE(second.ok()) << second.error().message();
  // Equal texts show that the second pass loses nothing. A field left out by the writer both times
  // would not show up here; the searches below look for particular fields.
  EXPECT_EQ(ToJsonText(second.value()), text1);
  // Keys as the server writes them, nulls kept as nulls.
  EXPECT_NE(text1.find(R"("target_name":"img_m1")"), std::string::npos);
  EXPECT_NE(text1.find(R"("QrData":null)"), std::string::npos);
  EXPECT_NE(text1.find(R"("MarkerlessData":[])"), std::string::npos);
  EXPECT_NE(text1.find(R"("Treshold":0.25)"), std::string::npos);
  ContentData c;
  // 0.1f is really about 0.100000001, so printing it as a double would show stray digits. The
  // comma in the text searched for below proves that the number ends right after 0.1.
  c.Scale = 0.1f;
  const std::string t = ToJsonText(c);
  EXPECT_NE(t.find(R"("Scale":0.1,)"), std::string::npos) << t;
  // A fresh record and a decoded record without this key have the same default, 1.
  EXPECT_NE(t.find(R"("FitContentType":1)"), std::string::npos) << t;
  // Compared exactly, not within a tolerance: the short text has to give back the very same float.
  EXPECT_EQ(ServerJson::Decode<ContentData>(t).value()->Scale, 0.1f);
  EXPECT_EQ(ToJsonText(std::shared_ptr<ContentData>()), "null");
}

}  // namespace
}  // namespace arstage

#include <thread>

namespace arstage {
namespace {

// Records may be made on one thread and released on another (a worker keeps a
// copy, a thread ends while others still hold its records).
TEST(ServerJsonThreads, RecordsCrossThreadsSafely) {
  // Each thread writes to its own slot, so no lock is needed. The vector must keep its size while
  // the workers run.
  std::vector<std::shared_ptr<JSONContent>> made(4);
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&made, t] {
      // Each round replaces the record from the round before, so records are released on a worker
      // while the other workers are decoding.
      for (int i = 0; i < 20; ++i) {
        auto d = ServerJson::Decode<JSONContent>(kReply);
        // Inside the lambda this returns from the worker, not from the test. A slot that was never
        // filled is caught after the join.
        ASSERT_TRUE(d.ok());
        made[size_t(t)] = d.value();
      }
    });
  for (auto& w : workers) w.join();  // their threads are gone, their records live on
  for (const auto& r : made) {
    ASSERT_TRUE(r);
    EXPECT_EQ((*r->ClientMarkers)[0]->ClientId, 7);
  }
  auto mine = ServerJson::Decode<JSONContent>(kReply).value();
  // The lambda takes over the main thread's reference, so the release happens on the other thread.
  // It has to be mutable to reset what it captured.
  std::thread releaser([held = std::move(mine)]() mutable { held.reset(); });
  releaser.join();
  // The opposite direction: records made by threads that have ended are released on the main
  // thread.
  made.clear();
  // Memory handed back by ended threads is used again here.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(ServerJson::Decode<JSONContent>(kReply).value()->CmsLastUpdate, "2024-05-01 10:00:00");
}

}  // namespace
}  // namespace arstage
