#pragma once
// A marker screen reduced to what drivers need: a camera at the origin looking along +z, the
// UI dispatcher, a content anchor with one driver of every type, and real media files made
// for the test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/DriverEntity.h"
#include "drivers/DriverPose.h"
#include "drivers/DriverRig.h"
#include "engine/Camera.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "engine/UI.h"
#include "engine/UIBuilder.h"
#include "server/ServerRecords.h"

namespace arstage::test {

// What a driver reported for one showing.
struct Outcome {
  int loaded = 0;
  std::vector<std::string> errors;
  DriverLoadedValues values;
  DriverLoadedCallback Loaded() {
    return [this](Vector3 r, Vector3 s, Vector3 o, float m) {
      ++loaded;
      values = {r, s, o, m};
    };
  }
  DriverErrorCallback Error() {
    return [this](const std::string& e) { errors.push_back(e); };
  }
  bool Done() const { return loaded > 0 || !errors.empty(); }
};

inline std::shared_ptr<ContentData> Content(const char* type, float scale = 1) {
  auto c = std::make_shared<ContentData>();
  c->Type = type;
  c->ContentCode = "C001";
  c->ContentName = "Intro";
  c->Scale = scale;
  return c;
}

inline DriverEntity Entity(std::shared_ptr<ContentData> data, const std::string& path, Vector2 markerSize = {640, 480},
                           bool isLocal = false) {
  return DriverEntity("M001", "Poster", markerSize, std::move(data), path, isLocal, false, false, false);
}

inline void ExpectVec(Vector3 got, Vector3 want, float tol = 1e-3f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// A fresh folder per test, removed afterwards.
class TempDir {
 public:
  explicit TempDir(const std::string& tag) {
    path_ = std::filesystem::temp_directory_path() /
            ("arstage-drivers-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const;
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  std::filesystem::path path_;
  static inline int counter_ = 0;
};

class DriverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Debug::Clear();
    SceneManager::Register("main", 1, [](Scene&) {});
    SceneManager::SetActiveScene(SceneManager::LoadSceneImmediate("main"));
    Screen::SetResolution(1080, 1920);
    GameObject* cam = GameObject::Create("AR Camera");
    cam->tag = "MainCamera";
    camera = cam->AddComponent<Camera>();
    GameObject::Create("EventSystem")->AddComponent<EventSystem>();
    anchor = GameObject::Create("MarkerTransform");
    rig = BuildDriverRig(anchor->transform());
  }
  bool RunUntil(const std::function<bool()>& pred, double seconds = 120) { return engine.RunUntil(pred, seconds); }
  bool Settle(Outcome& o, double seconds = 120) {
    return RunUntil([&] { return o.Done(); }, seconds);
  }

  Engine engine;
  Camera* camera = nullptr;
  GameObject* anchor = nullptr;
  DriverRig rig;
};

// --- media made for the tests ---------------------------------------------------------

bool HaveFfmpeg();
// "ffmpeg -v error -y ARGS OUT"; true when the file was made.
bool MakeWithFfmpeg(const std::string& out, const std::string& args);
// A PNG of w x h pixels, pixel(x, y) giving RGBA (y from the top).
bool WritePng(const std::string& path, int w, int h, const std::function<uint32_t(int, int)>& pixel);
inline uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) |
         (static_cast<uint32_t>(a) << 24);
}
// An OBJ box of the given size standing on y = 0 (with texture coordinates).
std::string BoxObj(Vector3 size, const std::string& mtl = "");
// A packed scene (.glb) holding a box of the given size standing on y = 0, under a root node
// named rootName, optionally with a textured material.
bool WriteBoxScene(const std::string& path, Vector3 size, const std::string& rootName, bool textured,
                   std::string* error);
// A zip archive with the given entries (name -> bytes); names are stored exactly as given.
std::vector<uint8_t> Zip(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace arstage::test
