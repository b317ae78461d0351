/*
 * Fills a row's image and texts from a campaign record, and keeps the record with the screen's
 * callback so that a later tap can hand the same campaign back.
 */
#include "stamp/StampRallyEvent.h"

#include "library/ContentHelper.h"
#include "library/browser/Thumbnail.h"
#include "server/ServerVocabulary.h"
#include "stamp/StampRecords.h"

namespace arstage {

void StampRallyEvent::SetDetail(const std::shared_ptr<CampaignLocal>& campaign, BrowsedCallback onBrowsed) {
  // Stored before the null check, so setting a null campaign also turns the tap off, although the
  // old texts remain.
  Campaign_ = campaign;
  OnBrowsed_ = std::move(onBrowsed);
  if (!campaign) return;
  if (m_Thumbnail) m_Thumbnail->LoadThumbnail(MarkerType::MARKER, campaign->Code.value_or(""));
  if (m_Title) m_Title->text = campaign->Name.value_or("");
  if (m_Description) m_Description->text = campaign->Detail.value_or("");
  if (m_Publisher)
    m_Publisher->text = LocalizationManager::GetTranslation("STAMP/PUBLISHER") + campaign->Publisher.value_or("");
  if (m_CopyRight) m_CopyRight->text = campaign->Copyright.value_or("");
  if (m_StartDateTitle) m_StartDateTitle->text = LocalizationManager::GetTranslation("STAMP/DETAIL_START");
  if (m_EndDateTitle) m_EndDateTitle->text = LocalizationManager::GetTranslation("STAMP/DETAIL_END");
  if (m_StartDateDetail) m_StartDateDetail->text = ContentHelper::GetDateStringFormat(campaign->StartDate, true);
  if (m_EndDateDetail) m_EndDateDetail->text = ContentHelper::GetDateStringFormat(campaign->EndDate, true);
}

void StampRallyEvent::BrowseDetail() {
  // False marks a tap rather than an opening at screen start, which makes the screen play
  // "OpenShow".
  if (OnBrowsed_ && Campaign_) OnBrowsed_(Campaign_, false);
}

}  // namespace arstage
