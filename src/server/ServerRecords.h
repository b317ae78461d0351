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
// Field order is the declaration order of the wire format. The ARSTAGE_RECORD line
// after each record is its field table (RecordFields.h): the JSON reader and writer
// and the campaign file are driven by it, so a new field is added there as well.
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
  OptText Type;    // a MarkerType text, sent back as "type"
  OptText Format;  // a FormatType text, sent back as "format"
};
ARSTAGE_RECORD(Link, (Id, Int), (Type, Text), (Format, Text))

struct FileLink {
  std::shared_ptr<::arstage::Link> Link;
  OptText Checksum;  // MD5 as hexadecimal text, compared without regard to case
  int32_t FileBytes = 0;
  OptText Extension;  // with or without a leading "."
};
ARSTAGE_RECORD(FileLink, (Link, Record), (Checksum, Text), (FileBytes, Int), (Extension, Text))

struct Matrix {
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Z = 0;
};
ARSTAGE_RECORD(Matrix, (X, Int), (Y, Int), (Z, Int))

struct Mask {
  std::shared_ptr<Matrix> Color;  // X red, Y green, Z blue
  float Treshold = 0.0f;
};
ARSTAGE_RECORD(Mask, (Color, Record), (Treshold, Float))

struct SpecificVideo {
  OptText VideoType;  // "1" regular, "2" with alpha, "3" chroma key
  std::shared_ptr<::arstage::Mask> Mask;
};
ARSTAGE_RECORD(SpecificVideo, (VideoType, NumberText), (Mask, Record))

struct Profile {
  OptText Sex;
  int32_t MinAge = 0;
  int32_t MaxAge = 0;
  OptText Area;
  OptText Platform;
};
ARSTAGE_RECORD(Profile, (Sex, Text), (MinAge, Int), (MaxAge, Int), (Area, Text), (Platform, Text))

struct Location {
  float Lat = 0.0f;
  float Lng = 0.0f;
  float Radius = 0.0f;
};
ARSTAGE_RECORD(Location, (Lat, Float), (Lng, Float), (Radius, Float))

struct PossibleTime {
  OptText Start;  // time of day
  OptText End;    // time of day
  bool PossibleType = false;
};
ARSTAGE_RECORD(PossibleTime, (Start, Text), (End, Text), (PossibleType, Bool))

struct Condition {
  int32_t Propability = 0;
  std::shared_ptr<::arstage::Profile> Profile;
  std::shared_ptr<::arstage::PossibleTime> PossibleTime;
  std::shared_ptr<::arstage::Location> Location;
};
ARSTAGE_RECORD(Condition, (Propability, Int), (Profile, Record), (PossibleTime, Record), (Location, Record))

struct Usage {
  OptText Start;  // date text
  OptText End;    // date text
  bool FixRandom = false;
  OptText RerollTime;     // time of day
  OptText RerollDayWeek;  // "0" Sunday ... "6"; null for every day
};
ARSTAGE_RECORD(Usage, (Start, Text), (End, Text), (FixRandom, Bool), (RerollTime, Text), (RerollDayWeek, NumberText))

struct Info {
  OptText Publisher;
  OptText Copyright;
  bool SaveFlag = false;
  bool BlockFlag = false;
};
ARSTAGE_RECORD(Info, (Publisher, Text), (Copyright, Text), (SaveFlag, Bool), (BlockFlag, Bool))

struct Interactive {
  bool EnableFlag = false;
  bool AutoPlayFlag = false;
};
ARSTAGE_RECORD(Interactive, (EnableFlag, Bool), (AutoPlayFlag, Bool))

struct ContentData {
  OptText ContentCode;
  OptText ContentName;
  OptText Type;  // a DriverTypes text
  bool FullScreen = false;
  int32_t FitContentType = 1;  // FittingType; 1 when the key is missing
  OptText AnchorType;          // OrientationAllow as decimal text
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
ARSTAGE_RECORD(ContentData, (ContentCode, Text), (ContentName, Text), (Type, Text), (FullScreen, Bool),
               (FitContentType, Int), (AnchorType, NumberText), (StayVisible, Bool), (LoopFlag, Bool),
               (Content, Record), (VideoSpecification, Record), (Offset, Record), (Rotation, Record), (Scale, Float),
               (CaptureDenied, Bool), (Condition, Record), (Info, Record), (Interactive, Record), (Url, Text))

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
ARSTAGE_RECORD(MainInfoData, (Code, Text), (TrackerCode, Text, "target_name"), (Width, Int), (Height, Int),
               (Name, Text), (Thumbnail, Record), (Usage, Record), (Order, Int), (HintsText, Text),
               (ContentData, Array), (InteractiveData, Array))

// A marker-set file and the markers it holds.
struct MarkerData {
  std::shared_ptr<::arstage::Link> Link;
  OptText Checksum;
  int32_t FileBytes = 0;
  OptText Extension;
  Array<MainInfoData> Markers;
};
ARSTAGE_RECORD(MarkerData, (Link, Record), (Checksum, Text), (FileBytes, Int), (Extension, Text), (Markers, Array))

struct StampData {
  Array<MainInfoData> MarkerData;
  Array<MainInfoData> QrData;
};
ARSTAGE_RECORD(StampData, (MarkerData, Array), (QrData, Array))

struct StampReward {
  OptText Name;
  bool CleaningFlag = false;
  Array<::arstage::ContentData> ContentData;
};
ARSTAGE_RECORD(StampReward, (Name, Text), (CleaningFlag, Bool), (ContentData, Array))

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
ARSTAGE_RECORD(CampaignData, (Code, Text), (Name, Text), (Detail, Text), (CompleteMessage, Text),
               (GetRewardMessage, Text), (SiteUrl, Text), (Usage, Record), (Info, Record), (Thumbnail, Record),
               (Stamps, Record), (RewardData, Record), (TestMode, Bool))

// A client's stamp-rally campaigns with their marker-set file.
struct StampRallyData {
  std::shared_ptr<::arstage::Link> Link;
  OptText Checksum;
  int32_t FileBytes = 0;
  OptText Extension;
  Array<CampaignData> Campaign;
};
ARSTAGE_RECORD(StampRallyData, (Link, Record), (Checksum, Text), (FileBytes, Int), (Extension, Text), (Campaign, Array))

struct ClientContent {
  int32_t ClientId = 0;
  std::shared_ptr<::arstage::MarkerData> MarkerData;
  Array<MainInfoData> QrData;
  Array<MainInfoData> MarkerlessData;
  std::shared_ptr<::arstage::StampRallyData> StampRallyData;
};
ARSTAGE_RECORD(ClientContent, (ClientId, Int), (MarkerData, Record), (QrData, Array), (MarkerlessData, Array),
               (StampRallyData, Record))

// Reply of the four list endpoints.
struct JSONContent {
  Array<ClientContent> ClientMarkers;
  OptText CmsLastUpdate;   // null when nothing changed since the stamp sent
  OptText ServerDatetime;  // date text
};
ARSTAGE_RECORD(JSONContent, (ClientMarkers, Array), (CmsLastUpdate, Text), (ServerDatetime, Text))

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
ARSTAGE_RECORD(Notification, (Id, Int), (Code, Text), (Title, Text), (Message, Text), (Status, Int), (StartDate, Text),
               (CreateDate, Text), (UpdateDate, Text))

// Reply of the notice endpoint.
struct Notifications {
  Array<Notification> NotificationContent;
  OptText CmsLastUpdate;
  OptText ServerDateTime;
};
ARSTAGE_RECORD(Notifications, (NotificationContent, Array), (CmsLastUpdate, Text), (ServerDateTime, Text))

// Reply of the version endpoint.
struct Version {
  OptText VersionAndroid;
  OptText VersionIos;
};
ARSTAGE_RECORD(Version, (VersionAndroid, Text), (VersionIos, Text))

// Reply of a first registration.
struct SuccessJSON {
  OptText Status;
  OptText UserId;
};
ARSTAGE_RECORD(SuccessJSON, (Status, Text), (UserId, Text))

}  // namespace arstage
