#pragma once
// The markerless list screen open on a content folder with floor media (a picture, a clip,
// a tone), its list fetched from the server: where floor-screen tests start.
#include <memory>
#include <string>

#include "engine/ShownContent.h"
#include "server/ContentEntity.h"
#include "support/ScreenFixture.h"

namespace arstage::test {

// The floor media every such folder has: media/blue.png, media/clip.mp4 (a test pattern
// of `clipSeconds`) and media/tone.m4a (a 440 Hz tone of `toneSeconds`).
inline void WriteFloorMedia(const fs::path& dir, int clipSeconds, int toneSeconds) {
  WritePng(dir / "media/blue.png", 64, 48, 30, 30, 220);
  if (!RunQuiet("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=" +
                std::to_string(clipSeconds) + " -c:v libx264 -pix_fmt yuv420p '" + (dir / "media/clip.mp4").string() +
                "'"))
    ADD_FAILURE() << "the test video cannot be made";
  if (!RunQuiet("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=" + std::to_string(toneSeconds) +
                " -c:a aac '" + (dir / "media/tone.m4a").string() + "'"))
    ADD_FAILURE() << "the test sound cannot be made";
}

class FloorScreenFixture : public ScreenFixture {
 protected:
  void SetUp() override {
    if (!HaveFfmpegTool()) GTEST_SKIP() << "ffmpeg is not installed";
    ScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    ShownContents::Clear();
    ASSERT_TRUE(Open(GlobalManager::SCENE_MARKERLESS_MENU));
    list = FetchList(MarkerType::MARKERLESS);
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override {
    ScreenFixture::TearDown();
    ShownContents::Clear();
  }

  // The item's file fetched into the cache, then the floor screen opened on it as the
  // browser does (from `frame` for a video).
  bool OpenOnFloor(const std::string& code, int64_t frame = 0) {
    auto content = (*list)[code]->ContentData->front();
    const std::string path = CachedPath(code, content);
    if (path.empty()) return false;
    return Open(GlobalManager::SCENE_MARKERLESS_CAM,
                MakeParameters({content->Type.value_or(""), code, content, path, (*list)[code]->Name.value_or(""),
                                false, frame, std::string(MarkerType::MARKERLESS)}),
                true);
  }

  std::shared_ptr<ContentEntity> list;
};

}  // namespace arstage::test
