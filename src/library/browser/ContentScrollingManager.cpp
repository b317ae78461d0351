/*
 * Requests the server's list, turns it or the local history into entries, and keeps one entry
 * selected and shown in the detail panel. Both answers to the request end by hiding the loading
 * popup; the successful one builds the list and restores the stored selection. A user's click, the
 * restored index and a deletion all select through OnClickItem. The stored selection is a position
 * in ItemList_, so the order of that list matters across visits.
 */
#include "library/browser/ContentScrollingManager.h"

#include <algorithm>

#include "engine/Debug.h"
#include "engine/PlayerPrefs.h"
#include "library/ContentManager.h"
#include "library/browser/ContentDetail.h"
#include "library/browser/ContentItem.h"
#include "library/browser/Thumbnail.h"
#include "server/ContentEntity.h"
#include "server/ServerVocabulary.h"
#include "server/client/Request.h"
#include "shell/PlayerPrefSetting.h"
#include "shell/PopupScreenManager.h"

namespace arstage {

namespace {
PopupScreenManager* Popups() { return PopupScreenManager::Instance; }
}  // namespace

const char* ContentScrollingManager::SelectKey(Kind kind) {
  return kind == Kind::History ? PlayerPrefSetting::HISTORY_SELECT : PlayerPrefSetting::MARKERLESS_SELECT;
}

// Hides the detail panel until ShowList decides whether there is anything to show. Type_ is set
// before the request because the request, both list builders and the deletion use it.
void ContentScrollingManager::Start() {
  if (m_ContentDetail) {
    m_ContentDetail->SetEmptyContent();
    (m_ContentDetail->ContentWindow ? m_ContentDetail->ContentWindow : m_ContentDetail->gameObject())->SetActive(false);
  }
  Type_ = m_IsMarkerless ? MarkerType::MARKERLESS : MarkerType::MARKER;
  if (Popups()) Popups()->ShowLoading();
  // The callbacks hold only a weak pointer to alive_, so an answer that arrives after this object
  // is gone returns before touching any member.
  std::weak_ptr<bool> alive = alive_;
  Request::Get(
      Type_,
      [this, alive](bool, const std::shared_ptr<ContentEntity>& list) {
        if (!alive.lock()) return;
        // Runs before BuildList, which may read the histories back from the same manager.
        if (ContentManager::Instance) ContentManager::Instance->UpdateHistories(Type_, list);
        ServerData_ = list;
        // An exception that left this callback would skip HideLoading below and keep the loading
        // popup on screen.
        try {
          BuildList();
        } catch (const std::exception& e) {
          Debug::LogError(std::string("The content list cannot be built: ") + e.what());
        }
        if (Popups()) Popups()->HideLoading();
      },
      [this, alive](WebExceptionStatus, const std::string& message) {
        if (!alive.lock()) return;
        Debug::LogError("cannot load data from server (try again): " + message);
        if (Popups()) Popups()->HideLoading();
        // No list is built on this path, so IsInitReady_ stays false.
        ShowEmpty();
      });
}

void ContentScrollingManager::OnDestroy() { *alive_ = false; }

// The entries must exist before the other steps: ShowList needs to know whether there are any, and
// RestoreSelection turns the stored index into one of them.
void ContentScrollingManager::BuildList() {
  if (m_IsMarkerless)
    BuildMarkerlessList();
  else
    BuildHistoryList();
  ShowList(!ItemList_.empty());
  StartRoutine(RestoreSelection());
  IsInitReady_ = true;
}

void ContentScrollingManager::BuildHistoryList() {
  if (!ContentManager::Instance) return;
  auto entries = ContentManager::Instance->GetAvailableHistories(MarkerType::MARKER, true);
  // Latest scan first; the stable sort leaves entries with equal dates in the order the manager
  // returned them.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a->lastScanDate > b->lastScanDate; });
  // Offline, every entry can be replayed from the cache; online, only those the server
  // still lists.
  const bool offline = !Request::IsInternetReachable();
  for (const auto& h : entries)
    if (offline || Request::IsContain(h->code, Type_)) CreateItem(h->code, h->name.value_or(""), Kind::History);
}

void ContentScrollingManager::BuildMarkerlessList() {
  // A server list, even an empty one, decides alone what is shown. Records without a code are
  // skipped, since the code identifies an entry; a missing name only leaves the label empty.
  if (ServerData_) {
    for (const auto& info : ServerData_->Values())
      if (info && info->Code) CreateItem(*info->Code, info->Name.value_or(""), Kind::Markerless);
    return;
  }
  // Without a server list, a history entry qualifies if its file is found locally or Request still
  // lists its code.
  if (!ContentManager::Instance) return;
  for (const auto& h : ContentManager::Instance->GetAvailableHistories(MarkerType::MARKERLESS, false))
    if (ContentManager::Instance->GetHistoryFilePath(MarkerType::MARKERLESS, h->code) ||
        Request::IsContain(h->code, Type_))
      CreateItem(h->code, h->name.value_or(""), Kind::Markerless);
}

// Returns the new entry, the existing one if the code is already listed, or null when there is no
// template or the template yields nothing.
ContentItem* ContentScrollingManager::CreateItem(const std::string& code, const std::string& name, Kind kind) {
  if (!m_ContentItem) {
    Debug::LogError("The content list has no entry template");
    return nullptr;
  }
  // Two entries of one code cannot both be selected and stored by index.
  for (const auto& [c, i] : ItemList_)
    if (c == code) return i;
  ContentItem* item = m_ContentItem(m_ScrollingPanel);
  if (!item) return nullptr;
  item->transform()->localScale = {1, 1, 1};
  item->gameObject()->name = code;
  item->SetupItem(Type_, code, name);
  ItemList_.emplace_back(code, item);
  // The position is looked up at click time because deletions shift it: after entry 1 is removed,
  // the entry that was at 3 sits at 2. Only this handler stores the clicked position; OnClickItem
  // alone does not.
  item->OnContentClick.Add([this, item, kind] {
    OnClickItem(item);
    auto it = std::find_if(ItemList_.begin(), ItemList_.end(), [item](const auto& e) { return e.second == item; });
    if (it != ItemList_.end()) PlayerPrefs::SetInt(SelectKey(kind), static_cast<int>(it - ItemList_.begin()));
  });
  return item;
}

void ContentScrollingManager::ShowList(bool any) {
  if (m_ContentScrollContainer) m_ContentScrollContainer->SetActive(any);
  if (m_ContentDetail)
    (m_ContentDetail->ContentWindow ? m_ContentDetail->ContentWindow : m_ContentDetail->gameObject())->SetActive(any);
  if (m_NoContentText) m_NoContentText->SetActive(!any);
}

// Selects the entry at the stored index, or none if the index no longer fits the list, then waits
// briefly before scrolling to it.
Routine ContentScrollingManager::RestoreSelection() {
  const int index = PlayerPrefs::GetInt(SelectKey(ListKind()), 0);
  const size_t count = ItemList_.size();
  if (count > 0 && index >= 0 && static_cast<size_t>(index) < count) OnClickItem(static_cast<size_t>(index));
  co_await WaitForSeconds(0.05f);
  if (count == 0 || !m_ScrollRect) co_return;
  // Position 1 is the top of the list, 0 its bottom.
  const float position =
      count == 1 ? 1.0f : static_cast<float>(static_cast<int>(count) - 1 - index) / static_cast<float>(count - 1);
  m_ScrollRect->set_verticalNormalizedPosition(position);
}

void ContentScrollingManager::OnClickItem(size_t index) {
  if (index < ItemList_.size()) OnClickItem(ItemList_[index].second);
}

// Moves the highlight and the picture subscription from the old entry to the new one.
// textureHandler_ belongs to CurrentItem_'s thumbnail, so it is removed before CurrentItem_
// changes; clicking the same entry again therefore does not subscribe twice.
void ContentScrollingManager::OnClickItem(ContentItem* item) {
  if (!item) return;
  if (CurrentItem_) {
    CurrentItem_->SetSelectColor(false);
    if (Thumbnail* t = CurrentItem_->GetThumbnail(); t && textureHandler_) t->SetupTextureEvent.Remove(textureHandler_);
    textureHandler_ = 0;
  }
  CurrentItem_ = item;
  if (m_ContentDetail) {
    if (Thumbnail* t = item->GetThumbnail()) {
      ContentDetail* detail = m_ContentDetail;
      // Lets the panel receive a picture that finishes loading after the entry was selected.
      textureHandler_ = t->SetupTextureEvent.Add(
          [detail](const std::shared_ptr<Texture2D>& texture) { detail->SetFinishImage(texture); });
    }
    m_ContentDetail->SetImage(item);
    // An entry known only from the history has no server record, so the panel gets a null record
    // and client 0.
    if (ServerData_ && ServerData_->ContainsKey(item->Code))
      m_ContentDetail->SetDetail(Type_, item, (*ServerData_)[item->Code], ServerData_->GetClient(item->Code));
    else
      m_ContentDetail->SetDetail(Type_, item, nullptr, 0);
  }
  item->SetSelectColor(true);
}

void ContentScrollingManager::RemoveCurrentItem() {
  if (ItemList_.empty()) {
    ShowEmpty();
    return;
  }
  if (!CurrentItem_) return;  // nothing is selected: nothing to delete
  // Fixes the entry the question is about, so a selection made while the popup is open cannot
  // redirect the deletion.
  ContentItem* item = CurrentItem_;
  std::weak_ptr<bool> alive = alive_;
  auto confirm = [this, alive, item] {
    if (!alive.lock()) return;
    // Searched again on confirmation: if the entry has already left the list, nothing is deleted.
    auto it = std::find_if(ItemList_.begin(), ItemList_.end(), [item](const auto& e) { return e.second == item; });
    if (it == ItemList_.end()) return;
    if (ContentManager::Instance) ContentManager::Instance->DeleteAll(Type_, item->Code);
    ItemList_.erase(it);
    // Clears the selection before the entry is destroyed; otherwise the OnClickItem call below
    // would recolour and unsubscribe from a destroyed object.
    if (CurrentItem_ == item) {
      if (Thumbnail* t = item->GetThumbnail(); t && textureHandler_) t->SetupTextureEvent.Remove(textureHandler_);
      textureHandler_ = 0;
      CurrentItem_ = nullptr;
    }
    Destroy(item->gameObject());
    if (ItemList_.empty()) {
      ShowEmpty();
      return;
    }
    // Stored here because selecting the first entry through OnClickItem does not save its index.
    PlayerPrefs::SetInt(SelectKey(ListKind()), 0);
    OnClickItem(static_cast<size_t>(0));
  };
  // Without a popup manager the deletion runs at once, with no question asked.
  if (Popups())
    Popups()->ShowTwoOption(LocalizationManager::GetTranslation("POPUP/DELETE_CONTENT"), confirm, nullptr);
  else
    confirm();
}

}  // namespace arstage
