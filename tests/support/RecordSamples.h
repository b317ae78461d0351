#pragma once
// A fixed set of server records that uses every record type and every field, with
// nulls, empty texts and arrays, shared records, texts that need escaping and
// numbers at their limits. The byte tests write it out and compare with the files
// kept under tests/ (tests/support/Golden.h).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/ServerJson.h"
#include "server/ServerRecords.h"

namespace arstage::test {

// Every value has the type its field declares, so the text decodes the same under
// any reading rules the decoder may have.
inline const char* kSampleReply = R"J({
  "ClientMarkers": [{
    "ClientId": 2147483647,
    "MarkerData": {
      "Link": {"Id": 1, "Type": "client", "Format": "marker"},
      "Checksum": "0123456789ABCDEF0123456789abcdef", "FileBytes": 123456, "Extension": "dat",
      "Markers": [{
        "Code": "M1", "target_name": "img_m1", "Width": 640, "Height": -480, "Name": "Caf\u00e9 \"quoted\" \\ / \t\n\r\b\f \u0001 \u001f \u007f \u65e5\u672c \ud83d\ude00",
        "Thumbnail": {"Link": {"Id": 11, "Type": "marker_condition", "Format": "thumbnail"},
                      "Checksum": "00ff", "FileBytes": 0, "Extension": ".png"},
        "Usage": {"Start": "2019-01-01 00:00:00", "End": "0000-00-00 00:00:00", "FixRandom": true,
                  "RerollTime": "04:00", "RerollDayWeek": "0"},
        "Order": -2147483648, "HintsText": "",
        "ContentData": [{
          "ContentCode": "C1", "ContentName": "Clip", "Type": "video", "FullScreen": true, "FitContentType": 2,
          "AnchorType": "2", "StayVisible": false, "LoopFlag": true,
          "Content": {"Link": {"Id": 12, "Type": "marker_condition", "Format": "content"},
                      "Checksum": "d41d8cd98f00b204e9800998ecf8427e", "FileBytes": 5000000, "Extension": "mp4"},
          "VideoSpecification": {"VideoType": "3", "Mask": {"Color": {"X": 0, "Y": 255, "Z": -1}, "Treshold": 0.1}},
          "Offset": {"X": 1, "Y": -2, "Z": 3}, "Rotation": null, "Scale": 1.5, "CaptureDenied": true,
          "Condition": {"Propability": 30,
                        "Profile": {"Sex": "f", "MinAge": 10, "MaxAge": 99, "Area": "13", "Platform": "android"},
                        "PossibleTime": {"Start": "09:00", "End": "17:30:00", "PossibleType": true},
                        "Location": {"Lat": 35.681236, "Lng": -139.767125, "Radius": 3.4028234663852886e38}},
          "Info": {"Publisher": "Pub", "Copyright": "(c) 2024", "SaveFlag": true, "BlockFlag": true},
          "Interactive": {"EnableFlag": true, "AutoPlayFlag": true},
          "Url": null
        }, null, {"ContentCode": "C2", "Type": "url", "Url": "https://example.org/?a=1&b=2", "Scale": 1e-45,
                  "Offset": {"X": 0, "Y": 0, "Z": 0}, "Rotation": {"X": 90, "Y": 0, "Z": -90},
                  "VideoSpecification": {"VideoType": "1", "Mask": null},
                  "Condition": {"Propability": 0, "Profile": null, "PossibleTime": null, "Location": null},
                  "Info": {"Publisher": null, "Copyright": "", "SaveFlag": false, "BlockFlag": false},
                  "Interactive": {"EnableFlag": false, "AutoPlayFlag": false}}],
        "InteractiveData": [{"ContentCode": "I1", "ContentName": "Next", "Type": "text", "Scale": -0.5,
                             "Content": {"Link": null, "Checksum": null, "FileBytes": 1, "Extension": null}}]
      }, {"Code": "M2", "target_name": "", "Name": null, "ContentData": [], "InteractiveData": null}]
    },
    "QrData": [{"Code": "Q1", "Name": "QR one", "Width": 100, "Height": 100,
                "ContentData": [{"ContentCode": "QC1", "Type": "image", "Scale": 123456.79}]}],
    "MarkerlessData": [],
    "StampRallyData": {
      "Link": {"Id": 2147483647, "Type": "stamp_rally", "Format": "marker"},
      "Checksum": "ABCDEF", "FileBytes": 42, "Extension": "dat",
      "Campaign": [{
        "Code": "CAMP1", "Name": "Spring rally", "Detail": "Collect\nall three", "CompleteMessage": "Done!",
        "GetRewardMessage": "Show this", "SiteUrl": "https://example.org/rally",
        "Usage": {"Start": "2024-03-01 00:00:00", "End": "2024-05-31 23:59:59", "FixRandom": false,
                  "RerollTime": null, "RerollDayWeek": null},
        "Info": {"Publisher": "Rally Inc.", "Copyright": "(c)", "SaveFlag": false, "BlockFlag": false},
        "Thumbnail": {"Link": {"Id": 21, "Type": "marker_condition", "Format": "thumbnail"},
                      "Checksum": "aa", "FileBytes": 7, "Extension": "jpg"},
        "Stamps": {
          "MarkerData": [{"Code": "S1", "target_name": "img_s1", "Order": 1, "HintsText": "By the gate",
                          "ContentData": [{"ContentCode": "SC1", "Type": "model", "FullScreen": false}]},
                         {"Code": "S2", "Order": 2, "HintsText": "Second"}],
          "QrData": [{"Code": "SQ1", "Order": 3}]
        },
        "RewardData": {"Name": "Badge", "CleaningFlag": true,
                       "ContentData": [{"ContentCode": "R1", "ContentName": "Reward", "Type": "image",
                                        "Content": {"Link": {"Id": 31, "Type": "marker_condition", "Format": "content"},
                                                    "Checksum": "bb", "FileBytes": 9, "Extension": "png"},
                                        "Info": {"Publisher": "Rally Inc.", "Copyright": null, "SaveFlag": true,
                                                 "BlockFlag": false}}]},
        "TestMode": true
      }, {"Code": "CAMP2", "Name": "Empty", "Stamps": null, "RewardData": null, "TestMode": false}]
    }
  }, {"ClientId": 0, "MarkerData": null, "QrData": null, "MarkerlessData": [
        {"Code": "L1", "Name": "Floor", "ContentData": [{"ContentCode": "LC1", "Type": "obj", "Scale": 2}]}],
      "StampRallyData": null}],
  "CmsLastUpdate": "2024-05-01 10:00:00",
  "ServerDatetime": "2024-05-02 11:22:33"
})J";

// The list holds one full notice and then a null, so code that walks it must cope with an empty
// entry. CreateDate is null while UpdateDate is empty text, which keeps the two cases apart. The
// entity and the tag in the message are ordinary characters to JSON and must come through
// unchanged. The last key is spelled ServerDateTime here but ServerDatetime in the large reply,
// and the difference must be kept.
inline const char* kSampleNotices = R"J({
  "NotificationContent": [{"Id": 3, "Code": "N3", "Title": "T", "Message": "a &amp; b <br> \u00e9", "Status": -1,
                           "StartDate": "2024-01-01 00:00:00", "CreateDate": null, "UpdateDate": ""}, null],
  "CmsLastUpdate": null, "ServerDateTime": "2024-01-02 03:04:05"})J";

// One version is present and the other null, so both states of such a field are covered by one
// short text.
inline const char* kSampleVersion = R"J({"VersionAndroid": "1.4.2", "VersionIos": null})J";
inline const char* kSampleSuccess = R"J({"Status": "success", "UserId": "U3f09a1c2b4d5e6f7"})J";

// The record type can't be deduced from the text, so the caller names it. The checks are EXPECT
// and not ASSERT, because ASSERT returns without a value and would not compile in a function that
// returns one. A failure is therefore recorded against the running test without ending it.
template <class T>
std::shared_ptr<T> DecodeSample(const char* text) {
  // Two things are checked: that decoding succeeded, and that it gave a record, since a null
  // pointer would pass the first check alone. The error's message is read only when the first
  // check fails, because the streamed part of an EXPECT is evaluated only then.
  auto d = ServerJson::Decode<T>(text);
  EXPECT_TRUE(d.ok()) << d.error().message();
  EXPECT_TRUE(d.value());
  return d.value();
}

// The text is decoded again on each call, not once into a stored object, so a test needing one
// record in several places should keep the pointer it gets.
inline std::shared_ptr<JSONContent> SampleReply() { return DecodeSample<JSONContent>(kSampleReply); }

}  // namespace arstage::test
