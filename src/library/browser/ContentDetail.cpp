/*
 * Fills the detail panel for one list entry, keeps its buttons in step with the cache, and starts
 * replay, play and download. SetDetail comes first: it stores the entry in Item_, InfoData_,
 * ContentData_ and MarkerType_, which the button handlers read later. UpdateStatus works out the
 * buttons from the cached file and the item's IsContentDownloading flag, while progress events
 * switch them directly. Requests and popups answer later, so their callbacks test a weak copy of
 * alive_ before they touch the panel, and compare codes where another entry may be on show by
 * then.
 */
#include "library/browser/ContentDetail.h"

#include <regex>

#include "analytics/AnalyticsSender.h"
#include "drivers/TextScrollingController.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "library/ConditionController.h"
#include "library/ContentHelper.h"
#include "library/ContentManager.h"
#include "library/FileTime.h"
#include "library/browser/BrowserTexts.h"
#include "library/browser/ContentItem.h"
#include "library/browser/Thumbnail.h"
#include "library/browser/Utf16.h"
#include "server/ContentEntity.h"
#include "server/ServerVocabulary.h"
#include "server/client/Request.h"
#include "shell/GlobalManager.h"
#include "shell/ParameterType.h"
#include "shell/PopupScreenManager.h"

namespace arstage {

namespace {
PopupScreenManager* Popups() { return PopupScreenManager::Instance; }
std::string Tr(const char* term) { return LocalizationManager::GetTranslation(term); }
// Content that is null or has no type counts as not a link.
bool IsUrl(const std::shared_ptr<ContentData>& c) { return c && c->Type == std::string(DriverTypes::URL); }
}  // namespace

// ---------- texts ----------

bool ContentDetail::IsValidExpiry(const std::optional<std::string>& expiry) {
  if (!expiry) return false;
  // The year must start with 1 or 2, so the all-zero text for no date fails here. The day is only
  // held to 01 to 31, whatever the month. This is a search, not a full match, so text around the
  // date does not matter. The pattern is static because compiling a regex is costly.
  static const std::regex pattern(
      "([12]\\d{3}-(0[1-9]|1[0-2])-(0[1-9]|[12]\\d|3[01]) (?:[01]\\d|2[0-3]):(?:[0-5]\\d):(?:[0-5]\\d))");
  return std::regex_search(*expiry, pattern);
}

// Up to 20 units the title stays on one line. From 21 to 40 the break comes after the 20th, so 30
// units give lines of 20 and 10. Beyond that it comes at half the length, rounded down: 51 units
// give 25 and 26.
std::string ContentDetail::BreakTitle(const std::string& title) {
  const size_t n = utf16::Length(title);
  if (n <= 20) return title;
  return utf16::InsertAt(title, n <= 40 ? 20 : n / 2, "\n");
}

// Reads Title_ and ContentData_, so both must be settled, including any re-roll, before this is
// called.
void ContentDetail::SetSubDetail(const std::optional<std::string>& expiredDate) {
  const bool valid = IsValidExpiry(expiredDate);
  Debug::Log("ExpireDate: " + expiredDate.value_or(""));
  if (m_TextDetail) m_TextDetail->text = BreakTitle(Title_);
  const Info* info = ContentData_ ? ContentData_->Info.get() : nullptr;
  if (m_TextCredit) m_TextCredit->ChangeText(info ? info->Copyright.value_or("") : std::string());
  // A content without an Info record shows "-", while a record that lacks only the publisher
  // leaves the place after the label blank.
  if (m_TextPublisher)
    m_TextPublisher->text =
        Tr("SHARED/LABEL/PUBLISHER") + " " + (info ? info->Publisher.value_or("") : std::string("-"));
  if (m_TextFileSizeAndDate) {
    const int64_t bytes = ContentData_ && ContentData_->Content ? ContentData_->Content->FileBytes : 0;
    std::string text = Tr("SHARED/LABEL/FILE_SIZE") + " " + ContentHelper::GetFileSizeFormat(bytes) + "  ";
    // An entry without an end date arrives here as null and shows its file size alone.
    if (expiredDate && !expiredDate->empty() && valid)
      text += Tr("SHARED/LABEL/EXPIRE_DATE") + " " + ContentHelper::GetDateStringFormat(expiredDate, false);
    m_TextFileSizeAndDate->text = text;
  }
}

// ---------- the entry shown ----------

void ContentDetail::SetDetail(const std::string& markerType, ContentItem* item,
                              const std::shared_ptr<MainInfoData>& infoData, int32_t clientId) {
  Item_ = item;
  InfoData_ = infoData;
  ClientId_ = clientId;
  MarkerType_ = markerType;
  // Nothing of the entry shown before may stay: an entry the history and the server both
  // lost shows no title and no content.
  Title_.clear();
  ContentData_ = nullptr;
  std::optional<std::string> expiry = std::string();
  // Without an item only the stored state is reset. The texts and buttons on screen stay as they
  // are.
  if (!item) return;
  // The history takes precedence over the server's data, so a recorded item can be shown even when
  // infoData is null.
  auto h = ContentManager::Instance ? ContentManager::Instance->GetHistory(markerType, item->Code) : nullptr;
  if (h) {
    // A stored 0 means no end. Any other file time is turned back into the server's text form, so
    // that both sources pass through the same check in SetSubDetail.
    if (h->expiredDate == 0)
      expiry = std::nullopt;
    else
      expiry = FileTime::ToLocal(h->expiredDate).Format(ContentHelper::DateFormat);
    Title_ = h->name.value_or("");
    ContentData_ = h->contentData;
    // A recorded markerless item is re-rolled at most once per list item. IsRandomed lives on the
    // item, so opening its details again keeps the content held in the history.
    if (infoData && markerType == MarkerType::MARKERLESS && !item->IsRandomed) {
      item->IsRandomed = true;
      ReRoll();
    }
  } else if (infoData) {
    expiry = infoData->Usage ? infoData->Usage->End : std::nullopt;
    Title_ = infoData->Name.value_or("");
    ReRoll();
  }
  // Runs after the re-roll, so the size, credit and publisher belong to the content finally
  // chosen.
  SetSubDetail(expiry);

  // A download of this entry may still be running from an earlier visit. The panel hooks onto it
  // again and starts from the last fraction kept on the item instead of from zero.
  if (auto request = Request::GetEvent(markerType, FormatType::CONTENT, item->Code)) {
    ShowProgress(item->Progress);
    std::weak_ptr<bool> alive = alive_;
    request->ProgressChanged.Set(
        [this, alive](const std::string& type, const std::string& code, int64_t bytes, int64_t total) {
          if (!alive.lock()) return;
          // A total of 0 or less gives 0 and avoids the division. Otherwise 2,500,000 of
          // 10,000,000 bytes gives 0.25.
          OnProgressChanged(type, code, total > 0 ? static_cast<float>(static_cast<double>(bytes) / total) : 0.0f);
        });
  }
  UpdateStatus(markerType);
}

void ContentDetail::ReRoll() {
  bool isReRolled = false;
  // The check may give no content, so ContentData_ can be null from here on.
  ContentData_ = ConditionController::Check(MarkerType::MARKERLESS, InfoData_, isReRolled);
  // Only a fresh pick is written to the history, which saves at once. The marker path is empty
  // because markerless items have no marker set.
  if (isReRolled && ContentData_ && ContentManager::Instance)
    ContentManager::Instance->UpdateHistory(MarkerType::MARKERLESS, ContentHelper::ParseDate(Request::ServerDateTime()),
                                            "", InfoData_, ContentData_, false);
}

void ContentDetail::UpdateStatus(const std::string& type) {
  // Marker entries are listed to be replayed or deleted, never downloaded from here. Play is
  // offered only when SaveFlag lets the content stay in the cache.
  if (type == MarkerType::MARKER) {
    SetActive(m_DeleteButton, true);
    SetActive(m_DownloadButton, false);
    SetActive(m_DownloadingProgress, false);
    SetActive(m_PlayButton, ContentData_ && ContentData_->Info && ContentData_->Info->SaveFlag);
    return;
  }
  // For other kinds at most one of progress, download and play is shown. A cached file wins even
  // while the downloading flag is set, and with no item all three are hidden.
  const bool cached =
      Item_ && ContentManager::Instance && ContentManager::Instance->GetHistoryFilePath(type, Item_->Code).has_value();
  const bool downloading = Item_ && Item_->IsContentDownloading;
  SetActive(m_DownloadingProgress, !cached && downloading);
  SetActive(m_DownloadButton, !cached && !downloading && Item_);
  SetActive(m_PlayButton, cached);
  SetActive(m_DeleteButton, false);
}

// Guards against late events: the entry must still be the one selected and its panel visible. True
// also implies that Item_ is not null, which OnProgressChanged relies on.
bool ContentDetail::Shows(const std::string& code) const {
  const GameObject* panel = ContentWindow ? ContentWindow : gameObject();
  return Item_ && Item_->Code == code && panel->activeInHierarchy();
}

void ContentDetail::ShowProgress(float fraction) {
  if (m_Progress) m_Progress->text = BrowserTexts::Percent(fraction);
}

void ContentDetail::OnProgressChanged(const std::string& /*type*/, const std::string& code, float fraction) {
  if (!Shows(code)) return;
  // Kept on the item so that SetDetail can show it when the entry is opened again.
  Item_->Progress = fraction;
  ShowProgress(fraction);
  SetActive(m_DownloadingProgress, true);
  SetActive(m_DownloadButton, false);
  SetActive(m_PlayButton, false);
  SetActive(m_DeleteButton, false);
}

// ---------- playing ----------

void ContentDetail::OnPlayHistory() {
  if (!Item_) return;
  // Hidden while the replay is being started. It comes back when the file is missing or when the
  // link question is answered either way.
  SetActive(m_DeleteButton, false);
  const std::string code = Item_->Code;
  auto path = ContentManager::Instance ? ContentManager::Instance->GetHistoryFilePath(MarkerType_, code) : std::nullopt;
  if (!path) {
    if (Popups()) Popups()->ShowMessage(Tr("ERROR/NOT_AVAILABLE"));
    SetActive(m_DeleteButton, true);
    return;
  }
  // A link content has no scene to play in. Its cached file holds the address, which is opened
  // outside the app only after the user agrees.
  if (IsUrl(ContentData_)) {
    std::weak_ptr<bool> alive = alive_;
    auto again = [this, alive] {
      if (alive.lock()) SetActive(m_DeleteButton, true);
    };
    // The answer comes after this method has returned, so the callback needs its own copy of the
    // path.
    const std::string file = *path;
    if (Popups())
      Popups()->ShowTwoOption(
          BrowserTexts::ExternalBrowserQuestion(ContentData_->ContentName.value_or("")),
          [again, file] {
            again();
            if (auto link = BrowserTexts::ReadLinkAddress(file)) Application::OpenURL(*link);
          },
          again);
    return;
  }
  if (GlobalManager::Instance)
    GlobalManager::Instance->LoadSceneWithParameters(GlobalManager::SCENE_MARKER_CAM, true, false,
                                                     MakeParameters({ParameterType::History, code, int32_t(0)}));
}

void ContentDetail::OnPlay() {
  if (!Item_) return;
  const std::string code = Item_->Code;
  // Plays what the history recorded, not ContentData_, so an item must have an entry with content
  // before it can start.
  auto h = ContentManager::Instance ? ContentManager::Instance->GetHistory(MarkerType::MARKERLESS, code) : nullptr;
  if (!h || !h->contentData) {
    Debug::LogError("Cannot load content: " + code + " has no recorded content");
    return;
  }
  // While this is set, OnErrorDownload stays silent.
  IsPlay_ = true;
  if (Popups()) Popups()->ShowLoading();
  RequestEventArgsPtr request;
  try {
    request = Request::LoadContent(code, h->contentData, h->interactiveData, true);
  } catch (const std::exception& e) {
    Debug::LogError(std::string("Cannot load content: ") + e.what());
  }
  // A thrown exception and a null request end up here alike, and the loading state is undone.
  if (!request) {
    IsPlay_ = false;
    if (Popups()) Popups()->HideLoading();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  // Name and content are held by the callbacks themselves, so they stay valid if the history entry
  // changes during the load.
  const std::string name = h->name.value_or("");
  const std::shared_ptr<ContentData> content = h->contentData;
  request->Error.Add([this, alive, name, code](const RequestDataPtr&, WebExceptionStatus status, const std::string& m) {
    if (!alive.lock()) return;
    // Has to be cleared before OnErrorDownload, which would otherwise drop the message.
    IsPlay_ = false;
    if (Popups()) Popups()->HideLoading();
    OnErrorDownload(name, status, code);
    Debug::LogError("Cannot load content: " + m);
  });
  request->Finished.Add([this, alive, name, code, content](const RequestDataPtr& data) {
    if (!alive.lock() || !data) return;
    // Logged only when the server's data for the item was given to SetDetail.
    if (InfoData_ && AnalyticsSender::Instance)
      AnalyticsSender::Instance->Logging(MarkerType::MARKERLESS, code, content->ContentCode, std::string(), ClientId_,
                                         ContentHelper::ParseDate(Request::ServerDateTime()),
                                         AnalyticsEventType::EventMarkerDetected);
    // The markerless screen shows its own indicator while the content loads; this one
    // would otherwise stay over it when the content cannot be shown.
    if (Popups()) Popups()->HideLoading();
    if (GlobalManager::Instance)
      GlobalManager::Instance->LoadSceneWithParameters(
          GlobalManager::SCENE_MARKERLESS_CAM, true, false,
          MakeParameters({content->Type.value_or(""), code, content, data->Path, name, data->IsExist && !data->IsModify,
                          int64_t(0), std::string(MarkerType::MARKERLESS)}));
  });
}

// ---------- downloading ----------

void ContentDetail::OnDownload() {
  if (!Item_) return;
  ContentItem* item = Item_;
  const std::string code = item->Code;
  // Fixed now, because the user may open another entry, and so change ContentData_, before the
  // answers arrive.
  const std::shared_ptr<ContentData> chosen = ContentData_;
  ShowProgress(0);
  // Set before the question is asked, so that UpdateStatus swaps the download button for the
  // progress display and a second tap cannot start another download. The ways out below reset it
  // through clear.
  item->IsContentDownloading = true;
  UpdateStatus(MarkerType_);
  std::weak_ptr<bool> alive = alive_;
  // The entry may be deleted while the question is up (the list is rebuilt only when the
  // screen is): it lives as long as its object.
  std::weak_ptr<GameObject> itemObject = item->gameObject()->weak();
  // Gives the item only while its game object exists; the raw pointer alone could not tell.
  auto entry = [itemObject, item]() -> ContentItem* {
    auto g = itemObject.lock();
    return g && !g->destroyed() ? item : nullptr;
  };
  auto clear = [entry] {
    if (ContentItem* i = entry()) i->IsContentDownloading = false;
  };
  auto decline = [this, alive, clear] {
    if (!alive.lock()) return;
    clear();
    UpdateStatus(MarkerType_);
  };
  auto confirm = [this, alive, clear, code, chosen] {
    if (!alive.lock()) return;
    // The list is fetched again because the item or its file may have been withdrawn since the
    // panel was filled.
    Request::Get(
        MarkerType::MARKERLESS,
        [this, alive, clear, code, chosen](bool, const std::shared_ptr<ContentEntity>& list) {
          if (!alive.lock()) return;
          if (!list) {
            clear();
            OnErrorDownload("", WebExceptionStatus::ConnectFailure, code);
            UpdateStatus(MarkerType_);
            return;
          }
          // A content without a file link is looked up with id 0.
          const int32_t id = chosen && chosen->Content && chosen->Content->Link ? chosen->Content->Link->Id : 0;
          // The code alone is not enough: the list must also still offer the chosen file under it.
          // If the choice was file 12 and the item now has only file 15, the user is told it is
          // not available.
          if (!chosen || !list->ContainsKey(code) || !(*list)(code, id)) {
            if (Popups()) Popups()->ShowMessage(Tr("ERROR/NOT_AVAILABLE"));
            clear();
            SetActive(m_DownloadingProgress, false);
            UpdateStatus(MarkerType_);
            return;
          }
          const std::shared_ptr<MainInfoData> info = (*list)[code];
          const bool single = info && info->ContentData && info->ContentData->size() == 1;
          RequestEventArgsPtr request;
          try {
            // The chosen content is loaded, but with the interactive data of the fresh list.
            request = Request::LoadContent(code, chosen, info ? info->InteractiveData : std::nullopt, single);
          } catch (const std::exception& e) {
            Debug::LogError(std::string("Cannot load content: ") + e.what());
          }
          if (!request) {
            clear();
            UpdateStatus(MarkerType_);
            return;
          }
          const std::string name = info ? info->Name.value_or("") : std::string();
          request->Error.Set(
              [this, alive, clear, name, code](const RequestDataPtr&, WebExceptionStatus status, const std::string& m) {
                if (!alive.lock()) return;
                // Cleared before the error is shown, because closing the message calls
                // UpdateStatus, which reads this flag to decide whether the download button
                // returns.
                clear();
                Debug::LogError("Cannot load content: " + m);
                OnErrorDownload(name, status, code);
              });
          request->ProgressChanged.Set(
              [this, alive](const std::string& type, const std::string& c, int64_t bytes, int64_t total) {
                if (!alive.lock()) return;
                OnProgressChanged(type, c, total > 0 ? static_cast<float>(static_cast<double>(bytes) / total) : 0.0f);
              });
          // A cancelled download goes back to the download button without a message.
          request->NetworkCancelled.Set([this, alive, clear](const RequestDataPtr&) {
            if (!alive.lock()) return;
            clear();
            UpdateStatus(MarkerType_);
          });
          request->Finished.Set([this, alive, clear, info, chosen](const RequestDataPtr&) {
            if (!alive.lock()) return;
            // Recorded before the status is refreshed: UpdateStatus finds the cached file through
            // the history entry, so in the other order a first download would still show as not
            // downloaded.
            if (ContentManager::Instance)
              ContentManager::Instance->UpdateHistory(
                  MarkerType::MARKERLESS, ContentHelper::ParseDate(Request::ServerDateTime()), "", info, chosen, false);
            clear();
            UpdateStatus(MarkerType_);
          });
        },
        [this, alive, clear, code](WebExceptionStatus, const std::string& message) {
          if (!alive.lock()) return;
          Debug::LogError("Markerless list cannot be loaded: " + message);
          clear();
          // Whatever the status was, the user sees the connection message; the details go to the
          // log only.
          OnErrorDownload("", WebExceptionStatus::ConnectFailure, code);
        });
  };
  // With no popup manager there is nobody to ask, and the download starts directly.
  if (Popups())
    Popups()->ShowTwoOption(Tr("MARKERLESS/DOWNLOAD/DESCRIPTION"), confirm, decline);
  else
    confirm();
}

void ContentDetail::OnErrorDownload(const std::string& name, WebExceptionStatus status, const std::string& code) {
  // A failure is reported only for the entry on show, and not while a play request is loading.
  if (!Shows(code) || IsPlay_) return;
  const char* term = "ERROR/UNKNOWN";
  switch (status) {
    case WebExceptionStatus::ConnectFailure:
    case WebExceptionStatus::ReceiveFailure:
    case WebExceptionStatus::SendFailure:
      term = "ERROR/INTERNET_CONNECTION";
      break;
    case WebExceptionStatus::Timeout:
      term = "ERROR/TIME_OUT";
      break;
    default:
      break;
  }
  // Two characters, backslash and n: the overlay turns them into the line break.
  std::string text = Tr(term) + "\\n";
  if (!name.empty()) text += "(" + name + ")";
  std::weak_ptr<bool> alive = alive_;
  if (Popups())
    Popups()->ShowMessage(text, [this, alive] {
      if (alive.lock()) UpdateStatus(MarkerType_);
    });
  // Does not wait for the message to close, so no progress is shown behind it.
  SetActive(m_DownloadingProgress, false);
}

// ---------- the picture ----------

void ContentDetail::SetImage(ContentItem* item) {
  Thumbnail* t = item ? item->GetThumbnail() : nullptr;
  // No item or no thumbnail counts as failed, so t is never null in the Success case.
  const ContentImageState state = t ? t->CheckImageState() : ContentImageState::Failed;
  switch (state) {
    case ContentImageState::Loading:
      SetActive(m_LoadingIcon, true);
      SetActive(m_FailIcon, false);
      if (m_ImageIcon) m_ImageIcon->gameObject()->SetActive(false);
      break;
    case ContentImageState::Failed:
      SetActive(m_LoadingIcon, false);
      SetActive(m_FailIcon, true);
      if (m_ImageIcon) m_ImageIcon->gameObject()->SetActive(false);
      break;
    case ContentImageState::Success:
      SetFinishImage(t->GetThumbnailImage());
      break;
  }
}

void ContentDetail::SetFinishImage(const std::shared_ptr<Texture2D>& texture) {
  SetActive(m_LoadingIcon, false);
  SetActive(m_FailIcon, false);
  if (m_ImageIcon) {
    m_ImageIcon->texture = texture;
    m_ImageIcon->preserveAspect = true;
    m_ImageIcon->gameObject()->SetActive(true);
  }
  // The cast comes before the division, so 800 by 600 gives about 1.33 and not 1. A missing
  // texture or a height of 0 falls back to a square.
  PictureAspect_ = texture && texture->height > 0 ? static_cast<float>(texture->width) / texture->height : 1;
  if (auto* fitter = m_ImageIcon ? m_ImageIcon->GetComponent<AspectRatioFitter>() : nullptr)
    fitter->aspectRatio = PictureAspect_;
}

// Empties the view only; Item_, Title_ and ContentData_ keep their values.
void ContentDetail::SetEmptyContent() {
  SetActive(m_FailIcon, true);
  SetActive(m_LoadingIcon, false);
  if (m_ImageIcon) m_ImageIcon->gameObject()->SetActive(false);
  SetActive(m_DeleteButton, false);
  if (m_TextCredit) m_TextCredit->ChangeText("");
  if (m_TextPublisher) m_TextPublisher->text.clear();
  if (m_TextDetail) m_TextDetail->text.clear();
  if (m_TextFileSizeAndDate) m_TextFileSizeAndDate->text.clear();
}

}  // namespace arstage
