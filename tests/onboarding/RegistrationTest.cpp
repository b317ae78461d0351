// Registration as a user goes through it: a first launch from the tutorial, the pickers,
// the server's answers and errors, and editing a stored profile.
#include <chrono>
#include "onboarding/RegisterCanvas.h"
#include "onboarding/RegisterScrollingManager.h"
#include "onboarding/UserManager.h"

#include "engine/Application.h"
#include "engine/services/ApplicationEvents.h"
#include "onboarding/OnboardingFixture.h"
#include "support/Lookup.h"

using namespace arstage;
using arstage::test::Found;
using arstage::test::OnboardingFixture;

namespace {
// Both paths run through a picker's Panel, which is only active while that picker is open. List()
// below therefore looks them up with inactive objects included.
const char* kAgeList = "Canvas/SafeArea/AgePicker/Panel/List";
const char* kAddressList = "Canvas/SafeArea/AddressPicker/Panel/List";

// The first field with a matching name wins. A missing field gives "<absent>" rather than an empty
// string, so a failed comparison tells a field that was never sent from one sent empty.
std::string FieldValue(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& name) {
  for (auto& [k, v] : fields)
    if (k == name) return v;
  return "<absent>";
}
// Keeps the order and any duplicates of the request, so comparing the result with a literal vector
// also catches an extra, repeated or reordered field.
std::vector<std::string> FieldNames(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::vector<std::string> out;
  for (auto& f : fields) out.push_back(f.first);
  return out;
}
}  // namespace

// Runs the app's own start flow instead of opening a chosen screen, so the test arrives at
// registration by way of the tutorial.
class FirstLaunchTest : public OnboardingFixture {
 protected:
  void SetUp() override {
    // Has to be set before the base SetUp runs. Set afterwards, the flag would still have its old
    // value during the whole set-up.
    startFlow = true;
    OnboardingFixture::SetUp();
  }
  // Moves 700 units to the left at a constant height, so the drag has no vertical part.
  void SwipeLeft() { Drag({900, 1100}, {200, 1100}); }
};

TEST_F(FirstLaunchTest, TutorialThenRegistrationWithNothingChosenThenQuickLaunch) {
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_TUTORIAL, 20));
  // Three pages: two swipes turn them, the third ends the tutorial.
  for (int i = 0; i < 3; ++i) {
    Settle(0.7);
    SwipeLeft();
  }
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_REGISTER));
  EXPECT_TRUE(PlayerPrefExtension::GetBool(PlayerPrefSetting::TUTORIAL_SETTING));
  // Nothing is on the back stack, so going back from registration cannot lead into the finished
  // tutorial.
  EXPECT_TRUE(gm->SceneHistories().empty());
  EXPECT_EQ(Found<Text>("Canvas/SafeArea/TopBar/Title").text,
            LocalizationManager::GetTranslation("REGISTRATION/TITLE"));
  // Find passes over inactive objects. The first registration must therefore show its own bottom
  // row, while the row used for editing a profile must be hidden or absent.
  EXPECT_NE(GameObject::Find("Canvas/SafeArea/RegisterLayout/RegisterBottomLayout"), nullptr);
  EXPECT_EQ(GameObject::Find("Canvas/SafeArea/RegisterLayout/UserSettingBottomLayout"), nullptr);
  EXPECT_EQ(Found<Text>("Canvas/SafeArea/RegisterLayout/AgeButton/AgeText").text,
            LocalizationManager::GetTranslation("REGISTRATION/UNSPECIFIED"));

  // Registering without accepting the terms sends nothing.
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/RegisterLayout/RegisterBottomLayout/RegisterButton"));
  ASSERT_TRUE(engine->RunUntil([&] { return popups->IsShown(); }, 2));
  EXPECT_EQ(PopupText(), Message("ERROR/TOS_NOT_CONFIRM"));
  ASSERT_TRUE(AnswerPopup(0));
  // Counted only after the popup has been answered, so a request sent by closing it would be
  // noticed as well.
  EXPECT_EQ(Server().CountRequests("user/regist"), 0u);

  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/RegisterLayout/TermsToggle"));
  // The answer held back a while: on a slow frame a loopback answer can arrive, and be
  // taken, before the frame of the tap ends.
  ASSERT_TRUE(Server().SetFault("user/regist", "delay:300@1"));
  ASSERT_TRUE(Tap("Canvas/SafeArea/RegisterLayout/RegisterBottomLayout/RegisterButton"));
  // Checked straight after the tap with no frame run in between; this is why the answer had to be
  // held back above.
  EXPECT_TRUE(popups->IsLoadingShown());
  const auto answerBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The virtual limit of 1e6 is out of reach on purpose: the real-time deadline of 20 seconds ends
  // the wait. The condition also becomes true at that deadline, so the return value proves nothing
  // and the ReachScreen below decides whether the test passes.
  engine->RunUntil(
      [&] {
        return (gm->GetCurrentScene() == GlobalManager::SCENE_QUICK_LAUNCH && !gm->IsLoading()) ||
               std::chrono::steady_clock::now() > answerBy;
      },
      1e6);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_QUICK_LAUNCH, 10));
  EXPECT_FALSE(popups->IsLoadingShown());
  EXPECT_FALSE(gm->LastCameraFlag()) << "the quick-launch choice runs with the tracker camera";
  EXPECT_TRUE(gm->SceneHistories().empty());

  // Nothing chosen: male, unspecified year, unspecified region.
  auto fields = FieldsOf("user/regist");
  // The comparison covers names and order together. No user_id is among them, unlike in the
  // user/edit request tested further down.
  EXPECT_EQ(FieldNames(fields),
            (std::vector<std::string>{"api_key", "year", "gender", "region_id", "device_id"}));
  EXPECT_EQ(FieldValue(fields, "gender"), "1");
  // 9999 is the server's value for "unspecified", for the year and the region alike. It is sent
  // explicitly; the field is not left out.
  EXPECT_EQ(FieldValue(fields, "year"), "9999");
  EXPECT_EQ(FieldValue(fields, "region_id"), "9999");
  EXPECT_EQ(FieldValue(fields, "device_id"), Application::deviceUniqueIdentifier());
  std::string userId = PlayerPrefs::GetString(PlayerPrefSetting::IS_REGISTERED, "");
  // The id is a "U" followed by 16 more characters. If nothing was stored, the default "" makes
  // substr(0, 1) return "" without throwing, and both checks fail cleanly.
  EXPECT_EQ(userId.substr(0, 1), "U");
  EXPECT_EQ(userId.size(), 17u);
  // The key travels as the api_key field of the request just checked, so this run had the chance
  // to log it. Every line logged so far is searched.
  for (auto& line : Debug::Lines())
    EXPECT_EQ(line.text.find(arstage::testing::kApiKey), std::string::npos) << line.text;
}

// Opens the registration screen directly, or through the settings, and checks three places against
// each other: what the screen shows, what PlayerPrefs holds and what the server received. Tests of
// a first registration store no user id beforehand; tests of editing call RegisterOnServer first.
class RegisterScreenTest : public OnboardingFixture {
 protected:
  // Opens the registration screen as a first registration (from the tutorial, no push).
  void OpenFirstRegistration() { ASSERT_TRUE(Open(GlobalManager::SCENE_REGISTER, false)); }
  RegisterScrollingManager* AgePicker() {
    return &Found<RegisterScrollingManager>("Canvas/SafeArea/AgePicker");
  }
  // Works while the picker is closed, because inactive objects are searched too. Returns null when
  // there is no object at the path.
  SnappingList* List(const char* path) {
    GameObject* g = GameObject::FindIncludingInactive(path);
    return g ? g->GetComponent<SnappingList>() : nullptr;
  }
  // Shown("Age") reads Canvas/SafeArea/RegisterLayout/AgeButton/AgeText. Inactive objects are
  // included because the layout is hidden while a picker is open, and one test reads the text just
  // then. A missing object yields "<no Age field>", which fails a comparison legibly.
  std::string Shown(const char* field) {
    GameObject* g = GameObject::FindIncludingInactive(std::string("Canvas/SafeArea/RegisterLayout/") + field +
                                                      "Button/" + field + "Text");
    return g ? g->GetComponent<Text>()->text : "<no " + std::string(field) + " field>";
  }
  // A registration the server knows, made the way the screen makes it.
  std::string RegisterOnServer() {
    std::string id;
    // Gender 1 with year and region unspecified, the same values that the untouched screen sends.
    // The callback writes to a local by reference, so the wait below has to come before the
    // return.
    UserManager::Instance->Register(
        1, 9999, 9999, [&](const std::string& u) { id = u; }, nullptr, false);
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and do not
    // compile in a function that returns a string.
    EXPECT_TRUE(engine->RunUntil([&] { return !id.empty(); }, 10));
    // The same key under which the first-launch test finds the id after registering through the
    // screen.
    PlayerPrefs::SetString(PlayerPrefSetting::IS_REGISTERED, id);
    return id;
  }
};

// 400 and 500 lead to the bad-request text, while 403, 404 and a stopped server lead to the
// connection text. The malformed answer carries no HTTP error at all, yet counts as a bad request.
TEST_F(RegisterScreenTest, ErrorTextsFollowTheFirstNumberOfTheError) {
  struct Case {
    const char* fault;  // on user/regist; "stop" stops the server
    const char* term;
  } cases[] = {
      {"error:404", "ERROR/INTERNET_CONNECTION"}, {"error:500", "ERROR/BAD_REQUEST"},
      {"error:400", "ERROR/BAD_REQUEST"},         {"error:403", "ERROR/INTERNET_CONNECTION"},
      {"malformed", "ERROR/BAD_REQUEST"},  // an answer without a user id
      {"stop", "ERROR/INTERNET_CONNECTION"},
  };
  OpenFirstRegistration();
  // Tapped once, outside the loop. The toggle stays on through the failures, and a second tap
  // would switch it off, so that the popup would ask for the terms instead.
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/RegisterLayout/TermsToggle"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Removes the fault of the previous case so that only the current one acts. The "stop" case
    // has to stay last in the table, since nothing in the loop starts the server again.
    Server().ClearFaults();
    if (std::string(c.fault) == "stop")
      Server().Stop();
    else
      ASSERT_TRUE(Server().SetFault("user/regist", c.fault));
    ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/RegisterLayout/RegisterBottomLayout/RegisterButton"));
    // The limit is far above the 2 used for popups raised locally, because here the request must
    // first fail.
    ASSERT_TRUE(engine->RunUntil([&] { return popups->IsShown(); }, 40));
    EXPECT_EQ(PopupText(), Message(c.term));
    EXPECT_FALSE(popups->IsLoadingShown());
    ASSERT_TRUE(AnswerPopup(0));
    // After every kind of failure the user is still on the form with no id stored, so the next
    // case can press the same button again.
    EXPECT_EQ(gm->GetCurrentScene(), GlobalManager::SCENE_REGISTER);
    EXPECT_EQ(PlayerPrefs::GetString(PlayerPrefSetting::IS_REGISTERED, ""), "");
  }
}

// Needs no fixture, since GetErrorNumber is static and works on the text alone. 0 stands both for
// a text without digits and for a run too long for an int: 123456789012345 is far above
// 2147483647. Digits after the first run are ignored, so "error 400 after 500" gives 400.
TEST(UserManagerTest, ErrorNumberIsTheFirstRunOfDigits) {
  struct Case {
    const char* text;
    int number;
  } cases[] = {
      {"The remote server returned an error: (404) Not Found.", 404},
      {"The remote server returned an error: (500) Internal Server Error.", 500},
      {"error 400 after 500", 400},
      {"Could not connect to server", 0},
      {"", 0},
      {"code 123456789012345 is too long", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(UserManager::GetErrorNumber(c.text), c.number) << c.text;
}

TEST_F(RegisterScreenTest, YearAndRegionPickersMapRowsToServerValues) {
  // Taken from the code under test, so the expected last row moves along with the year and the
  // test does not expire.
  const int now = RegisterScrollingManager::CurrentYear();
  struct YearCase {
    int year, row;
  } years[] = {{1930, 1}, {1990, 61}, {now, now - 1930 + 1}, {1929, 0}, {now + 1, 0}, {9999, 0}, {1900, 0}};
  // Row 0 is "unspecified" and 1930 is row 1, so row = year - 1930 + 1: 1990 gives 61. Years
  // outside 1930 to now fall back to row 0, including the neighbours 1929 and now + 1.
  for (auto& c : years) EXPECT_EQ(RegisterScrollingManager::GetYearRowIndex(c.year), c.row) << c.year;
  // The way back from row to year. Row 0 turns into 9999, which GetYearRowIndex maps to row 0
  // again, so "unspecified" survives the round trip.
  EXPECT_EQ(RegisterScrollingManager::GetYearServerIndex(0), 9999);
  EXPECT_EQ(RegisterScrollingManager::GetYearServerIndex(1), 1930);
  EXPECT_EQ(RegisterScrollingManager::GetYearServerIndex(now - 1930 + 1), now);
  struct RegionCase {
    int id, row;
  } regions[] = {{1, 1}, {13, 13}, {47, 47}, {48, 0}, {9999, 0}};
  // For regions, row and server id are the same number from 1 to 47; anything else becomes row 0
  // one way and 9999 the other.
  for (auto& c : regions) EXPECT_EQ(RegisterScrollingManager::GetAddressRowIndex(c.id), c.row) << c.id;
  for (auto& [row, id] : std::vector<std::pair<int, int>>{{1, 1}, {13, 13}, {47, 47}, {48, 9999}, {0, 9999}})
    EXPECT_EQ(RegisterScrollingManager::GetAddressServerIndex(row), id) << row;

  // The year list as built: unspecified first, then 1930 up to this year.
  OpenFirstRegistration();
  SnappingList* ages = List(kAgeList);
  ASSERT_NE(ages, nullptr);
  // now - 1930 + 1 years plus the unspecified row. With 2024 as the current year that is 95 + 1 =
  // 96 elements.
  EXPECT_EQ(ages->ElementCount(), now - 1930 + 2);
  // In the year list an element's name carries the server value, while its text is what the user
  // reads.
  EXPECT_EQ(ages->Element(0)->name, "9999");
  EXPECT_EQ(ages->Element(0)->GetComponent<Text>()->text,
            LocalizationManager::GetTranslation("REGISTRATION/UNSPECIFIED"));
  EXPECT_EQ(ages->Element(1)->name, "1930");
  EXPECT_EQ(ages->Element(ages->ElementCount() - 1)->name, std::to_string(now));
  SnappingList* regions2 = List(kAddressList);
  // 47 regions plus the unspecified row. Here the element's name is a translation term ending in
  // the region id.
  EXPECT_EQ(regions2->ElementCount(), 48);
  EXPECT_EQ(regions2->Element(13)->name, "REGISTRATION/PREFECTURES/TOKYO_13");
}

TEST_F(RegisterScreenTest, ChoicesOfAFirstRegistrationAreStoredAtOnceAndSent) {
  OpenFirstRegistration();
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/RegisterLayout/FemaleButton"));
  EXPECT_EQ(PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_GENDER_INDEX, 0), 2);
  EXPECT_EQ(Found<Image>("Canvas/SafeArea/RegisterLayout/FemaleButton/Radio").sprite,
            "RadioOn");
  EXPECT_EQ(Found<Image>("Canvas/SafeArea/RegisterLayout/MaleButton/Radio").sprite,
            "RadioOff");

  // The year picker: starts on unspecified; two drags to 1932, confirm.
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/RegisterLayout/AgeButton"));
  Idle();
  ASSERT_NE(GameObject::Find("Canvas/SafeArea/AgePicker/Panel"), nullptr);
  // Opening a picker hides the form, so its buttons cannot be tapped until the picker closes.
  EXPECT_EQ(GameObject::Find("Canvas/SafeArea/RegisterLayout"), nullptr);
  EXPECT_EQ(List(kAgeList)->CurrentIndex(), 0);
  // Two drags, of 2 rows and then 1, show that the second starts from where the first stopped: 0 +
  // 2 + 1 = row 3, which is 1930 + 3 - 1 = 1932.
  DragRows(kAgeList, 2);
  DragRows(kAgeList, 1);
  EXPECT_EQ(List(kAgeList)->CurrentIndex(), 3);
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/AgePicker/Panel/ConfirmButton"));
  Idle();
  // The server value is stored, not row 3, so it can be sent without being converted again.
  EXPECT_EQ(PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_AGE_INDEX, 0), 1932);
  EXPECT_EQ(Shown("Age"), "1932");

  // The region picker: Tokyo, thirteen rows down.
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/RegisterLayout/AddressButton"));
  Idle();
  DragRows(kAddressList, 13);
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/AddressPicker/Panel/ConfirmButton"));
  Idle();
  EXPECT_EQ(PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_ADDRESS_INDEX, 0), 13);
  // The region is stored twice, as id 13 for the server and as a translation term for display. The
  // form shows the term's translation.
  EXPECT_EQ(PlayerPrefs::GetString(PlayerPrefSetting::REGISTER_ADDRESS_RESULT, ""),
            "REGISTRATION/PREFECTURES/TOKYO_13");
  EXPECT_EQ(Shown("Address"), LocalizationManager::GetTranslation("REGISTRATION/PREFECTURES/TOKYO_13"));

  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/RegisterLayout/TermsToggle"));
  ASSERT_TRUE(Tap("Canvas/SafeArea/RegisterLayout/RegisterBottomLayout/RegisterButton"));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_QUICK_LAUNCH, 10));
  auto fields = FieldsOf("user/regist");
  EXPECT_EQ(FieldValue(fields, "gender"), "2");
  EXPECT_EQ(FieldValue(fields, "year"), "1932");
  EXPECT_EQ(FieldValue(fields, "region_id"), "13");
}

// Display and picker treat an odd stored year differently: the form prints 1900 as it is, while
// the picker has no row for it and falls back to row 0. Confirming without a drag is then enough
// to overwrite it with 9999.
TEST_F(RegisterScreenTest, AStoredYearOutsideTheListSelectsUnspecifiedButIsShown) {
  PlayerPrefs::SetInt(PlayerPrefSetting::REGISTER_AGE_INDEX, 1900);
  OpenFirstRegistration();
  EXPECT_EQ(Shown("Age"), "1900");
  EXPECT_EQ(AgePicker()->CurrentRowIndex_, 0);
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/RegisterLayout/AgeButton"));
  Idle();
  EXPECT_EQ(List(kAgeList)->CurrentIndex(), 0);
  EXPECT_EQ(Shown("Age"), "1900") << "shown until a confirm replaces it";
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/AgePicker/Panel/ConfirmButton"));
  Idle();
  EXPECT_EQ(PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_AGE_INDEX, 0), 9999);
  EXPECT_EQ(Shown("Age"), LocalizationManager::GetTranslation("REGISTRATION/UNSPECIFIED"));
}

TEST_F(RegisterScreenTest, EditingTheYearPersistsOnlyWhenTheServerAcceptedIt) {
  const std::string userId = RegisterOnServer();
  PlayerPrefs::SetInt(PlayerPrefSetting::REGISTER_GENDER_INDEX, 2);
  PlayerPrefs::SetInt(PlayerPrefSetting::REGISTER_ADDRESS_INDEX, 13);
  // Belongs to the id 13 stored above; the two keys have to describe the same region.
  PlayerPrefs::SetString(PlayerPrefSetting::REGISTER_ADDRESS_RESULT, "REGISTRATION/PREFECTURES/TOKYO_13");
  enum class Leave { BackKey, BackButton, Save };
  for (Leave leave : {Leave::BackKey, Leave::BackButton, Leave::Save}) {
    SCOPED_TRACE(static_cast<int>(leave));
    // Each round starts again from 1990, because the round before may have left another year.
    PlayerPrefs::SetInt(PlayerPrefSetting::REGISTER_AGE_INDEX, 1990);
    // "Reset" in the log is the sign that old values were put back. Without clearing, the lines
    // from the two back rounds would fail the Save round, which expects none.
    Debug::Clear();
    ASSERT_TRUE(Open(GlobalManager::SCENE_SETTING, false));
    ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/List/Content/UserSetting"));
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_REGISTER));
    EXPECT_EQ(Found<Text>("Canvas/SafeArea/TopBar/Title").text,
              LocalizationManager::GetTranslation("SETTINGS/BUTTON/USER"));
    EXPECT_NE(GameObject::Find("Canvas/SafeArea/RegisterLayout/UserSettingBottomLayout"), nullptr);
    EXPECT_EQ(GameObject::Find("Canvas/SafeArea/RegisterLayout/RegisterBottomLayout"), nullptr);
    EXPECT_EQ(Shown("Age"), "1990");

    ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/RegisterLayout/AgeButton"));
    Idle();
    // 1990 - 1930 + 1 = 61. Dragging 5 rows on gives row 66, which is 1995.
    EXPECT_EQ(List(kAgeList)->CurrentIndex(), 61);
    DragRows(kAgeList, 5);
    ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/AgePicker/Panel/ConfirmButton"));
    Idle();
    // The picker's confirm already writes the new year to the preferences. Until the user leaves
    // the screen it is provisional: Save keeps it, and both ways back restore 1990.
    EXPECT_EQ(PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_AGE_INDEX, 0), 1995);
    EXPECT_EQ(Shown("Age"), "1995");

    if (leave == Leave::BackKey) {
      PressBack();
    } else {
      const char* button = leave == Leave::Save ? "SaveButton" : "BackButton";
      ASSERT_TRUE(TapWhenIdle(std::string("Canvas/SafeArea/RegisterLayout/UserSettingBottomLayout/") + button));
    }
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING, 10));
    if (leave == Leave::Save) {
      EXPECT_EQ(PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_AGE_INDEX, 0), 1995);
      auto fields = FieldsOf("user/edit");
      // The fields of a registration plus user_id in second place, which tells the server whose
      // profile changes.
      EXPECT_EQ(FieldNames(fields), (std::vector<std::string>{"api_key", "user_id", "year", "gender", "region_id",
                                                              "device_id"}));
      EXPECT_EQ(FieldValue(fields, "user_id"), userId);
      EXPECT_EQ(FieldValue(fields, "year"), "1995");
      EXPECT_FALSE(Debug::Contains("Reset"));
    } else {
      EXPECT_EQ(PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_AGE_INDEX, 0), 1990) << "the old year is back";
      EXPECT_TRUE(Debug::Contains("Reset"));
    }
    // The other stored facts are as they were either way.
    EXPECT_EQ(PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_GENDER_INDEX, 0), 2);
    EXPECT_EQ(PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_ADDRESS_INDEX, 0), 13);
    EXPECT_EQ(PlayerPrefs::GetString(PlayerPrefSetting::IS_REGISTERED, ""), userId);
  }
}

TEST_F(RegisterScreenTest, QuittingWhileEditingPutsTheOldValuesBack) {
  RegisterOnServer();
  PlayerPrefs::SetInt(PlayerPrefSetting::REGISTER_GENDER_INDEX, 1);
  ASSERT_TRUE(Open(GlobalManager::SCENE_REGISTER));
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/RegisterLayout/OtherButton"));
  // The third choice is stored as 99, not 3, and at once, before anything is saved.
  EXPECT_EQ(PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_GENDER_INDEX, 0), 99);
  // The platform says the app is quitting, with the screen open.
  ApplicationEvents::Of(engine->services()).RaiseQuitting();
  // No frame runs between the event and this check, so the old value has to be restored while the
  // event is being raised. Work put off to a later frame would fail here.
  EXPECT_EQ(PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_GENDER_INDEX, 0), 1);
  EXPECT_TRUE(Debug::Contains("Reset"));
}

TEST_F(RegisterScreenTest, ANewRegistrationCancelsTheRunningOne) {
  // Keeps the first request unanswered long enough for the second to overtake it.
  ASSERT_TRUE(Server().SetFault("user/regist", "delay:1500@1"));
  std::vector<std::string> answers;
  int failures = 0;
  // The callbacks write to locals of the test by reference. The prefixes "first" and "second" tell
  // which request delivered an answer.
  UserManager::Instance->Register(
      1, 1980, 9999, [&](const std::string& id) { answers.push_back("first " + id); },
      [&](const std::string&) { ++failures; }, false);
  engine->RunFrames(5);
  // Makes sure that the first request really is running; otherwise the second would have nothing
  // to cancel.
  EXPECT_TRUE(UserManager::Instance->IsBusy());
  UserManager::Instance->Register(
      2, 1990, 13, [&](const std::string& id) { answers.push_back("second " + id); },
      [&](const std::string&) { ++failures; }, false);
  // The server answers in real time, and under load later than ten seconds of the
  // virtual clock (a few hundred quick frames) would allow.
  const auto answerBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Also comes true when the deadline passes, so this assertion alone does not show that an answer
  // came. The check for an empty list right after it does.
  ASSERT_TRUE(engine->RunUntil([&] { return !answers.empty() || std::chrono::steady_clock::now() > answerBy; }, 1e6));
  ASSERT_FALSE(answers.empty());
  // Long enough (in real time: the server's delay is) for the first request's answer to
  // have come, had it been kept.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
  // The 2000 ms only begin once the second answer is in, so they outlast the first request's delay
  // of 1500.
  engine->RunUntil([&] { return std::chrono::steady_clock::now() > until; }, 1e6);
  ASSERT_EQ(answers.size(), 1u);
  // Eight characters: "second " takes seven, and the eighth is the "U" that starts a user id.
  EXPECT_EQ(answers[0].substr(0, 8), "second U");
  // A replaced request ends silently, calling neither its success nor its failure callback. The
  // user therefore sees no error for a request given up on purpose.
  EXPECT_EQ(failures, 0);
  EXPECT_FALSE(UserManager::Instance->IsBusy());
}
