// The choice of one content among several: weights, daily windows and the re-roll rule,
// always by the server's clock as the app learns it from replies of the reference server.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "library/ConditionController.h"
#include "library/ContentHelper.h"
#include "library/LibraryFixture.h"
#include "server/ServerJson.h"

using namespace arstage;
using arstage::test::LibraryFixture;
using Json = nlohmann::json;

namespace {

constexpr const char* MARKER = MarkerType::MARKER;

// Builds one content as the server would send it. Without a weight and a window there is no
// "Condition" key at all, which is a different case from a weight of 0, so the tests can tell
// unweighted contents from zero-weighted ones.
Json Weighted(const std::string& code, int id, std::optional<int> weight, Json window = nullptr) {
  Json c = {{"ContentCode", code}, {"Type", "video"}, {"Content", {{"Link", {{"Id", id}}}}}};
  if (weight || !window.is_null()) {
    c["Condition"] = Json::object();
    if (weight) c["Condition"]["Propability"] = *weight;
    if (!window.is_null()) c["Condition"]["PossibleTime"] = window;
  }
  return c;
}

// A null pointer becomes a JSON null, which stands for an open end. The flag says whether the span
// between the ends is the allowed time (true) or the blocked time (false).
Json Window(const char* start, const char* end, bool allowed) {
  return {{"Start", start ? Json(start) : Json(nullptr)},
          {"End", end ? Json(end) : Json(nullptr)},
          {"PossibleType", allowed}};
}

// Goes through JSON text and the server decoder instead of filling the structs by hand, so the
// records reach the controller in the form that decoding a reply gives them.
std::shared_ptr<MainInfoData> Item(const std::string& code, Json contents, Json usage = nullptr) {
  Json j = {{"Code", code}, {"ContentData", std::move(contents)}};
  if (!usage.is_null()) j["Usage"] = std::move(usage);
  auto decoded = ServerJson::Decode<MainInfoData>(j.dump());
  EXPECT_TRUE(decoded) << decoded.error().message();
  return decoded.value();
}

std::vector<std::string> Codes(const std::vector<std::shared_ptr<ContentData>>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c->ContentCode.value_or(""));
  return out;
}

// A null content reads "(none)" and a content without a code reads "", so a failed comparison
// shows which of the two came back.
std::string CodeOf(const std::shared_ptr<ContentData>& c) { return c ? c->ContentCode.value_or("") : "(none)"; }

// Replaces the random source with a fixed answer and notes each range asked for, so a test chooses
// the pick by setting r before the check. The clock comes from the fixed time of the reference
// server, and moving it goes through SetServerTime.
class ConditionControllerTest : public LibraryFixture {
 protected:
  // One marker, MD, with two contents of equal weight: a draw of 1 gives D1 and a draw of 2 gives
  // D2. They point to files that the base fixture makes, because the download test needs a content
  // the server can really deliver.
  std::string Manifest() const override {
    Json contents = Json::array(
        {{{"ContentCode", "D1"}, {"Type", "video"}, {"Content", "media/a.mp4"}, {"Condition", {{"Propability", 1}}}},
         {{"ContentCode", "D2"}, {"Type", "video"}, {"Content", "media/b.mp4"}, {"Condition", {{"Propability", 1}}}}});
    return Json{
        {"Clients",
         {{{"ClientId", 1}, {"MarkerSet", "sets/c1.set"}, {"Markers", {{{"Code", "MD"}, {"ContentData", contents}}}}}}}}
        .dump();
  }
  void SetUp() override {
    LibraryFixture::SetUp();
    // The answer is not clamped to the range asked for, so a test must keep r between lo and hi
    // itself. The lambda holds this, so it must not outlive the fixture; TearDown takes it out
    // again.
    ConditionController::SetRandom([this](int64_t lo, int64_t hi) {
      asked.emplace_back(lo, hi);
      return r;
    });
  }
  void TearDown() override {
    ConditionController::SetRandom(nullptr);
    LibraryFixture::TearDown();
  }

  // Hands back the controller's answer and records nothing itself. Tests that need the pick to be
  // found again by a later check use Scan.
  std::shared_ptr<ContentData> Check(const std::shared_ptr<MainInfoData>& item, bool& rerolled) {
    return ConditionController::Check(MARKER, item, rerolled);
  }
  // A check whose new draw is recorded as the marker screen records it.
  std::string Scan(const std::shared_ptr<MainInfoData>& item, bool* rerolledOut = nullptr) {
    bool rerolled = false;
    auto c = Check(item, rerolled);
    // Only a new draw is recorded, dated with the server's time. Recording a kept pick as well
    // would hand the history a later date, and the re-roll rule compares that date with the
    // re-roll moment.
    if (rerolled)
      Manager().UpdateHistory(MARKER, ContentHelper::ParseDate(Request::ServerDateTime()), "", item, c, false);
    if (rerolledOut) *rerolledOut = rerolled;
    return CodeOf(c);
  }

  int64_t r = 1;
  std::vector<std::pair<int64_t, int64_t>> asked;
};

TEST_F(ConditionControllerTest, NothingIsAvailableUntilTheServerTellsTheTime) {
  auto item = Item("A", {Weighted("A1", 1, std::nullopt)});
  // Starts as true so that the false expected below proves the check sets the flag itself and does
  // not leave it as it was.
  bool rerolled = true;
  EXPECT_EQ(Check(item, rerolled), nullptr);
  EXPECT_FALSE(rerolled);
  // Any reply carries the server's time; the list itself is not used here. The same item that had
  // no content a moment ago now has one.
  Fetch(MARKER);
  // One content without a condition: always it, and every draw is a new one.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(CodeOf(Check(item, rerolled)), "A1");
    EXPECT_TRUE(rerolled);
  }
  EXPECT_TRUE(Debug::Contains("Reroll"));
  EXPECT_TRUE(asked.empty()) << "no weights, no random number";
}

TEST_F(ConditionControllerTest, WeightsPickByTheRunningTotal) {
  Fetch(MARKER);
  // The running totals are 1 and 4, so a roll of 1 falls on W1 and the rolls 2, 3 and 4 fall on
  // W2.
  auto item = Item("W", {Weighted("W1", 1, 1), Weighted("W2", 2, 3)});
  for (int64_t roll = 1; roll <= 4; ++roll) {
    r = roll;
    bool rerolled = false;
    EXPECT_EQ(CodeOf(Check(item, rerolled)), roll == 1 ? "W1" : "W2") << "r = " << roll;
    EXPECT_TRUE(rerolled);
    ASSERT_FALSE(asked.empty());
    // Both ends of the range belong to it: from 1 up to the sum of the weights, 1 + 3 = 4.
    EXPECT_EQ(asked.back(), (std::pair<int64_t, int64_t>{1, 4}));
  }
  asked.clear();
  // With all weights 0, or none given, the first content wins. U1 has no weight, so a roll of 1
  // passes it and lands on U2. B1 drops out for its negative weight, which leaves B2 with 0 to be
  // taken. The two H weights sum to 4294967294, and a roll of 2147483648 is one past H1's share,
  // so a 32-bit total would go wrong here.
  struct Case {
    const char* name;
    Json contents;
    int64_t roll;
    const char* expected;
  } cases[] = {
      {"all weights 0", {Weighted("Z1", 1, 0), Weighted("Z2", 2, 0)}, 1, "Z1"},
      {"no conditions", {Weighted("N1", 1, std::nullopt), Weighted("N2", 2, std::nullopt)}, 1, "N1"},
      {"only weighted ones are walked", {Weighted("U1", 1, std::nullopt), Weighted("U2", 2, 2)}, 1, "U2"},
      {"a negative weight is no candidate", {Weighted("B1", 1, -5), Weighted("B2", 2, 0)}, 1, "B2"},
      {"weights past 32 bits add up", {Weighted("H1", 1, 2147483647), Weighted("H2", 2, 2147483647)}, 2147483648, "H2"},
  };
  for (const auto& c : cases) {
    r = c.roll;
    bool rerolled = false;
    EXPECT_EQ(CodeOf(Check(Item(c.name, c.contents), rerolled)), c.expected) << c.name;
  }
  EXPECT_EQ(Debug::Count("weight -5"), 1u);
  // Called directly with no candidates, the weight step answers null; a whole check of an item
  // with an empty list does the same.
  EXPECT_EQ(ConditionController::CheckPropability("E", {}), nullptr);
  bool rerolled = true;
  EXPECT_EQ(Check(Item("E", Json::array()), rerolled), nullptr);
  EXPECT_FALSE(rerolled) << "nothing drawn";
}

TEST_F(ConditionControllerTest, TimeWindowsOfTheServerDay) {
  auto at = [](int h, int m, int s = 0) { return DateTime{2024, 5, 10, h, m, s}; };
  // Both ends count to the second: 10:00 to 12:00 still holds at 12:00:00 and no longer at
  // 12:00:01, and a blocked window mirrors this. A window does not wrap past midnight: no time is
  // both after 22:00 and before 02:00, so the allowed one never opens and the blocked one never
  // blocks. A missing end lifts the restriction. An end of "1.00:00:00" is 24 hours, which covers
  // the last second of the day.
  struct Case {
    Json window;
    DateTime now;
    bool available;
  } cases[] = {
      {Window("10:00", "10:00", true), at(3, 0), true},  // equal ends: no window
      {Window("10:00", "10:00", false), at(10, 0), true},
      {Window("22:00", "02:00", true), at(23, 0), false},  // an allowed window that ends before it starts
      {Window("22:00", "02:00", true), at(1, 0), false},
      {Window("22:00", "02:00", true), at(12, 0), false},
      {Window("22:00", "02:00", false), at(23, 0), true},  // ... and a blocked one
      {Window("22:00", "02:00", false), at(1, 0), true},
      {Window("10:00", "12:00", true), at(9, 59, 59), false},
      {Window("10:00", "12:00", true), at(10, 0), true},
      {Window("10:00", "12:00", true), at(12, 0), true},
      {Window("10:00", "12:00", true), at(12, 0, 1), false},
      {Window("10:00", "12:00", false), at(10, 0), false},
      {Window("10:00", "12:00", false), at(12, 0), false},
      {Window("10:00", "12:00", false), at(12, 0, 1), true},
      {Window("09:30:15", "09:30:20", true), at(9, 30, 16), true},
      {Window("0.10:00:00", "1.00:00:00", true), at(23, 59, 59), true},
      {Window(nullptr, "12:00", true), at(13, 0), true},
      {Window("10:00", nullptr, false), at(11, 0), true},
  };
  for (const auto& c : cases) {
    auto item = Item("T", {Weighted("T1", 1, 1, c.window)});
    // The time is passed in, so this step needs no reply from the server, and the window alone
    // decides whether the single content is left.
    auto left = ConditionController::CheckValidTime(*item->ContentData, c.now);
    EXPECT_EQ(left.size(), c.available ? 1u : 0u) << c.window.dump() << " at " << c.now.ToString();
  }
  // The order of what is left is kept; an unreadable window drops only its content.
  auto item = Item("T", {Weighted("K1", 1, 1), Weighted("K2", 2, 1, Window("10h", "12:00", true)),
                         Weighted("K3", 3, 1, Window("08:00", "20:00", true)),
                         Weighted("K4", 4, 1, Window("08:00", "24:00", true))});
  // The second pass over the same record checks that the warnings counted below are not repeated.
  for (int i = 0; i < 2; ++i)
    EXPECT_THAT(Codes(ConditionController::CheckValidTime(*item->ContentData, at(12, 0))),
                ::testing::ElementsAre("K1", "K3"));
  EXPECT_EQ(Debug::Count("Content K2: time window"), 1u) << "one warning per content";
  // "24:00" is unreadable because hours end at 23; the end of the day has to be written with a day
  // part, as "1.00:00:00".
  EXPECT_EQ(Debug::Count("Content K4: time window"), 1u);
  EXPECT_EQ(item->ContentData->size(), 4u) << "the server's record is not changed";
}

// An optional day count and a dot, then hours up to 23, minutes, and optional seconds up to 59;
// blanks around the text are ignored. "1.02:03:04" is 86400 + 7200 + 180 + 4 = 93784 seconds.
// Anything else gives nullopt instead of a partly read value.
TEST(ConditionTimeSpanTest, FormsOfATimeSpan) {
  struct Case {
    const char* text;
    std::optional<int64_t> seconds;
  } cases[] = {
      {"04:00", 4 * 3600},        {"4:05", 4 * 3600 + 300},
      {"23:59:59", 86399},        {"1.02:03:04", 93784},
      {"0.10:00", 36000},         {" 10:00 ", 36000},
      {"24:00", std::nullopt},    {"10:60", std::nullopt},
      {"10:00:60", std::nullopt}, {"10", std::nullopt},
      {"", std::nullopt},         {"10:", std::nullopt},
      {"-1:00", std::nullopt},    {"10:00:00:00", std::nullopt},
      {"100:00", std::nullopt},   {"1.", std::nullopt},
      {"a.10:00", std::nullopt},  {"10:0a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ConditionController::ParseTimeSpan(c.text), c.seconds) << '"' << c.text << '"';
}

TEST_F(ConditionControllerTest, AFixedPickIsDrawnAgainAfterTheDailyReRollTime) {
  Json usage = {{"FixRandom", true}, {"RerollTime", "04:00"}};
  auto item = Item("FX", {Weighted("F1", 1, 1), Weighted("F2", 2, 1)}, usage);
  auto late = Item("FL", {Weighted("G1", 3, 1), Weighted("G2", 4, 1)}, usage);
  bool rerolled = false;

  SetServerTime("2024-05-09 23:00:00");
  r = 1;
  EXPECT_EQ(Scan(item), "F1");
  r = 2;  // every draw from here on would pick the second content
  SetServerTime("2024-05-10 03:59:59");
  // The first draw logged "Reroll" too, so the log is emptied before checking that this scan does
  // not.
  Debug::Clear();
  EXPECT_EQ(Scan(item, &rerolled), "F1");
  EXPECT_FALSE(rerolled);
  EXPECT_TRUE(Debug::Contains("server date: 2024-05-10 03:59:59"));
  EXPECT_TRUE(Debug::Contains("reroll date: 2024-05-10 04:00:00"));
  EXPECT_TRUE(Debug::Contains("create date: 2024-05-09 23:00:00"));
  // From the create date, 23:00:00, to the re-roll moment, 04:00:00, are 5 hours or 18000 seconds,
  // and from the server's date to that moment is 1 second.
  EXPECT_TRUE(Debug::Contains("18000:1"));
  EXPECT_FALSE(Debug::Contains("Reroll"));
  SetServerTime("2024-05-10 04:00:00");
  EXPECT_EQ(Scan(item), "F1") << "the moment itself still keeps";
  // One second later the pick is older than the re-roll moment and the clock is past it; a new
  // draw needs both.
  SetServerTime("2024-05-10 04:00:01");
  EXPECT_EQ(Scan(item, &rerolled), "F2");
  EXPECT_TRUE(rerolled);
  EXPECT_TRUE(Debug::Contains("Reroll"));

  // A pick made after today's re-roll moment lasts the rest of the day.
  SetServerTime("2024-05-10 05:00:00");
  r = 1;
  EXPECT_EQ(Scan(late), "G1");
  r = 2;
  // The pick dates from 05:00, after that day's 04:00, so it holds through midnight until 04:00 of
  // the next day. With r at 2, a wrong redraw would show as G2.
  for (const char* time :
       {"2024-05-10 05:00:00", "2024-05-10 12:00:00", "2024-05-10 23:59:59", "2024-05-11 03:00:00"}) {
    SetServerTime(time);
    EXPECT_EQ(Scan(late, &rerolled), "G1") << time;
    EXPECT_FALSE(rerolled) << time;
    EXPECT_EQ(Scan(item), "F2") << time;
  }
  SetServerTime("2024-05-11 04:30:00");
  EXPECT_EQ(Scan(late, &rerolled), "G2");
  EXPECT_TRUE(rerolled);
}

TEST_F(ConditionControllerTest, AReRollDayOnlyReRollsOnThatDay) {
  // Day "1" is Monday, as the log line checked below spells out.
  Json usage = {{"FixRandom", true}, {"RerollTime", "04:00"}, {"RerollDayWeek", "1"}};
  auto item = Item("DW", {Weighted("M1", 1, 1), Weighted("M2", 2, 1)}, usage);
  SetServerTime("2024-05-09 12:00:00");  // a Thursday
  r = 1;
  EXPECT_EQ(Scan(item), "M1");
  r = 2;
  // Two times on Friday, one on Sunday and one on Monday before 04:00. The Friday ones are past
  // the daily re-roll time, so they would draw again if the day were ignored.
  for (const char* time :
       {"2024-05-10 04:00:01", "2024-05-10 23:00:00", "2024-05-12 12:00:00", "2024-05-13 03:00:00"}) {
    SetServerTime(time);
    // Emptied in each round so that the "Monday" line must come from this very check.
    Debug::Clear();
    bool rerolled = true;
    EXPECT_EQ(Scan(item, &rerolled), "M1") << time;
    EXPECT_FALSE(rerolled);
    EXPECT_TRUE(Debug::Contains("Monday")) << time;
  }
  SetServerTime("2024-05-13 04:00:01");  // Monday after the re-roll time
  EXPECT_EQ(Scan(item), "M2");

  // A day that cannot be read keeps the pick, with one warning.
  Json bad = {{"FixRandom", true}, {"RerollTime", "04:00"}, {"RerollDayWeek", "Mon"}};
  auto odd = Item("DX", {Weighted("O1", 3, 1), Weighted("O2", 4, 1)}, bad);
  r = 1;
  EXPECT_EQ(Scan(odd), "O1");
  r = 2;
  // The pick dates from 04:00:01 the day before and the clock is past 04:00 again, so taking an
  // unreadable day for "no day given" would draw O2.
  SetServerTime("2024-05-14 05:00:00");
  EXPECT_EQ(Scan(odd), "O1");
  EXPECT_EQ(Scan(odd), "O1");
  EXPECT_EQ(Debug::Count("re-roll day \"Mon\""), 1u);
  // So does a re-roll time that cannot be read.
  auto late =
      Item("DY", {Weighted("Q1", 5, 1), Weighted("Q2", 6, 1)}, {{"FixRandom", true}, {"RerollTime", "4 o'clock"}});
  r = 1;
  EXPECT_EQ(Scan(late), "Q1");
  r = 2;
  // A full day after the pick, so falling back to some default time of day would very likely show
  // as Q2.
  SetServerTime("2024-05-15 05:00:00");
  EXPECT_EQ(Scan(late), "Q1");
  EXPECT_EQ(Scan(late), "Q1");
  EXPECT_EQ(Debug::Count("re-roll time \"4 o'clock\""), 1u);
}

TEST_F(ConditionControllerTest, AKeptPickIsTheHistorysUntilTheServerDropsIt) {
  // Brings the server's time; without it the check would find nothing available.
  Fetch(MARKER);
  auto item = Item("KP", {Weighted("P1", 1, 1), Weighted("P2", 2, 1), Weighted("P3", 3, 1)}, {{"FixRandom", true}});
  r = 2;
  EXPECT_EQ(Scan(item), "P2");
  auto stored = Manager().GetHistory(MARKER, "KP")->contentData;
  // Without a re-roll time the pick stays for as long as the server lists it, and the
  // answer is the history's own record.
  auto sameOffer =
      Item("KP", {Weighted("P1", 1, 1), Weighted("P2", 2, 1), Weighted("P3", 3, 1)}, {{"FixRandom", true}});
  r = 3;
  bool rerolled = true;
  // Compares pointers, not values. sameOffer was decoded anew and has its own P2 object, so
  // equality holds only if the history's record is returned.
  EXPECT_EQ(Check(sameOffer, rerolled), stored);
  EXPECT_FALSE(rerolled);
  // The server no longer offers it: a new draw.
  auto without = Item("KP", {Weighted("P1", 1, 1), Weighted("P3", 3, 1)}, {{"FixRandom", true}});
  // P1 and P3 remain with running totals of 1 and 2, so a roll of 2 gives P3.
  r = 2;
  Debug::Clear();
  EXPECT_EQ(CodeOf(Check(without, rerolled)), "P3");
  EXPECT_TRUE(rerolled);
  EXPECT_TRUE(Debug::Contains("Reroll"));
  // Without FixRandom every check draws.
  auto free = Item("KP", {Weighted("P1", 1, 1), Weighted("P2", 2, 1)});
  // The item has the same code as the recorded pick P2, so getting P1 shows that the history is
  // not consulted for the choice.
  r = 1;
  EXPECT_EQ(CodeOf(Check(free, rerolled)), "P1");
  EXPECT_TRUE(rerolled);
}

TEST_F(ConditionControllerTest, ThePickBeingDownloadedStaysThePick) {
  auto list = Fetch(MARKER);
  ASSERT_TRUE(list && list->ContainsKey("MD"));
  // The record comes from the server's own list, because its content must carry a link id that the
  // server knows. It has no "Usage", so without the download each check would draw anew.
  auto item = (*list)["MD"];
  r = 1;
  EXPECT_EQ(Scan(item), "D1");
  auto d1 = (*item->ContentData)[0];
  // The transfer of D1's file never gets anywhere.
  ASSERT_TRUE(server->SetFault("file:marker_condition/content/" + std::to_string(d1->Content->Link->Id), "stall:0"));
  // The transfer runs under the item's code, MD, and not under the content's; the wait and the
  // cancel below use the same key.
  Request::LoadContent("MD", d1, std::nullopt, false);
  // The checks must not start before the transfer is known to be under way, since that is what
  // holds the pick.
  ASSERT_TRUE(engine->RunUntil([] { return Request::IsDownloading("MD"); }, 10));
  r = 2;
  Debug::Clear();
  for (int i = 0; i < 3; ++i) {
    bool rerolled = true;
    EXPECT_EQ(CodeOf(Check(item, rerolled)), "D1");
    EXPECT_FALSE(rerolled);
  }
  EXPECT_FALSE(Debug::Contains("Reroll"));
  // Ends the hold: the next check draws again, and with r still 2 of a total of 2 it gives D2.
  Request::CancelDownload("content", "MD");
  bool rerolled = false;
  EXPECT_EQ(CodeOf(Check(item, rerolled)), "D2");
  EXPECT_TRUE(rerolled);
}

}  // namespace
