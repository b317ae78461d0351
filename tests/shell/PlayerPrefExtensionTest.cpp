/*
 * Checks stored preferences from the typed helpers down to the file on disk. Booleans are kept as
 * ints, and int arrays as bytes in Base64 text under a string key. Reading an array reverses those
 * steps and gives an empty array when one of them fails, leaving the stored text alone. The file
 * store is tested by opening a second store on the same path, which can only know what reached the
 * disk.
 */
#include <filesystem>
#include <fstream>

#include "engine/Base64.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "shell/PlayerPrefExtension.h"
#include "support/AppFixture.h"

using namespace arstage;
using arstage::test::AppFixture;

using PrefsTest = AppFixture;

TEST_F(PrefsTest, BooleansReadOnlyOneAsTrue) {
  // The default counts only while the key is missing: once false is stored, a default of true no
  // longer matters.
  EXPECT_TRUE(PlayerPrefExtension::GetBool("X", true));
  PlayerPrefExtension::SetBool("X", false);
  EXPECT_FALSE(PlayerPrefExtension::GetBool("X", true));
  PlayerPrefs::SetInt("X", 2);
  EXPECT_FALSE(PlayerPrefExtension::GetBool("X"));
  EXPECT_FALSE(PlayerPrefExtension::GetBool("absent"));
}

TEST_F(PrefsTest, IntArraysUseTheDocumentedBytes) {
  ASSERT_TRUE(PlayerPrefExtension::SetIntArray("A", {1, 2}));
  // A leading 1 marks an int array, then each int takes four bytes, lowest first, so 1 becomes 1 0
  // 0 0. An empty array is the marker alone, which encodes as "AQ==".
  std::vector<unsigned char> expected{1, 1, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(PlayerPrefs::GetString("A"), Base64Encode(expected));
  EXPECT_EQ(PlayerPrefExtension::GetIntArray("A"), (std::vector<int>{1, 2}));
  ASSERT_TRUE(PlayerPrefExtension::SetIntArray("E", {}));
  EXPECT_EQ(PlayerPrefs::GetString("E"), "AQ==");
  EXPECT_TRUE(PlayerPrefExtension::GetIntArray("E").empty());
  // Covers the sign bit and the largest int, where a slip in joining the four bytes would show.
  PlayerPrefExtension::SetIntArray("N", {-1, 0x7fffffff});
  EXPECT_EQ(PlayerPrefExtension::GetIntArray("N"), (std::vector<int>{-1, 0x7fffffff}));
  EXPECT_TRUE(PlayerPrefExtension::GetIntArray("absent").empty());
}

TEST_F(PrefsTest, RejectedArraysReadEmptyAndStayStored) {
  // The first case has five bytes after the marker, which is not a whole number of ints; the
  // second lacks even the marker; the third has a whole int but the wrong marker, so it gets the
  // other message.
  struct Case {
    std::vector<unsigned char> bytes;
    std::string error;
  } cases[] = {
      {{1, 1, 0, 0, 0, 2}, "Corrupt preference file for K"},
      {{}, "Corrupt preference file for K"},
      {{0, 1, 0, 0, 0}, "K is not a Int32 array"},
  };
  for (auto& c : cases) {
    Debug::Clear();
    std::string stored = Base64Encode(c.bytes);
    PlayerPrefs::SetString("K", stored);
    EXPECT_TRUE(PlayerPrefExtension::GetIntArray("K").empty());
    EXPECT_TRUE(Debug::Contains(c.error, LogLevel::Error)) << c.error;
    EXPECT_EQ(PlayerPrefs::GetString("K"), stored);
  }
  PlayerPrefs::SetString("K", "not base64!");
  EXPECT_TRUE(PlayerPrefExtension::GetIntArray("K").empty());
}

TEST(Base64Test, RoundTripsAndRejectsBadText) {
  // Lengths 0 to 7 meet each padding form, since that depends on the length modulo 3. The byte
  // values wrap past 255: 200, 237, then 274 becomes 18.
  for (size_t n = 0; n < 8; ++n) {
    std::vector<unsigned char> v;
    for (size_t i = 0; i < n; ++i) v.push_back(static_cast<unsigned char>(i * 37 + 200));
    auto back = Base64Decode(Base64Encode(v));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
  }
  // In order: too short, padding in the middle, padding only, a letter after padding, a character
  // outside the alphabet, and data after a finished group.
  for (const char* bad : {"A", "AB=C", "====", "AQ=A", "A*==", "AQ==AQ=="}) EXPECT_FALSE(Base64Decode(bad)) << bad;
}

TEST(FilePreferenceStoreTest, SurvivesRestartAndATornFile) {
  // The process id keeps parallel runs apart, and clearing the directory first removes leftovers
  // of an earlier run with the same id.
  auto dir = std::filesystem::temp_directory_path() / ("prefs-test-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::string path = (dir / "prefs.json").string();
  {
    FilePreferenceStore s(path);
    s.SetInt("TUTORIAL_SETTING", 1);
    s.SetString("IS_REGISTER_2", "user-42");
  }
  {
    FilePreferenceStore s(path);  // a new process reads what the last one wrote
    EXPECT_EQ(s.GetInt("TUTORIAL_SETTING", 0), 1);
    EXPECT_EQ(s.GetString("IS_REGISTER_2", ""), "user-42");
    EXPECT_FALSE(s.HasKey("nothing"));
    s.DeleteAll();
    EXPECT_FALSE(s.HasKey("TUTORIAL_SETTING"));
  }
  // No temporary files are left beside the store.
  for (auto& e : std::filesystem::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "prefs.json");
  // A cut-off object, raw bytes, valid JSON that is not an object, and a text where an int
  // belongs. The explicit length 10 keeps the leading zero byte, which would otherwise end the
  // string at once.
  for (std::string torn : {std::string("{\"A\": {\"i\": 1}, \"B\""), std::string("\x00\xff garbage", 10),
                           std::string("[1,2]"), std::string("{\"A\": {\"i\": \"x\"}}")}) {
    { std::ofstream(path, std::ios::binary) << torn; }
    Debug::Clear();
    FilePreferenceStore s(path);
    EXPECT_TRUE(Debug::Contains("Preference store is damaged", LogLevel::Error));
    EXPECT_FALSE(s.HasKey("A"));
    s.SetInt("A", 5);  // and it keeps working
    // The first store is still open here, so the value must have reached the file during SetInt
    // and not in a destructor.
    FilePreferenceStore again(path);
    EXPECT_EQ(again.GetInt("A", 0), 5);
  }
  std::filesystem::remove_all(dir);
}
