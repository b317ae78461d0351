#include "server/MarkerlessEntity.h"

namespace arstage {

MarkerlessEntity::MarkerlessEntity(const std::shared_ptr<JSONContent>& _jsonContent) : ContentEntity(_jsonContent) {
  if (!_jsonContent || !_jsonContent->ClientMarkers) return;
  size_t clientIndex = 0;
  for (const auto& c : *_jsonContent->ClientMarkers) {
    if (!c) throw ServerModelError("ClientMarkers[" + std::to_string(clientIndex) + "] is null");
    ++clientIndex;
    if (!c->MarkerlessData) continue;
    size_t index = 0;
    for (const auto& item : *c->MarkerlessData) {
      if (!item) throw ServerModelError("markerless item " + std::to_string(index) + " is null");
      if (!item->Code) throw ServerModelError("markerless item " + std::to_string(index) + " has no Code");
      ++index;
      if (!ClientIds.Add(*item->Code, c->ClientId) || !m_InfoDatas.Add(*item->Code, item))
        throw ServerModelError("two markerless items have the code " + *item->Code);
      if (item->Thumbnail) m_FileLinkDatas.Add(*item->Code, item->Thumbnail);
    }
  }
}

std::shared_ptr<MarkerlessEntity> MarkerlessEntity::Build(const std::shared_ptr<JSONContent>& _jsonContent,
                                                          std::string* _error) {
  try {
    return std::make_shared<MarkerlessEntity>(_jsonContent);
  } catch (const std::exception& e) {
    if (_error) *_error = std::string("markerless list: ") + e.what();
    return nullptr;
  }
}

int32_t MarkerlessEntity::GetClient(std::string_view _code) const {
  const int32_t* id = ClientIds.Find(_code);
  return id ? *id : 0;
}

}  // namespace arstage
