#pragma once
// The marker list: every marker, QR code and stamp of every client, with the
// marker-set file that holds each marker and the tracker names of the markers.
#include "server/ContentEntity.h"
#include "server/MarkerDataInfo.h"

namespace arstage {

class MarkerEntity : public ContentEntity {
 public:
  // The lookup of a reply (a null reply gives an empty one); a failing build step
  // gives a Decode error naming it (see ContentEntity.h).
  static Result<std::shared_ptr<MarkerEntity>> Build(const std::shared_ptr<JSONContent>& _jsonContent);

  OrderedMap<int32_t, MarkerDataInfo> MarkerClients;  // client id -> marker-set file
  OrderedMap<int32_t, MarkerDataInfo> StampClients;   // client id -> stamp-rally marker-set file
  // Keyed by the codes inside the records; the markers of one set share its descriptor.
  SharedValueMap<SharedText, MarkerDataInfo> MarkerCodes;  // marker code -> its set file
  OrderedMap<SharedText, int32_t> ClientCode;              // marker/QR/stamp code -> client id
  OrderedMap<SharedText, SharedText> ImageCodes;           // tracker name -> code

  int32_t GetClient(std::string_view _code) const override;
  // The item code of a tracker name, or null.
  OptText GetCode(std::string_view _code) const;

  void AddClientMarker(int32_t _key, MarkerDataInfo _value) { MarkerClients.InsertOrReplace(_key, std::move(_value)); }
  void AddClientStamp(int32_t _key, MarkerDataInfo _value) { StampClients.InsertOrReplace(_key, std::move(_value)); }
  void AddMarker(std::string _key, MarkerDataInfo _value) {
    MarkerCodes.InsertOrReplace(SharedText(std::move(_key)), std::move(_value));
  }
  void AddClient(std::string _key, int32_t _value) { ClientCode.InsertOrReplace(SharedText(std::move(_key)), _value); }
  void AddImage(std::string _key, std::string _value) {
    ImageCodes.InsertOrReplace(SharedText(std::move(_key)), SharedText(std::move(_value)));
  }

  // Registers marker items with their set file; the campaign code is accepted and
  // not used. A null item or an item without a code fails (items before it stay).
  Status AddMarker(const Array<MainInfoData>& _markerInfoDatas, const MarkerDataInfo& _markerInfo, int32_t _clientId,
                   const OptText& _campaignCode);
  // Registers QR items (no set file, no tracker name).
  Status AddQR(const Array<MainInfoData>& _qrInfoDatas, int32_t _clientId, const OptText& _campaignCode);

  // When _data is a MarkerEntity its five maps are laid over ours; otherwise nothing.
  void Apply(const ContentEntity* _data) override;

 private:
  friend class ContentEntity;
  explicit MarkerEntity(const std::shared_ptr<JSONContent>& _jsonContent) : ContentEntity(_jsonContent) {}
  Status Fill(const JSONContent& reply);
  void ReserveFor(const JSONContent& reply);
  // Files one item under its code in the maps of every item; the code's hash once.
  void FileItem(const std::shared_ptr<MainInfoData>& item, const SharedText& code, size_t hash, int32_t clientId);
};

}  // namespace arstage
