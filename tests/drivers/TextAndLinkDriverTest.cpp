// The text and link drivers on real files; the link question goes through the app's popup
// overlay.
#include <gtest/gtest.h>

#include "DriverTestSupport.h"
#include "support/AppFixture.h"

using namespace arstage;
using namespace arstage::test;

namespace {

// Runs the text and link drivers on small files in a temporary directory and checks what reaches
// the loaded and error callbacks. The text tests step the engine clock of DriverFixture, because
// the panel's fade and scroll reset happen over time after Show returns. The link tests run in
// AppFixture, where the driver's question appears in the app's popup, and a recording opener turns
// each opened link into a list entry to compare.
class TextDriverTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    driver = rig.text;
    // With a byte-order mark, which is not part of the text.
    dir.Write("notes.txt", std::string("\xEF\xBB\xBFLine one\nLine two"));
  }
  float Alpha() const { return driver->GetComponent<CanvasGroup>()->alpha; }
  TempDir dir{"text"};
  TextDriver* driver = nullptr;
};

TEST_F(TextDriverTest, ShowsTheFileAndFadesIn) {
  // Start away from the top, so that the value 1 checked later has to come from the driver's own
  // scroll reset.
  driver->m_Rect->set_verticalNormalizedPosition(0.2f);
  Outcome o;
  driver->Show(Entity(Content("text"), dir.File("notes.txt")), o.Loaded(), o.Error());
  ASSERT_EQ(o.loaded, 1);
  ExpectVec(o.values.localScale, {10, 10, 10});
  ExpectVec(o.values.localRotation, {0, 0, 0});
  EXPECT_FLOAT_EQ(o.values.multiply, 1);
  EXPECT_EQ(driver->m_TextArea->text, "Line one\nLine two");
  // HasNext false: no next button.
  EXPECT_FALSE(driver->m_BtnClick->gameObject()->activeSelf());
  // Loaded is reported inside Show, while the panel is still fully transparent; the fade needs
  // engine time.
  EXPECT_FLOAT_EQ(Alpha(), 0);
  engine.RunFor(0.1);
  EXPECT_FLOAT_EQ(driver->m_Rect->verticalNormalizedPosition(), 1);
  EXPECT_GT(Alpha(), 0);
  EXPECT_LT(Alpha(), 1);
  // 1.2 s in total since Show, by which time the fade has to be complete.
  engine.RunFor(1.1);
  EXPECT_FLOAT_EQ(Alpha(), 1);
}

TEST_F(TextDriverTest, NextButtonAndHide) {
  int taps = 0;
  driver->AddListener([&] { ++taps; });
  auto entity = Entity(Content("text"), dir.File("notes.txt"));
  entity.HasNext = true;
  Outcome o;
  driver->Show(entity, o.Loaded(), o.Error());
  EXPECT_TRUE(driver->m_BtnClick->gameObject()->activeSelf());
  driver->m_BtnClick->onClick.Raise();
  EXPECT_EQ(taps, 1);
  // Lets the fade get under way, so Hide has to bring a raised alpha back to 0.
  engine.RunFor(0.3);
  driver->Hide();
  EXPECT_FALSE(driver->gameObject()->activeSelf());
  EXPECT_FLOAT_EQ(Alpha(), 0);
  // Hidden before the scroll reset: the panel stays transparent.
  driver->Show(entity, o.Loaded(), o.Error());
  driver->Hide();
  // A shown panel is already partly visible after 0.1 s, so a fade left over from the second Show
  // would be seen here.
  engine.RunFor(0.5);
  EXPECT_FLOAT_EQ(Alpha(), 0);
}

TEST_F(TextDriverTest, AMissingFileReachesTheErrorCallback) {
  Outcome o;
  driver->Show(Entity(Content("text"), dir.File("missing.txt")), o.Loaded(), o.Error());
  EXPECT_EQ(o.loaded, 0);
  ASSERT_EQ(o.errors.size(), 1u);
  EXPECT_FALSE(o.errors[0].empty());
}

class UrlDriverTest : public arstage::test::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function; without this check the
    // lines below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    anchor = GameObject::Create("MarkerTransform");
    rig = BuildDriverRig(anchor->transform());
    driver = rig.url;
    opener = std::make_shared<RecordingUrlOpener>();
    engine->services().urlOpener = opener;
  }
  // Gives an empty string while there is no popup layout or description, so a search for expected
  // words fails instead of dereferencing null.
  std::string Question() const {
    auto* layout = popups->m_TwoButtonPopupLayout;
    return layout && layout->m_Description ? layout->m_Description->text : "";
  }
  // Button 0 is OK and button 1 is Cancel. Time runs before the tap so the popup has faded in, and
  // after it so the answer takes effect before the caller checks.
  void Answer(int button) {
    engine->RunFor(0.6);  // the popup's fade
    popups->m_TwoButtonPopupLayout->GetButton(button)->onClick.Raise();
    engine->RunFor(0.6);
  }
  TempDir dir{"url"};
  GameObject* anchor = nullptr;
  DriverRig rig;
  UrlDriver* driver = nullptr;
  std::shared_ptr<RecordingUrlOpener> opener;
};

TEST_F(UrlDriverTest, AsksHalfASecondLaterAndOpensOnOK) {
  auto data = Content("url");
  data->Url = "https://example.com/page";
  data->ContentName = "Campaign site";
  Outcome o;
  // No link.txt is written in this test, so the opened address has to come from the record's Url.
  driver->Show(Entity(data, dir.File("link.txt")), o.Loaded(), o.Error());
  EXPECT_TRUE(driver->gameObject()->activeSelf());
  engine->RunFor(0.4);
  EXPECT_FALSE(popups->IsShown());
  // 0.4 s and then 0.6 s after Show: the two checks bracket the half-second delay.
  engine->RunFor(0.2);
  ASSERT_TRUE(popups->IsShown());
  EXPECT_NE(Question().find("Campaign site"), std::string::npos) << Question();
  EXPECT_EQ(Question().find("{0}"), std::string::npos);
  // Loaded is held back until the question is answered.
  EXPECT_EQ(o.loaded, 0);
  Answer(0);
  ASSERT_EQ(opener->opened.size(), 1u);
  EXPECT_EQ(opener->opened[0], "https://example.com/page");
  ASSERT_EQ(o.loaded, 1);
  ExpectVec(o.values.localScale, {10, 10, 10});
  EXPECT_FLOAT_EQ(o.values.multiply, 1);
}

TEST_F(UrlDriverTest, AnEmptyLinkIsReadFromTheFileAndCancelOpensNothing) {
  dir.Write("link.txt", std::string("https://example.com/from-file"));
  auto data = Content("url");
  data->Url = "";
  EXPECT_EQ(UrlDriver::LinkOf(Entity(data, dir.File("link.txt"))), "https://example.com/from-file");
  // An absent Url and an empty one both fall back to the file's text.
  data->Url = std::nullopt;
  EXPECT_EQ(UrlDriver::LinkOf(Entity(data, dir.File("link.txt"))), "https://example.com/from-file");

  Outcome o;
  driver->Show(Entity(data, dir.File("link.txt")), o.Loaded(), o.Error());
  engine->RunFor(0.6);
  ASSERT_TRUE(popups->IsShown());
  Answer(1);
  EXPECT_TRUE(opener->opened.empty());
  // Cancel still completes the Show as loaded; it only skips the opener.
  EXPECT_EQ(o.loaded, 1);

  // OK on a link read from the file opens that link.
  Outcome ok;
  // A fresh Outcome, since the first already counts one loaded from the cancelled question.
  driver->Show(Entity(data, dir.File("link.txt")), ok.Loaded(), ok.Error());
  engine->RunFor(0.6);
  Answer(0);
  ASSERT_EQ(opener->opened.size(), 1u);
  EXPECT_EQ(opener->opened[0], "https://example.com/from-file");
}

TEST_F(UrlDriverTest, NoLinkAndNoFileFails) {
  auto data = Content("url");
  Outcome o;
  driver->Show(Entity(data, dir.File("missing.txt")), o.Loaded(), o.Error());
  EXPECT_EQ(o.errors.size(), 1u);
  // Twice the question's delay, so a question still scheduled after the error would have appeared.
  engine->RunFor(1);
  EXPECT_FALSE(popups->IsShown());
  // Taps are not a link's business.
  driver->AddListener([] { FAIL(); });
}

TEST_F(UrlDriverTest, HiddenBeforeTheQuestionAsksNothing) {
  auto data = Content("url");
  data->Url = "https://example.com";
  Outcome o;
  driver->Show(Entity(data, dir.File("x")), o.Loaded(), o.Error());
  // No engine time has passed since Show, so the delayed question is still pending when Hide drops
  // it.
  driver->Hide();
  engine->RunFor(1);
  EXPECT_FALSE(popups->IsShown());
  EXPECT_FALSE(o.Done());
}

}  // namespace
