// Capture on the camera screens, and the share screen "08.share".
#include <cmath>
#include <random>

#include "capture/CaptureController.h"
#include "capture/ShareCanvas.h"
#include "capture/WebviewController.h"
#include "drivers/AudioSourceComponent.h"
#include "engine/UIBuilder.h"
#include "scenes/Scenes.h"
#include "shell/GlobalManager.h"

namespace arstage {

namespace {

// The shutter: a short burst of noise that dies away, like a mechanical shutter's click.
std::shared_ptr<const AudioClip> ShutterClip() {
  static const std::shared_ptr<const AudioClip> clip = [] {
    auto c = std::make_shared<AudioClip>();
    c->name = "shutter";
    const int frames = AudioClip::kSampleRate / 12;
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> noise(-1, 1);
    c->samples.resize(static_cast<size_t>(frames) * AudioClip::kChannels);
    for (int i = 0; i < frames; ++i) {
      const float t = static_cast<float>(i) / AudioClip::kSampleRate;
      // Two clicks, as the blades open and close.
      const float envelope = 0.6f * std::exp(-t * 160) + 0.4f * (t > 0.045f ? std::exp(-(t - 0.045f) * 200) : 0);
      const float v = noise(gen) * envelope;
      c->samples[static_cast<size_t>(i) * 2] = v;
      c->samples[static_cast<size_t>(i) * 2 + 1] = v;
    }
    c->sourceSampleRate = AudioClip::kSampleRate;
    c->sourceChannels = AudioClip::kChannels;
    return c;
  }();
  return clip;
}

}  // namespace

CaptureController* AddCapture(Transform* canvas, Button* captureButton, Transform* contentRoot) {
  GameObject* obj = GameObject::Create("CaptureController", canvas);
  auto* capture = obj->AddComponent<CaptureController>();
  capture->m_ContentRoot = contentRoot;
  GameObject* fade = GameObject::Create("Fade", obj->transform());
  fade->AddComponent<AudioSourceComponent>()->set_clip(ShutterClip());
  capture->m_Fade = fade;
  if (captureButton) captureButton->onClick.Add([capture] { capture->CaptureClick(); });
  return capture;
}

void BuildShareScreen() {
  const float sw = static_cast<float>(Screen::width()), sh = static_cast<float>(Screen::height());
  GameObject* canvas = ui::MakeCanvas("Canvas", 0);
  ui::MakeImage(canvas->transform(), "Background", {})->color = Color(0.1f, 0.1f, 0.1f, 1);
  auto* share = canvas->AddComponent<ShareCanvas>();

  GameObject* layout = GameObject::Create("ImageLayout", canvas->transform());
  share->m_ImageLayout = layout;
  share->m_ShowImage = ui::MakeImage(layout->transform(), "ShowImage", {60, 320, sw - 120, sh - 640}, false);

  GameObject* header = GameObject::Create("HeaderPanel", canvas->transform());
  Button* back = ui::MakeButton(header->transform(), "BackButton", {40, sh - 180, 200, 140}, "Back");
  back->onClick.Add([share] { share->BackButton(); });
  share->m_HeaderPanel = header;

  GameObject* buttons = GameObject::Create("ButtonPanel", canvas->transform());
  Button* shareButton =
      ui::MakeButton(buttons->transform(), "ShareButton", {sw / 2 - 200, 80, 400, 160}, "Share", "PREVIEW/BUTTON/SHARE");
  shareButton->onClick.Add([share] { share->ShareButton(); });
  share->m_ButtonPanel = buttons;
}

void BuildWebviewScreen() {
  const float sw = static_cast<float>(Screen::width()), sh = static_cast<float>(Screen::height());
  GameObject* canvas = ui::MakeCanvas("Canvas", 0);
  ui::MakeImage(canvas->transform(), "Background", {});
  auto* webview = canvas->AddComponent<WebviewController>();
  Button* back = ui::MakeButton(canvas->transform(), "BackButton", {40, sh - 180, 200, 140}, "Back");
  back->onClick.Add([webview] { webview->OnBack(); });
  // The page below the top bar.
  webview->m_RectDisplay = ui::MakeImage(canvas->transform(), "RectDisplay", {0, 0, sw, sh - 220}, false);
}

}  // namespace arstage
