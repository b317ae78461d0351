// The JSON the writer gives for a fixed set of records, byte for byte as kept in
// tests/server/golden: the history file and the reference server's replies are made
// of it, so a change of one byte is a change of format.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "server/ServerJson.h"
#include "server/ServerJsonWriter.h"
#include "support/Golden.h"
#include "support/RecordSamples.h"

namespace arstage {
namespace {

template <class... T>
struct Types {};

using AllRecords = Types<Link, FileLink, Matrix, Mask, SpecificVideo, Profile, Location, PossibleTime, Condition, Usage,
                         Info, Interactive, ContentData, MainInfoData, MarkerData, StampData, StampReward, CampaignData,
                         StampRallyData, ClientContent, JSONContent, Notification, Notifications, Version, SuccessJSON>;

template <class... T>
void WriteDefaults(std::ostringstream& out, Types<T...>) {
  ((out << "default " << ToJsonText(T{}) << "\n"), ...);
  ((out << "null " << ToJsonText(std::shared_ptr<T>()) << "\n"), ...);
}

std::string WrittenSamples() {
  std::ostringstream out;
  WriteDefaults(out, AllRecords{});
  auto reply = test::SampleReply();
  out << "reply " << ToJsonText(reply) << "\n";
  out << "notices " << ToJsonText(test::DecodeSample<Notifications>(test::kSampleNotices)) << "\n";
  out << "version " << ToJsonText(test::DecodeSample<Version>(test::kSampleVersion)) << "\n";
  out << "success " << ToJsonText(test::DecodeSample<SuccessJSON>(test::kSampleSuccess)) << "\n";
  // The object form the history file embeds is the same text.
  const auto& marker = (*(*reply->ClientMarkers)[0]->MarkerData->Markers)[0];
  out << "object " << ToJson(marker).dump() << "\n";
  out << "record " << ToJsonText(*marker) << "\n";
  return out.str();
}

TEST(RecordBytes, WriterGivesTheKeptJson) { test::ExpectGolden(WrittenSamples(), "server/golden/records.txt"); }

TEST(RecordBytes, KeptJsonReadsBackToTheSameText) {
  auto first = test::SampleReply();
  const std::string text = ToJsonText(first);
  auto again = ServerJson::Decode<JSONContent>(text);
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(ToJsonText(again.value()), text);
}

}  // namespace
}  // namespace arstage
