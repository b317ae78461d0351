// The campaign file written from a fixed store, byte for byte as kept in
// tests/stamp/golden: files already on users' devices must keep reading, and a save
// of an unchanged store must give the same file.
#include <gtest/gtest.h>

#include "server/ServerRecords.h"
#include "stamp/StampFile.h"
#include "support/Golden.h"
#include "support/RecordSamples.h"

namespace arstage {
namespace {

std::shared_ptr<StampLocal> Stamp(bool scanned, ScanType type, std::shared_ptr<MainInfoData> info) {
  auto s = std::make_shared<StampLocal>();
  s->IsScanned = scanned;
  s->Type = type;
  s->InfoData = std::move(info);
  return s;
}

StampRallyLocal SampleStore() {
  auto reply = test::SampleReply();
  const auto& client = *(*reply->ClientMarkers)[0];
  const auto& campaign = *(*client.StampRallyData->Campaign)[0];
  StampRallyLocal store;
  store.DeviceId = "device-\xc3\xbc-1";
  store.CampaignData.emplace();

  auto c1 = std::make_shared<CampaignLocal>();
  c1->ClientId = client.ClientId;
  c1->Code = campaign.Code;
  c1->IsClaimed = false;
  c1->IsDiscovered = true;
  c1->Name = campaign.Name;
  c1->Detail = campaign.Detail;
  c1->CompleteMessage = campaign.CompleteMessage;
  c1->GetRewardMessage = campaign.GetRewardMessage;
  c1->SiteUrl = campaign.SiteUrl;
  c1->Publisher = campaign.Info->Publisher;
  c1->Copyright = campaign.Info->Copyright;
  c1->StartDate = campaign.Usage->Start;
  c1->EndDate = campaign.Usage->End;
  c1->RewardName = campaign.RewardData->Name;
  c1->CleaningFlag = campaign.RewardData->CleaningFlag;
  c1->TestMode = campaign.TestMode;
  c1->RewardContent = (*campaign.RewardData->ContentData)[0];
  c1->StampData.emplace();
  const auto& s1 = (*campaign.Stamps->MarkerData)[0];
  c1->StampData->Add("S1", Stamp(true, ScanType::Marker, s1));
  c1->StampData->Add("S2", Stamp(false, ScanType::Marker, (*campaign.Stamps->MarkerData)[1]));
  c1->StampData->Add("SQ1", Stamp(true, ScanType::Qr, (*campaign.Stamps->QrData)[0]));
  c1->StampData->Add("S1-again", Stamp(false, ScanType::Marker, s1));  // one record, written once
  // The richest content record: every nested record, a null element, follow-ups.
  c1->StampData->Add("M1", Stamp(false, ScanType::Marker, (*client.MarkerData->Markers)[0]));
  c1->StampData->Add("M2", Stamp(false, ScanType::Qr, nullptr));
  store.CampaignData->Add("CAMP1", c1);

  auto c2 = std::make_shared<CampaignLocal>();
  c2->ClientId = -7;
  c2->Code = "CAMP2";
  c2->IsClaimed = true;
  c2->Name = "";
  c2->StampData.emplace();                // empty: the dictionary without its pairs member
  c2->RewardContent = c1->RewardContent;  // shared with the first campaign
  store.CampaignData->Add("CAMP2", c2);

  auto c3 = std::make_shared<CampaignLocal>();
  c3->Code = "CAMP3";  // no stamp map at all
  store.CampaignData->Add("CAMP3", c3);
  return store;
}

TEST(StampBytes, WriterGivesTheKeptFile) {
  test::ExpectGolden(EncodeStampRally(SampleStore()), "stamp/golden/strc-sample.dat");
  StampRallyLocal empty;
  test::ExpectGolden(EncodeStampRally(empty), "stamp/golden/strc-empty.dat");
}

TEST(StampBytes, KeptFileReadsBackToTheSameBytes) {
  const std::string bytes = EncodeStampRally(SampleStore());
  auto decoded = DecodeStampRally(bytes);
  ASSERT_TRUE(decoded) << decoded.error().message();
  const auto& back = *decoded;
  EXPECT_EQ(EncodeStampRally(*back), bytes);
  const auto& stamps = *back->CampaignData->At("CAMP1")->StampData;
  EXPECT_EQ(stamps.At("S1")->InfoData, stamps.At("S1-again")->InfoData);
  EXPECT_EQ(back->CampaignData->At("CAMP1")->RewardContent, back->CampaignData->At("CAMP2")->RewardContent);
}

}  // namespace
}  // namespace arstage
