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
constexpr auto Describe(const StampLocal*) {
  using record::Field, record::Kind;
  return record::Fields("StampLocal",
                        Field{"IsScanned", &StampLocal::IsScanned, Kind::Bool},
                        Field{"Type", &StampLocal::Type, Kind::Enum},
                        Field{"InfoData", &StampLocal::InfoData, Kind::Record});
}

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
constexpr auto Describe(const CampaignLocal*) {
  using record::Field, record::Kind;
  using C = CampaignLocal;
  return record::Fields("CampaignLocal",
                        Field{"ClientId", &C::ClientId, Kind::Int},
                        Field{"Code", &C::Code, Kind::Text},
                        Field{"IsClaimed", &C::IsClaimed, Kind::Bool},
                        Field{"IsDiscovered", &C::IsDiscovered, Kind::Bool},
                        Field{"Name", &C::Name, Kind::Text},
                        Field{"Detail", &C::Detail, Kind::Text},
                        Field{"CompleteMessage", &C::CompleteMessage, Kind::Text},
                        Field{"GetRewardMessage", &C::GetRewardMessage, Kind::Text},
                        Field{"SiteUrl", &C::SiteUrl, Kind::Text},
                        Field{"Publisher", &C::Publisher, Kind::Text},
                        Field{"Copyright", &C::Copyright, Kind::Text},
                        Field{"ThumbnailType", &C::ThumbnailType, Kind::Text},
                        Field{"StartDate", &C::StartDate, Kind::Text},
                        Field{"EndDate", &C::EndDate, Kind::Text},
                        Field{"RewardName", &C::RewardName, Kind::Text},
                        Field{"CleaningFlag", &C::CleaningFlag, Kind::Bool},
                        Field{"TestMode", &C::TestMode, Kind::Bool},
                        Field{"RewardContent", &C::RewardContent, Kind::Record},
                        Field{"StampData", &C::StampData, Kind::Map});
}

using CampaignMap = OrderedMap<std::string, std::shared_ptr<CampaignLocal>>;

struct StampRallyLocal {
  std::optional<std::string> DeviceId;
  std::optional<CampaignMap> CampaignData;

  StampRallyLocal() = default;
  // For this device: DeviceId is the current device's identifier.
  explicit StampRallyLocal(CampaignMap campaignData);
};
constexpr auto Describe(const StampRallyLocal*) {
  using record::Field, record::Kind;
  return record::Fields("StampRallyLocal",
                        Field{"DeviceId", &StampRallyLocal::DeviceId, Kind::Text},
                        Field{"CampaignData", &StampRallyLocal::CampaignData, Kind::Map});
}

}  // namespace arstage
