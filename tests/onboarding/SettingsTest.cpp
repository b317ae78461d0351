// The settings screens as a user goes through them: the entries with and without a
// network, the device switches and their permissions, the language choice.
#include "engine/services/ApplicationEvents.h"
#include "onboarding/DeviceSettingToggle.h"
#include "onboarding/LocalizeButton.h"
#include "onboarding/OnboardingFixture.h"
#include "shell/startup/StartupFlow.h"
#include "support/Lookup.h"

using namespace arstage;
using arstage::test::Found;
using arstage::test::OnboardingFixture;

// Covers the main settings list, whose entries either push another screen or open a web page. The
// tests tap an entry, then check the scene reached and the stack of screens to go back to.
class SettingsTest : public OnboardingFixture {
 protected:
  // Entry("FAQ") gives Canvas/SafeArea/List/Content/FAQ.
  std::string Entry(const char* name) { return std::string("Canvas/SafeArea/List/Content/") + name; }
};

TEST_F(SettingsTest, ScreenEntriesOpenTheirScreensAndBackReturns) {
  struct Case {
    const char* entry;
    const char* scene;
  } cases[] = {
      {"DeviceSetting", GlobalManager::SCENE_DEVICE_SETTINGS},
      {"QuickLaunchSetting", GlobalManager::SCENE_QUICK_LAUNCH_SETTINGS},
      {"UserSetting", GlobalManager::SCENE_REGISTER},
      {"LanguagesSetting", GlobalManager::SCENE_LANGUAGES},
  };
  // Opened without a push, then left with one, so the stack holds just the notice screen when
  // settings appears. That gives the loop a lower entry which must survive every round trip.
  ASSERT_TRUE(Open(GlobalManager::SCENE_NOTICE, false));
  ASSERT_TRUE(Open(GlobalManager::SCENE_SETTING));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    ASSERT_TRUE(TapWhenIdle(Entry(c.entry)));
    ASSERT_TRUE(ReachScreen(c.scene));
    // Each entry pushes the settings screen on top of the notice screen, and going back takes off
    // just that one. Every round therefore ends with the stack it began with.
    EXPECT_EQ(StackNames(), (std::vector<std::string>{GlobalManager::SCENE_NOTICE, GlobalManager::SCENE_SETTING}));
    EXPECT_TRUE(gm->LastCameraFlag());
    PressBack();
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
    EXPECT_EQ(StackNames(), (std::vector<std::string>{GlobalManager::SCENE_NOTICE}));
  }
}

// The same five entries are tried with and without a network. Online the page address is stored
// and the web view opens; offline only the popup appears, with no scene change and no address
// stored.
TEST_F(SettingsTest, WebPageEntriesNeedANetwork) {
  struct Case {
    const char* entry;
    const char* term;
  } cases[] = {
      {"FAQ", "URL/FAQ"},
      {"PrivacyPolicy", "URL/PRIVACY_POLICY"},
      {"Terms", "URL/TERMS_OF_SERVICE"},
      {"Contact", "URL/SUPPORT_SERVICE"},
      {"Sample", "URL/SAMPLE_MARKER"},
  };
  ASSERT_TRUE(Open(GlobalManager::SCENE_SETTING, false));
  for (bool online : {true, false}) {
    // 0 means no network. Both 1, used for mobile data at the end, and 2 count as online.
    reachability->value = online ? 2 : 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.entry) + (online ? " online" : " offline"));
      // Removes the address left by the previous case. Otherwise an entry that stored nothing
      // could pass on an old value, and the offline check for a missing key would fail.
      PlayerPrefs::DeleteKey(PlayerPrefSetting::WEBVIEW_URL);
      ASSERT_TRUE(TapWhenIdle(Entry(c.entry)));
      if (online) {
        ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_WEBVIEW));
        // The address is itself a translation, looked up by its term, so it can differ from
        // language to language.
        EXPECT_EQ(PlayerPrefs::GetString(PlayerPrefSetting::WEBVIEW_URL, ""),
                  LocalizationManager::GetTranslation(c.term));
        EXPECT_FALSE(popups->IsShown());
        PressBack();
        ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
      } else {
        ASSERT_TRUE(engine->RunUntil([&] { return popups->IsShown(); }, 2));
        EXPECT_EQ(PopupText(), Message("ERROR/INTERNET_CONNECTION"));
        ASSERT_TRUE(AnswerPopup(0));
        EXPECT_EQ(gm->GetCurrentScene(), GlobalManager::SCENE_SETTING);
        EXPECT_FALSE(gm->IsLoading());
        EXPECT_FALSE(PlayerPrefs::HasKey(PlayerPrefSetting::WEBVIEW_URL));
      }
    }
  }
  // Mobile data is a network too.
  reachability->value = 1;
  ASSERT_TRUE(TapWhenIdle(Entry("FAQ")));
  EXPECT_TRUE(ReachScreen(GlobalManager::SCENE_WEBVIEW));
}

// The switches on this screen are of two kinds. Some mirror a system permission, which is played
// here by the fixture's permissions object: granted holds the state, answers the reply to a
// request, and requested and settingsOpened record what the app did. The others show and store a
// preference of the app.
class DeviceSettingsTest : public OnboardingFixture {
 protected:
  // The second Open pushes the settings screen, so the back button has somewhere to return to.
  void OpenDeviceSettings() {
    ASSERT_TRUE(Open(GlobalManager::SCENE_SETTING, false));
    ASSERT_TRUE(Open(GlobalManager::SCENE_DEVICE_SETTINGS));
  }
  DeviceSettingToggleNative* Switch(const char* name) {
    return &Found<DeviceSettingToggleNative>(std::string("Canvas/SafeArea/List/Content/") + name + "/Switch");
  }
  // Reads the animation state on the switch object, which is what the user sees, not the
  // permission behind it.
  std::string State(const char* name) {
    return Found<Animator>(std::string("Canvas/SafeArea/List/Content/") + name + "/Switch").currentState();
  }
  // Losing and regaining focus stands for the trip to the system settings. A test changes the
  // permission before calling this, since the switches look again on the return. The two frames
  // let them react.
  void ReturnFromSystemSettings() {
    auto& events = ApplicationEvents::Of(engine->services());
    events.RaiseFocus(false);
    events.RaiseFocus(true);
    engine->RunFrames(2);
  }
};

TEST_F(DeviceSettingsTest, GrantingTheCameraShowsTheRestartMessage) {
  // Set before the screen opens, so that the switch starts out as off.
  permissions->granted[Permission::Camera] = false;
  permissions->answers[Permission::Camera] = PermissionAnswer::Granted;
  OpenDeviceSettings();
  EXPECT_EQ(State("ToggleCamera"), "ToggleOff");
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/List/Content/ToggleCamera/Switch"));
  ASSERT_TRUE(engine->RunUntil([&] { return popups->IsShown(); }, 2));
  EXPECT_EQ(PopupText(), Message("POPUP/PLEASE_RESTART"));
  EXPECT_EQ(State("ToggleCamera"), "ToggleOn");
  // The change after the user's tap is animated, not set at a stroke.
  EXPECT_TRUE(Switch("ToggleCamera")->LastAnimated());
  EXPECT_EQ(permissions->requested, (std::vector<Permission>{Permission::Camera}));
  ASSERT_TRUE(AnswerPopup(0));
  // Granted: a further tap opens the system settings instead of asking.
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/List/Content/ToggleCamera/Switch"));
  // Still the one request from before: with the permission granted, asking again would be
  // pointless, and only the system settings can take it away.
  EXPECT_EQ(permissions->requested.size(), 1u);
  EXPECT_EQ(permissions->settingsOpened, 1);
}

TEST_F(DeviceSettingsTest, RefusalsAskAgainOrLeadToTheSystemSettings) {
  permissions->granted[Permission::Microphone] = false;
  permissions->answers[Permission::Microphone] = PermissionAnswer::Denied;
  OpenDeviceSettings();
  // A plain refusal changes nothing; the next tap asks again.
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/List/Content/ToggleMicrophone/Switch"));
  // Gives a popup a few frames to appear, so that its absence means something.
  engine->RunFrames(3);
  EXPECT_FALSE(popups->IsShown());
  EXPECT_EQ(State("ToggleMicrophone"), "ToggleOff");
  permissions->answers[Permission::Microphone] = PermissionAnswer::DeniedForever;
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/List/Content/ToggleMicrophone/Switch"));
  engine->RunFrames(3);
  // The first tap was only refused, so the second one asks again, and on the final refusal that
  // same tap goes on to open the system settings.
  EXPECT_EQ(permissions->requested.size(), 2u);
  EXPECT_EQ(permissions->settingsOpened, 1) << "refused for ever: the system settings open";
  // The final refusal is remembered under the permission's name, which is why the third tap below
  // makes no further request.
  EXPECT_TRUE(AndroidPermissionHelper::GetIsDeniedForever("RECORD_AUDIO"));
  // From then on taps open the system settings without asking.
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/List/Content/ToggleMicrophone/Switch"));
  EXPECT_EQ(permissions->requested.size(), 2u);
  EXPECT_EQ(permissions->settingsOpened, 2);
}

TEST_F(DeviceSettingsTest, ReturningFromTheSystemSettingsShowsWhatChangedThere) {
  OpenDeviceSettings();
  // No permission was set in this test, so the switch is on by the fixture's default.
  EXPECT_EQ(State("ToggleMicrophone"), "ToggleOn");
  // Back without a change: nothing is said.
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/List/Content/ToggleMicrophone/Switch"));
  EXPECT_EQ(permissions->settingsOpened, 1);
  ReturnFromSystemSettings();
  EXPECT_FALSE(popups->IsShown());
  EXPECT_EQ(State("ToggleMicrophone"), "ToggleOn");
  // Revoked there: the switch shows off and the restart message comes.
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/List/Content/ToggleMicrophone/Switch"));
  // Revoked after the tap that left the app and before focus comes back, the order in which it
  // would happen on a device.
  permissions->granted[Permission::Microphone] = false;
  ReturnFromSystemSettings();
  EXPECT_EQ(State("ToggleMicrophone"), "ToggleOff");
  ASSERT_TRUE(engine->RunUntil([&] { return popups->IsShown(); }, 2));
  EXPECT_EQ(PopupText(), Message("POPUP/PLEASE_RESTART"));
}

TEST_F(DeviceSettingsTest, TheNotificationSwitchAlwaysOpensTheSystemSettings) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    permissions->granted[Permission::Notifications] = enabled;
    // The permissions object lives through both rounds, so the counter starts again for each. The
    // list of requests is not cleared, because it has to stay empty throughout.
    permissions->settingsOpened = 0;
    OpenDeviceSettings();
    EXPECT_EQ(State("TogglePushNoti"), enabled ? "ToggleOn" : "ToggleOff");
    ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/List/Content/TogglePushNoti/Switch"));
    EXPECT_EQ(permissions->settingsOpened, 1);
    EXPECT_TRUE(permissions->requested.empty()) << "notifications are never asked from the app";
    // Changed there: shown on return, and still no restart message.
    permissions->granted[Permission::Notifications] = !enabled;
    ReturnFromSystemSettings();
    EXPECT_EQ(State("TogglePushNoti"), enabled ? "ToggleOff" : "ToggleOn");
    // Waits ten frames before concluding that no popup is coming. The camera and microphone
    // switches would show the restart message after such a change.
    engine->RunFrames(10);
    EXPECT_FALSE(popups->IsShown());
  }
}

TEST_F(DeviceSettingsTest, AppSwitchesShowAndStoreTheirPreferences) {
  PlayerPrefExtension::SetBool(PlayerPrefSetting::MOBILE_NETWORK_CHECKING, false);
  OpenDeviceSettings();
  EXPECT_EQ(State("ToggleNoWifi"), "ToggleOff");
  EXPECT_EQ(State("ToggleQRCode"), "ToggleOn");
  // The switch was on without any stored value, so on is its default. Setting up the display must
  // not be mistaken for a tap, which does store.
  EXPECT_FALSE(PlayerPrefs::HasKey(PlayerPrefSetting::QRCODE_ENABLE)) << "showing the stored value stores nothing";
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/List/Content/ToggleQRCode/Switch"));
  // The default passed is the opposite of the expected value, so a missing key would read as true
  // and fail. Only a stored false passes.
  EXPECT_FALSE(PlayerPrefExtension::GetBool(PlayerPrefSetting::QRCODE_ENABLE, true));
  EXPECT_EQ(State("ToggleQRCode"), "ToggleOff");
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/List/Content/ToggleNoWifi/Switch"));
  EXPECT_TRUE(PlayerPrefExtension::GetBool(PlayerPrefSetting::MOBILE_NETWORK_CHECKING, false));
  // The screen's back button returns to settings without a push.
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/TopBar/BackButton"));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  // Going back took the settings screen off the stack and did not push the device settings in its
  // place.
  EXPECT_TRUE(gm->SceneHistories().empty());
}

class LanguageTest : public OnboardingFixture {
 protected:
  // Entries are numbered from 0 in list order: 0 is English and 1 is Japanese.
  LocalizeButton* Button(int i) {
    return &Found<LocalizeButton>("Canvas/SafeArea/List/Content/Language" + std::to_string(i));
  }
};

TEST_F(LanguageTest, AChoiceIsAppliedOnlyByConfirm) {
  enum class Leave { BackKey, BackButton, Confirm };
  // Confirm has to come last. It switches the app to Japanese, and each round begins by requiring
  // English.
  for (Leave leave : {Leave::BackKey, Leave::BackButton, Leave::Confirm}) {
    SCOPED_TRACE(static_cast<int>(leave));
    ASSERT_EQ(LocalizationManager::CurrentLanguage(), "English");
    ASSERT_TRUE(Open(GlobalManager::SCENE_SETTING, false));
    ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/List/Content/LanguagesSetting"));
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_LANGUAGES));
    // Each language is named in its own language; the current one is selected.
    EXPECT_EQ(Button(0)->m_Text->text, "English");
    EXPECT_EQ(Button(1)->m_Text->text, "日本語");
    EXPECT_TRUE(Button(0)->IsSelected_);
    // The selected entry stands out by size and weight, 60 and bold against 58 and normal, and the
    // others are also faded to an alpha of 0.4.
    EXPECT_EQ(Button(0)->m_Text->fontSize, 60);
    EXPECT_EQ(Button(0)->m_Text->fontStyle, FontStyle::Bold);
    EXPECT_FALSE(Button(1)->IsSelected_);
    EXPECT_EQ(Button(1)->m_Text->fontSize, 58);
    EXPECT_EQ(Button(1)->m_Text->fontStyle, FontStyle::Normal);
    EXPECT_FLOAT_EQ(Button(1)->m_Text->color.a, 0.4f);
    EXPECT_EQ(Found<Text>("Canvas/SafeArea/ConfirmButton/Text").text,
              LocalizationManager::GetTranslation("LANGUAGES/CONFIRM"));

    ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/List/Content/Language1"));
    // Exactly one entry is selected at a time: choosing Japanese also takes the mark and the bold
    // style away from English.
    EXPECT_TRUE(Button(1)->IsSelected_);
    EXPECT_EQ(Button(1)->m_Text->fontStyle, FontStyle::Bold);
    EXPECT_FALSE(Button(0)->IsSelected_);
    EXPECT_EQ(Button(0)->m_Text->fontStyle, FontStyle::Normal);
    EXPECT_EQ(LocalizationManager::CurrentLanguage(), "English") << "nothing is applied yet";
    if (leave == Leave::BackKey) {
      PressBack();
    } else {
      ASSERT_TRUE(
          TapWhenIdle(leave == Leave::Confirm ? "Canvas/SafeArea/ConfirmButton" : "Canvas/SafeArea/BackButton"));
    }
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
    // Both ways back drop the choice, so the language is still English in the next round.
    EXPECT_EQ(LocalizationManager::CurrentLanguage(), leave == Leave::Confirm ? "Japanese" : "English");
  }
  // The settings screen now speaks the chosen language.
  EXPECT_EQ(Found<Text>("Canvas/SafeArea/TopBar/Title").text, "設定");
}
