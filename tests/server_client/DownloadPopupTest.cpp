// The questions the download manager asks: a large download over mobile data, and a
// cached content that changed on the server. Answered by tapping the popup's buttons.
#include "ClientFixture.h"
#include "engine/Input.h"
#include "engine/UI.h"
#include "shell/GlobalManager.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PlayerPrefSetting.h"
#include "shell/PopupScreenManager.h"

namespace arstage::test {
namespace {

class DownloadPopupTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    if (HasFatalFailure()) return;
    PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false);
    ASSERT_TRUE(GetList("marker_condition").answered);
    // A screen on top: until one has faded in, the router's blocker takes every touch.
    gm->LoadScene(GlobalManager::SCENE_SETTING, false);
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
    file = StoredFileLink("M3", "content");
    ASSERT_EQ(file.format, "content");
  }
  void Reach(int value) {
    auto r = std::make_shared<ControllableReachability>();
    r->value = value;
    engine->services().reachability = r;
  }
  RequestEventArgsPtr Request_(const std::string& code, const std::string& name, int64_t size, bool dialog = false,
                               const FileLinkText* link = nullptr) {
    const FileLinkText& f = link ? *link : file;
    if (size == f.size) return Request::CheckSum(code, name, f.ext, f.id, f.type, f.format, f.checksum, size, dialog, 15, 0);
    // A size of the test's own: the server sends that many bytes (the file and filler),
    // and the request carries no checksum, which the filler would not match.
    EXPECT_TRUE(server->SetFault("file:" + f.type + "/" + f.format + "/" + std::to_string(f.id),
                                 "extra:" + std::to_string(size - f.size)));
    return Request::CheckSum(code, name, f.ext, f.id, f.type, f.format, std::nullopt, size, dialog, 15, 0);
  }
  bool TwoButtonShown() const {
    return popups->m_TwoButtonPopupLayout->gameObject()->activeSelf() && popups->IsShown();
  }
  std::string Shown(PopupScreenLayout* l) const { return l->m_Description->text; }

  FileLinkText file;
};

TEST_F(DownloadPopupTest, LargeContentOverMobileDataAsksFirst) {
  constexpr int64_t kLimit = 7340032;  // 7 MiB: not more than the limit
  struct Case {
    const char* what;
    int reach;
    bool checking;
    int64_t size;
    bool thumbnail;
    bool asks;
  } cases[] = {
      {"exactly 7 MiB", 1, true, kLimit, false, false},     {"one byte more", 1, true, kLimit + 1, false, true},
      {"list image", 1, true, kLimit + 1, true, false},     {"checking off", 1, false, kLimit + 1, false, false},
      {"local network", 2, true, kLimit + 1, false, false},
  };
  const FileLinkText thumb = StoredFileLink("M3", "thumbnail");
  for (const auto& c : cases) {
    for (bool confirm : {false, true}) {
      if (!c.asks && !confirm) continue;
      SCOPED_TRACE(::testing::Message() << c.what << (confirm ? " confirmed" : " declined"));
      Reach(c.reach);
      PlayerPrefExtension::SetBool(PlayerPrefSetting::MOBILE_NETWORK_CHECKING, c.checking);
      const std::string name = std::string("big-") + (c.thumbnail ? "t" : "c");
      auto o = Watch(Request_("BIG", name, c.size, false, c.thumbnail ? &thumb : nullptr));
      const size_t before = Downloads();
      engine->RunFor(1.0);  // the check, and the question fading in
      EXPECT_EQ(TwoButtonShown(), c.asks);
      if (c.asks) {
        EXPECT_EQ(
            Shown(popups->m_TwoButtonPopupLayout),
            PopupScreenManager::PrepareText(LocalizationManager::GetTranslation("POPUP/INTERNET_MOBILE_CONNECTION")));
        EXPECT_FALSE(o->done());
        ASSERT_TRUE(Tap(confirm ? "PopupCanvas/TwoButtonPopup/Button0" : "PopupCanvas/TwoButtonPopup/Button1"));
      }
      ASSERT_TRUE(Wait([o] { return o->done(); }));
      if (confirm) {
        EXPECT_EQ(o->finished, 1);
        EXPECT_EQ(Downloads(), before + 1);
        fs::remove(o->path);  // the next case starts without a cached copy
      } else {
        EXPECT_EQ(o->cancelled, 1);
        EXPECT_EQ(o->finished + o->errors, 0);
        EXPECT_EQ(Downloads(), before);
        EXPECT_FALSE(Request::Downloading()->IsLoading("content", "BIG"));
      }
      engine->RunFor(0.7);  // the popup fades out
    }
  }
}

TEST_F(DownloadPopupTest, QuestionsAskedTogetherComeOneAfterAnother) {
  Reach(1);
  // One size for both: the server sends that many bytes of the one file they share.
  auto a = Watch(Request_("A", "big-a", 8 << 20));
  auto b = Watch(Request_("B", "big-b", 8 << 20));
  engine->RunFor(1.0);
  ASSERT_TRUE(TwoButtonShown());
  ASSERT_TRUE(Tap("PopupCanvas/TwoButtonPopup/Button0"));
  engine->RunFor(1.5);  // the first hides, then the second shows
  ASSERT_TRUE(TwoButtonShown());
  ASSERT_TRUE(Tap("PopupCanvas/TwoButtonPopup/Button1"));
  ASSERT_TRUE(Wait([&] { return a->done() && b->done(); }));
  EXPECT_EQ(a->finished, 1);
  EXPECT_EQ(b->cancelled, 1);
}

TEST_F(DownloadPopupTest, ChangedContentIsAnnouncedBeforeItIsReplaced) {
  auto first = Watch(Request_("M3", file.name, file.size, true));
  ASSERT_TRUE(Wait([&] { return first->done(); }));
  ASSERT_EQ(first->finished, 1);
  EXPECT_FALSE(popups->IsShown());  // nothing to announce for a missing file
  ASSERT_TRUE(server->SetFault("file:media/small.bin", "changed"));
  ASSERT_TRUE(GetList("marker_condition").updated);
  file = StoredFileLink("M3", "content");
  const std::string old = ReadFile(first->path);
  popups->ShowLoading();
  const size_t before = Downloads();
  auto o = Watch(Request_("M3", file.name, file.size, true));
  // The cached copy is hashed on a worker thread: wait for the question.
  ASSERT_TRUE(Wait([&] { return popups->m_OneButtonPopupLayout->gameObject()->activeSelf(); }, 5));
  engine->RunFor(1.0);
  EXPECT_FALSE(popups->IsLoadingShown());
  ASSERT_TRUE(popups->m_OneButtonPopupLayout->gameObject()->activeSelf());
  EXPECT_EQ(Shown(popups->m_OneButtonPopupLayout),
            PopupScreenManager::PrepareText(LocalizationManager::GetTranslation("ERROR/CONTENT_CHANGED")));
  EXPECT_EQ(ReadFile(first->path), old);  // the old file stays until the new one is there
  EXPECT_EQ(Downloads(), before);
  ASSERT_TRUE(Tap("PopupCanvas/OneButtonPopup/Button0"));
  ASSERT_TRUE(Wait([o] { return o->done(); }));
  EXPECT_EQ(o->finished, 1);
  EXPECT_EQ(Downloads(), before + 1);
  EXPECT_NE(ReadFile(first->path), old);
}

}  // namespace
}  // namespace arstage::test
