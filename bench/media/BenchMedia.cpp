// Media speed goals:
// - decoding and presenting a 720p H.264 video at its frame rate costs less than one
//   core: reported as CPU seconds (all threads of the process) per second of video;
// - one frame with a video surface and a textured model at 640x480, offscreen.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "engine/services/ObjLoader.h"
#include "engine/services/PackedScene.h"
#include "engine/services/VideoTexturePlayer.h"
#include "platform/render/GlRenderer.h"

using namespace arstage;
namespace fs = std::filesystem;

namespace {

// CPU time summed over all threads of the process, so decoding on a worker counts as much as the
// main loop, and time spent asleep adds nothing.
double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// The test video, made once in a folder of its own that goes when the program ends.
struct TestVideo {
  // The process id in the name keeps two runs at the same time from sharing, or deleting, each
  // other's folder.
  fs::path dir = fs::temp_directory_path() / ("arstage-bench-" + std::to_string(::getpid()));
  std::string file;
  TestVideo() {
    fs::create_directories(dir);
    const std::string out = (dir / "720p30.mp4").string();
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=4 "
        "-c:v libx264 -preset medium -pix_fmt yuv420p -b:v 4M '" +
        out + "'";
    // The path is stored only when ffmpeg exits with zero. An empty file therefore means there is
    // no video, and both video benchmarks test for that before they start.
    if (std::system(cmd.c_str()) == 0) file = out;
  }
  ~TestVideo() {
    // With an error code, a failed delete is ignored instead of being thrown out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const std::string& Video720p() {
  // The first call runs ffmpeg, later calls reuse the result, a failure included. The folder is
  // removed when statics are destroyed at normal exit.
  static TestVideo video;
  return video.file;
}

// Plays the whole video on a real-time 30 Hz main loop, as the app would.
void BM_Video720pAtFrameRate(benchmark::State& state) {
  const std::string& file = Video720p();
  if (file.empty()) {
    state.SkipWithError("ffmpeg could not make the 720p test video");
    return;
  }
  double cpu = 0, videoSeconds = 0, frames = 0;
  for (auto _ : state) {
    VideoTexturePlayer player;
    bool ended = false;
    player.OnEnd.Add([&] { ended = true; });
    // Read before Load, so that opening the file and the first decoding are part of the cost.
    double cpu0 = ProcessCpuSeconds();
    player.Load(file);
    player.Play();
    const double dt = 1.0 / 30;
    // Deadlines advance by a fixed step from this start instead of from the last wake-up, so one
    // late frame does not push back those after it.
    auto next = std::chrono::steady_clock::now();
    uint64_t lastVersion = 0;
    int shown = 0;
    while (!ended && player.State() != VideoState::Error) {
      next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(dt));
      std::this_thread::sleep_until(next);
      player.Update(dt);
      // Counts changes of version, not loop passes: a pass that brings no new picture adds nothing
      // to the frames shown.
      if (player.TextureVersion() != lastVersion) {
        lastVersion = player.TextureVersion();
        ++shown;
      }
    }
    cpu += ProcessCpuSeconds() - cpu0;
    videoSeconds += player.Duration();
    frames += shown;
  }
  // For the 4 s clip, 1.2 CPU seconds give 0.3, well within the goal of less than one core.
  state.counters["cpu_s_per_video_s"] = cpu / videoSeconds;
  state.counters["frames_shown_per_s"] = frames / videoSeconds;
}
// One iteration already plays the clip in real time. Wall time is reported because the loop mostly
// sleeps, which CPU time would hide.
BENCHMARK(BM_Video720pAtFrameRate)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Decoding as fast as the worker goes (no pacing): the headroom over 30 fps.
void BM_Video720pDecodeThroughput(benchmark::State& state) {
  const std::string& file = Video720p();
  if (file.empty()) {
    state.SkipWithError("ffmpeg could not make the 720p test video");
    return;
  }
  double frames = 0;
  for (auto _ : state) {
    VideoTexturePlayer player;
    player.Load(file);
    while (!player.IsPrepared() && player.State() != VideoState::Error) player.Poll();
    const int64_t total = player.FrameCount();
    // Step one frame at a time and wait for each picture.
    for (int64_t f = 1; f < total; ++f) {
      // Moves on by one frame period, 1/30 s for this clip, and pauses again before waiting for
      // the picture.
      player.Play();
      player.Update(1.0 / player.FrameRate());
      player.Pause();
      // The picture may arrive later than the step, so the loop polls until the position reaches
      // f. The error test keeps a failed decode from making it wait forever.
      while (player.Position() < f && player.State() != VideoState::Error) {
        std::this_thread::yield();
        player.Poll();
      }
    }
    frames += static_cast<double>(total);
  }
  // Divided by wall time, loading included: two passes of 120 frames in 0.8 s would give 300 per
  // second.
  state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Video720pDecodeThroughput)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The draw list is given pointers into camera, video and the model's images, so these must stay in
// place, and not be resized, while the list is drawn.
struct Scene {
  std::unique_ptr<GlRenderer> renderer;
  std::vector<uint8_t> camera, video;
  Model model;
  std::vector<uint64_t> meshIds;
  uint64_t textureId = NewRenderResourceId(), videoId = NewRenderResourceId(), cameraId = NewRenderResourceId();
  DrawList list;
  uint64_t videoVersion = 1;

  bool Init(std::string* error) {
    renderer = GlRenderer::CreateOffscreen(640, 480, error);
    if (!renderer) return false;
    camera.assign(640 * 480 * 4, 90);
    video.assign(1280 * 720 * 4, 200);
    // The Duck model is preferred and the OBJ model is the fallback, so timings compare only
    // between machines that have the same fixture.
    fs::path duck = fs::path(ARSTAGE_FIXTURES_DIR) / "models" / "gltf" / "Duck.glb";
    fs::path spot = fs::path(ARSTAGE_FIXTURES_DIR) / "models" / "obj-spot" / "spot_triangulated.obj";
    PackedSceneOptions any;
    any.rootName = "";
    ModelLoadResult r = fs::exists(duck) ? LoadPackedScene(duck.string(), any) : LoadObjModel(spot.string());
    if (!r.ok) {
      *error = "no model to draw (fixtures absent?): " + r.error;
      return false;
    }
    model = std::move(r.model);
    for (size_t i = 0; i < model.meshes.size(); ++i) meshIds.push_back(NewRenderResourceId());
    list.projection = Matrix4x4::Perspective(60, 640.0f / 480, 0.1f, 100);
    list.view = DrawList::ViewFromCamera({0, 0, 0}, Quaternion::Identity());
    list.background = {cameraId, 1, 640, 480, camera.data()};
    SurfaceItem surface;
    // The scale of 3.2 by 1.8 matches the 16:9 shape of the 1280x720 picture, and the quarter turn
    // about the x axis stands the surface up.
    surface.model = Matrix4x4::TRS({-1.5f, 0, 6}, Quaternion::AngleAxis(-90, Vector3::Right()), {3.2f, 1, 1.8f});
    surface.material = SurfaceMaterial::ChromaKey;
    surface.keyingColor = Color(0, 255, 0, 1);
    list.surfaces.push_back(surface);
    // Longest side of the model, used below to scale it to two units: a side of 4 gives a factor
    // of 0.5. The floor of 0.001 avoids a division by zero for empty bounds.
    float size = std::max({model.bounds.size.x, model.bounds.size.y, model.bounds.size.z, 1e-3f});
    for (size_t n = 0; n < model.nodes.size(); ++n)
      for (int i : model.nodes[n].meshes) {
        const ModelMesh& m = model.meshes[i];
        MeshItem item;
        // Applied from right to left: the node's own place, the model's centre moved to the
        // origin, then scale, turn and position.
        item.model = Matrix4x4::TRS({1.5f, 0, 6}, Quaternion::Euler(0, 30, 0), Vector3::One() * (2 / size)) *
                     Matrix4x4::TRS(-model.bounds.center, Quaternion::Identity(), Vector3::One()) *
                     model.NodeMatrix(static_cast<int>(n));
        item.mesh = {meshIds[i], 1, m.positions, m.normals, m.uvs, m.indices};
        int tex = m.material >= 0 ? model.materials[m.material].texture : -1;
        if (tex >= 0) {
          const PixelImage& img = model.textures[tex].image;
          item.texture = {textureId, 1, img.width, img.height, img.rgba.data()};
        }
        list.meshes.push_back(item);
      }
    return true;
  }
  // The pixels stay the same and only the version rises, which marks the picture as new. It must
  // run before the first Render, as Init leaves the surface without a texture.
  void NextVideoFrame() { list.surfaces[0].texture = {videoId, ++videoVersion, 1280, 720, video.data()}; }
};

// A new 720p video picture every frame (uploaded), the camera picture, one model.
void BM_RenderFrame640x480(benchmark::State& state) {
  Scene scene;
  std::string error;
  if (!scene.Init(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    scene.NextVideoFrame();
    scene.renderer->Render(scene.list);
    scene.renderer->ReadPixels(pixels);  // waits for the frame to finish, as a capture does
  }
  state.SetLabel(scene.renderer->Describe());
}
BENCHMARK(BM_RenderFrame640x480)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
