// Capture on the marker screen as a user meets it: the capture button, the storage
// permission, the picture drawn from the renderer, the share screen with its gallery copy
// and share sheet, and back.
#include <stb_image.h>

#include <regex>

#include "ar/MarkerSessionFixture.h"
#include "capture/CameraScreenshotTaker.h"
#include "capture/CaptureController.h"
#include "capture/CaptureFiles.h"
#include "capture/EZGallery.h"
#include "capture/ShareCanvas.h"
#include "platform/desktop/DesktopShareSheet.h"
#include "shell/startup/StartupFlow.h"

using namespace arstage;
using namespace arstage::test;

// Mesa's driver keeps a few allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer looks this hook up by its plain C name, which is why it is extern "C". Each
  // newline-separated entry has the form leak:pattern, and a leak is dropped when the pattern
  // matches a function, source file or module in its allocation stack.
  return "leak:libgallium\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libLLVM\nleak:dri\nleak:libglapi\n";
}

namespace {

// A decoded image. After a successful read, rgb holds width * height * 3 bytes, row by row from
// the top. After a failed read rgb is empty, so At must not be called then. channels is the count
// stored in the file, which can differ from the three per pixel kept here.
struct Picture {
  int width = 0, height = 0, channels = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* At(float fx, float fy) const {
    // Fractions run from 0 to 1 and scale to the last index, not the size, so 1.0 still lands
    // inside. With a width of 101, 0.5 gives column 50 and 1.0 gives column 100.
    int x = static_cast<int>(fx * (width - 1)), y = static_cast<int>(fy * (height - 1));
    return &rgb[(static_cast<size_t>(y) * width + x) * 3];
  }
};

// Reads the header first and the pixels second. A file that can't be read or decoded gives a
// Picture without pixels, and callers check the size before they sample it.
Picture ReadPng(const std::string& path) {
  Picture p;
  int comp = 0;
  if (!stbi_info(path.c_str(), &p.width, &p.height, &comp)) return p;
  p.channels = comp;
  // The final 3 makes stb convert to RGB whatever the file holds, so At can rely on three bytes
  // per pixel. The file's own channel count was put aside above.
  unsigned char* data = stbi_load(path.c_str(), &p.width, &p.height, &comp, 3);
  if (!data) return p;
  // The pixels are copied because stb owns its buffer and it is freed on the next line. The cast
  // makes the product a size_t before it can overflow an int.
  p.rgb.assign(data, data + static_cast<size_t>(p.width) * p.height * 3);
  stbi_image_free(data);
  return p;
}

// Compares channel by channel with a strict limit: at the default tolerance a difference of 39
// passes and 40 fails. The wall (30, 60, 200) and the content (30, 200, 30) are 140 apart in green
// and 170 in blue, so no pixel can match both.
bool Near(const unsigned char* px, int r, int g, int b, int tolerance = 40) {
  return std::abs(px[0] - r) < tolerance && std::abs(px[1] - g) < tolerance && std::abs(px[2] - b) < tolerance;
}

// Drives the real capture flow through taps and engine frames. Tests set their permission answers
// first, then call ShowContent, then capture. Results are read from the log, the files on disk and
// the recording services.
class CaptureTest : public MarkerSessionFixture {
 protected:
  // Far enough for the picture to sit inside the view.
  const Pose kPose = MarkerPose(0, 0, 900);
  void SetUp() override {
    MarkerSessionFixture::SetUp();
    // A skip or fatal failure in the base SetUp leaves just that function, so it has to be checked
    // here before the tracker is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // The camera sees a plain blue wall.
    CameraTexture wall;
    wall.width = 64;
    wall.height = 48;
    wall.frame = 1;
    // Four bytes per pixel: 64 * 48 * 4 = 12288 bytes, which the loop below fills one pixel at a
    // time.
    wall.rgba.resize(static_cast<size_t>(wall.width) * wall.height * 4);
    for (size_t i = 0; i < wall.rgba.size(); i += 4) {
      wall.rgba[i] = 30;
      wall.rgba[i + 1] = 60;
      wall.rgba[i + 2] = 200;
      wall.rgba[i + 3] = 255;
    }
    Tracker()->SetCameraTexture(wall);
  }
  ControllablePermissions& Permissions() {
    // The cast result is dereferenced unchecked, so this needs the fixture's engine to run with
    // ControllablePermissions.
    return *std::dynamic_pointer_cast<ControllablePermissions>(engine->services().permissions);
  }
  CaptureController* Capture() { return FindObjectOfType<CaptureController>(); }
  // The marker screen with a green picture on the marker in the middle of the view.
  void ShowContent() {
    ASSERT_NE(OpenCamera(), nullptr);
    Show("img_fs", kPose);
    ASSERT_TRUE(WaitShown("C_FS"));
    engine->RunFor(0.5);
    ASSERT_TRUE(controller->m_BtnCapture->gameObject()->activeInHierarchy());
  }
  ::testing::AssertionResult TapCapture() { return Tap("Canvas/CanvasMarker/BtnCapture"); }
  void SkipWithoutGl() {
    if (Debug::Contains("No offscreen rendering here")) GTEST_SKIP() << "no offscreen GL here";
  }
  // Lists a folder in sorted order, because directory iteration has no fixed order. With the error
  // code, a folder that does not exist gives an empty list instead of an exception.
  std::vector<fs::path> Files(const fs::path& dir) const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path GalleryCopies() const { return fs::path(engine->persistentDataPath()) / "ARStage Player"; }
  // The path keeps its ".." step, so it has to be normalised before it is compared with a path
  // from elsewhere.
  fs::path Pictures() const { return fs::path(engine->persistentDataPath()) / ".." / "Pictures" / "ARStage Player"; }
  RecordingNativeDialog& Dialog() {
    return *std::dynamic_pointer_cast<RecordingNativeDialog>(engine->services().nativeDialog);
  }
  // Captures and waits for the share screen and the gallery's answer for its copy.
  void CaptureToShare(size_t copies) {
    ASSERT_TRUE(TapCapture());
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SHARE, 10)) << "no share screen";
    SkipWithoutGl();
    ASSERT_TRUE(engine->RunUntil([&] { return saved.size() >= copies; }, 10));
  }
  // Declared before savedSub, so the list exists before the callback can run and is destroyed
  // after the subscription.
  std::vector<std::string> saved;
  Subscription savedSub{EZGallery::OnSaveFinished, [this](const std::string& r) { saved.push_back(r); }};
};

TEST_F(CaptureTest, ThePictureIsTheContentDrawnOverTheCameraPicture) {
  ShowContent();
  ASSERT_TRUE(TapCapture());
  // The check for offscreen rendering reads the log, so the shot's own log line is awaited first.
  ASSERT_TRUE(engine->RunUntil([] { return Debug::Contains("Taking Screenshot!"); }, 2));
  SkipWithoutGl();
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SHARE, 10));
  const Picture p = ReadPng(CaptureFiles::TemporaryScreenshotPath());
  ASSERT_EQ(p.width, Screen::width());
  ASSERT_EQ(p.height, Screen::height());
  EXPECT_EQ(p.channels, 3);  // 8-bit RGB
  // The camera's wall at the edges, the green picture in the middle of the view.
  EXPECT_TRUE(Near(p.At(0.02f, 0.02f), 30, 60, 200)) << int(p.At(0.02f, 0.02f)[0]);
  EXPECT_TRUE(Near(p.At(0.98f, 0.98f), 30, 60, 200));
  const unsigned char* middle = p.At(0.5f, 0.5f);
  EXPECT_TRUE(Near(middle, 30, 200, 30)) << int(middle[0]) << "," << int(middle[1]) << "," << int(middle[2]);
  // The share screen shows the same picture.
  auto* share = FindObjectOfType<ShareCanvas>();
  ASSERT_NE(share, nullptr);
  // The share screen can be up before its picture is loaded, so the picture is waited for
  // separately.
  ASSERT_TRUE(engine->RunUntil([&] { return share->Picture() != nullptr; }, 5));
  EXPECT_EQ(share->Picture()->width, p.width);
  EXPECT_TRUE(share->m_ShowImage->gameObject()->activeSelf());
  ASSERT_NE(share->m_AspectRatio, nullptr);
  // The cast avoids integer division: a 1080 by 1920 picture has to give 0.5625, not 0.
  EXPECT_FLOAT_EQ(share->m_AspectRatio->aspectRatio, static_cast<float>(p.width) / p.height);
}

// The first tap switches input off before the next ones arrive. Those taps still report success,
// so the proof that they start nothing lies in the two log counts.
TEST_F(CaptureTest, CaptureTwiceQuicklyTakesOne) {
  ShowContent();
  ASSERT_TRUE(TapCapture());
  EXPECT_TRUE(Capture()->InputSwitchedOff());
  EXPECT_FALSE(InputOn());
  ASSERT_TRUE(TapCapture());
  ASSERT_TRUE(TapCapture());
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SHARE, 10));
  SkipWithoutGl();
  EXPECT_EQ(Debug::Count("Taking Screenshot!"), 1u);
  size_t captures = 0;
  // Compares the whole line, since a search for part of one would also count longer lines that
  // contain the word.
  for (const auto& l : Debug::Lines()) captures += l.text == "Capture";
  EXPECT_EQ(captures, 1u);
  // Input is on again on the share screen.
  EXPECT_TRUE(engine->RunUntil([] { return InputOn(); }, 2));
}

TEST_F(CaptureTest, PermissionDeniedForEverShowsTheErrorAtOnceOnLaterPresses) {
  // granted is what the app finds when it checks, and answers is what the user replies when asked.
  // Both are set before the first tap.
  Permissions().granted[Permission::ExternalStorageWrite] = false;
  Permissions().answers[Permission::ExternalStorageWrite] = PermissionAnswer::DeniedForever;
  ShowContent();
  ASSERT_TRUE(TapCapture());
  ASSERT_TRUE(WaitPopup());
  EXPECT_EQ(PopupText(), Term("ERROR/PHOTO_PERMISSION"));
  EXPECT_TRUE(AndroidPermissionHelper::GetIsDeniedForever(PermissionName(Permission::ExternalStorageWrite)));
  EXPECT_EQ(GlobalManager::Instance->GetCurrentScene(), GlobalManager::SCENE_MARKER_CAM);
  EXPECT_FALSE(fs::exists(CaptureFiles::TemporaryScreenshotPath()));
  ConfirmPopup();
  // Both counts are taken after the first refusal, so any later rise must come from the second
  // press.
  const size_t asked = Permissions().requested.size();
  const size_t shots = Debug::Count("Taking Screenshot!");

  // Later: the error at once, no question, no picture.
  ASSERT_TRUE(TapCapture());
  // A single frame: the error has to come without waiting for a permission answer.
  engine->Tick();
  EXPECT_TRUE(PopupShown());
  EXPECT_EQ(PopupText(), Term("ERROR/PHOTO_PERMISSION"));
  EXPECT_TRUE(WaitPopup(2));  // and the screen takes touches once it is shown
  // Gives a late question or a late shot time to show up before the counts are compared.
  engine->RunFor(1);
  EXPECT_EQ(Permissions().requested.size(), asked);
  EXPECT_EQ(Debug::Count("Taking Screenshot!"), shots);
  EXPECT_EQ(GlobalManager::Instance->GetCurrentScene(), GlobalManager::SCENE_MARKER_CAM);
}

// Unlike a refusal for ever, a plain one is not remembered, so the next press must ask exactly
// once more and can then succeed.
TEST_F(CaptureTest, APlainRefusalShowsTheErrorAndAsksAgainNextTime) {
  Permissions().granted[Permission::ExternalStorageWrite] = false;
  Permissions().answers[Permission::ExternalStorageWrite] = PermissionAnswer::Denied;
  ShowContent();
  ASSERT_TRUE(TapCapture());
  ASSERT_TRUE(WaitPopup());
  EXPECT_EQ(PopupText(), Term("ERROR/PHOTO_PERMISSION"));
  EXPECT_FALSE(AndroidPermissionHelper::GetIsDeniedForever(PermissionName(Permission::ExternalStorageWrite)));
  ConfirmPopup();
  const size_t asked = Permissions().requested.size();
  // This time the user allows it.
  Permissions().answers[Permission::ExternalStorageWrite] = PermissionAnswer::Granted;
  ASSERT_TRUE(TapCapture());
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SHARE, 10));
  EXPECT_EQ(Permissions().requested.size(), asked + 1);
}

TEST_F(CaptureTest, EachShareVisitAddsANewStampedGalleryFileAndReusesTheTemporaryOne) {
  ShowContent();
  CaptureToShare(1);
  // regex_match has to cover the whole name, so anything before the prefix or after the extension
  // fails.
  const std::regex stamped("ARSTAGE_[0-9]{17}\\.png");
  auto copies = Files(GalleryCopies());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(std::regex_match(copies[0].filename().string(), stamped)) << copies[0];
  EXPECT_TRUE(Debug::Contains("FinalPath : " + copies[0].string()));
  // The desktop's gallery has it in the album's folder, and the plugin said so.
  auto gallery = Files(Pictures());
  ASSERT_EQ(gallery.size(), 1u);
  EXPECT_EQ(gallery[0].filename(), copies[0].filename());
  // Compares the bytes, so an empty or cut-off gallery file with the right name would fail.
  EXPECT_EQ(arstage::testing::ReadFile(gallery[0]), arstage::testing::ReadFile(copies[0]));
  ASSERT_EQ(saved.size(), 1u);
  // Both sides are normalised because Pictures() goes through "..".
  EXPECT_EQ(fs::path(saved[0]).lexically_normal(), gallery[0].lexically_normal());
  // The user is told, with the native dialog.
  ASSERT_FALSE(Dialog().shown.empty());
  EXPECT_EQ(Dialog().shown.back().title, LocalizationManager::GetTranslation("POPUP/SAVE_IMAGE_MESSAGE"));
  EXPECT_EQ(Dialog().shown.back().positive, LocalizationManager::GetTranslation("POPUP/CLOSE"));
  // The dialog is answered before the test leaves the share screen.
  Dialog().Answer(Dialog().shown.back().positive);

  // Back, and a second capture.
  ASSERT_TRUE(Tap("Canvas/SafeArea/HeaderPanel/BackButton"));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM, 10));
  ASSERT_NE(WaitSession(), nullptr);
  // The camera turns away and back to the marker.
  Lose("img_fs");
  engine->RunFor(2);
  Show("img_fs", kPose);
  ASSERT_TRUE(WaitShown("C_FS"));
  engine->RunFor(0.5);
  // Waits for 2 because saved still holds the first capture's answer.
  CaptureToShare(2);
  auto second = Files(GalleryCopies());
  ASSERT_EQ(second.size(), 2u);
  EXPECT_NE(second[0].filename(), second[1].filename());
  for (const auto& f : second) EXPECT_TRUE(std::regex_match(f.filename().string(), stamped)) << f;
  EXPECT_EQ(Files(Pictures()).size(), 2u);
  // One temporary picture, written over.
  size_t temporary = 0;
  // Counts files by part of their name, so a second temporary picture under a different suffix
  // would be noticed too.
  for (const auto& f : Files(engine->temporaryCachePath()))
    temporary += f.filename().string().find("Screenshot") != std::string::npos;
  EXPECT_EQ(temporary, 1u);
}

TEST_F(CaptureTest, TheShareButtonOffersTheTemporaryPicture) {
  ShowContent();
  CaptureToShare(1);
  auto sheet = std::dynamic_pointer_cast<DesktopShareSheet>(engine->services().Get<IShareSheet>());
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(
      engine->RunUntil([] { return GameObject::Find("Canvas/SafeArea/ButtonPanel/ShareButton") != nullptr; }, 5));
  ASSERT_TRUE(Tap("Canvas/SafeArea/ButtonPanel/ShareButton"));
  EXPECT_TRUE(Debug::Contains("Share image"));
  ASSERT_EQ(sheet->shared.size(), 1u);
  // What is shared is the temporary picture, not the stamped gallery copy.
  EXPECT_EQ(sheet->shared[0].filePath, CaptureFiles::TemporaryScreenshotPath());
  EXPECT_EQ(sheet->shared[0].mimeType, "");
  EXPECT_EQ(sheet->shared[0].subject, "ARStage Share");
  EXPECT_EQ(sheet->shared[0].text, "ARStage Capture");
}

TEST_F(CaptureTest, APermissionAnswerByNameCapturesOrShowsTheError) {
  ShowContent();
  // The answer arrives as text: "false" leads to the error popup and "true" to a capture. Calling
  // the method directly leaves out the button and the permission question.
  Capture()->CheckPhotoPermission("false");
  ASSERT_TRUE(WaitPopup());
  EXPECT_EQ(PopupText(), Term("ERROR/PHOTO_PERMISSION"));
  ConfirmPopup();
  Capture()->CheckPhotoPermission("true");
  EXPECT_TRUE(Debug::Contains("Capture"));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SHARE, 10));
}

}  // namespace
