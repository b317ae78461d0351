#pragma once
// The list of the content browser: the history of scanned markers (the history tab of the
// notice screen) or the markerless items the server offers (the markerless menu). It
// builds the list once when the screen opens, restores the selection of the last visit
// with its scroll position, and hands the selected entry to the detail panel.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/GameObject.h"
#include "engine/UI.h"
#include "library/browser/Prefab.h"

namespace arstage {

class ContentDetail;
class ContentEntity;
class ContentItem;

class ContentScrollingManager : public Component {
 public:
  // Which list an entry belongs to: it decides where the selected index is kept.
  enum class Kind { History = 0, Markerless = 1 };

  // Scene-supplied.
  bool m_IsMarkerless = false;
  Transform* m_ScrollingPanel = nullptr;  // the entries' parent
  ScrollRect* m_ScrollRect = nullptr;
  GameObject* m_ContentScrollContainer = nullptr;  // the list area
  ContentDetail* m_ContentDetail = nullptr;
  Prefab<ContentItem> m_ContentItem;      // the entry template
  GameObject* m_NoContentText = nullptr;  // may be absent
  Button* m_DeleteButton = nullptr;

  void OnClickItem(size_t index);
  void OnClickItem(ContentItem* item);
  // Bound to the delete button.
  void RemoveCurrentItem();

  // State, for tests and the screen.
  const std::vector<std::pair<std::string, ContentItem*>>& ItemList() const { return ItemList_; }
  ContentItem* CurrentItem() const { return CurrentItem_; }
  const std::string& Type() const { return Type_; }
  bool IsInitReady() const { return IsInitReady_; }
  const std::shared_ptr<ContentEntity>& ServerData() const { return ServerData_; }

  static const char* SelectKey(Kind kind);

 protected:
  void Start() override;
  void OnDestroy() override;
  bool WantsUpdate() const override { return false; }

 private:
  void BuildList();
  void BuildHistoryList();
  void BuildMarkerlessList();
  ContentItem* CreateItem(const std::string& code, const std::string& name, Kind kind);
  void ShowList(bool any);
  void ShowEmpty() { ShowList(false); }
  Routine RestoreSelection();
  Kind ListKind() const { return m_IsMarkerless ? Kind::Markerless : Kind::History; }

  // In insertion order; entries leave it only when deleted.
  std::vector<std::pair<std::string, ContentItem*>> ItemList_;
  std::string Type_;
  ContentItem* CurrentItem_ = nullptr;
  std::shared_ptr<ContentEntity> ServerData_;
  bool IsInitReady_ = false;
  HandlerId textureHandler_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace arstage
