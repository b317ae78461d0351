#pragma once
// The stamp-rally screen: the campaigns, discovered ones first, each section newest
// first; a campaign's detail with its stamps (scanned ones open their content, others
// show a hint) and, once every stamp is scanned, its reward. Opened with a campaign code
// (from the marker screen's stamp icons) it shows that campaign's detail at once.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/UI.h"
#include "library/browser/Prefab.h"

namespace arstage {

class StampItem;
class StampRallyEvent;
class TextScrollingController;
class Thumbnail;
struct CampaignLocal;

class StampRallyCanvas : public Component {
 public:
  static constexpr float STAMP_ROW_HEIGHT = 250;
  static constexpr size_t TITLE_LENGTH = 38;  // UTF-16 units of a detail title before "..."
  static constexpr Color EVEN_ROW = Color(0.9490196f, 0.9490196f, 0.95686275f);
  static constexpr Color ODD_ROW = Color(1, 1, 1);

  // Scene-supplied.
  GameObject* m_ListPanel = nullptr;
  GameObject* m_ShowPanel = nullptr;
  Prefab<StampRallyEvent> m_StampRallyEvent;
  GameObject* m_NoContentText = nullptr;
  Animator* m_Animator = nullptr;  // "OpenList", "OpenShow", "OpenShowOnStart"
  std::vector<ContentSizeFitter*> m_ContentSizeFitterList;
  Transform* m_DiscoveredTopic = nullptr;
  Transform* m_UndiscoveredTopic = nullptr;
  Transform* m_DiscoveredParent = nullptr;
  Transform* m_UndiscoveredParent = nullptr;
  Prefab<StampItem> m_StampItem;
  Thumbnail* m_ShowThumbnail = nullptr;
  Button* m_UrlButton = nullptr;
  Text* m_ShowTitleText = nullptr;
  Text* m_ShowDetailText = nullptr;
  Text* m_ShowRewardText = nullptr;
  TextScrollingController* m_ShowPublisherDetailText = nullptr;
  TextScrollingController* m_ShowCopyrightText = nullptr;
  Text* m_ShowStartDateTitleText = nullptr;
  Text* m_ShowStartDateDetailText = nullptr;
  Text* m_ShowEndDateTitleText = nullptr;
  Text* m_ShowEndDateDetailText = nullptr;
  Text* m_StampCountTitleText = nullptr;
  Text* m_StampCountDetailText = nullptr;
  Transform* m_StampListParent = nullptr;
  GameObject* m_DetailPanel = nullptr;
  GameObject* m_StampRewardButton = nullptr;
  GameObject* m_StampBackButton = nullptr;
  GameObject* m_StampShowButton = nullptr;
  GameObject* m_StampHideButton = nullptr;
  Graphic* m_ListTransform = nullptr;  // the stamp list area; 250 high per stamp

  std::vector<StampRallyEvent*> DiscoveredList_;
  std::vector<StampRallyEvent*> UndiscoveredList_;
  std::vector<StampItem*> BrowsedStampList_;
  bool IsBrowsed_ = false;
  std::optional<std::string> CurrentCampaignBrowsed_;

  void Initialize();
  void OnBrowsed(const std::shared_ptr<CampaignLocal>& campaign, bool onStarted);
  void SetupShowCampaign(const std::shared_ptr<CampaignLocal>& campaign);
  void OnSelectStamp(const std::string& stampCode);
  // Bound to the detail's buttons.
  void OnGetReward();
  void OnBack();
  void OnSetDetailShow(bool isShow);

  // The campaigns in list order: newest start first; a start date that cannot be read
  // goes last (with a warning), so one bad campaign does not empty the list.
  static std::vector<std::shared_ptr<CampaignLocal>> OrderByStartDate(std::vector<std::shared_ptr<CampaignLocal>> list);
  // The detail title: the name, or its first 38 UTF-16 units and "..." when longer.
  static std::string DetailTitle(const std::string& name);

 protected:
  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  bool WantsUpdate() const override { return false; }

 private:
  StampRallyEvent* CreateRow(const std::shared_ptr<CampaignLocal>& campaign, Transform* parent);
  StampItem* InstantiateStamp(const std::string& stampCode, bool isScanned, const std::string& name,
                              const std::string& hint);
  void RefreshFitters();
  void OpenLinkQuestion(const std::string& path, const std::string& name);
  std::shared_ptr<CampaignLocal> Current() const;

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Subscription views_;
};

}  // namespace arstage
