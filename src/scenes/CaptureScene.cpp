// Capture on the camera screens, and the share screen "08.share".
#include <cmath>
#include <random>

#include "capture/CaptureController.h"
#include "capture/ShareCanvas.h"
#include "capture/WebviewController.h"
#include "drivers/AudioSourceComponent.h"
#include "engine/UIBuilder.h"
#include "engine/UILayout.h"
#include "onboarding/DeeplinksController.h"
#include "scenes/Scenes.h"
#include "scenes/UiKit.h"
#include "shell/GlobalManager.h"
#include "shell/LoadingIndicators.h"

namespace arstage {

namespace {

// The shutter: a short burst of noise that dies away, like a mechanical shutter's click.
std::shared_ptr<const AudioClip> ShutterClip() {
  // Built on the first call and shared afterwards; the clip is const, so the callers can hold the
  // same samples.
  static const std::shared_ptr<const AudioClip> clip = [] {
    auto c = std::make_shared<AudioClip>();
    c->name = "shutter";
    // A twelfth of a second, about 83 ms, which leaves room for the second click at 45 ms to die
    // away.
    const int frames = AudioClip::kSampleRate / 12;
    // The fixed seed gives the same noise on every run, so the shutter sounds the same each time.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> noise(-1, 1);
    c->samples.resize(static_cast<size_t>(frames) * AudioClip::kChannels);
    for (int i = 0; i < frames; ++i) {
      // Time in seconds drives the envelope. The first click starts at 0.6 and has fallen to about
      // 0.0005 when the second starts at 0.4 after 45 ms, so they are heard apart. The sum never
      // exceeds 0.6, which keeps the samples well inside -1 to 1.
      const float t = static_cast<float>(i) / AudioClip::kSampleRate;
      // Two clicks, as the blades open and close.
      const float envelope = 0.6f * std::exp(-t * 160) + 0.4f * (t > 0.045f ? std::exp(-(t - 0.045f) * 200) : 0);
      const float v = noise(gen) * envelope;
      // The same value goes to left and right. The indexing assumes two interleaved channels,
      // while the buffer is sized by kChannels, so the loop has to change if that constant does.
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

// A translucent ring of 192 with a solid disc of 150 inside, which leaves a rim 21 wide. The click
// handler is left to the caller, for instance AddCapture.
Button* MakeShutterButton(Transform* parent) {
  Button* shutter = ui::MakeButton(parent, "BtnCapture", ui::At({0.5f, 0}, {0, kit::space::XXL}, {192, 192}), "");
  Image* ring = shutter->GetComponent<Image>();
  ring->sprite = "Circle";
  ring->color = Color(1, 1, 1, 0.35f);
  Image* disc = ui::MakeImage(ring->transform(), "Disc", ui::Centered({150, 150}), Color::White());
  disc->sprite = "Circle";
  // The press feedback tints the disc only; the ring keeps its own translucent white.
  shutter->targetGraphic = disc;
  return shutter;
}

// Puts the capture controller under the canvas and ties it to the button. The button may be null,
// in which case nothing triggers a capture until the caller invokes CaptureClick itself.
CaptureController* AddCapture(Transform* canvas, Button* captureButton, Transform* contentRoot) {
  GameObject* obj = GameObject::Create("CaptureController", canvas);
  auto* capture = obj->AddComponent<CaptureController>();
  capture->m_ContentRoot = contentRoot;
  // The shutter sound sits on a child object of its own, which the controller receives as its fade
  // object.
  GameObject* fade = GameObject::Create("Fade", obj->transform());
  fade->AddComponent<AudioSourceComponent>()->set_clip(ShutterClip());
  capture->m_Fade = fade;
  if (captureButton) captureButton->onClick.Add([capture] { capture->CaptureClick(); });
  return capture;
}

void BuildShareScreen() {
  using namespace kit;
  // The picture on a dark ground, the way back on top, the share button below it.
  ScreenRoot screen = MakeScreen("Canvas", Color::FromBytes(18, 20, 24));
  auto* share = screen.canvas->AddComponent<ShareCanvas>();

  // The bottom inset adds up the button panel's height, its distance from the edge and a gap of
  // space::L, so the picture ends just above the share button. Changing the panel below means
  // changing this too.
  GameObject* layout =
      ui::MakeRect(screen.safe, "ImageLayout",
                   ui::Fill(space::L, size::Button + space::XXL + space::L, space::L, size::TopBar + space::M));
  share->m_ImageLayout = layout;
  share->m_ShowImage = ui::MakeImage(layout->transform(), "ShowImage", ui::Fill(), Color::White());
  share->m_AspectRatio = share->m_ShowImage->gameObject()->AddComponent<AspectRatioFitter>();
  // Scales the picture to the largest size that fits the layout whole, so portrait and landscape
  // captures are both shown uncropped.
  share->m_AspectRatio->aspectMode = AspectRatioFitter::AspectMode::FitInParent;

  GameObject* header = ui::MakeRect(screen.safe, "HeaderPanel", ui::TopBand(size::TopBar));
  Button* back =
      IconButton(header->transform(), "BackButton", ui::At({0, 0.5f}, {space::S, 0}, {size::Button, size::Button}),
                 "ChevronLeft", palette::OverlayInk);
  back->onClick.Add([share] { share->BackButton(); });
  share->m_HeaderPanel = header;

  GameObject* buttons =
      ui::MakeRect(screen.safe, "ButtonPanel", ui::BottomBand(size::Button, space::XXL, space::XXL, space::XXL));
  Button* shareButton = PrimaryButton(buttons->transform(), "ShareButton", ui::Fill(), "Share", "PREVIEW/BUTTON/SHARE");
  shareButton->onClick.Add([share] { share->ShareButton(); });
  share->m_ButtonPanel = buttons;
}

void BuildWebviewScreen() {
  using namespace kit;
  ScreenRoot screen = MakeScreen();
  auto* webview = screen.canvas->AddComponent<WebviewController>();
  GameObject* bar = TopBar(screen.safe, "", "", false);
  Button* back = IconButton(bar->transform(), "BackButton",
                            ui::At({0, 0.5f}, {space::S, 0}, {size::Button, size::Button}), "ChevronLeft");
  back->onClick.Add([webview] { webview->OnBack(); });
  // The page below the top bar; on the desktop it opens in the browser, so the area says so.
  Image* area = ui::MakeImage(screen.safe, "RectDisplay", ui::Fill(0, 0, 0, size::TopBar), palette::Surface);
  Text* note = Label(area->transform(), "Note", "The page is open in your browser.", ui::Fill(space::L, 0, space::L, 0),
                     type::Body, palette::InkSecondary, TextAnchor::MiddleCenter);
  webview->m_RectDisplay = area;
  // The page's script messages are links for the app (client ids for quick launch).
  WebviewController::OnDeeplink = [](const std::string& message) {
    // The handler is static and captures nothing, so it stays valid after this screen is gone. A
    // message that arrives while there is no deeplinks controller is dropped.
    if (DeeplinksController::Instance) DeeplinksController::Instance->onDeeplink(message);
  };

  // While the page opens: a short loading sheet with a bar and a counting text, then the note.
  note->gameObject()->SetActive(false);
  Image* sheet = ui::MakeImage(area->transform(), "LoadingBackground", ui::Fill(), palette::Surface, false);
  // Left-aligned in a fixed box, so the text grows to the right as it changes and its start does
  // not jump about.
  Text* opening = Label(sheet->transform(), "LoadingText", "Opening the page", ui::Centered({720, 72}, {0, 48}),
                        type::Body, palette::InkSecondary, TextAnchor::MiddleLeft);
  opening->horizontalOverflow = HorizontalWrapMode::Overflow;
  opening->gameObject()->AddComponent<LoadingText>();
  Image* fill = ProgressBar(sheet->transform(), "LoadingBar", ui::Centered({720, 18}, {0, -36}));
  auto* loadingBar = fill->gameObject()->AddComponent<LoadingBar>();
  loadingBar->m_FilledImageBar = fill;
  // On an object beside the sheet and not on the sheet itself, so hiding the sheet does not switch
  // off the component that hides it. The note is handed over as what to show once loading ends.
  auto* loading = ui::MakeRect(area->transform(), "LoadingCanvas", ui::Fill())->AddComponent<LoadingCanvas>();
  loading->m_LoadingBar = loadingBar;
  loading->m_BackgroundUI = sheet->gameObject();
  loading->m_CurrentCanvas = note->gameObject();
}

}  // namespace arstage
