/*
 * Turns a marker list reply into maps from codes and tracker names to items, clients and set
 * files. Build makes the entity and runs Fill, which reserves room and then walks the clients,
 * taking each one's marker set, QR items and stamp-rally campaigns in that order. AddMarker and
 * AddQR both file their items through FileItem, where a code met again replaces the earlier entry.
 * The first failing check ends the walk, and its error reaches the caller in place of an entity.
 */
#include "server/MarkerEntity.h"

namespace arstage {
namespace {

// The item of a list, which must be there and have a code.
Result<const MainInfoData*> CheckedItem(const std::shared_ptr<MainInfoData>& item, size_t index) {
  if (!item) return DecodeError("item " + std::to_string(index) + " of a list is null");
  if (!item->Code) return DecodeError("item " + std::to_string(index) + " of a list has no Code");
  return item.get();
}

size_t Size(const Array<MainInfoData>& a) { return a ? a->size() : 0; }

}  // namespace

// Fill must have checked ClientMarkers before this call, since it is dereferenced here untested.
// The counts only decide how much room to reserve, so a null client is passed over and left for
// Fill to report.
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
          // The extra one is for the campaign's own list image. A client with 3 markers, 2 QR
          // items and one campaign of 4 marker stamps and 1 QR stamp gives 7 markers and 4 items,
          // which becomes 11 once the markers are added below.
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

Result<std::shared_ptr<MarkerEntity>> MarkerEntity::Build(const std::shared_ptr<JSONContent>& _jsonContent) {
  return ContentEntity::Build<MarkerEntity>(_jsonContent, "marker list");
}

Status MarkerEntity::Fill(const JSONContent& reply) {
  if (!reply.ClientMarkers || reply.ClientMarkers->empty()) return {};
  ReserveFor(reply);
  size_t clientIndex = 0;
  for (const auto& c : *reply.ClientMarkers) {
    if (!c) return DecodeError("ClientMarkers[" + std::to_string(clientIndex) + "] is null");
    ++clientIndex;
    // A marker set without a link is passed over together with its markers; the client's QR items
    // and campaigns are still read.
    if (c->MarkerData && c->MarkerData->Link) {
      const auto& md = *c->MarkerData;
      MarkerDataInfo m{c->ClientId, md.Link->Type, md.Link->Format, md.Checksum, md.FileBytes, md.Extension};
      AddClientMarker(c->ClientId, m);
      if (Status s = AddMarker(md.Markers, m, c->ClientId, std::nullopt); !s) return s;
    }
    if (c->QrData) {
      if (Status s = AddQR(c->QrData, c->ClientId, std::nullopt); !s) return s;
    }
    if (c->StampRallyData && c->StampRallyData->Campaign) {
      const auto& sr = *c->StampRallyData;
      if (!sr.Link)
        return DecodeError("client " + std::to_string(c->ClientId) + ": stamp-rally data has campaigns but no Link");
      MarkerDataInfo s{c->ClientId, sr.Link->Type, sr.Link->Format, sr.Checksum, sr.FileBytes, sr.Extension};
      AddClientStamp(c->ClientId, s);
      for (const auto& campaign : *sr.Campaign) {
        if (!campaign) return DecodeError("client " + std::to_string(c->ClientId) + ": a campaign is null");
        // Campaign content must stay replayable from the history.
        if (campaign->Info) campaign->Info->SaveFlag = true;
        // Without stamps the campaign's list image is not filed either.
        if (!campaign->Stamps) continue;
        if (campaign->Stamps->MarkerData) {
          if (Status st = AddMarker(campaign->Stamps->MarkerData, s, c->ClientId, campaign->Code); !st) return st;
        }
        if (campaign->Stamps->QrData) {
          if (Status st = AddQR(campaign->Stamps->QrData, c->ClientId, campaign->Code); !st) return st;
        }
        if (campaign->Thumbnail) {
          if (!campaign->Code) return DecodeError("a campaign with a list image has no Code");
          // Filed after the stamps, so it replaces the image of a stamp with the same code. The
          // campaign code enters this map alone: GetThumbnail finds it, while ContainsKey does so
          // only if an item shares the code.
          m_FileLinkDatas.InsertOrReplace(SharedText::In(campaign, *campaign->Code), campaign->Thumbnail);
        }
      }
    }
  }
  return {};
}

int32_t MarkerEntity::GetClient(std::string_view _code) const {
  const int32_t* id = ClientCode.Find(_code);
  return id ? *id : 0;
}

OptText MarkerEntity::GetCode(std::string_view _code) const {
  const SharedText* code = ImageCodes.Find(_code);
  return code ? OptText(code->str()) : std::nullopt;
}

Status MarkerEntity::AddMarker(const Array<MainInfoData>& _markerInfoDatas, const MarkerDataInfo& _markerInfo,
                               int32_t _clientId, const OptText& /*_campaignCode*/) {
  // A marker set that lists no markers registers none.
  if (!_markerInfoDatas) return {};
  // One descriptor for every marker of the set.
  const auto set = std::make_shared<const MarkerDataInfo>(_markerInfo);
  size_t index = 0;
  for (const auto& item : *_markerInfoDatas) {
    auto checked = CheckedItem(item, index++);
    if (!checked) return std::move(checked).take_error();
    const MainInfoData& i = **checked;
    const SharedText code = SharedText::In(item, *i.Code);
    // Computed once and reused for the maps keyed by this code, which must therefore hash it
    // alike. ImageCodes is not given it because its key may be the tracker name instead.
    const size_t hash = ClientCode.HashOf(code);
    FileItem(item, code, hash, _clientId);
    MarkerCodes.InsertOrReplace(code, set, hash);
    // A marker with code A1 and tracker name t7 is found under t7; with a missing or empty tracker
    // name it is found under A1 itself.
    ImageCodes.InsertOrReplace(i.TrackerCode && !i.TrackerCode->empty() ? SharedText::In(item, *i.TrackerCode) : code,
                               code);
  }
  return {};
}

Status MarkerEntity::AddQR(const Array<MainInfoData>& _qrInfoDatas, int32_t _clientId,
                           const OptText& /*_campaignCode*/) {
  if (!_qrInfoDatas) return {};
  size_t index = 0;
  for (const auto& item : *_qrInfoDatas) {
    auto checked = CheckedItem(item, index++);
    if (!checked) return std::move(checked).take_error();
    const SharedText code = SharedText::In(item, *(*checked)->Code);
    FileItem(item, code, ClientCode.HashOf(code), _clientId);
  }
  return {};
}

void MarkerEntity::FileItem(const std::shared_ptr<MainInfoData>& item, const SharedText& code, size_t hash,
                            int32_t clientId) {
  ClientCode.InsertOrReplace(code, clientId, hash);
  m_InfoDatas.InsertOrReplace(code, item, hash);
  if (item->Thumbnail) m_FileLinkDatas.InsertOrReplace(code, item->Thumbnail, hash);
}

void MarkerEntity::Apply(const ContentEntity* _data) {
  // The cast gives null for a null argument and for another kind of entity, so both leave our maps
  // as they were.
  const auto* other = dynamic_cast<const MarkerEntity*>(_data);
  if (!other || other == this) return;
  for (const auto& [k, v] : other->MarkerClients) MarkerClients.InsertOrReplace(k, v);
  for (const auto& [k, v] : other->StampClients) StampClients.InsertOrReplace(k, v);
  for (const auto& [k, v] : other->MarkerCodes) MarkerCodes.InsertOrReplace(k, v, MarkerCodes.HashOf(k));
  for (const auto& [k, v] : other->ClientCode) ClientCode.InsertOrReplace(k, v);
  for (const auto& [k, v] : other->ImageCodes) ImageCodes.InsertOrReplace(k, v);
}

}  // namespace arstage
