// The demo session of the README's run command, played in-process against the
// reference server with the same script runner.
#include "app/ScriptRunner.h"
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
