// Around shown content, driven as a user would: taps on interactive content and the
// chooser, the touch hints, fetch and play errors, a failing list image, the quick-launch
// notices.
#include "MarkerSessionFixture.h"

#include "ar/TouchContentCanvas.h"
#include "drivers/AudioSourceComponent.h"
#include "engine/Mesh.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PlayerPrefSetting.h"

using namespace arstage;
using namespace arstage::test;

namespace {

// Adds access to the chooser and the touch hints. Tests call OpenCamera before using them, since
// both are looked up in the running app.
class MarkerSessionInteractiveTest : public MarkerSessionFixture {
 protected:
  MediaManager* Chooser() { return MediaManager::Instance; }
  // Opening counts as done only at full alpha, closing as soon as the chooser is no longer shown.
  // Either way input must be on again, or the next tap would be lost.
  bool WaitChooser(bool open) {
    return engine->RunUntil(
        [&] {
          auto* m = Chooser();
          return m->IsShown() == open && (!open || m->m_Dialog->Group()->alpha >= 1) && InputOn();
        },
        5);
  }
  GameObject* Hint(const char* name) {
    // Hidden hints are inactive objects, and the tests must be able to find them to check just
    // that.
    return GameObject::FindIncludingInactive("Canvas/ContentLayer/" + std::string(name));
  }
};

// M_ONE has a single InteractiveData entry, so the tap goes straight to it and the chooser stays
// closed. The marker remains locked throughout; only the content changes.
TEST_F(MarkerSessionInteractiveTest, OneFollowUpPlaysAtOnceWithItsReport) {
  // Started before the screen opens, so that the sender is ready when the tap produces its report.
  StartAnalytics();
  ASSERT_NE(OpenCamera(), nullptr);
  int shownInteractive = 0;
  // Counts how often the event is raised: showing the content must raise it once, not once per
  // frame.
  controller->ShowInteractive.Add([&] { ++shownInteractive; });
  Show("img_one");
  ASSERT_TRUE(WaitShown("C_ONE"));
  EXPECT_EQ(shownInteractive, 1);
  EXPECT_FALSE(controller->m_QuickLaunchCanvas->gameObject()->activeSelf());
  // Both hints for interactive picture content.
  EXPECT_TRUE(Hint("TouchIcon")->activeSelf());
  EXPECT_TRUE(Hint("TouchContentIcon")->activeSelf());

  TapContent();
  // Checked right after the tap: the chooser must not open even for a moment while the follow-up
  // is being fetched.
  EXPECT_FALSE(Chooser()->IsShown());
  ASSERT_TRUE(WaitShown("C_ONE_I"));
  // The follow-up is listed under the image of the marker it came from, although that image
  // belongs to the first content.
  EXPECT_EQ(Shown("C_ONE_I")->marker, "img_one");
  EXPECT_EQ(Shown("C_ONE"), nullptr);
  // Stops the test on null, because the next line dereferences the result.
  ASSERT_NE(controller->CurrentMutijumpContent(), nullptr);
  EXPECT_EQ(controller->CurrentMutijumpContent()->ContentCode, "C_ONE_I");
  EXPECT_EQ(placement->LockedCode, "M_ONE");
  EXPECT_TRUE(controller->m_BtnBack->gameObject()->activeSelf());
  // The follow-up content closed the marker's content: the hints went with it.
  EXPECT_FALSE(Hint("TouchIcon")->activeSelf());
  EXPECT_TRUE(Debug::Contains("PlayInteractive code: M_ONE \tselectedMedia.content_name: The follow-up"));
  auto reports = Reports("EventPlayInteractive");
  // Exactly one report for one tap; the ASSERT also protects the indexing below.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].p["marker_code"], "M_ONE");
  EXPECT_EQ(reports[0].p["content_code"], "C_ONE_I");
  EXPECT_EQ(reports[0].p["stamp_rally_data"], "");
  EXPECT_EQ(reports[0].p["client_id"], "1");

  // A follow-up has no further step: a tap on it does nothing.
  TapContent();
  // Half a second for a chooser or a second fetch to appear if the tap had started one.
  engine->RunFor(0.5);
  EXPECT_FALSE(Chooser()->IsShown());
  EXPECT_NE(Shown("C_ONE_I"), nullptr);
}

// Follows one video through pause, resume and replacement. The lock on M_VIDEO survives the
// closing of the chooser, which is what allows the video to go on without a new scan.
TEST_F(MarkerSessionInteractiveTest, SeveralFollowUpsOpenTheChooserAndClosingItResumesTheVideo) {
  ASSERT_NE(OpenCamera(), nullptr);
  Show("img_video");
  ASSERT_TRUE(WaitShown("C_VIDEO"));
  auto* video = dynamic_cast<VideoDriver*>(controller->m_VideoDriver);
  // Being listed as shown is not enough: playback must really run, or the later check that the
  // chooser stops it would prove nothing.
  ASSERT_TRUE(engine->RunUntil([&] { return video->Player->isPlaying(); }, 10));
  ASSERT_TRUE(controller->m_BtnCapture->gameObject()->activeSelf());

  TapContent();
  ASSERT_TRUE(WaitChooser(true));
  ASSERT_EQ(Chooser()->Entries().size(), 2u);
  EXPECT_FALSE(video->Player->isPlaying());
  // The picture is switched off, but the driver's object remains the current instance, so there is
  // something to resume when the chooser closes.
  EXPECT_FALSE(video->GetComponent<Renderer>()->enabled());
  EXPECT_EQ(controller->InstanceDriver(), video->gameObject());
  EXPECT_FALSE(controller->m_BtnBack->gameObject()->activeSelf());
  EXPECT_FALSE(controller->m_BtnCapture->gameObject()->activeSelf());
  EXPECT_EQ(Shown("C_VIDEO"), nullptr);  // hidden while the chooser is open
  EXPECT_TRUE(Debug::Contains("vdo interactive"));

  // Closed without a choice: the video plays on and the buttons come back.
  // (The video behind the chooser covers the screen: the release on the close button must
  // not count as a tap on the video as well.)
  ASSERT_TRUE(Tap("ChooserCanvas/MediaManager/MediaDialog/Close"));
  // Waits until input is back before looking at the video and the buttons.
  ASSERT_TRUE(WaitChooser(false));
  EXPECT_TRUE(Debug::Contains("Content Show when close button interactive"));
  EXPECT_TRUE(video->Player->isPlaying());
  EXPECT_TRUE(video->GetComponent<Renderer>()->enabled());
  EXPECT_TRUE(controller->m_BtnBack->gameObject()->activeSelf());
  EXPECT_TRUE(controller->m_BtnCapture->gameObject()->activeSelf());
  EXPECT_NE(Shown("C_VIDEO"), nullptr);
  EXPECT_EQ(placement->LockedCode, "M_VIDEO");

  // Opened again and an entry chosen: that item is shown in the marker's place. A text
  // item leaves the capture button hidden.
  TapContent();
  ASSERT_TRUE(WaitChooser(true));
  {
    // The entries share one name: tapped where the second one is.
    Rect r = Chooser()->Entries()[1]->GetComponent<Graphic>()->ScreenRect();
    // The middle of the entry's rectangle: x = 100 and a width of 40 give 120. Index 1 is the
    // second InteractiveData entry, C_VIDEO_I2.
    engine->input().Tap({r.x + r.width / 2, r.y + r.height / 2});
    engine->Tick();
  }
  ASSERT_TRUE(WaitShown("C_VIDEO_I2"));
  // The lock now holds the text driver in place of the video driver, and the video must stay
  // stopped rather than resume as it did after closing.
  EXPECT_EQ(placement->LockedDriver, controller->m_TextDriver);
  EXPECT_EQ(controller->CurrentMutijumpContent()->ContentCode, "C_VIDEO_I2");
  EXPECT_FALSE(controller->m_BtnCapture->gameObject()->activeSelf());
  EXPECT_FALSE(video->Player->isPlaying());
}

// The counterpart of the video case for content without a picture: the tap goes to a button on the
// sound's panel instead of to the content itself.
TEST_F(MarkerSessionInteractiveTest, ClosingTheChooserResumesTheSound) {
  ASSERT_NE(OpenCamera(), nullptr);
  Show("img_audio");
  ASSERT_TRUE(WaitShown("C_AUDIO"));
  auto* audio = dynamic_cast<AudioDriver*>(controller->m_AudioDriver);
  ASSERT_TRUE(engine->RunUntil([&] { return audio->m_AudioSource->isPlaying(); }, 10));
  // No capture of a sound.
  EXPECT_FALSE(controller->m_BtnCapture->gameObject()->activeSelf());
  engine->RunFor(1);  // the panel has faded in

  ASSERT_TRUE(Tap("SensorSpace/ContentRoot/AudioDriver/Panel/Button"));
  ASSERT_TRUE(WaitChooser(true));
  // Paused, as opposed to stopped, and the panel is hidden with it; closing the chooser has to
  // undo both.
  EXPECT_TRUE(audio->m_AudioSource->isPaused());
  EXPECT_FALSE(audio->VisualElement()->activeSelf());
  EXPECT_TRUE(Debug::Contains("audio interactive"));

  ASSERT_TRUE(Tap("ChooserCanvas/MediaManager/MediaDialog/Close"));
  ASSERT_TRUE(WaitChooser(false));
  EXPECT_TRUE(audio->m_AudioSource->isPlaying());
  EXPECT_TRUE(audio->VisualElement()->activeSelf());
  EXPECT_TRUE(controller->m_BtnBack->gameObject()->activeSelf());
}

// Interactive pictures show both hints, as the first test checks; text shows TouchIcon alone.
// Going back must remove it again.
TEST_F(MarkerSessionInteractiveTest, InteractiveTextShowsOnlyTheFirstHint) {
  ASSERT_NE(OpenCamera(), nullptr);
  Show("img_text");
  ASSERT_TRUE(WaitShown("C_TEXT"));
  EXPECT_TRUE(Hint("TouchIcon")->activeSelf());
  EXPECT_FALSE(Hint("TouchContentIcon")->activeSelf());
  ASSERT_TRUE(Tap("Canvas/CanvasMarker/BtnBack"));
  EXPECT_FALSE(Hint("TouchIcon")->activeSelf());
}

// Goes through the error messages in two ways: first a real failed download for the locked marker,
// then direct calls to OnLoadError for a marker that is not locked. Confirming unlocks in the
// first case and leaves the lock alone in the second.
TEST_F(MarkerSessionInteractiveTest, FetchErrorsShowTheirTermWithTheMarkersName) {
  ASSERT_NE(OpenCamera(), nullptr);
  // A file the server refuses: the download fails as a receive failure.
  ASSERT_TRUE(server->SetFault("file:media/err.png", "error:500"));
  Show("img_err");
  ASSERT_TRUE(WaitPopup(30));
  // The translated term, a line break and the marker's Name from the manifest, not its code.
  EXPECT_EQ(PopupText(), Term("ERROR/FILE_NOT_FOUND") + "\nFailing marker");
  // The lock is held while the message is open; the confirmation is what releases it.
  EXPECT_TRUE(controller->IsLockOnMarker());
  ConfirmPopup();
  EXPECT_FALSE(controller->IsLockOnMarker());
  Lose("img_err");
  engine->RunFor(2);

  // Every status category, for a marker that is not locked (its confirm closes nothing).
  struct Row {
    WebExceptionStatus status;
    const char* term;
  };
  const Row rows[] = {
      {WebExceptionStatus::ConnectFailure, "ERROR/INTERNET_CONNECTION"},
      {WebExceptionStatus::SendFailure, "ERROR/INTERNET_CONNECTION"},
      {WebExceptionStatus::ReceiveFailure, "ERROR/FILE_NOT_FOUND"},
      {WebExceptionStatus::Timeout, "ERROR/TIME_OUT"},
      {WebExceptionStatus::ProtocolError, "ERROR/UNKNOWN"},
      {WebExceptionStatus::NameResolutionFailure, "ERROR/UNKNOWN"},
  };
  // Puts a different marker under lock, so that errors for M_SECOND concern one that is not on
  // display.
  Show("img_ff");
  ASSERT_TRUE(WaitShown("C_FF"));
  for (const Row& r : rows) {
    auto data = std::make_shared<RequestData>();
    data->Code = "M_SECOND";
    data->Format = "content";
    // Called directly, since a local server cannot easily produce each of these states. The code
    // M_SECOND is looked up for its name, "Second".
    controller->OnLoadError(data, r.status, "failed");
    ASSERT_TRUE(WaitPopup()) << r.term;
    EXPECT_EQ(PopupText(), Term(r.term) + "\nSecond") << ToString(r.status);
    ConfirmPopup();
    // Checked after each confirmation, so a row that wrongly closed the session is found at that
    // row.
    EXPECT_EQ(placement->LockedCode, "M_FF");
  }
  // A list image that fails shows nothing.
  auto thumb = std::make_shared<RequestData>();
  // Uses the locked marker on purpose: even for the one on display, the format "thumbnail" alone
  // is enough to suppress the message.
  thumb->Code = "M_FF";
  thumb->Format = "thumbnail";
  controller->OnLoadError(thumb, WebExceptionStatus::ReceiveFailure, "failed");
  engine->RunFor(1);
  EXPECT_FALSE(PopupShown());
}

// The same rule as at the end of the previous test, this time with a real download: the content
// arrives and its list image is refused.
TEST_F(MarkerSessionInteractiveTest, AFailingListImageShowsNoMessage) {
  ASSERT_NE(OpenCamera(), nullptr);
  ASSERT_TRUE(server->SetFault("file:thumbs/bad.png", "error:500"));
  // Taken before the scan, so that only the requests caused by this marker count: one for the
  // content and one for the list image.
  size_t before = server->CountRequests("content/get_content");
  Show("img_thumb");
  ASSERT_TRUE(WaitShown("C_THUMB"));
  // Both files were asked for; the list image's failure stays in the log.
  ASSERT_TRUE(engine->RunUntil([&] { return server->CountRequests("content/get_content") >= before + 2; }, 10));
  // The count rises when the request arrives, before the app has dealt with the refusal; the extra
  // time lets a wrong message show up.
  engine->RunFor(3);
  EXPECT_FALSE(PopupShown());
  EXPECT_TRUE(controller->IsLockOnMarker());
  EXPECT_NE(Shown("C_THUMB"), nullptr);
}

// The download succeeds here and the driver fails on the data, so the message is the format term
// alone, without the marker's name that download errors carry.
TEST_F(MarkerSessionInteractiveTest, AFileTheDriverCannotPlayShowsTheFormatMessageWhichCloses) {
  ASSERT_NE(OpenCamera(), nullptr);
  Show("img_broken");
  ASSERT_TRUE(WaitPopup(30));
  EXPECT_EQ(PopupText(), Term("ERROR/FILE_FORMAT"));
  EXPECT_TRUE(Debug::Contains("Error Message is.... : "));
  EXPECT_FALSE(controller->m_BtnCapture->gameObject()->activeSelf());
  ConfirmPopup();
  // Confirming also releases the marker, as it does after a failed download.
  EXPECT_FALSE(controller->IsLockOnMarker());
  EXPECT_EQ(Shown("C_BROKEN"), nullptr);
}

TEST_F(MarkerSessionInteractiveTest, QuickLaunchWarnsAfterFifteenSecondsAndNormalLaunchReloadsWithoutIt) {
  // Quick launch with one chosen publisher.
  PlayerPrefExtension::SetIntArray(PlayerPrefSetting::CLIENT_ID_LIST, {1});
  // Reads the list just stored. It must run before the screen opens, because the session starts
  // from this list.
  Request::InitClientIdList();
  ASSERT_NE(OpenCamera(), nullptr);
  ASSERT_TRUE(PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, true));
  // Belongs to the first opening of the screen. After the reload the test goes through controller
  // again instead of using this pointer.
  CanvasGroup* warning = controller->m_QuickLaunchWarningCanvas;
  EXPECT_TRUE(controller->m_QuickLaunchCanvas->gameObject()->activeSelf());
  EXPECT_EQ(warning->alpha, 0);
  // One second short of the limit of fifteen, so the warning must still be invisible. The next
  // step reaches 15.7 seconds, which leaves 0.7 for the fade to finish.
  engine->RunFor(14);
  EXPECT_EQ(warning->alpha, 0);
  engine->RunFor(1.7);
  EXPECT_EQ(warning->alpha, 1);
  EXPECT_TRUE(warning->interactable);
  EXPECT_TRUE(warning->blocksRaycasts);

  // Shows that a date is stored before the switch; otherwise its absence afterwards would prove
  // nothing.
  ASSERT_TRUE(Request::UpdateDate("marker_condition").has_value());
  ASSERT_TRUE(Tap("Canvas/QuickLaunchCanvas/QuickLaunchWarning/NormalLaunchWarningButton"));
  ASSERT_TRUE(engine->RunUntil([&] { return popups->m_TwoButtonPopupLayout->Group()->alpha >= 1 && InputOn(); }, 3));
  EXPECT_EQ(popups->m_TwoButtonPopupLayout->m_Description->text, Term("QUICK_LAUNCH/ASK_NORMAL_LAUNCH"));
  ASSERT_TRUE(Tap("PopupCanvas/TwoButtonPopup/Button0"));
  ASSERT_TRUE(
      engine->RunUntil([&] { return !PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, true); }, 3));
  // With the date gone, the list counts as never fetched, and the normal launch has to ask for it
  // again.
  EXPECT_FALSE(Request::UpdateDate("marker_condition").has_value());
  // The screen opens again, without the notice and without a warning later.
  ASSERT_TRUE(engine->RunUntil([&] { return gm->IsLoading(); }, 3));
  // The marker screen is already the current one, so the test first waits for loading to begin;
  // without that, this line could be satisfied by the old screen.
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM));
  // Replaces the pointers to the controller that went away with the old screen.
  ASSERT_NE(WaitSession(), nullptr);
  EXPECT_FALSE(controller->m_QuickLaunchCanvas->gameObject()->activeSelf());
  // Beyond the fifteen seconds, so a warning that was still running would have appeared.
  engine->RunFor(16);
  EXPECT_EQ(controller->m_QuickLaunchWarningCanvas->alpha, 0);
}

// Collects the progress values of a video, checks that each lies between 0 and 1 and that the last
// one is exactly complete.
TEST_F(MarkerSessionInteractiveTest, ProgressOfTheFetchIsAFraction) {
  ASSERT_NE(OpenCamera(), nullptr);
  std::vector<float> fractions;
  int closed = 0;
  controller->ProgressChanged.Add([&](const std::string&, const std::string& code, float f) {
    // Accepts either the marker's or the content's code and ignores the progress of other
    // downloads.
    if (code == "M_VSTAY" || code == "C_VSTAY") fractions.push_back(f);
  });
  controller->ContentClosed.Add([&] { ++closed; });
  Show("img_vstay");
  ASSERT_TRUE(WaitShown("C_VSTAY"));
  // The ASSERT is needed because back() below must not be called on an empty vector.
  ASSERT_FALSE(fractions.empty());
  for (float f : fractions) {
    EXPECT_GE(f, 0);
    EXPECT_LE(f, 1);
  }
  EXPECT_FLOAT_EQ(fractions.back(), 1);
  EXPECT_GE(closed, 1);  // raised when the fetch finished (the loading indicator closes)
}

TEST_F(MarkerSessionInteractiveTest, ALinkIsHandedToTheBrowserAndTheSessionCloses) {
  ASSERT_NE(OpenCamera(), nullptr);
  auto opener = std::dynamic_pointer_cast<RecordingUrlOpener>(engine->services().urlOpener);
  // Guards the later uses of opener: the cast gives null if another kind of opener is installed.
  ASSERT_TRUE(opener);
  Show("img_link");
  // The question uses the two-button popup; PopupShown below looks at the one-button popup, which
  // is reserved for messages here.
  ASSERT_TRUE(engine->RunUntil([&] { return popups->m_TwoButtonPopupLayout->Group()->alpha >= 1 && InputOn(); }, 10));
  EXPECT_EQ(placement->LockedDriver, controller->m_UrlDriver);
  EXPECT_EQ(placement->LockedContentId, 0);
  EXPECT_FALSE(PopupShown());  // nothing to download, nothing failed
  ASSERT_TRUE(Tap("PopupCanvas/TwoButtonPopup/Button0"));
  ASSERT_TRUE(WaitUnlocked());
  ASSERT_FALSE(opener->opened.empty());
  EXPECT_EQ(opener->opened.back(), "https://example.org/arstage");
  EXPECT_FALSE(controller->m_BtnCapture->gameObject()->activeSelf());
  EXPECT_TRUE(ShownContents::All().empty());  // a link never shows in the view
}

// A reward is locked under the campaign's code rather than a marker's, and that lock must
// withstand both a newly found marker and a tap.
TEST_F(MarkerSessionInteractiveTest, ARewardIsShownFullScreenWithTheRewardPanelAndIgnoresTheTracker) {
  ASSERT_NE(OpenCamera(), nullptr);
  // Leaves the marker screen first, so that it is built anew and takes up the parameters.
  gm->LoadScene(GlobalManager::SCENE_SETTING, false, true);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  ASSERT_NE(OpenCamera(MakeParameters({ParameterType::StampReward, std::string("CAMP"), std::string("CAMP"), false})),
            nullptr);
  ASSERT_TRUE(WaitShown("C_REWARD"));
  // One more frame after the content is listed, before the full-screen state and the panel are
  // examined.
  engine->Tick();
  EXPECT_TRUE(placement->IsFullscreen);
  EXPECT_TRUE(controller->ForceLockScreen());
  auto* stamp = controller->m_StampController;
  EXPECT_TRUE(stamp->IsOpen());
  EXPECT_EQ(stamp->CampaignCode(), "CAMP");
  EXPECT_TRUE(stamp->IsAcceptReward());
  // Markers found meanwhile are not taken, and a tap on the reward goes nowhere.
  Show("img_ff");
  // Time enough for the found marker to take over if it were accepted; the lock must still read
  // CAMP.
  engine->RunFor(1);
  EXPECT_EQ(placement->LockedCode, "CAMP");
  TapContent();
  engine->RunFor(0.5);
  EXPECT_EQ(gm->GetCurrentScene(), GlobalManager::SCENE_MARKER_CAM);
  EXPECT_TRUE(controller->IsLockOnMarker());
}

// The first opening works normally; the second happens without a connection and therefore has no
// server data.
TEST_F(MarkerSessionInteractiveTest, WithoutAServerListAFailedFetchAsksForTheConnection) {
  ASSERT_NE(OpenCamera(), nullptr);
  gm->LoadScene(GlobalManager::SCENE_SETTING, false, true);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  std::dynamic_pointer_cast<ControllableReachability>(engine->services().reachability)->value = 0;
  ASSERT_NE(OpenCamera(), nullptr);
  // The precondition of the test: with server data present, the same call would give the message
  // checked in the table of status categories.
  ASSERT_EQ(controller->ServerData(), nullptr);
  auto data = std::make_shared<RequestData>();
  data->Code = "M_FF";
  data->Format = "content";
  // With server data a Timeout gives ERROR/TIME_OUT and the marker's name. Without it the message
  // is the connection term alone, since no list is there to look the name up in.
  controller->OnLoadError(data, WebExceptionStatus::Timeout, "timed out");
  ASSERT_TRUE(WaitPopup());
  EXPECT_EQ(PopupText(), Term("ERROR/INTERNET_CONNECTION"));
  ConfirmPopup();
}

}  // namespace
