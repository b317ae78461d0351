/*
 * Builds the lookup of a markerless list, filing each client's items by code along with the client
 * id and the list image. Build hands the reply to Fill, which fails on the first null client, null
 * item, missing code or repeated code.
 */
#include "server/MarkerlessEntity.h"

namespace arstage {

Result<std::shared_ptr<MarkerlessEntity>> MarkerlessEntity::Build(const std::shared_ptr<JSONContent>& _jsonContent) {
  return ContentEntity::Build<MarkerlessEntity>(_jsonContent, "markerless list");
}

Status MarkerlessEntity::Fill(const JSONContent& reply) {
  if (!reply.ClientMarkers) return {};
  size_t clientIndex = 0;
  for (const auto& c : *reply.ClientMarkers) {
    if (!c) return DecodeError("ClientMarkers[" + std::to_string(clientIndex) + "] is null");
    ++clientIndex;
    if (!c->MarkerlessData) continue;
    size_t index = 0;
    for (const auto& item : *c->MarkerlessData) {
      if (!item) return DecodeError("markerless item " + std::to_string(index) + " is null");
      if (!item->Code) return DecodeError("markerless item " + std::to_string(index) + " has no Code");
      ++index;
      const SharedText code = SharedText::In(item, *item->Code);
      // The maps span the whole reply, so clients 3 and 5 both listing A1 fail just as one client
      // listing it twice does.
      if (!ClientIds.Add(code, c->ClientId) || !m_InfoDatas.Add(code, item))
        return DecodeError("two markerless items have the code " + *item->Code);
      if (item->Thumbnail) m_FileLinkDatas.Add(code, item->Thumbnail);
    }
  }
  return {};
}

int32_t MarkerlessEntity::GetClient(std::string_view _code) const {
  const int32_t* id = ClientIds.Find(_code);
  return id ? *id : 0;
}

}  // namespace arstage
