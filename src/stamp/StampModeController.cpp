/*
 * Fills the stamp panel for one campaign, either with a list of stamp icons or with a reward view
 * and its exchange button. SetupStamp picks the form and has to run first, since OnGetReward and
 * Exchange work on the Campaign_ it sets. IsOpen_ decides between the on and off panels and
 * outlives a setup, so a choice made while both are hidden counts at the next one. A claim runs
 * from OnGetReward through the user's answer to Exchange, which marks it in the StampManager, logs
 * it and locks the button.
 */
#include "stamp/StampModeController.h"

#include <algorithm>

#include "analytics/AnalyticsSender.h"
#include "engine/Debug.h"
#include "library/ContentHelper.h"
#include "library/browser/BrowserTexts.h"
#include "library/browser/Thumbnail.h"
#include "server/ServerRecords.h"
#include "server/ServerVocabulary.h"
#include "server/client/Request.h"
#include "shell/GlobalManager.h"
#include "shell/PopupScreenManager.h"
#include "stamp/StampManager.h"

namespace arstage {

namespace {
std::string Tr(const char* term) { return LocalizationManager::GetTranslation(term); }
// Accepts null, so a scene may leave out any of the panels.
void SetActive(GameObject* g, bool on) {
  if (g) g->SetActive(on);
}
}  // namespace

std::optional<std::string> StampModeController::CampaignCode() const {
  return Campaign_ ? Campaign_->Code : std::nullopt;
}

void StampModeController::Play(const char* state) {
  if (m_StampPanelAnimator) m_StampPanelAnimator->Play(state);
}

// Destroys the icons that an earlier SetupStamp recorded in m_StampList. It runs before any early
// return there, so icons of the previous campaign never stay behind.
void StampModeController::ClearIcons() {
  for (GameObject* icon : m_StampList)
    if (icon) Destroy(icon);
  m_StampList.clear();
}

void StampModeController::ShowStampPanels() {
  SetActive(m_StampOnPanel, IsOpen_);
  SetActive(m_StampOffPanel, !IsOpen_);
  SetActive(m_StampRewardPanel, false);
}

void StampModeController::SetupStamp(const std::string& campaignCode, bool isAcceptReward) {
  ClearIcons();
  acceptReward_ = isAcceptReward;
  Campaign_ = StampManager::Instance ? StampManager::Instance->GetCampaignData(campaignCode) : nullptr;
  if (!Campaign_) {
    Debug::LogError("Stamp mode: campaign " + campaignCode + " is not in the stamp-rally store");
    CloseStampUI();
    return;
  }

  if (isAcceptReward) {
    if (m_StampPanelAnimator) m_StampPanelAnimator->set_enabled(false);
    // Only a campaign with this flag gets the reward view; for others the panels are closed and
    // the button is hidden.
    if (Campaign_->CleaningFlag) {
      // A claimed reward still shows its button, but locked and with the received text.
      const bool interactive = !Campaign_->IsClaimed;
      if (m_RewardButton) {
        m_RewardButton->interactable = interactive;
        m_RewardButton->gameObject()->SetActive(true);
      }
      if (m_RewardText) m_RewardText->text = Tr(interactive ? "STAMP/REWARD_EXCHANGE" : "STAMP/REWARD_RECEIVED");
      Play("OpenReward");
      SetActive(m_StampRewardPanel, true);
      SetActive(m_StampOnPanel, false);
      SetActive(m_StampOffPanel, false);
    } else {
      CloseStampUI();
      if (m_RewardButton) m_RewardButton->gameObject()->SetActive(false);
    }
    return;
  }

  // An earlier reward setup may have switched the animator off.
  if (m_StampPanelAnimator) m_StampPanelAnimator->set_enabled(true);
  std::vector<std::shared_ptr<StampLocal>> stamps;
  if (Campaign_->StampData)
    for (const auto& [code, stamp] : *Campaign_->StampData)
      if (stamp) stamps.push_back(stamp);
  // Sorts by Order, counting a stamp without InfoData as 0. Orders 2, missing and 1 come out as
  // missing, 1, 2. Equal orders keep the sequence of the stored map because the sort is stable.
  std::stable_sort(stamps.begin(), stamps.end(), [](const auto& a, const auto& b) {
    const int32_t oa = a->InfoData ? a->InfoData->Order : 0, ob = b->InfoData ? b->InfoData->Order : 0;
    return oa < ob;
  });
  const std::string campaign = campaignCode;
  for (const auto& stamp : stamps) {
    const std::string code = stamp->InfoData && stamp->InfoData->Code ? *stamp->InfoData->Code : std::string();
    // The template function creates the icon under the scrolling panel. Without an icon the loop
    // ends after one error instead of logging one for each stamp, and the panels still open.
    Thumbnail* icon = m_StampItem ? m_StampItem(m_ScrollingPanel) : nullptr;
    if (!icon) {
      Debug::LogError("Stamp mode: the panel has no icon template");
      break;
    }
    GameObject* g = icon->gameObject();
    g->transform()->localScale = {1, 1, 1};
    g->name = code;
    if (stamp->IsScanned)
      icon->LoadThumbnail(MarkerType::MARKER, code);
    else
      icon->SetSuccess();
    // Every icon leads to the campaign's scene, scanned or not: the parameter is the campaign
    // code, not the stamp's. The handler holds its own copy, as it runs long after this method has
    // returned.
    if (auto* button = g->GetComponent<Button>())
      button->onClick.Add([campaign] {
        if (GlobalManager::Instance)
          GlobalManager::Instance->LoadSceneWithParameters(GlobalManager::SCENE_STAMP_RALLY, true, false,
                                                           MakeParameters({campaign}));
      });
    m_StampList.push_back(g);
  }
  ShowStampPanels();
  Play("OnOpenStamp");
}

// Hides the panels only; Campaign_, the icons and IsOpen_ keep their values.
void StampModeController::CloseStampUI() {
  Play("OnHideAllStamp");
  SetActive(m_StampOnPanel, false);
  SetActive(m_StampOffPanel, false);
  SetActive(m_StampRewardPanel, false);
}

// Does nothing when the state is unchanged, so the animation does not restart. While both panels
// are hidden the choice is only remembered, and ShowStampPanels applies it at the next setup;
// activating a panel here would bring a closed one back.
void StampModeController::SetStampPanelUI(bool openStampUI) {
  if (openStampUI == IsOpen_) return;
  IsOpen_ = openStampUI;
  Play(openStampUI ? "OpenStampPanel" : "CloseStampPanel");
  // Only a panel on screen changes its form.
  if ((m_StampOnPanel && m_StampOnPanel->activeSelf()) || (m_StampOffPanel && m_StampOffPanel->activeSelf())) {
    SetActive(m_StampOnPanel, IsOpen_);
    SetActive(m_StampOffPanel, !IsOpen_);
  }
}

void StampModeController::OnGetReward() {
  if (!Campaign_) return;
  const std::string name = Campaign_->Name.value_or("");
  const std::string question = BrowserTexts::ReplaceAll(Tr("STAMP/ASK_REWARD_ONCE"), "NNNN", name);
  // The answer can arrive after this controller is gone. The lock fails once alive_ has been
  // destroyed, so Exchange is not called on a dead object.
  std::weak_ptr<bool> alive = alive_;
  // With no popup overlay to ask through, the exchange goes ahead without a question.
  if (!PopupScreenManager::Instance) {
    Exchange();
    return;
  }
  PopupScreenManager::Instance->ShowTwoOption(
      question,
      [this, alive] {
        if (alive.lock()) Exchange();
      },
      nullptr, Tr("STAMP/BUTTON_EXCHANGE"), Tr("STAMP/BUTTON_NOT_EXCHANGE"), true);
}

void StampModeController::Exchange() {
  if (!Campaign_ || !Campaign_->Code) return;
  const std::string code = *Campaign_->Code;
  try {
    // Goes by code because MarkCampaign finds the record in the current store, which after a
    // refresh holds other objects than Campaign_. A failed save is caught here, so the logging and
    // the button change below still happen.
    if (StampManager::Instance) StampManager::Instance->MarkCampaign(code);
  } catch (const std::exception& e) {
    // The claim stands for this run; it is written again with the next change of the store.
    Debug::LogError(std::string("The reward claim cannot be saved: ") + e.what());
  }
  if (AnalyticsSender::Instance)
    AnalyticsSender::Instance->Logging(MarkerType::MARKER, std::string(),
                                       Campaign_->RewardContent ? Campaign_->RewardContent->ContentCode : std::nullopt,
                                       code, Campaign_->ClientId, ContentHelper::ParseDate(Request::ServerDateTime()),
                                       AnalyticsEventType::EventRewardUsed);
  // Blocks a second claim from the view now open; a later SetupStamp works the state out again
  // from IsClaimed.
  if (m_RewardButton) m_RewardButton->interactable = false;
  if (m_RewardText) m_RewardText->text = Tr("STAMP/REWARD_RECEIVED");
  const std::string confirmation =
      BrowserTexts::ReplaceAll(Tr("STAMP/CONFIRM_REWARD"), "NNNN", Campaign_->Name.value_or(""));
  if (PopupScreenManager::Instance) PopupScreenManager::Instance->ShowLongMessage(confirmation);
}

}  // namespace arstage
