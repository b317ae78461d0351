#pragma once
// The share screen "08.share": shows the captured picture, saves a copy of it to the
// gallery (once per visit), tells the user so, and offers the system's share sheet.
#include <memory>

#include "engine/UI.h"
#include "engine/UILayout.h"

namespace arstage {

class ShareCanvas : public Component {
 public:
  GameObject* m_ImageLayout = nullptr;  // the picture's area
  Image* m_ShowImage = nullptr;
  AspectRatioFitter* m_AspectRatio = nullptr;  // keeps the picture's proportions
  GameObject* m_ButtonPanel = nullptr;
  GameObject* m_HeaderPanel = nullptr;

  static constexpr const char* ALBUM = "ARStage Player";
  static constexpr const char* SHARE_SUBJECT = "ARStage Share";
  static constexpr const char* SHARE_TEXT = "ARStage Capture";

  void ShareButton();
  void BackButton();

  // The picture shown (null until it is read).
  const std::shared_ptr<Texture2D>& Picture() const { return picture_; }

 protected:
  void Start() override;
  bool WantsUpdate() const override { return false; }

 private:
  Routine Show();
  std::shared_ptr<Texture2D> picture_;
};

}  // namespace arstage
