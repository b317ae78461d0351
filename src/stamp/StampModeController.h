#pragma once
// The stamp mode of the marker camera screen. After a campaign stamp's content is shown
// it lays out the campaign's stamp icons (a tap on one opens the campaign on the
// stamp-rally screen); after a reward's content it shows the reward panel, where the user
// exchanges the reward once (campaigns whose reward is cleared at the counter only).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/UI.h"
#include "library/browser/Prefab.h"

namespace arstage {

class Thumbnail;
struct CampaignLocal;

class StampModeController : public Component {
 public:
  // Scene-supplied.
  GameObject* m_StampOnPanel = nullptr;   // the stamp panel, open
  GameObject* m_StampOffPanel = nullptr;  // the stamp panel, closed
  GameObject* m_StampRewardPanel = nullptr;
  GameObject* m_StampIconScoll = nullptr;  // the icons' scroll view
  Transform* m_ScrollingPanel = nullptr;   // where the icons go
  Prefab<Thumbnail> m_StampItem;           // one icon
  Button* m_RewardButton = nullptr;
  Text* m_RewardText = nullptr;
  Animator* m_StampPanelAnimator = nullptr;

  std::shared_ptr<CampaignLocal> Campaign_;
  bool IsOpen_ = true;
  std::vector<GameObject*> m_StampList;

  // A stamp's or a reward's content has been shown.
  void SetupStamp(const std::string& campaignCode, bool isAcceptReward);
  // The content was closed or hidden.
  void CloseStampUI();
  // Bound to the panel's toggle.
  void SetStampPanelUI(bool openStampUI);
  // Bound to the reward exchange button.
  void OnGetReward();

  bool IsOpen() const { return IsOpen_; }
  std::optional<std::string> CampaignCode() const;
  bool IsAcceptReward() const { return acceptReward_; }

 protected:
  void OnDestroy() override { *alive_ = false; }
  bool WantsUpdate() const override { return false; }

 private:
  void ClearIcons();
  void Play(const char* state);
  void ShowStampPanels();
  void Exchange();

  bool acceptReward_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace arstage
