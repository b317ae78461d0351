/*
 * Two events of the marker controller switch the touch icons on and off. Which icons appear
 * depends on comparing the content root's locked driver with the controller's link and text
 * drivers. The subscriptions live in a bag that OnDestroy disposes, so no event calls a destroyed
 * component.
 */
#include "ar/TouchCanvas.h"

#include "ar/MarkerController.h"
#include "ar/MarkerTransform.h"

namespace arstage {

void TouchCanvas::Start() {
  if (!m_MarkerController) return;
  subs_.Add(m_MarkerController->ShowInteractive, [this] { OnShowInteractive(); });
  subs_.Add(m_MarkerController->ContentClosed, [this] { OnContentClosed(); });
}

void TouchCanvas::OnDestroy() { subs_.Dispose(); }

void TouchCanvas::OnShowInteractive() {
  IDriver* locked = m_MarkerTransform ? m_MarkerTransform->LockedDriver : nullptr;
  IDriver* link = m_MarkerController ? m_MarkerController->m_UrlDriver : nullptr;
  IDriver* text = m_MarkerController ? m_MarkerController->m_TextDriver : nullptr;
  // With no locked driver neither comparison matches, and both icons are shown.
  if (locked && locked == link) return;
  if (m_TouchIcon) m_TouchIcon->SetActive(true);
  if (locked && locked == text) return;
  if (m_TouchContentIcon) m_TouchContentIcon->SetActive(true);
}

void TouchCanvas::OnContentClosed() {
  if (m_TouchIcon) m_TouchIcon->SetActive(false);
  if (m_TouchContentIcon) m_TouchContentIcon->SetActive(false);
}

}  // namespace arstage
