#pragma once
// The stamp-rally store's records: the campaigns on this device with the user's
// progress. They reach the server's content records (stamp markers, reward content)
// by reference, as the marker list holds them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "server/OrderedMap.h"
#include "server/ServerRecords.h"

namespace arstage {

enum class ScanType : int32_t { Marker = 0, Qr = 1 };
constexpr record::EnumTable Describe(const ScanType*) { return {"ScanType"}; }

struct StampLocal {
  bool IsScanned = false;
  ScanType Type = ScanType::Marker;
  std::shared_ptr<MainInfoData> InfoData;
};
ARSTAGE_RECORD(StampLocal, (IsScanned, Bool), (Type, Enum), (InfoData, Record))

using StampMap = OrderedMap<std::string, std::shared_ptr<StampLocal>>;

struct CampaignLocal {
  int32_t ClientId = 0;
  std::optional<std::string> Code;
  bool IsClaimed = false;
  bool IsDiscovered = false;
  std::optional<std::string> Name;
  std::optional<std::string> Detail;
  std::optional<std::string> CompleteMessage;
  std::optional<std::string> GetRewardMessage;
  std::optional<std::string> SiteUrl;
  std::optional<std::string> Publisher;
  std::optional<std::string> Copyright;
  std::optional<std::string> ThumbnailType;  // never filled
  std::optional<std::string> StartDate;
  std::optional<std::string> EndDate;
  std::optional<std::string> RewardName;
  bool CleaningFlag = false;
  bool TestMode = false;
  std::shared_ptr<ContentData> RewardContent;
  std::optional<StampMap> StampData;

  // Scanned stamps; 0 while the campaign is not discovered.
  int GetDiscoveredStampCount() const;
};
ARSTAGE_RECORD(CampaignLocal, (ClientId, Int), (Code, Text), (IsClaimed, Bool), (IsDiscovered, Bool), (Name, Text),
               (Detail, Text), (CompleteMessage, Text), (GetRewardMessage, Text), (SiteUrl, Text), (Publisher, Text),
               (Copyright, Text), (ThumbnailType, Text), (StartDate, Text), (EndDate, Text), (RewardName, Text),
               (CleaningFlag, Bool), (TestMode, Bool), (RewardContent, Record), (StampData, Map))

using CampaignMap = OrderedMap<std::string, std::shared_ptr<CampaignLocal>>;

struct StampRallyLocal {
  std::optional<std::string> DeviceId;
  std::optional<CampaignMap> CampaignData;

  StampRallyLocal() = default;
  // For this device: DeviceId is the current device's identifier.
  explicit StampRallyLocal(CampaignMap campaignData);
};
ARSTAGE_RECORD(StampRallyLocal, (DeviceId, Text), (CampaignData, Map))

}  // namespace arstage
