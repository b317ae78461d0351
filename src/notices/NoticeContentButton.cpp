/*
 * Switches a tab head between full opacity with one underline and a faded label with the other;
 * parts that are not set are skipped.
 */
#include "notices/NoticeContentButton.h"

namespace arstage {

// The flag only picks the starting look; SetActive and SetDeactive do not update it.
void NoticeContentButton::Awake() {
  if (m_IsActive)
    SetActive();
  else
    SetDeactive();
}

void NoticeContentButton::SetActive() {
  if (m_HeadText) m_HeadText->color.a = 1;
  if (m_ActiveUnderLine) m_ActiveUnderLine->SetActive(true);
  if (m_DeactiveUnderLine) m_DeactiveUnderLine->SetActive(false);
}

void NoticeContentButton::SetDeactive() {
  if (m_HeadText) m_HeadText->color.a = DEACTIVE_ALPHA;
  if (m_ActiveUnderLine) m_ActiveUnderLine->SetActive(false);
  if (m_DeactiveUnderLine) m_DeactiveUnderLine->SetActive(true);
}

}  // namespace arstage
