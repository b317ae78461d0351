#include "server/MarkerEntity.h"

namespace arstage {
namespace {

const MainInfoData& CheckedItem(const std::shared_ptr<MainInfoData>& item, size_t index) {
  if (!item) throw ServerModelError("item " + std::to_string(index) + " of a list is null");
  if (!item->Code) throw ServerModelError("item " + std::to_string(index) + " of a list has no Code");
  return *item;
}

size_t Size(const Array<MainInfoData>& a) { return a ? a->size() : 0; }

}  // namespace

void MarkerEntity::ReserveFor(const JSONContent& reply) {
  // Large lists (thousands of markers) would otherwise rehash every map many times.
  size_t markers = 0, items = 0;
  for (const auto& c : *reply.ClientMarkers) {
    if (!c) continue;
    if (c->MarkerData) markers += Size(c->MarkerData->Markers);
    items += Size(c->QrData);
    if (c->StampRallyData && c->StampRallyData->Campaign)
      for (const auto& campaign : *c->StampRallyData->Campaign)
        if (campaign && campaign->Stamps) {
          markers += Size(campaign->Stamps->MarkerData);
          items += Size(campaign->Stamps->QrData) + 1;
        }
  }
  items += markers;
  m_InfoDatas.Reserve(items);
  m_FileLinkDatas.Reserve(items);
  ClientCode.Reserve(items);
  MarkerCodes.Reserve(markers);
  ImageCodes.Reserve(markers);
}

MarkerEntity::MarkerEntity(const std::shared_ptr<JSONContent>& _jsonContent) : ContentEntity(_jsonContent) {
  if (!_jsonContent || !_jsonContent->ClientMarkers || _jsonContent->ClientMarkers->empty()) return;
  ReserveFor(*_jsonContent);
  size_t clientIndex = 0;
  for (const auto& c : *_jsonContent->ClientMarkers) {
    if (!c) throw ServerModelError("ClientMarkers[" + std::to_string(clientIndex) + "] is null");
    ++clientIndex;
    if (c->MarkerData && c->MarkerData->Link) {
      const auto& md = *c->MarkerData;
      MarkerDataInfo m{c->ClientId, md.Link->Type, md.Link->Format, md.Checksum, md.FileBytes, md.Extension};
      AddClientMarker(c->ClientId, m);
      AddMarker(md.Markers, m, c->ClientId, std::nullopt);
    }
    if (c->QrData) AddQR(c->QrData, c->ClientId, std::nullopt);
    if (c->StampRallyData && c->StampRallyData->Campaign) {
      const auto& sr = *c->StampRallyData;
      if (!sr.Link)
        throw ServerModelError("client " + std::to_string(c->ClientId) + ": stamp-rally data has campaigns but no Link");
      MarkerDataInfo s{c->ClientId, sr.Link->Type, sr.Link->Format, sr.Checksum, sr.FileBytes, sr.Extension};
      AddClientStamp(c->ClientId, s);
      for (const auto& campaign : *sr.Campaign) {
        if (!campaign) throw ServerModelError("client " + std::to_string(c->ClientId) + ": a campaign is null");
        // Campaign content must stay replayable from the history.
        if (campaign->Info) campaign->Info->SaveFlag = true;
        if (!campaign->Stamps) continue;
        if (campaign->Stamps->MarkerData) AddMarker(campaign->Stamps->MarkerData, s, c->ClientId, campaign->Code);
        if (campaign->Stamps->QrData) AddQR(campaign->Stamps->QrData, c->ClientId, campaign->Code);
        if (campaign->Thumbnail) {
          if (!campaign->Code) throw ServerModelError("a campaign with a list image has no Code");
          AddFileLink(*campaign->Code, campaign->Thumbnail);
        }
      }
    }
  }
}

std::shared_ptr<MarkerEntity> MarkerEntity::Build(const std::shared_ptr<JSONContent>& _jsonContent,
                                                  std::string* _error) {
  try {
    return std::make_shared<MarkerEntity>(_jsonContent);
  } catch (const std::exception& e) {
    if (_error) *_error = std::string("marker list: ") + e.what();
    return nullptr;
  }
}

int32_t MarkerEntity::GetClient(std::string_view _code) const {
  const int32_t* id = ClientCode.Find(_code);
  return id ? *id : 0;
}

OptText MarkerEntity::GetCode(std::string_view _code) const {
  const std::string* code = ImageCodes.Find(_code);
  return code ? OptText(*code) : std::nullopt;
}

void MarkerEntity::AddMarker(const Array<MainInfoData>& _markerInfoDatas, const MarkerDataInfo& _markerInfo,
                             int32_t _clientId, const OptText& /*_campaignCode*/) {
  // A marker set that lists no markers registers none.
  if (!_markerInfoDatas) return;
  size_t index = 0;
  for (const auto& item : *_markerInfoDatas) {
    const MainInfoData& i = CheckedItem(item, index++);
    AddClient(*i.Code, _clientId);
    AddMarker(*i.Code, _markerInfo);
    AddImage(i.TrackerCode && !i.TrackerCode->empty() ? *i.TrackerCode : *i.Code, *i.Code);
    AddInfoData(*i.Code, item);
    if (i.Thumbnail) AddFileLink(*i.Code, i.Thumbnail);
  }
}

void MarkerEntity::AddQR(const Array<MainInfoData>& _qrInfoDatas, int32_t _clientId, const OptText& /*_campaignCode*/) {
  if (!_qrInfoDatas) return;
  size_t index = 0;
  for (const auto& item : *_qrInfoDatas) {
    const MainInfoData& i = CheckedItem(item, index++);
    AddClient(*i.Code, _clientId);
    AddInfoData(*i.Code, item);
    if (i.Thumbnail) AddFileLink(*i.Code, i.Thumbnail);
  }
}

void MarkerEntity::Apply(const ContentEntity* _data) {
  const auto* other = dynamic_cast<const MarkerEntity*>(_data);
  if (!other || other == this) return;
  for (const auto& [k, v] : other->MarkerClients) MarkerClients.InsertOrReplace(k, v);
  for (const auto& [k, v] : other->StampClients) StampClients.InsertOrReplace(k, v);
  for (const auto& [k, v] : other->MarkerCodes) MarkerCodes.InsertOrReplace(k, v);
  for (const auto& [k, v] : other->ClientCode) ClientCode.InsertOrReplace(k, v);
  for (const auto& [k, v] : other->ImageCodes) ImageCodes.InsertOrReplace(k, v);
}

}  // namespace arstage
