#pragma once
// The records the content server's JSON replies decode into. They are plain data
// shared by reference: the aggregates, the history and the stamp store keep the
// same decoded objects, so a record is held through std::shared_ptr and lives as
// long as anything refers to it.
//
// Conventions of every record:
// - OptText: std::optional<std::string>; nullopt is JSON null or a missing key, which
//   the player tells apart from an empty text (TrackerCode, CmsLastUpdate, Url...).
// - A nested record is a std::shared_ptr, null when the key is missing or null.
// - An array is Array<T>: nullopt for a missing or null array; its elements are
//   shared records and an element that was JSON null is a null pointer.
// - Whole numbers are 32-bit signed, decimals 32-bit floats, flags bool.
// - Date texts ("yyyy-MM-dd HH:mm:ss") are kept as the server wrote them.
// Field order is the declaration order of the wire format.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/RecordFields.h"

namespace arstage {

// Several fields are named after their own type (FileLink::Link, ...): inside
// those records the type is always spelled with its namespace.

struct Link {
  int32_t Id = 0;  // the server's file id, sent back as "id"
  OptText Type;       // a MarkerType text, sent back as "type"
  OptText Format;     // a FormatType text, sent back as "format"
};
constexpr auto Describe(const Link*) {
  using record::Field, record::Kind;
  return record::Fields("Link",
                        Field{"Id", &Link::Id, Kind::Int},
                        Field{"Type", &Link::Type, Kind::Text},
                        Field{"Format", &Link::Format, Kind::Text});
}

struct FileLink {
  std::shared_ptr<::arstage::Link> Link;
  OptText Checksum;  // MD5 as hexadecimal text, compared without regard to case
  int32_t FileBytes = 0;
  OptText Extension;  // with or without a leading "."
};
constexpr auto Describe(const FileLink*) {
  using record::Field, record::Kind;
  return record::Fields("FileLink",
                        Field{"Link", &FileLink::Link, Kind::Record},
                        Field{"Checksum", &FileLink::Checksum, Kind::Text},
                        Field{"FileBytes", &FileLink::FileBytes, Kind::Int},
                        Field{"Extension", &FileLink::Extension, Kind::Text});
}

struct Matrix {
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Z = 0;
};
constexpr auto Describe(const Matrix*) {
  using record::Field, record::Kind;
  return record::Fields("Matrix",
                        Field{"X", &Matrix::X, Kind::Int},
                        Field{"Y", &Matrix::Y, Kind::Int},
                        Field{"Z", &Matrix::Z, Kind::Int});
}

struct Mask {
  std::shared_ptr<Matrix> Color;  // X red, Y green, Z blue
  float Treshold = 0.0f;
};
constexpr auto Describe(const Mask*) {
  using record::Field, record::Kind;
  return record::Fields("Mask",
                        Field{"Color", &Mask::Color, Kind::Record},
                        Field{"Treshold", &Mask::Treshold, Kind::Float});
}

struct SpecificVideo {
  OptText VideoType;  // "1" regular, "2" with alpha, "3" chroma key
  std::shared_ptr<::arstage::Mask> Mask;
};
constexpr auto Describe(const SpecificVideo*) {
  using record::Field, record::Kind;
  return record::Fields("SpecificVideo",
                        Field{"VideoType", &SpecificVideo::VideoType, Kind::NumberText},
                        Field{"Mask", &SpecificVideo::Mask, Kind::Record});
}

struct Profile {
  OptText Sex;
  int32_t MinAge = 0;
  int32_t MaxAge = 0;
  OptText Area;
  OptText Platform;
};
constexpr auto Describe(const Profile*) {
  using record::Field, record::Kind;
  return record::Fields("Profile",
                        Field{"Sex", &Profile::Sex, Kind::Text},
                        Field{"MinAge", &Profile::MinAge, Kind::Int},
                        Field{"MaxAge", &Profile::MaxAge, Kind::Int},
                        Field{"Area", &Profile::Area, Kind::Text},
                        Field{"Platform", &Profile::Platform, Kind::Text});
}

struct Location {
  float Lat = 0.0f;
  float Lng = 0.0f;
  float Radius = 0.0f;
};
constexpr auto Describe(const Location*) {
  using record::Field, record::Kind;
  return record::Fields("Location",
                        Field{"Lat", &Location::Lat, Kind::Float},
                        Field{"Lng", &Location::Lng, Kind::Float},
                        Field{"Radius", &Location::Radius, Kind::Float});
}

struct PossibleTime {
  OptText Start;  // time of day
  OptText End;    // time of day
  bool PossibleType = false;
};
constexpr auto Describe(const PossibleTime*) {
  using record::Field, record::Kind;
  return record::Fields("PossibleTime",
                        Field{"Start", &PossibleTime::Start, Kind::Text},
                        Field{"End", &PossibleTime::End, Kind::Text},
                        Field{"PossibleType", &PossibleTime::PossibleType, Kind::Bool});
}

struct Condition {
  int32_t Propability = 0;
  std::shared_ptr<::arstage::Profile> Profile;
  std::shared_ptr<::arstage::PossibleTime> PossibleTime;
  std::shared_ptr<::arstage::Location> Location;
};
constexpr auto Describe(const Condition*) {
  using record::Field, record::Kind;
  return record::Fields("Condition",
                        Field{"Propability", &Condition::Propability, Kind::Int},
                        Field{"Profile", &Condition::Profile, Kind::Record},
                        Field{"PossibleTime", &Condition::PossibleTime, Kind::Record},
                        Field{"Location", &Condition::Location, Kind::Record});
}

struct Usage {
  OptText Start;  // date text
  OptText End;    // date text
  bool FixRandom = false;
  OptText RerollTime;     // time of day
  OptText RerollDayWeek;  // "0" Sunday ... "6"; null for every day
};
constexpr auto Describe(const Usage*) {
  using record::Field, record::Kind;
  return record::Fields("Usage",
                        Field{"Start", &Usage::Start, Kind::Text},
                        Field{"End", &Usage::End, Kind::Text},
                        Field{"FixRandom", &Usage::FixRandom, Kind::Bool},
                        Field{"RerollTime", &Usage::RerollTime, Kind::Text},
                        Field{"RerollDayWeek", &Usage::RerollDayWeek, Kind::NumberText});
}

struct Info {
  OptText Publisher;
  OptText Copyright;
  bool SaveFlag = false;
  bool BlockFlag = false;
};
constexpr auto Describe(const Info*) {
  using record::Field, record::Kind;
  return record::Fields("Info",
                        Field{"Publisher", &Info::Publisher, Kind::Text},
                        Field{"Copyright", &Info::Copyright, Kind::Text},
                        Field{"SaveFlag", &Info::SaveFlag, Kind::Bool},
                        Field{"BlockFlag", &Info::BlockFlag, Kind::Bool});
}

struct Interactive {
  bool EnableFlag = false;
  bool AutoPlayFlag = false;
};
constexpr auto Describe(const Interactive*) {
  using record::Field, record::Kind;
  return record::Fields("Interactive",
                        Field{"EnableFlag", &Interactive::EnableFlag, Kind::Bool},
                        Field{"AutoPlayFlag", &Interactive::AutoPlayFlag, Kind::Bool});
}

struct ContentData {
  OptText ContentCode;
  OptText ContentName;
  OptText Type;  // a DriverTypes text
  bool FullScreen = false;
  int32_t FitContentType = 1;  // FittingType; 1 when the key is missing
  OptText AnchorType;             // OrientationAllow as decimal text
  bool StayVisible = false;
  bool LoopFlag = false;
  std::shared_ptr<FileLink> Content;
  std::shared_ptr<SpecificVideo> VideoSpecification;
  std::shared_ptr<Matrix> Offset;
  std::shared_ptr<Matrix> Rotation;
  float Scale = 0.0f;
  bool CaptureDenied = false;
  std::shared_ptr<::arstage::Condition> Condition;
  std::shared_ptr<::arstage::Info> Info;
  std::shared_ptr<::arstage::Interactive> Interactive;
  OptText Url;
};
constexpr auto Describe(const ContentData*) {
  using record::Field, record::Kind;
  return record::Fields("ContentData",
                        Field{"ContentCode", &ContentData::ContentCode, Kind::Text},
                        Field{"ContentName", &ContentData::ContentName, Kind::Text},
                        Field{"Type", &ContentData::Type, Kind::Text},
                        Field{"FullScreen", &ContentData::FullScreen, Kind::Bool},
                        Field{"FitContentType", &ContentData::FitContentType, Kind::Int},
                        Field{"AnchorType", &ContentData::AnchorType, Kind::NumberText},
                        Field{"StayVisible", &ContentData::StayVisible, Kind::Bool},
                        Field{"LoopFlag", &ContentData::LoopFlag, Kind::Bool},
                        Field{"Content", &ContentData::Content, Kind::Record},
                        Field{"VideoSpecification", &ContentData::VideoSpecification, Kind::Record},
                        Field{"Offset", &ContentData::Offset, Kind::Record},
                        Field{"Rotation", &ContentData::Rotation, Kind::Record},
                        Field{"Scale", &ContentData::Scale, Kind::Float},
                        Field{"CaptureDenied", &ContentData::CaptureDenied, Kind::Bool},
                        Field{"Condition", &ContentData::Condition, Kind::Record},
                        Field{"Info", &ContentData::Info, Kind::Record},
                        Field{"Interactive", &ContentData::Interactive, Kind::Record},
                        Field{"Url", &ContentData::Url, Kind::Text});
}

// One marker, QR code, markerless item or stamp.
struct MainInfoData {
  OptText Code;
  OptText TrackerCode;  // JSON key "target_name"
  int32_t Width = 0;
  int32_t Height = 0;
  OptText Name;
  std::shared_ptr<FileLink> Thumbnail;
  std::shared_ptr<::arstage::Usage> Usage;
  int32_t Order = 0;
  OptText HintsText;
  Array<::arstage::ContentData> ContentData;
  Array<::arstage::ContentData> InteractiveData;
};
constexpr auto Describe(const MainInfoData*) {
  using record::Field, record::Kind;
  return record::Fields("MainInfoData",
                        Field{"Code", &MainInfoData::Code, Kind::Text},
                        Field{"TrackerCode", &MainInfoData::TrackerCode, Kind::Text, "target_name"},
                        Field{"Width", &MainInfoData::Width, Kind::Int},
                        Field{"Height", &MainInfoData::Height, Kind::Int},
                        Field{"Name", &MainInfoData::Name, Kind::Text},
                        Field{"Thumbnail", &MainInfoData::Thumbnail, Kind::Record},
                        Field{"Usage", &MainInfoData::Usage, Kind::Record},
                        Field{"Order", &MainInfoData::Order, Kind::Int},
                        Field{"HintsText", &MainInfoData::HintsText, Kind::Text},
                        Field{"ContentData", &MainInfoData::ContentData, Kind::Array},
                        Field{"InteractiveData", &MainInfoData::InteractiveData, Kind::Array});
}

// A marker-set file and the markers it holds.
struct MarkerData {
  std::shared_ptr<::arstage::Link> Link;
  OptText Checksum;
  int32_t FileBytes = 0;
  OptText Extension;
  Array<MainInfoData> Markers;
};
constexpr auto Describe(const MarkerData*) {
  using record::Field, record::Kind;
  return record::Fields("MarkerData",
                        Field{"Link", &MarkerData::Link, Kind::Record},
                        Field{"Checksum", &MarkerData::Checksum, Kind::Text},
                        Field{"FileBytes", &MarkerData::FileBytes, Kind::Int},
                        Field{"Extension", &MarkerData::Extension, Kind::Text},
                        Field{"Markers", &MarkerData::Markers, Kind::Array});
}

struct StampData {
  Array<MainInfoData> MarkerData;
  Array<MainInfoData> QrData;
};
constexpr auto Describe(const StampData*) {
  using record::Field, record::Kind;
  return record::Fields("StampData",
                        Field{"MarkerData", &StampData::MarkerData, Kind::Array},
                        Field{"QrData", &StampData::QrData, Kind::Array});
}

struct StampReward {
  OptText Name;
  bool CleaningFlag = false;
  Array<::arstage::ContentData> ContentData;
};
constexpr auto Describe(const StampReward*) {
  using record::Field, record::Kind;
  return record::Fields("StampReward",
                        Field{"Name", &StampReward::Name, Kind::Text},
                        Field{"CleaningFlag", &StampReward::CleaningFlag, Kind::Bool},
                        Field{"ContentData", &StampReward::ContentData, Kind::Array});
}

struct CampaignData {
  OptText Code;
  OptText Name;
  OptText Detail;
  OptText CompleteMessage;
  OptText GetRewardMessage;
  OptText SiteUrl;
  std::shared_ptr<::arstage::Usage> Usage;
  std::shared_ptr<::arstage::Info> Info;
  std::shared_ptr<FileLink> Thumbnail;
  std::shared_ptr<StampData> Stamps;
  std::shared_ptr<StampReward> RewardData;
  bool TestMode = false;
};
constexpr auto Describe(const CampaignData*) {
  using record::Field, record::Kind;
  return record::Fields("CampaignData",
                        Field{"Code", &CampaignData::Code, Kind::Text},
                        Field{"Name", &CampaignData::Name, Kind::Text},
                        Field{"Detail", &CampaignData::Detail, Kind::Text},
                        Field{"CompleteMessage", &CampaignData::CompleteMessage, Kind::Text},
                        Field{"GetRewardMessage", &CampaignData::GetRewardMessage, Kind::Text},
                        Field{"SiteUrl", &CampaignData::SiteUrl, Kind::Text},
                        Field{"Usage", &CampaignData::Usage, Kind::Record},
                        Field{"Info", &CampaignData::Info, Kind::Record},
                        Field{"Thumbnail", &CampaignData::Thumbnail, Kind::Record},
                        Field{"Stamps", &CampaignData::Stamps, Kind::Record},
                        Field{"RewardData", &CampaignData::RewardData, Kind::Record},
                        Field{"TestMode", &CampaignData::TestMode, Kind::Bool});
}

// A client's stamp-rally campaigns with their marker-set file.
struct StampRallyData {
  std::shared_ptr<::arstage::Link> Link;
  OptText Checksum;
  int32_t FileBytes = 0;
  OptText Extension;
  Array<CampaignData> Campaign;
};
constexpr auto Describe(const StampRallyData*) {
  using record::Field, record::Kind;
  return record::Fields("StampRallyData",
                        Field{"Link", &StampRallyData::Link, Kind::Record},
                        Field{"Checksum", &StampRallyData::Checksum, Kind::Text},
                        Field{"FileBytes", &StampRallyData::FileBytes, Kind::Int},
                        Field{"Extension", &StampRallyData::Extension, Kind::Text},
                        Field{"Campaign", &StampRallyData::Campaign, Kind::Array});
}

struct ClientContent {
  int32_t ClientId = 0;
  std::shared_ptr<::arstage::MarkerData> MarkerData;
  Array<MainInfoData> QrData;
  Array<MainInfoData> MarkerlessData;
  std::shared_ptr<::arstage::StampRallyData> StampRallyData;
};
constexpr auto Describe(const ClientContent*) {
  using record::Field, record::Kind;
  return record::Fields("ClientContent",
                        Field{"ClientId", &ClientContent::ClientId, Kind::Int},
                        Field{"MarkerData", &ClientContent::MarkerData, Kind::Record},
                        Field{"QrData", &ClientContent::QrData, Kind::Array},
                        Field{"MarkerlessData", &ClientContent::MarkerlessData, Kind::Array},
                        Field{"StampRallyData", &ClientContent::StampRallyData, Kind::Record});
}

// Reply of the four list endpoints.
struct JSONContent {
  Array<ClientContent> ClientMarkers;
  OptText CmsLastUpdate;   // null when nothing changed since the stamp sent
  OptText ServerDatetime;  // date text
};
constexpr auto Describe(const JSONContent*) {
  using record::Field, record::Kind;
  return record::Fields("JSONContent",
                        Field{"ClientMarkers", &JSONContent::ClientMarkers, Kind::Array},
                        Field{"CmsLastUpdate", &JSONContent::CmsLastUpdate, Kind::Text},
                        Field{"ServerDatetime", &JSONContent::ServerDatetime, Kind::Text});
}

struct Notification {
  int32_t Id = 0;
  OptText Code;
  OptText Title;
  OptText Message;  // with HTML character entities
  int32_t Status = 0;
  OptText StartDate;
  OptText CreateDate;
  OptText UpdateDate;
};
constexpr auto Describe(const Notification*) {
  using record::Field, record::Kind;
  return record::Fields("Notification",
                        Field{"Id", &Notification::Id, Kind::Int},
                        Field{"Code", &Notification::Code, Kind::Text},
                        Field{"Title", &Notification::Title, Kind::Text},
                        Field{"Message", &Notification::Message, Kind::Text},
                        Field{"Status", &Notification::Status, Kind::Int},
                        Field{"StartDate", &Notification::StartDate, Kind::Text},
                        Field{"CreateDate", &Notification::CreateDate, Kind::Text},
                        Field{"UpdateDate", &Notification::UpdateDate, Kind::Text});
}

// Reply of the notice endpoint.
struct Notifications {
  Array<Notification> NotificationContent;
  OptText CmsLastUpdate;
  OptText ServerDateTime;
};
constexpr auto Describe(const Notifications*) {
  using record::Field, record::Kind;
  return record::Fields("Notifications",
                        Field{"NotificationContent", &Notifications::NotificationContent, Kind::Array},
                        Field{"CmsLastUpdate", &Notifications::CmsLastUpdate, Kind::Text},
                        Field{"ServerDateTime", &Notifications::ServerDateTime, Kind::Text});
}

// Reply of the version endpoint.
struct Version {
  OptText VersionAndroid;
  OptText VersionIos;
};
constexpr auto Describe(const Version*) {
  using record::Field, record::Kind;
  return record::Fields("Version",
                        Field{"VersionAndroid", &Version::VersionAndroid, Kind::Text},
                        Field{"VersionIos", &Version::VersionIos, Kind::Text});
}

// Reply of a first registration.
struct SuccessJSON {
  OptText Status;
  OptText UserId;
};
constexpr auto Describe(const SuccessJSON*) {
  using record::Field, record::Kind;
  return record::Fields("SuccessJSON",
                        Field{"Status", &SuccessJSON::Status, Kind::Text},
                        Field{"UserId", &SuccessJSON::UserId, Kind::Text});
}

}  // namespace arstage
