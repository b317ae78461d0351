/*
 * Turns the server's client list into a map of campaigns, carries the user's progress over from
 * the file and answers lookups by campaign and stamp code. A refresh goes through
 * UpdateStampRally, which builds new records, reloads the file, merges the two in ApplyCampaign
 * and saves. The marks change the very records that the lookups return and then save the whole
 * store, so StampRallyLocal_ is the state they all share. SaveCampaign refuses to write until
 * ApplyCampaign has run once and throws when the write fails, so callers of the marks and of a
 * refresh must expect an exception.
 */
#include "stamp/StampManager.h"

#include <filesystem>
#include <stdexcept>

#include "analytics/AnalyticsSender.h"
#include "engine/Application.h"
#include "engine/DateTime.h"
#include "engine/Debug.h"
#include "engine/services/AtomicFile.h"
#include "server/ServerRecords.h"
#include "server/ServerVocabulary.h"
#include "server/client/Request.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PopupScreenManager.h"
#include "stamp/StampFile.h"

namespace arstage {

namespace fs = std::filesystem;

void StampManager::Awake() {
  // The path has to be set before the subscription below, because a refresh both loads and saves
  // through it.
  FilePath_ = (fs::path(Application::persistentDataPath()) / FILE_EXT).string();
  // Every complete marker list and stamp-rally refresh rebuilds the store.
  clients_ =
      Subscription(Request::StampRallyClients(), [this](const ClientList& clients) { UpdateStampRally(clients); });
}

void StampManager::Start() { StampRallyLocal_ = LoadCampaign(); }

// The callback captures this, so the subscription must not outlive the component.
void StampManager::OnDestroy() { clients_.Reset(); }

// ---------- the file ----------

std::shared_ptr<StampRallyLocal> StampManager::LoadCampaign() {
  std::error_code ec;
  // With the error code passed in, a check that fails does not throw; it counts as no file.
  if (!fs::exists(FilePath_, ec)) return nullptr;
  std::string bytes;
  if (!ReadWholeFile(FilePath_, bytes)) {
    Debug::LogError("Stamp rally file cannot be read: " + FilePath_);
    return nullptr;
  }
  auto store = DecodeStampRally(bytes);
  if (!store) {
    KeepAside(store.error().message());
    return nullptr;
  }
  // Such a file is left in place rather than kept aside, and the next successful save replaces it.
  if ((*store)->DeviceId != Application::deviceUniqueIdentifier()) {
    Debug::Log("Stamp rally file of another device ignored");
    return nullptr;
  }
  return *store;
}

void StampManager::KeepAside(const std::string& why) {
  std::string aside = FilePath_ + ".bad";
  std::error_code ec;
  // Looks for a free name: with .bad and .bad.1 present, the first pass moves on to .bad.1, the
  // second to .bad.2, and the loop stops there. The bound ends the search at .bad.999.
  for (int i = 1; fs::exists(aside, ec) && i < 1000; ++i) aside = FilePath_ + ".bad." + std::to_string(i);
  // Moving the damaged file away keeps the next save, which writes to FilePath_, from overwriting
  // it.
  fs::rename(FilePath_, aside, ec);
  if (ec)
    Debug::LogError("Stamp rally file is damaged (" + why + ") and cannot be kept aside: " + ec.message());
  else
    Debug::LogError("Stamp rally file is damaged (" + why + "); kept as " + aside);
}

void StampManager::SaveCampaign() {
  if (!IsStampInitialized_ || !StampRallyLocal_) {
    Debug::LogError("No data, cannot save stamp");
    return;
  }
  Debug::Log(FilePath_);
  std::string why;
  if (!WriteFileAtomically(FilePath_, EncodeStampRally(*StampRallyLocal_), &why))
    throw std::runtime_error("the stamp rally cannot be saved: " + why);
}

// ---------- refresh ----------

void StampManager::UpdateStampRally(const std::optional<std::vector<std::shared_ptr<ClientContent>>>& clientContents) {
  // Emplacing on the optional replaces the old map with an empty one, so stamp codes of an earlier
  // refresh do not linger.
  CampaignCodes_.emplace();
  CampaignMap list;
  if (clientContents) {
    for (const auto& client : *clientContents) {
      if (!client || !client->StampRallyData || !client->StampRallyData->Campaign) continue;
      for (const auto& campaign : *client->StampRallyData->Campaign) {
        if (!campaign) continue;
        if (!campaign->Code) {
          Debug::LogWarning("A campaign without a code is skipped (client " + std::to_string(client->ClientId) + ")");
          continue;
        }
        const std::string& code = *campaign->Code;
        if (list.Contains(code)) continue;  // the first occurrence wins
        auto c = std::make_shared<CampaignLocal>();
        c->ClientId = client->ClientId;
        c->Code = campaign->Code;
        c->Name = campaign->Name;
        c->Detail = campaign->Detail;
        c->CompleteMessage = campaign->CompleteMessage;
        c->GetRewardMessage = campaign->GetRewardMessage;
        c->SiteUrl = campaign->SiteUrl;
        c->TestMode = campaign->TestMode;
        if (campaign->Info) {
          c->Publisher = campaign->Info->Publisher;
          c->Copyright = campaign->Info->Copyright;
        }
        if (campaign->Usage) {
          c->StartDate = campaign->Usage->Start;
          c->EndDate = campaign->Usage->End;
        }
        if (const auto& reward = campaign->RewardData) {
          c->RewardName = reward->Name;
          c->CleaningFlag = reward->CleaningFlag;
          // A copy of the reward's first content; its nested records stay shared.
          if (reward->ContentData && !reward->ContentData->empty() && reward->ContentData->front())
            c->RewardContent = std::make_shared<ContentData>(*reward->ContentData->front());
        }
        // Set for a campaign without stamps too, since addStamps dereferences it unchecked.
        c->StampData.emplace();
        // The list shares the record with c, so stamps added from here on reach the entry that is
        // already in it.
        list.Add(code, c);
        auto addStamps = [&](const Array<MainInfoData>& items, ScanType type) {
          if (!items) return;
          for (const auto& item : *items) {
            if (!item || !item->Code) continue;
            // Each stamp starts out unscanned; ApplyCampaign restores the mark later. The item
            // itself is shared with the server's record, not copied.
            if (!c->StampData->Add(*item->Code, std::make_shared<StampLocal>(StampLocal{false, type, item}))) {
              Debug::LogWarning("Stamp " + *item->Code + " occurs twice in campaign " + code + ": the first is kept");
              continue;
            }
            // The first campaign to name a stamp owns the reverse lookup. If campaigns A and B, in
            // that order, both list stamp S, each holds S among its own stamps, but
            // GetCampaignFromCode gives A.
            if (!CampaignCodes_->emplace(*item->Code, code).second)
              Debug::LogWarning("Stamp " + *item->Code + " belongs to two campaigns: it leads to " +
                                CampaignCodes_->at(*item->Code));
          }
        };
        if (campaign->Stamps) {
          // Markers go first, so a code listed both as a marker and as a QR stamp is kept as a
          // marker.
          addStamps(campaign->Stamps->MarkerData, ScanType::Marker);
          addStamps(campaign->Stamps->QrData, ScanType::Qr);
        }
      }
    }
  }
  // Progress comes from the file, not from memory.
  StampRallyLocal_ = LoadCampaign();
  // Must come before the save: it sets IsStampInitialized_, without which SaveCampaign would
  // refuse.
  ApplyCampaign(std::move(list));
  SaveCampaign();
}

// Moves progress onto the new records: texts, dates and rewards come from the new list, the
// claimed, discovered and scanned flags from the stored one. What the list no longer names drops
// out. With S1 and S2 in the list and S1 and S3 scanned in the file, the result has S1 scanned, S2
// unscanned and no S3.
void StampManager::ApplyCampaign(CampaignMap campaignList) {
  if (!StampRallyLocal_) {
    StampRallyLocal_ = std::make_shared<StampRallyLocal>(std::move(campaignList));
  } else {
    CampaignMap merged;
    for (const auto& [code, campaign] : campaignList) {
      merged.Add(code, campaign);
      const auto* stored = StampRallyLocal_->CampaignData ? StampRallyLocal_->CampaignData->Find(code) : nullptr;
      if (!stored || !*stored) continue;
      // This is the same object that merged already holds, so flags set after the Add still reach
      // the new store.
      campaign->IsClaimed = (*stored)->IsClaimed;
      campaign->IsDiscovered = (*stored)->IsDiscovered;
      if (!campaign->StampData || !(*stored)->StampData) continue;
      for (const auto& [stampCode, stamp] : *campaign->StampData) {
        const auto* old = (*stored)->StampData->Find(stampCode);
        if (old && *old && stamp) stamp->IsScanned = (*old)->IsScanned;
      }
    }
    StampRallyLocal_ = std::make_shared<StampRallyLocal>(std::move(merged));
  }
  IsStampInitialized_ = true;
}

// ---------- marks ----------

bool StampManager::MarkStamp(const std::string& campaignCode, const std::string& stampCode) {
  // Both lookups come before any change, so an unknown campaign or stamp leaves the store
  // untouched and gives false. When the save throws, both marks are already set in memory.
  auto campaign = GetCampaignData(campaignCode);
  auto stamp = GetStampData(campaignCode, stampCode);
  if (!campaign || !stamp) return false;
  campaign->IsDiscovered = true;
  stamp->IsScanned = true;
  SaveCampaign();
  return true;
}

bool StampManager::IsFirstComplete(const std::string& campaignCode, std::function<void()> onConfirm) {
  // The flag for a message already shown lives in the preferences, not in the stamp file, so
  // rebuilding the store does not reset it. Campaign C1 uses the key C1_SUCCESS.
  const std::string key = campaignCode + FIRST_SUCCESS;
  if (PlayerPrefExtension::GetBool(key, false) || !IsAllStampScanned(campaignCode)) {
    if (onConfirm) onConfirm();
    return false;
  }
  // Needs no null check: IsAllStampScanned returned true above, which it does only for a campaign
  // in the store.
  auto campaign = GetCampaignData(campaignCode);
  if (auto* popup = PopupScreenManager::Instance) {
    popup->ShowLongMessage(campaign->CompleteMessage.value_or(""), onConfirm, std::nullopt, true, false);
  } else {
    Debug::LogWarning("No popup overlay for the completion of " + campaignCode);
    if (onConfirm) onConfirm();
  }
  // Set whether or not a popup was there, so later calls take the early return and the completion
  // event is not logged again.
  PlayerPrefExtension::SetBool(key, true);
  if (auto* analytics = AnalyticsSender::Instance) {
    std::optional<std::string> content = campaign->RewardContent ? campaign->RewardContent->ContentCode : std::nullopt;
    analytics->Logging(MarkerType::MARKER, std::string(), content, campaignCode, campaign->ClientId,
                       DateTime::ParseOrMin(Request::ServerDateTime()), AnalyticsEventType::EventStampComplete);
  }
  return true;
}

bool StampManager::MarkCampaign(const std::string& campaignCode) {
  auto campaign = GetCampaignData(campaignCode);
  if (!campaign) return false;
  // A campaign already claimed gives true as well and is simply saved again; only an unknown code
  // gives false.
  campaign->IsClaimed = true;
  SaveCampaign();
  return true;
}

// ---------- queries ----------

std::optional<std::string> StampManager::GetCampaignFromCode(const std::string& code) const {
  // The map is built by a refresh and not read from the file, so until the first one each code
  // gives nullopt, even when GetCampaignData already answers.
  if (!CampaignCodes_) return std::nullopt;
  auto it = CampaignCodes_->find(code);
  return it == CampaignCodes_->end() ? std::nullopt : std::optional<std::string>(it->second);
}

// Hands out the live record, not a copy: a change made to it goes into the file with the next
// save. A refresh builds new records, so a pointer held across one no longer belongs to the store
// and the campaign must be looked up again by its code.
std::shared_ptr<CampaignLocal> StampManager::GetCampaignData(const std::string& campaignCode) const {
  if (!StampRallyLocal_ || !StampRallyLocal_->CampaignData) return nullptr;
  const auto* found = StampRallyLocal_->CampaignData->Find(campaignCode);
  return found ? *found : nullptr;
}

std::shared_ptr<StampLocal> StampManager::GetStampData(const std::string& campaignCode,
                                                       const std::string& stampCode) const {
  auto campaign = GetCampaignData(campaignCode);
  if (!campaign || !campaign->StampData) return nullptr;
  const auto* found = campaign->StampData->Find(stampCode);
  return found ? *found : nullptr;
}

// An unknown campaign is not complete, but one without any stamps is. Null entries are passed over
// and do not hold completion back.
bool StampManager::IsAllStampScanned(const std::string& campaignCode) const {
  auto campaign = GetCampaignData(campaignCode);
  if (!campaign) return false;
  if (!campaign->StampData) return true;
  for (const auto& [code, stamp] : *campaign->StampData)
    if (stamp && !stamp->IsScanned) return false;
  return true;
}

}  // namespace arstage
