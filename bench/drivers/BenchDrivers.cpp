// The scene path of one AR frame: a 640x480 camera picture, a playing 640x480 video on its
// surface and a textured model (about 4,000 triangles, 512x512 texture), as the drivers set
// them up, drawn offscreen at 640x480 through the engine's scene renderer.
//
//   BM_SceneDrawList     one engine frame and the scene turned into a draw list (no GL); a
//                        video picture is turned only in frames that bring a new one
//                        (video_frames per iteration)
//   BM_SceneFrame        one engine frame (video player step) plus the draw
//   BM_SceneFrameReadBack the same, read back into an engine texture (what a capture does)
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "drivers/DriverRig.h"
#include "drivers/render/SceneRenderer.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/SceneManager.h"
#include "engine/UI.h"
#include "engine/services/PackedScene.h"

using namespace arstage;
namespace fs = std::filesystem;

namespace {

// The folder is made on the first call and the same path is returned afterwards. The process id in
// its name keeps two runs at the same time apart; main removes it at the end.
fs::path BenchDir() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("arstage-bench-drivers-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Has ffmpeg synthesise 20 s at 30 pictures a second, 600 in all, so no media file is needed
// beforehand. An empty string means ffmpeg was absent or failed, which Build turns into its error.
std::string MakeVideo() {
  std::string file = (BenchDir() / "640x480.mp4").string();
  std::string cmd =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x480:rate=30:duration=20 "
      "-c:v libx264 -preset veryfast -pix_fmt yuv420p '" +
      file + "'";
  return std::system(cmd.c_str()) == 0 ? file : std::string();
}

// A UV sphere of 64 x 32 segments with a checker texture, as a packed scene.
std::string MakeModel() {
  Model model;
  model.name = "default";
  ModelMesh mesh;
  mesh.name = "sphere";
  const int seg = 64, rings = 32;
  // Both loops include their end value, giving 33 x 65 = 2145 vertices. The column at s = 64 lies
  // where s = 0 does but has u = 1 instead of 0; without it the last strip would run the texture
  // backwards to u = 0.
  for (int r = 0; r <= rings; ++r)
    for (int s = 0; s <= seg; ++s) {
      float th = static_cast<float>(r) / rings * 3.14159265f, ph = static_cast<float>(s) / seg * 6.2831853f;
      // The radius is 0.5 and the centre is raised by 0.5, so y runs from 0 to 1 and the sphere
      // stands on its origin.
      mesh.positions.push_back(
          {std::sin(th) * std::cos(ph) * 0.5f, 0.5f + std::cos(th) * 0.5f, std::sin(th) * std::sin(ph) * 0.5f});
      mesh.uvs.push_back({static_cast<float>(s) / seg, static_cast<float>(r) / rings});
    }
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < seg; ++s) {
      // Vertex b lies one ring below a, at the same segment. For r = 1, s = 2: a = 67, b = 132,
      // and the quad becomes (67, 68, 132) and (68, 133, 132). Over 32 x 64 quads that makes 4096
      // triangles, with one of each pair collapsing at the poles.
      uint32_t a = r * (seg + 1) + s, b = a + seg + 1;
      mesh.indices.insert(mesh.indices.end(), {a, a + 1, b, a + 1, b + 1, b});
    }
  mesh.normals.assign(mesh.positions.size(), Vector3{});
  // An index into model.materials, as mat.texture is into model.textures and root.meshes into
  // model.meshes. Each of those lists gets a single entry below, so 0 is right for all three.
  mesh.material = 0;
  std::string error;
  if (!FinishMesh(mesh, &error)) return "";
  model.meshes.push_back(mesh);
  ModelTexture tex;
  tex.source = "checker";
  tex.image.width = tex.image.height = 512;
  tex.image.rgba.resize(512 * 512 * 4);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      // Squares of 32 pixels, 16 to a side. At x = 40, y = 10 the sum is 1 + 0, odd, so v = 230
      // and the pixel is (230, 120, 25, 255); at the origin it is (40, 120, 215, 255).
      uint8_t v = ((x / 32 + y / 32) % 2) ? 230 : 40;
      uint8_t* p = &tex.image.rgba[(y * 512 + x) * 4];
      p[0] = v, p[1] = 120, p[2] = 255 - v, p[3] = 255;
    }
  model.textures.push_back(std::move(tex));
  ModelMaterial mat;
  mat.texture = 0;
  model.materials.push_back(mat);
  ModelNode root;
  root.name = "default";
  root.meshes = {0};
  model.nodes.push_back(root);
  ComputeModelBounds(model);
  std::string file = (BenchDir() / "sphere.glb").string();
  return WritePackedScene(model, file, &error) ? file : "";
}

// The scene, set up once: the drivers really load their files.
struct Scene {
  std::unique_ptr<Engine> engine;
  SceneRenderer* renderer = nullptr;
  DriverRig rig;
  GameObject* anchor = nullptr;
  // Empty means the scene can be used: the benchmarks test this and not Build's result. The timed
  // loops also hand it to the renderer.
  std::string error;

  bool Build() {
    engine = std::make_unique<Engine>();
    // The parameter type is written with its namespace because plain Scene in here means this
    // struct.
    SceneManager::Register("bench", 1, [](arstage::Scene&) {});
    SceneManager::SetActiveScene(SceneManager::LoadSceneImmediate("bench"));
    Screen::SetResolution(640, 480);
    GameObject* cam = GameObject::Create("AR Camera");
    cam->tag = "MainCamera";
    cam->AddComponent<Camera>();
    anchor = GameObject::Create("MarkerTransform");
    anchor->transform()->localPosition = {0, -0.5f, 6};
    anchor->transform()->localRotation = Quaternion::Euler(-70, 0, 0);
    rig = BuildDriverRig(anchor->transform());
    GameObject* r = GameObject::Create("Scene Renderer");
    renderer = r->AddComponent<SceneRenderer>();
    renderer->m_ContentRoot = anchor->transform();
    renderer->m_Width = 640;
    renderer->m_Height = 480;
    auto camera = std::make_shared<Texture2D>();
    camera->width = 640;
    camera->height = 480;
    camera->pixels.assign(640 * 480 * 4, 90);
    renderer->m_Background = camera;
    // One draw before the files are made, so that a renderer that cannot draw ends Build without
    // waiting for ffmpeg.
    if (!renderer->RenderFrame(&error)) return false;

    std::string video = MakeVideo(), model = MakeModel();
    if (video.empty() || model.empty()) return Fail("ffmpeg or the model writer could not make the bench files");
    auto videoData = std::make_shared<ContentData>();
    videoData->Type = "video";
    videoData->Scale = 0.005f;
    // The clip lasts 20 s and a benchmark may run on past its end.
    videoData->LoopFlag = true;
    videoData->VideoSpecification = std::make_shared<SpecificVideo>();
    videoData->VideoSpecification->VideoType = "1";
    // Both drivers report through the same counter, so 2 means the video and the model are both
    // up.
    int loaded = 0;
    auto count = [&loaded](Vector3, Vector3, Vector3, float) { ++loaded; };
    auto fail = [this](const std::string& e) { error = e; };
    rig.video->Show(DriverEntity("M", "M", {0, 0}, videoData, video, true, false, false, false), count, fail);
    auto modelData = std::make_shared<ContentData>();
    modelData->Type = "model";
    modelData->Scale = 0.005f;
    rig.model->Show(DriverEntity("M", "M", {0, 0}, modelData, model, true, false, false, false), count, fail);
    // A driver's error ends the wait early, so the wait's result alone does not mean success and
    // error is tested again. On a timeout error is still empty and the message ends at the colon.
    if (!engine->RunUntil([&] { return loaded == 2 || !error.empty(); }, 600) || !error.empty())
      return Fail("the drivers did not load: " + error);
    engine->RunFor(0.5);
    rig.model->Unpin();
    rig.model->transform()->localPosition = {1.2f, 0, 0};
    rig.video->transform()->localPosition = {-1.2f, 0, 0};
    return true;
  }
  bool Fail(const std::string& e) {
    error = e;
    return false;
  }
};

// Held here rather than as a static inside Shared, so that main can destroy it at a chosen moment.
std::unique_ptr<Scene> g_scene;

// The first benchmark to run pays for Build, ahead of its timed loop. A scene that failed to build
// is kept as well: later callers find its error instead of trying again.
Scene& Shared() {
  if (!g_scene) {
    g_scene = std::make_unique<Scene>();
    g_scene->Build();
  }
  return *g_scene;
}

void BM_SceneDrawList(benchmark::State& state) {
  Scene& s = Shared();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  // The builder and the list outlive the iterations, so what they hold from one frame is there for
  // the next.
  SceneDrawList builder;
  DrawList list;
  auto bg = s.renderer->m_Background;
  std::vector<uint8_t> rows(bg->pixels);
  // The scene is shared and the library may call this function several times while it settles the
  // iteration count, so the version does not start from zero here and only the difference counts.
  uint64_t before = s.rig.video->Player->native().TextureVersion();
  for (auto _ : state) {
    s.engine->Tick();
    builder.Build(Camera::main(), s.anchor->transform(), 640, 480, {rows.data(), 640, 480, 1}, list);
    benchmark::DoNotOptimize(list.meshes.size());
  }
  // The cast comes before the division, which keeps the fraction: 150 new versions in 300
  // iterations give 0.5.
  state.counters["video_frames"] =
      static_cast<double>(s.rig.video->Player->native().TextureVersion() - before) / state.iterations();
  state.counters["surfaces"] = static_cast<double>(list.surfaces.size());
  state.counters["meshes"] = static_cast<double>(list.meshes.size());
}

void BM_SceneFrame(benchmark::State& state) {
  Scene& s = Shared();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  uint64_t before = s.rig.video->Player->native().TextureVersion();
  for (auto _ : state) {
    s.engine->Tick();
    if (!s.renderer->RenderFrame(&s.error)) return state.SkipWithError(s.error.c_str());
  }
  state.counters["video_frames"] =
      static_cast<double>(s.rig.video->Player->native().TextureVersion() - before) / state.iterations();
}

void BM_SceneFrameReadBack(benchmark::State& state) {
  Scene& s = Shared();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  // Kept outside the loop, so each read back goes into the same texture object.
  Texture2D out;
  for (auto _ : state) {
    s.engine->Tick();
    if (!s.renderer->RenderToTexture(out, &s.error)) return state.SkipWithError(s.error.c_str());
    benchmark::DoNotOptimize(out.pixels.data());
  }
}

BENCHMARK(BM_SceneDrawList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneFrameReadBack)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The scene goes before the folder its drivers loaded their files from, and while main is still
  // running rather than during static destruction.
  g_scene.reset();
  std::error_code ec;
  // With an error code passed in, a failed removal does not throw; the result is ignored.
  fs::remove_all(BenchDir(), ec);
  return 0;
}
