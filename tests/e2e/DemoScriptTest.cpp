// The demo session of the README's run command, played in-process against the
// reference server with the same script runner.
#include <deque>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "app/ScriptRunner.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "support/ServerFixture.h"

using namespace arstage;

class DemoScriptTest : public arstage::test::ServerFixture {
 protected:
  void SetUp() override {
    startFlow = true;
    ServerFixture::SetUp();
    engine->services().app.isDebugBuild = true;  // the demo shows the development console first
    engine->services().app.version = "9.0.0";    // newer than the test content requires
  }
};

TEST_F(DemoScriptTest, TheShippedDemoScriptPasses) {
  ScriptRunner runner(*engine);
  bool ok = runner.RunFile(std::string(ARSTAGE_SOURCE_DIR) + "/assets/demo/demo-script.json");
  EXPECT_TRUE(ok) << runner.error();
}

TEST_F(DemoScriptTest, AFailingExpectationStopsTheScriptWithItsReason) {
  ScriptRunner runner(*engine);
  EXPECT_FALSE(runner.RunText(R"([{"expect_scene": "14.stamp.rally", "timeout": 0.5}])"));
  EXPECT_NE(runner.error().find("14.stamp.rally"), std::string::npos);
  EXPECT_FALSE(runner.RunText(R"([{"fly": 1}])"));
  EXPECT_FALSE(runner.RunText("not json"));
  // The runner's own line for the step names the text: it is no sign that the text came.
  EXPECT_FALSE(runner.RunText(R"([{"expect_log": "a line nobody writes", "timeout": 0.5}])"));
}

// The browser's page plays a script one animation frame at a time, and its taps are made
// by the page's runner as real touches that arrive some frames later: the first launch
// still passes, each tap step waiting until its touch has ended.
TEST_F(DemoScriptTest, AScriptPlayedAFrameAtATimeTakesItsTapsFromWhoeverMakesThem) {
  ScriptRunner runner(*engine);
  struct Touch {
    Vector2 at;
    int framesLeft;
  };
  std::deque<Touch> touches;
  uint64_t ended = 0;
  int asked = 0;
  ScriptRunner::Tapper tapper;
  tapper.tap = [&](Vector2 p) {
    touches.push_back({p, 4});
    ++asked;
  };
  tapper.ended = [&] { return ended; };
  runner.SetTapper(tapper);
  // Down two frames after the ask, up two frames later, as a browser's touch comes.
  const uint64_t sub = engine->onPreUpdate().Add([&] {
    if (touches.empty()) return;
    Touch& t = touches.front();
    if (--t.framesLeft == 2) engine->input().TouchDown(0, t.at);
    if (t.framesLeft > 0) return;
    engine->input().TouchUp(0, t.at);
    ++ended;
    touches.pop_front();
  });
  ASSERT_TRUE(runner.Start(nlohmann::json::parse(R"([
    {"tap": "DevelopmentButton", "optional": true, "timeout": 60},
    {"expect_scene": "04.tutorial", "timeout": 15},
    {"wait": 0.8}, {"tap": "NextButton"}, {"wait": 0.8}, {"tap": "NextButton"}, {"wait": 0.8}, {"tap": "NextButton"},
    {"expect_scene": "02.register", "timeout": 15},
    {"tap": "TermsToggle"}, {"tap": "RegisterButton"},
    {"expect_scene": "04.1.quick.launch.options", "timeout": 15},
    {"tap": "EnableQuickLaunchToggle"}, {"tap": "NextButton"},
    {"expect_scene": "05.marker.camera", "timeout": 15}
  ])")))
      << runner.error();
  long frames = 0;
  while (runner.Resume()) {
    engine->Tick();
    ++frames;
  }
  engine->onPreUpdate().Remove(sub);
  EXPECT_TRUE(runner.passed()) << runner.error();
  EXPECT_GE(asked, 7);
  EXPECT_TRUE(touches.empty());
  EXPECT_GT(frames, 0);
  EXPECT_FALSE(runner.Resume());  // ended: nothing more to play
}

// A tap on a menu entry while the menu still slides in is lost (the screen takes no input
// until it stops): the runner waits for it, however soon after opening the tap comes.
TEST_F(DemoScriptTest, ATapWhileTheMenuSlidesInWaitsUntilItTakesInput) {
  std::ifstream in(std::string(ARSTAGE_SOURCE_DIR) + "/assets/demo/demo-script.json");
  ASSERT_TRUE(in.good());
  nlohmann::json demo = nlohmann::json::parse(in), steps = nlohmann::json::array();
  for (const auto& step : demo) {
    steps.push_back(step);
    if (step.value("expect_scene", "") == "05.marker.camera") break;
  }
  ASSERT_EQ(steps.back().value("expect_scene", ""), "05.marker.camera") << "the demo reaches the camera screen";
  steps.push_back({{"tap", "MenuButton"}});
  steps.push_back({{"tap", "StampButton"}});
  steps.push_back({{"expect_scene", "14.stamp.rally"}});
  ScriptRunner runner(*engine);
  EXPECT_TRUE(runner.Run(steps)) << runner.error();
}

// The demo walks the app as a person does: once the first launch has reached the camera
// screen, every screen is reached by taps and the back key, never by going to it.
TEST(DemoScripts, AfterTheFirstLaunchEveryScreenIsReachedByTaps) {
  for (const char* name : {"demo-script.json", "first-launch-script.json", "camera-script.json"}) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string(ARSTAGE_SOURCE_DIR) + "/assets/demo/" + name);
    ASSERT_TRUE(in.good());
    nlohmann::json steps = nlohmann::json::parse(in);
    bool onCamera = false;
    int taps = 0, backs = 0;
    std::set<std::string> reached;
    for (const auto& step : steps) {
      if (onCamera) {
        EXPECT_FALSE(step.contains("goto")) << step.dump();
        taps += step.contains("tap");
        backs += step.contains("back");
        if (step.contains("expect_scene")) reached.insert(step["expect_scene"].get<std::string>());
      }
      if (step.value("expect_scene", "") == "05.marker.camera") onCamera = true;
    }
    EXPECT_TRUE(onCamera) << "the script reaches the camera screen";
    for (const char* scene : {"14.stamp.rally", "07.markerless.menu", "09.notice", "10.setting"})
      EXPECT_EQ(reached.count(scene), 1u) << scene;
    EXPECT_GT(taps, 0);
    EXPECT_GT(backs, 0) << "the back key comes back";
  }
}
