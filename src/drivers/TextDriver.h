#pragma once
// Shows a text file in a scrolling panel ("text" content), with a next control when the
// content has follow-ups. The driver's own object carries the canvas group it fades.
#include <functional>

#include "drivers/AsyncWork.h"
#include "drivers/DriverEntity.h"
#include "drivers/IDriver.h"
#include "engine/GameObject.h"
#include "engine/UI.h"

namespace arstage {

class TextDriver : public Component, public IDriver {
 public:
  // Scene-supplied.
  Button* m_BtnClick = nullptr;  // the next button; the scene binds it to Click
  Text* m_TextArea = nullptr;
  ScrollRect* m_Rect = nullptr;

  void Pin(DeviceOrientation) override {}
  void Unpin() override {}
  void Show(const DriverEntity& entity, DriverLoadedCallback loaded, DriverErrorCallback error) override;
  void Hide() override;
  void AddListener(std::function<void()> action) override { OnClick_ = std::move(action); }
  void Click();

 protected:
  bool WantsUpdate() const override { return false; }

 private:
  void ResetScroll();
  Routine FadeIn();
  std::function<void()> OnClick_;
};

// Asks whether to open a web link in the system's browser ("url" content).
class UrlDriver : public Component, public IDriver {
 public:
  void Pin(DeviceOrientation) override {}
  void Unpin() override {}
  void Show(const DriverEntity& entity, DriverLoadedCallback loaded, DriverErrorCallback error) override;
  void Hide() override;
  // Links take no taps.
  void AddListener(std::function<void()>) override {}

  // The link of a showing: the record's, or the whole text of the file when it has none.
  static std::string LinkOf(const DriverEntity& entity);

 protected:
  bool WantsUpdate() const override { return false; }

 private:
  Routine AskLater(std::string link, std::string contentName, DriverLoadedCallback loaded);
  uint64_t showing_ = 0;
  // The question outlives the screen when the user leaves it unanswered.
  LifeToken life_ = MakeLifeToken();
};

}  // namespace arstage
