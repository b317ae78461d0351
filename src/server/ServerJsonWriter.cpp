#include "server/ServerJsonWriter.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace arstage {
namespace {

using Json = nlohmann::ordered_json;

Json W(const OptText& t) { return t ? Json(*t) : Json(nullptr); }
Json W(int32_t v) { return Json(v); }
Json W(bool v) { return Json(v); }
Json W(float v) {
  // Through the shortest text of the float, so 0.1f is written as 0.1 and reads
  // back as the same float.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return Json(d);
}
template <class T>
Json W(const std::shared_ptr<T>& p) {
  return p ? ToJson(*p) : Json(nullptr);
}
template <class T>
Json W(const Array<T>& a) {
  if (!a) return Json(nullptr);
  Json out = Json::array();
  for (const auto& item : *a) out.push_back(W(item));
  return out;
}

}  // namespace

#define K(NAME) j[#NAME] = W(r.NAME);
#define BEGIN(T)                  \
  Json ToJson(const T& r) {       \
    Json j = Json::object();
#define END \
  return j; \
  }

BEGIN(Link) K(Id) K(Type) K(Format) END
BEGIN(FileLink) K(Link) K(Checksum) K(FileBytes) K(Extension) END
BEGIN(Matrix) K(X) K(Y) K(Z) END
BEGIN(Mask) K(Color) K(Treshold) END
BEGIN(SpecificVideo) K(VideoType) K(Mask) END
BEGIN(Profile) K(Sex) K(MinAge) K(MaxAge) K(Area) K(Platform) END
BEGIN(Location) K(Lat) K(Lng) K(Radius) END
BEGIN(PossibleTime) K(Start) K(End) K(PossibleType) END
BEGIN(Condition) K(Propability) K(Profile) K(PossibleTime) K(Location) END
BEGIN(Usage) K(Start) K(End) K(FixRandom) K(RerollTime) K(RerollDayWeek) END
BEGIN(Info) K(Publisher) K(Copyright) K(SaveFlag) K(BlockFlag) END
BEGIN(Interactive) K(EnableFlag) K(AutoPlayFlag) END
BEGIN(ContentData)
  K(ContentCode) K(ContentName) K(Type) K(FullScreen) K(FitContentType) K(AnchorType) K(StayVisible) K(LoopFlag)
  K(Content) K(VideoSpecification) K(Offset) K(Rotation) K(Scale) K(CaptureDenied) K(Condition) K(Info)
  K(Interactive) K(Url)
END
BEGIN(MainInfoData)
  K(Code) j["target_name"] = W(r.TrackerCode); K(Width) K(Height) K(Name) K(Thumbnail) K(Usage) K(Order)
  K(HintsText) K(ContentData) K(InteractiveData)
END
BEGIN(MarkerData) K(Link) K(Checksum) K(FileBytes) K(Extension) K(Markers) END
BEGIN(StampData) K(MarkerData) K(QrData) END
BEGIN(StampReward) K(Name) K(CleaningFlag) K(ContentData) END
BEGIN(CampaignData)
  K(Code) K(Name) K(Detail) K(CompleteMessage) K(GetRewardMessage) K(SiteUrl) K(Usage) K(Info) K(Thumbnail)
  K(Stamps) K(RewardData) K(TestMode)
END
BEGIN(StampRallyData) K(Link) K(Checksum) K(FileBytes) K(Extension) K(Campaign) END
BEGIN(ClientContent) K(ClientId) K(MarkerData) K(QrData) K(MarkerlessData) K(StampRallyData) END
BEGIN(JSONContent) K(ClientMarkers) K(CmsLastUpdate) K(ServerDatetime) END
BEGIN(Notification) K(Id) K(Code) K(Title) K(Message) K(Status) K(StartDate) K(CreateDate) K(UpdateDate) END
BEGIN(Notifications) K(NotificationContent) K(CmsLastUpdate) K(ServerDateTime) END
BEGIN(Version) K(VersionAndroid) K(VersionIos) END
BEGIN(SuccessJSON) K(Status) K(UserId) END

#undef K
#undef BEGIN
#undef END

template <class T>
Json ToJson(const std::shared_ptr<T>& record) {
  return W(record);
}
template <class T>
std::string ToJsonText(const std::shared_ptr<T>& record) {
  return W(record).dump();
}
template <class T>
std::string ToJsonText(const T& record) {
  return ToJson(record).dump();
}

#define ARSTAGE_INSTANTIATE(T)                                        \
  template Json ToJson<T>(const std::shared_ptr<T>&);                 \
  template std::string ToJsonText<T>(const std::shared_ptr<T>&);      \
  template std::string ToJsonText<T>(const T&);
ARSTAGE_INSTANTIATE(Link) ARSTAGE_INSTANTIATE(FileLink) ARSTAGE_INSTANTIATE(Matrix) ARSTAGE_INSTANTIATE(Mask)
ARSTAGE_INSTANTIATE(SpecificVideo) ARSTAGE_INSTANTIATE(Profile) ARSTAGE_INSTANTIATE(Location)
ARSTAGE_INSTANTIATE(PossibleTime) ARSTAGE_INSTANTIATE(Condition) ARSTAGE_INSTANTIATE(Usage)
ARSTAGE_INSTANTIATE(Info) ARSTAGE_INSTANTIATE(Interactive) ARSTAGE_INSTANTIATE(ContentData)
ARSTAGE_INSTANTIATE(MainInfoData) ARSTAGE_INSTANTIATE(MarkerData) ARSTAGE_INSTANTIATE(StampData)
ARSTAGE_INSTANTIATE(StampReward) ARSTAGE_INSTANTIATE(CampaignData) ARSTAGE_INSTANTIATE(StampRallyData)
ARSTAGE_INSTANTIATE(ClientContent) ARSTAGE_INSTANTIATE(JSONContent) ARSTAGE_INSTANTIATE(Notification)
ARSTAGE_INSTANTIATE(Notifications) ARSTAGE_INSTANTIATE(Version) ARSTAGE_INSTANTIATE(SuccessJSON)
#undef ARSTAGE_INSTANTIATE

}  // namespace arstage
