/*
 * Drives two kinds of content, a text panel that fades in and a link the user is asked about. Both
 * read what they need before changing anything on screen, so a failed read goes to the error
 * callback and leaves the object as it was. TextDriver reports at once and resets the scroll
 * position shortly after through a delayed call. UrlDriver waits half a second, asks, and reports
 * only after an answer, using showing_ to recognise one that comes too late.
 */
#include "drivers/TextDriver.h"

#include <stdexcept>

#include "drivers/DriverPose.h"
#include "drivers/DriverSupport.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Time.h"
#include "engine/services/TextReader.h"
#include "shell/PopupScreenManager.h"

namespace arstage {

namespace {
std::string ReadWholeText(const std::string& path) {
  TextReadResult r = ReadTextFile(path);
  if (!r.ok) throw std::runtime_error(r.error.empty() ? "Could not read " + path : r.error);
  return r.text;
}
}  // namespace

// ---------- TextDriver ----------

void TextDriver::Show(const DriverEntity& entity, DriverLoadedCallback loaded, DriverErrorCallback error) {
  try {
    RequireData(entity);
    std::string text = ReadWholeText(entity.Path);
    if (m_TextArea) m_TextArea->text = std::move(text);
    gameObject()->SetActive(true);
    if (m_BtnClick) m_BtnClick->gameObject()->SetActive(entity.HasNext);
    DriverPose::Panel().ReportTo(loaded);
    if (m_Rect) m_Rect->gameObject()->SetActive(true);
    // A reset left over from an earlier Show is dropped, so that one delayed ResetScroll remains.
    CancelInvoke();
    Invoke([this] { ResetScroll(); }, 0.05f);
  } catch (const std::exception& e) {
    if (error) error(e.what());
  }
}

void TextDriver::ResetScroll() {
  if (!gameObject()->activeInHierarchy()) return;
  if (m_Rect) m_Rect->set_verticalNormalizedPosition(1);
  StartRoutine(FadeIn());
}

// Adds elapsed unscaled seconds, so a fade from 0 takes about one second. The last step can
// overshoot, say 0.99 + 0.02 = 1.01, hence the final assignment.
Routine TextDriver::FadeIn() {
  auto* group = GetComponent<CanvasGroup>();
  if (!group) co_return;
  while (group->alpha < 1) {
    group->alpha += Time::unscaledDeltaTime();
    co_await NextFrame();
  }
  group->alpha = 1;
}

void TextDriver::Hide() {
  StopAllRoutines();
  // A scroll reset still pending would start the fade-in again on the hidden panel.
  CancelInvoke();
  // FadeIn only climbs from the current value, so the next Show fades in from here.
  if (auto* group = GetComponent<CanvasGroup>()) group->alpha = 0;
  gameObject()->SetActive(false);
}

void TextDriver::Click() {
  if (auto action = OnClick_) action();
}

// ---------- UrlDriver ----------

std::string UrlDriver::LinkOf(const DriverEntity& entity) {
  const ContentData& data = RequireData(entity);
  std::string link = data.Url.value_or("");
  if (link.empty()) link = ReadWholeText(entity.Path);
  return link;
}

void UrlDriver::Show(const DriverEntity& entity, DriverLoadedCallback loaded, DriverErrorCallback error) {
  try {
    Debug::Log(entity.Path);
    std::string link = LinkOf(entity);
    gameObject()->SetActive(true);
    ++showing_;
    StopAllRoutines();
    StartRoutine(AskLater(std::move(link), entity.Data->ContentName.value_or(""), std::move(loaded)));
  } catch (const std::exception& e) {
    if (error) error(e.what());
  }
}

Routine UrlDriver::AskLater(std::string link, std::string contentName, DriverLoadedCallback loaded) {
  co_await WaitForSeconds(0.5f);
  auto* popups = PopupScreenManager::Instance;
  if (!popups) {
    Debug::LogError("No popup overlay to ask about the link " + link);
    co_return;
  }
  popups->HideLoading();
  std::string text = LocalizationManager::GetTranslation("POPUP/EXTERNAL_BROWSER");
  // Moves past each inserted name, so a name that itself contains "{0}" is not replaced again and
  // the loop ends. "Open {0}?" with "Map" becomes "Open Map?" and the search goes on at 8.
  for (size_t at = 0; (at = text.find("{0}", at)) != std::string::npos; at += contentName.size())
    text.replace(at, 3, contentName);
  const uint64_t showing = showing_;
  WeakLife alive = life_;
  auto report = [this, alive, showing, loaded] {
    // Answered after the link was closed: the showing it belonged to is over.
    if (alive.lock() && showing == showing_) DriverPose::Panel().ReportTo(loaded);
  };
  // Either answer reports, so declining completes the showing as well; the link opens only on OK.
  popups->ShowOKCancel(
      text,
      [link, report] {
        Application::OpenURL(link);
        report();
      },
      report);
}

void UrlDriver::Hide() {
  ++showing_;
  gameObject()->SetActive(false);
}

}  // namespace arstage
