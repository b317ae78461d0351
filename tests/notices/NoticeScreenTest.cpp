// The notice screen as a user meets it, against the reference server: the screen opens on
// the history tab, the notices tab lists previews, a row opens the dialog with the whole
// text, which fades on unscaled time.
#include <nlohmann/json.hpp>

#include "engine/Time.h"
#include "library/ScrollItem.h"
#include "notices/NoticeContentCanvas.h"
#include "notices/NoticeScrollingManager.h"
#include "support/ServerFixture.h"
#include "support/Lookup.h"

using namespace arstage;
using namespace arstage::test;

namespace {

// Drives the notice screen through taps and engine frames, then reads the components' state
// directly. The fixture loads four notices into the server before a test opens the screen, and the
// tests share the pointers and the animation log that Open fills in. The text here is exactly 70
// characters, 69 of "a" and a final "b", so a preview that loses its last character shows it;
// adding one more character makes 71 and crosses the limit.
const std::string k70 = std::string(69, 'a') + "b";
constexpr const char* kNoticeTab = "Canvas/SafeArea/Tabs/NoticeButton";
constexpr const char* kContentTab = "Canvas/SafeArea/Tabs/ContentButton";
constexpr const char* kRows = "Canvas/SafeArea/NoticePanel/Scroll/Content/";
constexpr const char* kClose = "Canvas/NoticeDialog/Panel/CloseButton";

class NoticeScreenTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the failure has to be
    // checked before the server is used.
    if (HasFatalFailure()) return;
    SetNotices({
        {{"Code", "N0"}, {"Message", k70}},
        {{"Code", "N1"}, {"Message", k70 + "c"}},
        {{"Code", "N2"}, {"Message", "first line\nsecond line"}},
        {{"Code", "N3"}, {"Message", "Fish &amp; chips"}},
    });
  }
  // Replaces the whole notice list in the manifest on disk and makes the server read it again.
  // Call it before Open, so that the screen asks for the new list; a second call overwrites the
  // first one's notices.
  void SetNotices(const nlohmann::json& notices) {
    const auto path = server->dir / "manifest.json";
    auto manifest = nlohmann::json::parse(arstage::testing::ReadFile(path));
    manifest["Notices"] = notices;
    arstage::testing::WriteFile(path, manifest.dump());
    std::string error;
    ASSERT_TRUE(Server().Reload(&error)) << error;
  }
  // Opens the screen and counts the tab animations it plays.
  void Open() {
    gm->LoadScene(GlobalManager::SCENE_NOTICE, true, true, false);
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_NOTICE));
    tabs = &Found<NoticeContentCanvas>("Canvas");
    ASSERT_NE(tabs, nullptr);
    list = &Found<NoticeScrollingManager>("Canvas/NoticeList");
    ASSERT_NE(list, nullptr);
    // The listener is added once the screen is up, so the state the animator opened in is not
    // recorded. That is why the first return to the history tab counts as 1 play and not 2.
    tabs->m_NoticeContentMainAnimator->onStateEntered.Add([this](const std::string& s) { entered.push_back(s); });
  }
  // Returns true as soon as there are at least n rows, or false after 10 seconds. Extra rows do
  // not fail it, so a test that needs an exact number checks the size afterwards.
  bool WaitRows(size_t n) {
    return engine->RunUntil([&] { return list->ItemList_.size() >= n; }, 10);
  }
  // Rows are found by their index as a name, "0" being the first. Gives null when there is no such
  // row, which is also how a test shows that the list has ended.
  Text* RowText(const std::string& name) {
    GameObject* row = GameObject::Find(std::string(kRows) + name);
    return row ? row->GetComponentInChildren<Text>(true) : nullptr;
  }
  CanvasGroup* Dialog() { return list->m_Dialog->GetComponent<CanvasGroup>(); }
  size_t Plays(const std::string& state) const {
    return static_cast<size_t>(std::count(entered.begin(), entered.end(), state));
  }

  // Both stay null until Open has run, so the helpers that go through the list must not be called
  // earlier.
  NoticeContentCanvas* tabs = nullptr;
  NoticeScrollingManager* list = nullptr;
  std::vector<std::string> entered;
};

TEST_F(NoticeScreenTest, OpensOnTheHistoryTabWithoutAnimation) {
  Open();
  EXPECT_FALSE(tabs->IsOnNotice_);
  EXPECT_FALSE(tabs->m_NoticePanel->activeSelf());
  EXPECT_TRUE(tabs->m_ContentPanel->activeSelf());
  EXPECT_TRUE(tabs->m_ContentButton->m_ActiveUnderLine->activeSelf());
  EXPECT_FALSE(tabs->m_ContentButton->m_DeactiveUnderLine->activeSelf());
  EXPECT_FLOAT_EQ(tabs->m_ContentButton->m_HeadText->color.a, 1);
  EXPECT_FALSE(tabs->m_NoticeButton->m_ActiveUnderLine->activeSelf());
  EXPECT_TRUE(tabs->m_NoticeButton->m_DeactiveUnderLine->activeSelf());
  EXPECT_FLOAT_EQ(tabs->m_NoticeButton->m_HeadText->color.a, 0.55f);
  Animator* animator = tabs->m_NoticeContentMainAnimator;
  EXPECT_EQ(animator->currentState(), NoticeContentCanvas::STATE_OPEN_CONTENT);
  EXPECT_FALSE(animator->IsPlaying());  // at the end of its motion from the first frame
  EXPECT_FLOAT_EQ(tabs->m_ContentPanel->GetComponent<CanvasGroup>()->alpha, 1);
  EXPECT_EQ(Plays(NoticeContentCanvas::STATE_OPEN_NOTICE), 0u);
}

TEST_F(NoticeScreenTest, TheNoticesTabPressedTwicePlaysItsAnimationOnce) {
  Open();
  ASSERT_TRUE(Tap(kNoticeTab));
  EXPECT_TRUE(tabs->IsOnNotice_);
  EXPECT_TRUE(tabs->m_NoticeContentMainAnimator->IsPlaying());  // this one moves
  EXPECT_TRUE(tabs->m_NoticePanel->activeSelf());
  EXPECT_FALSE(tabs->m_ContentPanel->activeSelf());
  EXPECT_FLOAT_EQ(tabs->m_NoticeButton->m_HeadText->color.a, 1);
  EXPECT_FLOAT_EQ(tabs->m_ContentButton->m_HeadText->color.a, 0.55f);
  ASSERT_TRUE(Tap(kNoticeTab));
  // Gives a wrongly repeated animation time to start before the plays are counted.
  Settle(0.5);
  EXPECT_EQ(Plays(NoticeContentCanvas::STATE_OPEN_NOTICE), 1u);
  // Back to the history and to the notices again: each change plays once.
  ASSERT_TRUE(Tap(kContentTab));
  ASSERT_TRUE(Tap(kContentTab));
  EXPECT_EQ(Plays(NoticeContentCanvas::STATE_OPEN_CONTENT), 1u);
  EXPECT_FALSE(tabs->IsOnNotice_);
  ASSERT_TRUE(Tap(kNoticeTab));
  // The log is never cleared within a test, so this second visit brings the total to 2.
  EXPECT_EQ(Plays(NoticeContentCanvas::STATE_OPEN_NOTICE), 2u);
}

TEST_F(NoticeScreenTest, RowsShowOneLinePreviewsInTheServersOrder) {
  Open();
  ASSERT_TRUE(WaitRows(4));
  ASSERT_EQ(list->ItemList_.size(), 4u);
  ASSERT_TRUE(Tap(kNoticeTab));
  ASSERT_NE(RowText("0"), nullptr);
  EXPECT_EQ(RowText("0")->text, k70);                       // exactly 70: whole
  EXPECT_EQ(RowText("1")->text, k70 + "...");               // 71: cut
  EXPECT_EQ(RowText("2")->text, "first line second line");  // one line
  EXPECT_EQ(RowText("3")->text, "Fish & chips");
  EXPECT_EQ(RowText("4"), nullptr);
}

TEST_F(NoticeScreenTest, ARowOpensTheWholeTextInADialogThatFadesOnUnscaledTime) {
  Open();
  ASSERT_TRUE(WaitRows(4));
  ASSERT_TRUE(Tap(kNoticeTab));
  // The engine's time stands still; the dialog fades all the same.
  engine->Tick();  // the tab's rows are laid out
  // With the scale at 0, a fade that ran on scaled time would never finish, and the waits for it
  // below would time out.
  Time::set_timeScale(0);
  // Scrolls the text away from the top first, so that the position of 1 checked below proves that
  // opening a row resets it.
  list->m_Rect->set_verticalNormalizedPosition(0.2f);
  ASSERT_TRUE(Tap(std::string(kRows) + "2"));
  EXPECT_TRUE(list->m_Dialog->activeSelf());
  // The dialog keeps the line break that the preview flattens to a space, and ends the text with
  // an extra line holding one space.
  EXPECT_EQ(list->m_TextArea->text, "first line\nsecond line\n ");
  EXPECT_FLOAT_EQ(list->m_Rect->verticalNormalizedPosition(), 1);
  EXPECT_EQ(list->CurrentItem_, list->ItemList_[2]);
  EXPECT_EQ(list->ItemList_[2]->CurrentImage_->color, list->ItemList_[2]->SelectedColor_);
  EXPECT_LT(Dialog()->alpha, 1);
  EXPECT_FALSE(list->CloseNoticeReady_);

  // A close during the opening fade is ignored.
  engine->RunFrames(3);
  ASSERT_TRUE(Tap(kClose));
  EXPECT_TRUE(list->m_Dialog->activeSelf());
  EXPECT_TRUE(engine->RunUntil([&] { return list->CloseNoticeReady_; }, 1));
  EXPECT_FLOAT_EQ(Dialog()->alpha, 1);
  // Two more frames show that the early tap was dropped, not held back until the dialog became
  // ready.
  engine->RunFrames(2);
  EXPECT_TRUE(list->m_Dialog->activeSelf());

  ASSERT_TRUE(Tap(kClose));
  // The flag falls as soon as closing starts, while the dialog object stays active until its fade
  // has ended.
  EXPECT_FALSE(list->CloseNoticeReady_);
  EXPECT_TRUE(engine->RunUntil([&] { return !list->m_Dialog->activeSelf(); }, 1));
  EXPECT_FLOAT_EQ(Dialog()->alpha, 0);

  // Another row: the previous one gives its selection up.
  ASSERT_TRUE(Tap(std::string(kRows) + "3"));
  EXPECT_EQ(list->m_TextArea->text, "Fish & chips\n ");
  EXPECT_EQ(list->ItemList_[2]->CurrentImage_->color, list->ItemList_[2]->DeselectedColor_);
  EXPECT_EQ(list->ItemList_[3]->CurrentImage_->color, list->ItemList_[3]->SelectedColor_);
  Time::set_timeScale(1);
}

TEST_F(NoticeScreenTest, NoticesThatCannotBeLoadedLeaveTheListEmptyAndAreLogged) {
  ASSERT_TRUE(Server().SetFault("notification/get_all", "error:503"));
  Open();
  // The list is empty before any answer too, so the test waits for the logged failure before
  // looking at it.
  ASSERT_TRUE(engine->RunUntil([] { return Debug::Contains("Cannot load notifications:"); }, 10));
  Settle(1);
  EXPECT_TRUE(list->ItemList_.empty());
  // The failure goes to the log alone; the user gets no popup.
  EXPECT_FALSE(popups->m_OneButtonPopupLayout->gameObject()->activeSelf());
}

TEST_F(NoticeScreenTest, NoNoticesShowNoRows) {
  SetNotices(nlohmann::json::array());
  Open();
  // Waits for the request and then for its answer, since an empty list proves nothing before both
  // have happened.
  ASSERT_TRUE(engine->RunUntil([&] { return Server().CountRequests("notification/get_all") > 0; }, 10));
  ASSERT_TRUE(AnswersIn());
  Settle(1);
  EXPECT_TRUE(list->ItemList_.empty());
}

}  // namespace
