/*
 * Refreshes the stamp-rally store, lists its campaigns as rows in two sections and opens one as a
 * detail view with stamp tiles. Start ends in Initialize whether the refresh works or not, and a
 * row tap or a campaign code left in the scene parameters leads to OnBrowsed. That stores the
 * campaign's code, fills the detail and plays an animator state, and the state handler set in
 * Awake swaps the panels. Taps in the detail look the campaign up again by that code, so they do
 * nothing once OnBack has cleared it. A stamp or reward then leads to a web link question or to
 * the marker camera scene.
 */
#include "stamp/StampRallyCanvas.h"

#include <algorithm>
#include <filesystem>

#include "analytics/AnalyticsSender.h"
#include "drivers/TextScrollingController.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "library/ContentHelper.h"
#include "library/browser/BrowserTexts.h"
#include "library/browser/Thumbnail.h"
#include "library/browser/Utf16.h"
#include "server/ServerRecords.h"
#include "server/ServerVocabulary.h"
#include "server/client/Request.h"
#include "shell/GlobalManager.h"
#include "shell/ParameterType.h"
#include "shell/PopupScreenManager.h"
#include "stamp/StampItem.h"
#include "stamp/StampManager.h"
#include "stamp/StampRallyEvent.h"

namespace arstage {

namespace {
PopupScreenManager* Popups() { return PopupScreenManager::Instance; }
std::string Tr(const char* term) { return LocalizationManager::GetTranslation(term); }
// These small helpers accept null, so a scene that leaves a field unset loses that element and the
// rest of the screen still works.
void SetActive(GameObject* g, bool on) {
  if (g) g->SetActive(on);
}
void SetActive(Transform* t, bool on) {
  if (t) t->gameObject()->SetActive(on);
}
void SetText(Text* t, const std::string& s) {
  if (t) t->text = s;
}
bool IsUrl(const ContentData& c) { return c.Type == std::string(DriverTypes::URL); }

// The cache path of a content's file when that file is there; null (logged) otherwise.
std::optional<std::string> CachedFile(const ContentData& content) {
  // The path stays empty when the content has no link record, since type and format come from
  // there. That case is logged; a path whose file is not there returns null without a log line.
  std::optional<std::string> path;
  if (content.Content && content.Content->Link)
    path = Request::GetPath(content.ContentCode, content.Content->Link->Type, content.Content->Link->Format,
                            content.Content->Extension);
  if (!path) {
    Debug::LogError("Path does not exist");
    return std::nullopt;
  }
  // The overload with an error code reports a file system failure as "not a regular file" instead
  // of throwing into a tap handler.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*path, ec)) return std::nullopt;
  return path;
}
}  // namespace

// ---------- opening ----------

void StampRallyCanvas::Awake() {
  // The animator's states switch the views: the list, or a campaign's detail.
  if (m_Animator)
    views_ = Subscription(m_Animator->onStateEntered, [this](const std::string& state) {
      const bool detail = state == "OpenShow" || state == "OpenShowOnStart";
      // Other animator states leave both panels as they are. The two panels are switched nowhere
      // else in this class, so a renamed state would leave the old view on screen.
      if (state != "OpenList" && !detail) return;
      SetActive(m_ListPanel, !detail);
      SetActive(m_ShowPanel, detail);
    });
}

void StampRallyCanvas::OnDestroy() {
  *alive_ = false;
  // The handler captures this, so the subscription ends with the component.
  views_.Reset();
}

void StampRallyCanvas::Start() {
  // Both section headings stay hidden until Initialize knows which sections have rows. The loading
  // display shown here is taken away at the end of Initialize.
  SetActive(m_DiscoveredTopic, false);
  SetActive(m_UndiscoveredTopic, false);
  if (Popups()) Popups()->ShowLoading(false);
  std::weak_ptr<bool> alive = alive_;
  Request::UpdateStampRally(
      [this, alive] {
        if (alive.lock()) Initialize();
      },
      [this, alive](WebExceptionStatus, const std::string& message) {
        if (!alive.lock()) return;
        // The list is built from what the store holds; the user is not told.
        Debug::LogWarning("Stamp rally refresh failed: " + message);
        if (Popups()) Popups()->HideLoading();
        Initialize();
      });
}

std::vector<std::shared_ptr<CampaignLocal>> StampRallyCanvas::OrderByStartDate(
    std::vector<std::shared_ptr<CampaignLocal>> list) {
  struct Keyed {
    std::shared_ptr<CampaignLocal> campaign;
    std::optional<DateTime> start;  // none: cannot be read
  };
  std::vector<Keyed> keyed;
  keyed.reserve(list.size());
  for (auto& c : list) {
    // Null entries are dropped here, which lets Initialize use the sorted campaigns without a
    // check.
    if (!c) continue;
    std::optional<DateTime> start;
    // A missing date counts as the oldest possible one, not as unreadable. With starts of March,
    // none, unreadable and May, the result is May, March, none, unreadable.
    if (!c->StartDate || *c->StartDate == ContentHelper::NoDate)
      start = DateTime::MinValue();
    else
      start = ContentHelper::TryParseDate(c->StartDate);
    if (!start)
      Debug::LogWarning("Campaign " + c->Code.value_or("") + " has a start date that cannot be read (" +
                        c->StartDate.value_or("") + "): it is listed last");
    // The campaign is moved from here on, so the warning above has to read its code and date
    // first.
    keyed.push_back({std::move(c), start});
  }
  // The stable sort keeps the store's order among campaigns with equal dates and among those whose
  // dates cannot be read.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.start.has_value() != b.start.has_value()) return a.start.has_value();
    // Here both dates are present or both are missing. Comparing b with a puts the newest first,
    // and two missing dates count as equal, as a strict ordering needs.
    return a.start && *b.start < *a.start;
  });
  std::vector<std::shared_ptr<CampaignLocal>> out;
  for (auto& k : keyed) out.push_back(std::move(k.campaign));
  return out;
}

StampRallyEvent* StampRallyCanvas::CreateRow(const std::shared_ptr<CampaignLocal>& campaign, Transform* parent) {
  if (!m_StampRallyEvent) {
    Debug::LogError("The stamp-rally screen has no row template");
    return nullptr;
  }
  StampRallyEvent* row = m_StampRallyEvent(parent);
  if (!row) return nullptr;
  row->gameObject()->name = campaign->Code.value_or("");
  row->transform()->localScale = {1, 1, 1};
  std::weak_ptr<bool> alive = alive_;
  row->SetDetail(campaign, [this, alive](const std::shared_ptr<CampaignLocal>& c, bool started) {
    if (alive.lock()) OnBrowsed(c, started);
  });
  return row;
}

// Rows are appended to the two lists without clearing them, so this is meant to run once per
// screen; a second call would add the rows again.
void StampRallyCanvas::Initialize() {
  StampManager* store = StampManager::Instance;
  auto all = store ? store->GetAllCampaignData() : nullptr;
  if (all && all->CampaignData) {
    std::vector<std::shared_ptr<CampaignLocal>> campaigns;
    for (const auto& [code, campaign] : *all->CampaignData) campaigns.push_back(campaign);
    for (const auto& campaign : OrderByStartDate(std::move(campaigns))) {
      if (campaign->TestMode) continue;
      const bool discovered = campaign->IsDiscovered;
      // A row that could not be made is left out of the lists, so it affects neither the colours
      // nor the headings.
      if (StampRallyEvent* row = CreateRow(campaign, discovered ? m_DiscoveredParent : m_UndiscoveredParent))
        (discovered ? DiscoveredList_ : UndiscoveredList_).push_back(row);
    }
    // Numbered across both sections, discovered first: even rows grey, odd rows white.
    size_t n = 0;
    // With three discovered rows, numbers 0 to 2, the first undiscovered row is number 3 and
    // therefore white. A row without a background still takes a number.
    for (auto* list : {&DiscoveredList_, &UndiscoveredList_})
      for (StampRallyEvent* row : *list) {
        if (row->m_Background) row->m_Background->color = n % 2 == 1 ? ODD_ROW : EVEN_ROW;
        ++n;
      }
    GlobalManager* gm = GlobalManager::Instance;
    if (gm && gm->Parameters && !gm->Parameters->empty()) {
      std::optional<std::string> code;
      const std::any& first = gm->Parameters->front();
      // The pointer form of any_cast gives null when the first parameter is not a string, so
      // parameters of another kind leave the list open instead of throwing.
      if (auto s = std::any_cast<std::string>(&first)) code = *s;
      if (auto campaign = code && store ? store->GetCampaignData(*code) : nullptr) OnBrowsed(campaign, true);
    }
  }
  // The headings follow the rows made, not the campaigns in the store. Without a store both lists
  // are empty and the no-content text appears.
  SetActive(m_DiscoveredTopic, !DiscoveredList_.empty());
  SetActive(m_UndiscoveredTopic, !UndiscoveredList_.empty());
  SetActive(m_NoContentText, DiscoveredList_.empty() && UndiscoveredList_.empty());
  if (Popups()) Popups()->HideLoading();
}

// ---------- a campaign's detail ----------

std::shared_ptr<CampaignLocal> StampRallyCanvas::Current() const {
  // The code is kept rather than the record, so a tap works on what the store holds at that
  // moment. Null means no open detail, no store or an unknown code.
  if (!CurrentCampaignBrowsed_ || !StampManager::Instance) return nullptr;
  return StampManager::Instance->GetCampaignData(*CurrentCampaignBrowsed_);
}

void StampRallyCanvas::RefreshFitters() {
  // The texts changed: lay the detail out now, so its sizes are right in this frame.
  Canvas::ForceUpdateCanvases();
  // The fitters are rebuilt before the detail panel that is laid out last, so the panel can use
  // their new sizes.
  for (ContentSizeFitter* fitter : m_ContentSizeFitterList)
    if (fitter) uilayout::RebuildSubtree(fitter->gameObject());
  if (m_DetailPanel) uilayout::RebuildSubtree(m_DetailPanel);
}

// OnBrowsed also calls this with true, so a campaign opens unfolded even if the user folded the
// previous one.
void StampRallyCanvas::OnSetDetailShow(bool isShow) {
  SetActive(m_DetailPanel, isShow);
  SetActive(m_StampHideButton, isShow);
  SetActive(m_StampShowButton, !isShow);
  RefreshFitters();
}

void StampRallyCanvas::OnBrowsed(const std::shared_ptr<CampaignLocal>& campaign, bool onStarted) {
  if (!campaign) return;
  if (m_ListTransform) {
    Transform* list = m_ListTransform->transform();
    for (size_t i = 0; i < list->childCount(); ++i) Destroy(list->GetChild(i)->gameObject());
  }
  // The tiles just destroyed must not be reached through the list any more.
  BrowsedStampList_.clear();
  if (m_ShowThumbnail) m_ShowThumbnail->Reset();
  OnSetDetailShow(true);
  IsBrowsed_ = true;
  // This must be set before the detail can be tapped, because Current() finds the campaign through
  // it.
  CurrentCampaignBrowsed_ = campaign->Code;
  SetupShowCampaign(campaign);
  if (m_Animator) m_Animator->Play(onStarted ? "OpenShowOnStart" : "OpenShow");
}

std::string StampRallyCanvas::DetailTitle(const std::string& name) {
  // A name of 38 units is kept whole; one of 39 becomes its first 38 units and three dots, 41 in
  // total.
  if (utf16::Length(name) <= TITLE_LENGTH) return name;
  return utf16::Prefix(name, TITLE_LENGTH) + "...";
}

void StampRallyCanvas::SetupShowCampaign(const std::shared_ptr<CampaignLocal>& campaign) {
  const std::string code = campaign->Code.value_or("");
  if (m_ShowThumbnail) m_ShowThumbnail->LoadThumbnail(MarkerType::MARKER, code);
  SetText(m_ShowTitleText, DetailTitle(campaign->Name.value_or("")));
  SetText(m_ShowDetailText, campaign->Detail.value_or(""));
  SetText(m_ShowRewardText, campaign->GetRewardMessage.value_or(""));
  if (m_ShowPublisherDetailText) m_ShowPublisherDetailText->ChangeText(campaign->Publisher.value_or(""));
  if (m_ShowCopyrightText) m_ShowCopyrightText->ChangeText(campaign->Copyright.value_or(""));
  SetText(m_ShowStartDateTitleText, Tr("STAMP/DETAIL_START"));
  SetText(m_ShowEndDateTitleText, Tr("STAMP/DETAIL_END"));
  SetText(m_ShowStartDateDetailText, ContentHelper::GetDateStringFormat(campaign->StartDate, true));
  SetText(m_ShowEndDateDetailText, ContentHelper::GetDateStringFormat(campaign->EndDate, true));
  RefreshFitters();

  if (m_UrlButton) {
    // The button is shared by the campaigns shown in turn. Without clearing, a tap would also open
    // the earlier campaign's site; a campaign without a site leaves the button with no action.
    m_UrlButton->onClick.Clear();
    if (campaign->SiteUrl && !campaign->SiteUrl->empty()) {
      const std::string site = *campaign->SiteUrl;
      m_UrlButton->onClick.Add([site] { Application::OpenURL(site); });
    }
  }
  SetActive(m_StampRewardButton, StampManager::Instance && StampManager::Instance->IsAllStampScanned(code));

  size_t stamps = 0;
  if (campaign->StampData)
    for (const auto& [stampCode, stamp] : *campaign->StampData) {
      if (!stamp) continue;
      // Counted before the tile is made, so the total and the list height do not depend on the
      // template. Five stamps give a height of 1250, and two of them scanned show as (2/5).
      ++stamps;
      const MainInfoData* info = stamp->InfoData.get();
      if (StampItem* tile = InstantiateStamp(stampCode, stamp->IsScanned, info ? info->Name.value_or("") : "",
                                             info ? info->HintsText.value_or("") : ""))
        BrowsedStampList_.push_back(tile);
    }
  if (m_ListTransform)
    m_ListTransform->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical,
                                               STAMP_ROW_HEIGHT * static_cast<float>(stamps));
  SetText(m_StampCountTitleText, Tr("STAMP/COUNT_TITLE"));
  SetText(m_StampCountDetailText, Tr("STAMP/COUNT_NUMBER") + " (" +
                                      std::to_string(campaign->GetDiscoveredStampCount()) + "/" +
                                      std::to_string(stamps) + ")");
}

StampItem* StampRallyCanvas::InstantiateStamp(const std::string& stampCode, bool isScanned, const std::string& name,
                                              const std::string& hint) {
  if (!m_StampItem) {
    Debug::LogError("The stamp-rally screen has no stamp tile template");
    return nullptr;
  }
  StampItem* tile = m_StampItem(m_StampListParent);
  if (!tile) return nullptr;
  tile->gameObject()->name = stampCode;
  tile->transform()->localScale = {1, 1, 1};
  // An unscanned stamp keeps this empty, and StampItem::OnSelectStamp takes an empty action as the
  // sign to show the hint.
  std::function<void()> action;
  if (isScanned) {
    std::weak_ptr<bool> alive = alive_;
    action = [this, alive, stampCode] {
      if (alive.lock()) OnSelectStamp(stampCode);
    };
  }
  tile->SetupStamp(stampCode, name, hint, isScanned, std::move(action));
  return tile;
}

// ---------- taps in the detail ----------

void StampRallyCanvas::OpenLinkQuestion(const std::string& path, const std::string& name) {
  if (!Popups()) return;
  // The file is read after the user confirms, from a copied path. If no address can be read from
  // it, nothing opens.
  Popups()->ShowOKCancel(BrowserTexts::ExternalBrowserQuestion(name), [path] {
    if (auto link = BrowserTexts::ReadLinkAddress(path)) Application::OpenURL(*link);
  });
}

void StampRallyCanvas::OnSelectStamp(const std::string& stampCode) {
  auto campaign = Current();
  auto stamp =
      campaign && StampManager::Instance ? StampManager::Instance->GetStampData(*campaign->Code, stampCode) : nullptr;
  // A stamp opens its first content; one without content ignores the tap silently.
  if (!stamp || !stamp->InfoData || !stamp->InfoData->ContentData || stamp->InfoData->ContentData->empty()) return;
  const std::shared_ptr<ContentData> content = stamp->InfoData->ContentData->front();
  if (!content || !content->Info || !content->Info->SaveFlag) return;
  // Nothing is downloaded for a stamp: its file must already be in the cache, unlike a link
  // reward, which OnGetReward fetches first.
  auto path = CachedFile(*content);
  if (!path) {
    if (Popups()) Popups()->ShowMessage(Tr("ERROR/NOT_AVAILABLE"));
    return;
  }
  if (IsUrl(*content)) {
    OpenLinkQuestion(*path, content->ContentName.value_or(""));
    return;
  }
  if (GlobalManager::Instance)
    GlobalManager::Instance->LoadSceneWithParameters(
        GlobalManager::SCENE_MARKER_CAM, true, false,
        MakeParameters({ParameterType::StampData, stampCode, *campaign->Code, true}));
}

void StampRallyCanvas::OnGetReward() {
  auto campaign = Current();
  if (!campaign) return;
  const std::string code = campaign->Code.value_or("");
  const std::shared_ptr<ContentData> reward = campaign->RewardContent;
  // Logged before the reward is looked at, so a tap counts even when the reward is missing or its
  // fetch fails.
  if (AnalyticsSender::Instance)
    AnalyticsSender::Instance->Logging(MarkerType::MARKER, std::string(), reward ? reward->ContentCode : std::nullopt,
                                       code, campaign->ClientId, ContentHelper::ParseDate(Request::ServerDateTime()),
                                       AnalyticsEventType::EventRewardButton);
  if (reward && IsUrl(*reward)) {
    if (Popups()) Popups()->ShowLoading(true);
    RequestEventArgsPtr request;
    try {
      request = Request::LoadContent(reward->ContentCode.value_or(""), reward, std::nullopt, false);
    } catch (const std::exception& e) {
      Debug::LogError(std::string("The reward cannot be fetched: ") + e.what());
    }
    // A thrown error and a null request both end here, so the loading display is removed before
    // the message in either case.
    if (!request) {
      if (Popups()) {
        Popups()->HideLoading();
        Popups()->ShowMessage(Tr("ERROR/NOT_AVAILABLE"), nullptr, true);
      }
      return;
    }
    std::weak_ptr<bool> alive = alive_;
    // The handler holds its own reference to the reward, which keeps the record alive until the
    // request ends.
    request->Finished.Add([this, alive, reward](const RequestDataPtr&) {
      if (!alive.lock()) return;
      if (Popups()) Popups()->HideLoading();
      // A finished request is not taken as proof of a file: the cache is checked again before the
      // link question.
      auto path = CachedFile(*reward);
      if (!path) {
        if (Popups()) Popups()->ShowMessage(Tr("ERROR/NOT_AVAILABLE"));
        return;
      }
      OpenLinkQuestion(*path, reward->ContentName.value_or(""));
    });
    request->Error.Add([alive](const RequestDataPtr&, WebExceptionStatus, const std::string& message) {
      if (!alive.lock()) return;
      Debug::LogError("The reward cannot be fetched: " + message);
      if (Popups()) {
        Popups()->HideLoading();
        Popups()->ShowMessage(Tr("ERROR/NOT_AVAILABLE"), nullptr, true);
      }
    });
    return;
  }
  // Rewards that are not links come here, and so does a campaign with no reward record. The
  // campaign code fills both places, where OnSelectStamp passes a stamp code and then the campaign
  // code.
  if (GlobalManager::Instance)
    GlobalManager::Instance->LoadSceneWithParameters(GlobalManager::SCENE_MARKER_CAM, true, false,
                                                     MakeParameters({ParameterType::StampReward, code, code, true}));
}

void StampRallyCanvas::OnBack() {
  if (m_Animator) m_Animator->Play("OpenList");
  IsBrowsed_ = false;
  CurrentCampaignBrowsed_.reset();
  if (m_UrlButton) m_UrlButton->onClick.Clear();
  BrowsedStampList_.clear();
  // Initialize opens the campaign named in the parameters, so leaving them set would bring this
  // detail back the next time the screen starts.
  if (GlobalManager::Instance) GlobalManager::Instance->SetParameters(nullptr);
}

}  // namespace arstage
