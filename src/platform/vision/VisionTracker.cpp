#include "platform/vision/VisionTracker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "engine/Debug.h"
#include "platform/tracker/MarkerSet.h"
#include "platform/tracker/PoseMath.h"
#include "platform/tracker/TrackerCapacity.h"
#include "platform/vision/CameraSource.h"
#include "platform/vision/Capture.h"
#include "platform/vision/Detector.h"
#include "platform/vision/FloorAnchor.h"
#include "platform/vision/OneEuroFilter.h"
#include "platform/vision/PicturePacer.h"
#include "platform/vision/RecognitionWorker.h"
#include "platform/vision/Synthetic.h"

namespace arstage {

using namespace vision;

namespace {

constexpr int kMaxTrackPoints = 72;
constexpr int kMinTrackPoints = 8;
constexpr int kVerifyEvery = 3;
// Smoothing of the outline: cut-off at rest (Hz) and its rise per pixel/second
// of corner speed. At rest this removes sensor-noise jitter; moving at a few
// hundred pixels a second the cut-off is far above the frame rate (no lag).
constexpr double kMinCutoff = 1.0;
constexpr double kBeta = 1.0;

// Keeps at most `n` correspondences, spread evenly over the target: a grid
// over the reference, then the cells' points in turn. A few dozen well-spread
// points fix a homography as well as hundreds clustered on the busiest part.
void Thin(std::vector<cv::Point2f>& ref, std::vector<cv::Point2f>& pts, size_t n, cv::Size refSize) {
  if (ref.size() <= n) return;
  constexpr int kGrid = 8;
  std::vector<std::vector<size_t>> cells(kGrid * kGrid);
  for (size_t i = 0; i < ref.size(); ++i) {
    int cx = std::clamp(int(ref[i].x * kGrid / std::max(1, refSize.width)), 0, kGrid - 1);
    int cy = std::clamp(int(ref[i].y * kGrid / std::max(1, refSize.height)), 0, kGrid - 1);
    cells[cy * kGrid + cx].push_back(i);
  }
  std::vector<cv::Point2f> r2, p2;
  for (size_t rank = 0; r2.size() < n; ++rank) {
    bool any = false;
    for (const auto& c : cells) {
      if (rank >= c.size()) continue;
      any = true;
      r2.push_back(ref[c[rank]]);
      p2.push_back(pts[c[rank]]);
      if (r2.size() >= n) break;
    }
    if (!any) break;
  }
  ref.swap(r2);
  pts.swap(p2);
}

}  // namespace

struct VisionTracker::Impl {
  VisionTrackerConfig config;

  // Added sets: snapshots shared with the worker, replaced on every add.
  std::shared_ptr<const ReferenceDatabase> db = std::make_shared<ReferenceDatabase>();
  std::set<std::string> setNames;
  size_t addedSets = 0;  // sets of one name count each
  std::vector<std::string> imageNames;

  // Cameras.
  std::vector<std::string> specs;
  std::vector<std::shared_ptr<CameraSource>> sources;
  int current = 0;
  // The current camera's capture, and captures being stopped (each is
  // destroyed once its thread has finished, so stopping never waits).
  std::unique_ptr<CaptureThread> capture;
  std::vector<std::unique_ptr<CaptureThread>> retiring;
  bool sourceEnded = false;
  PicturePacer pacer;
  std::vector<SyntheticTruth> truth;
  bool front = false;

  // Running state.
  bool started = false, paused = false, appPaused = false, markerTracking = true;
  TrackingMethod method = TrackingMethod::Marker;

  // Frame state.
  uint64_t frameId = 0;
  cv::Mat lastBgr;
  int64_t lastIndex = -1;     // the last picture's index in its source (-1: handed in directly)
  int64_t pendingIndex = -1;  // the index of the picture about to be processed
  cv::Mat prevGray;
  std::vector<cv::Mat> prevPyr;
  double fx = 0, fy = 0, cx = 0, cy = 0;
  cv::Size frameSize;
  double lastMs = 0;

  struct Target {
    int ref = -1;
    std::vector<cv::Point2f> refPts, pts;
    cv::Matx33d h;
    OneEuroFilter filters[8];
    std::array<cv::Point2f, 4> corners;
    Pose pose;
    int sinceVerify = 0;
    int failedVerify = 0;
    bool fresh = true;
  };
  std::map<int, Target> targets;  // by reference id
  std::vector<VisionTarget> report;
  std::vector<TrackerEvent> queue;

  FloorAnchor anchor;

  // Worker (or, in sync mode, the detector used inside Poll).
  Detector syncDetector;
  std::unique_ptr<RecognitionWorker> worker;

  explicit Impl(VisionTrackerConfig c) : config(std::move(c)) {
    specs = config.cameras;
    sources.resize(specs.size());
    if (!config.sync) worker = std::make_unique<RecognitionWorker>();
  }

  // ---- Helpers ----------------------------------------------------------
  const Reference& Ref(int id) const { return *db->refs[id]; }

  bool Detecting() const {
    return started && !paused && !appPaused && markerTracking && method == TrackingMethod::Marker;
  }

  void LoseAll() {
    for (auto& [id, t] : targets)
      queue.push_back({TrackerEventType::Lost, {Ref(id).name, t.pose.position, t.pose.orientation}});
    targets.clear();
    report.clear();
    // A result still coming belongs to a stream that has ended.
    if (worker) worker->DropResult();
  }

  void Lose(int id) {
    auto it = targets.find(id);
    if (it == targets.end()) return;
    queue.push_back({TrackerEventType::Lost, {Ref(id).name, it->second.pose.position, it->second.pose.orientation}});
    targets.erase(it);
  }

  void SetIntrinsics(cv::Size size) {
    if (size == frameSize) return;
    frameSize = size;
    fx = config.fx > 0 ? config.fx : FocalForFov(size.width, 60);
    fy = config.fy > 0 ? config.fy : fx;
    cx = config.cx >= 0 ? config.cx : (size.width - 1) * 0.5;
    cy = config.cy >= 0 ? config.cy : (size.height - 1) * 0.5;
  }

  // Fits the homography of a target from its correspondences; false = lost.
  bool Refit(Target& t) {
    if (int(t.pts.size()) < kMinTrackPoints) return false;
    // Tracked pairs are nearly all good: a least-squares fit, and a robust
    // search only when more than a few disagree with it.
    constexpr double kThreshold = 3.0;
    cv::Matx33d hh;
    std::vector<uchar> mask(t.pts.size(), 0);
    bool fitted = FitHomographyLeastSquares(t.refPts, t.pts, hh);
    size_t inl = 0;
    if (fitted) {
      for (size_t i = 0; i < t.pts.size(); ++i) {
        cv::Vec3d p = hh * cv::Vec3d(t.refPts[i].x, t.refPts[i].y, 1);
        const double dx = p[0] / p[2] - t.pts[i].x, dy = p[1] / p[2] - t.pts[i].y;
        mask[i] = dx * dx + dy * dy < kThreshold * kThreshold;
        inl += mask[i];
      }
    }
    if (!fitted || inl < 0.9 * t.pts.size()) {
      cv::Mat h = cv::findHomography(t.refPts, t.pts, cv::RHO, kThreshold, mask, 500, 0.99);
      if (h.empty()) return false;
      inl = size_t(std::count(mask.begin(), mask.end(), uchar(1)));
    }
    if (int(inl) < kMinTrackPoints || inl < 0.4 * t.pts.size()) return false;
    const size_t before = t.pts.size();
    size_t o = 0;
    for (size_t i = 0; i < before; ++i)
      if (mask[i]) t.refPts[o] = t.refPts[i], t.pts[o] = t.pts[i], ++o;
    t.refPts.resize(o);
    t.pts.resize(o);
    // Least squares over the inliers: steadier than a fit to a sample.
    if ((o < before || !fitted) && !FitHomographyLeastSquares(t.refPts, t.pts, hh)) return false;
    const Reference& r = Ref(t.ref);
    if (!PlausibleHomography(hh, r.width, r.height, frameSize)) return false;
    // Gone when almost nothing of it is left in view.
    auto c = ProjectCorners(hh, r.width, r.height);
    std::vector<cv::Point2f> quad(c.begin(), c.end()), clipped;
    float whole = float(std::abs(cv::contourArea(quad)));
    std::vector<cv::Point2f> frameQuad = {{0, 0},
                                          {float(frameSize.width), 0},
                                          {float(frameSize.width), float(frameSize.height)},
                                          {0, float(frameSize.height)}};
    float seen = cv::intersectConvexConvex(quad, frameQuad, clipped);
    if (whole <= 0 || seen < 0.08f * whole) return false;
    t.h = hh;
    return true;
  }

  void Adopt(int id, TargetMatch&& m, bool replace) {
    Target& t = targets[id];
    bool isNew = t.ref < 0;
    if (isNew || replace) {
      cv::Matx33d previous = t.h;
      t.ref = id;
      t.refPts = std::move(m.refPoints);
      t.pts = std::move(m.framePoints);
      Thin(t.refPts, t.pts, kMaxTrackPoints, cv::Size(Ref(id).width, Ref(id).height));
      t.h = m.homography;
      t.sinceVerify = 0;
      t.failedVerify = 0;
      if (isNew) {
        t.fresh = true;
        queue.push_back({TrackerEventType::Found, {Ref(id).name, {}, {}}});  // pose filled in below
      } else {
        // A jump (another view of it) restarts the smoothing instead of gliding.
        const Reference& r = Ref(id);
        auto a = ProjectCorners(previous, r.width, r.height), b = ProjectCorners(t.h, r.width, r.height);
        double d = 0;
        for (int k = 0; k < 4; ++k) d = std::max(d, std::hypot(a[k].x - b[k].x, a[k].y - b[k].y));
        if (d > 6)
          for (auto& f : t.filters) f.Reset();
      }
    }
  }

  // Brings a worker result made on an older frame forward to the current one.
  void ApplyResult(RecognitionResult& r, const std::vector<cv::Mat>& curPyr, bool sameFrame) {
    auto carry = [&](TargetMatch& m) {
      // Only the points that will be tracked are carried.
      Thin(m.refPoints, m.framePoints, kMaxTrackPoints, cv::Size(Ref(m.reference).width, Ref(m.reference).height));
      if (sameFrame) return int(m.framePoints.size()) >= kMinTrackPoints;
      TrackPoints(r.pyramid, curPyr, m.refPoints, m.framePoints, frameSize);
      if (int(m.framePoints.size()) < kMinTrackPoints) return false;
      Target probe;
      probe.ref = m.reference;
      probe.refPts = m.refPoints;
      probe.pts = m.framePoints;
      if (!Refit(probe)) return false;
      m.refPoints = std::move(probe.refPts);
      m.framePoints = std::move(probe.pts);
      m.homography = probe.h;
      return true;
    };
    // Verifications of targets still tracked.
    for (size_t i = 0; i < r.verifyRefs.size(); ++i) {
      int id = r.verifyRefs[i];
      auto it = targets.find(id);
      if (it == targets.end()) continue;
      if (r.verified[i] && carry(*r.verified[i])) {
        Adopt(id, std::move(*r.verified[i]), true);
      } else if (++it->second.failedVerify >= (sameFrame ? 1 : 3)) {
        Lose(id);
      } else {
        it->second.sinceVerify = 0;
      }
    }
    // New targets, strongest first, up to the limit.
    std::sort(r.found.begin(), r.found.end(),
              [](const TargetMatch& a, const TargetMatch& b) { return a.framePoints.size() > b.framePoints.size(); });
    for (TargetMatch& m : r.found) {
      bool tracked = targets.count(m.reference) > 0;
      if (!tracked && int(targets.size()) >= config.maxTargets) continue;
      if (!carry(m)) continue;
      Adopt(m.reference, std::move(m), tracked);
    }
  }

  void Smooth(Target& t, double dt) {
    const Reference& r = Ref(t.ref);
    auto c = ProjectCorners(t.h, r.width, r.height);
    // Cut-off kMinCutoff at rest, rising kBeta Hz per pixel/second of corner speed.
    for (int k = 0; k < 4; ++k) {
      double x = c[k].x, y = c[k].y;
      if (config.smoothing) {
        x = t.filters[2 * k].Filter(x, dt, kMinCutoff, kBeta);
        y = t.filters[2 * k + 1].Filter(y, dt, kMinCutoff, kBeta);
      }
      t.corners[k] = cv::Point2f(float(x), float(y));
    }
    // Pose from the (smoothed) outline and the physical width.
    const double s = r.widthMm / 1000.0 / r.width;
    const double hw = r.width * s / 2, hh = r.height * s / 2;
    std::vector<cv::Point3d> model = {{-hw, -hh, 0}, {hw, -hh, 0}, {hw, hh, 0}, {-hw, hh, 0}};
    std::vector<cv::Point2d> image(t.corners.begin(), t.corners.end());
    cv::Matx33d k(fx, 0, cx, 0, fy, cy, 0, 0, 1);
    cv::Vec3d rvec, tvec;
    if (!cv::solvePnP(model, image, k, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_IPPE)) return;
    cv::Matx33d rm;
    cv::Rodrigues(rvec, rm);
    double R[9], T[3] = {tvec[0], tvec[1], tvec[2]};
    for (int i = 0; i < 9; ++i) R[i] = rm(i / 3, i % 3);
    t.pose = PoseFromOpenCv(R, T, config.settings.unitsPerMetre);
  }

  // ---- Frame ------------------------------------------------------------
  void Process(const cv::Mat& bgr) {
    auto t0 = std::chrono::steady_clock::now();
    ++frameId;
    lastBgr = bgr;
    lastIndex = std::exchange(pendingIndex, -1);
    SetIntrinsics(bgr.size());
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    const double dt = 1.0 / std::max(1.0, config.frameRate);
    std::vector<cv::Mat> pyr;
    const bool markers = Detecting();
    const bool haveResult = worker && worker->HasResult();
    if (!targets.empty() || anchor.Active() || method == TrackingMethod::Markerless || haveResult || !prevPyr.empty())
      cv::buildOpticalFlowPyramid(gray, pyr, kFlowWindow, kFlowLevels);
    if (markers) {
      // 1. Follow what is already found.
      std::vector<int> gone;
      for (auto& [id, t] : targets) {
        if (!prevPyr.empty()) TrackPoints(prevPyr, pyr, t.refPts, t.pts, frameSize);
        if (!Refit(t))
          gone.push_back(id);
        else
          ++t.sinceVerify;
        t.fresh = false;
      }
      for (int id : gone) Lose(id);
      // 2. Recognition.
      RecognitionJob j;
      j.frame = frameId;
      j.db = db;
      j.search = int(targets.size()) < config.maxTargets;
      j.excluded.assign(db->refs.size(), 0);
      // Tracked targets are verified in turn, one per recognition job (the
      // one waiting longest), so the cost of carrying verified points to the
      // newest frame is spread over frames instead of landing on one.
      int due = -1;
      for (auto& [id, t] : targets) {
        if (!config.sync) j.excluded[id] = 1;
        if (config.sync)
          j.verify.emplace_back(id, t.h);
        else if (t.sinceVerify >= kVerifyEvery && (due < 0 || t.sinceVerify > targets[due].sinceVerify))
          due = id;
      }
      if (due >= 0) j.verify.emplace_back(due, targets[due].h);
      if (config.sync) {
        if (!db->refs.empty()) {
          j.gray = gray;
          RecognitionResult r = RunRecognition(syncDetector, j);
          // Tracked targets that recognition found again are verified by it.
          for (size_t i = 0; i < r.verifyRefs.size(); ++i) {
            bool foundAgain = std::any_of(r.found.begin(), r.found.end(),
                                          [&](const TargetMatch& m) { return m.reference == r.verifyRefs[i]; });
            if (foundAgain) r.verified[i] = std::nullopt, r.verifyRefs[i] = -1;
          }
          ApplyResult(r, pyr, true);
        }
      } else {
        std::optional<RecognitionResult> r = worker->TakeResult();
        if (worker->Idle() && !db->refs.empty() && (j.search || !j.verify.empty())) {
          j.gray = gray.clone();
          worker->TrySubmit(j);
        }
        if (r) ApplyResult(*r, pyr, r->frame == frameId);
      }
      // 3. Smooth, pose, report.
      report.clear();
      for (auto& [id, t] : targets) {
        Smooth(t, dt);
        VisionTarget vt;
        vt.name = Ref(id).name;
        for (int k = 0; k < 4; ++k) vt.corners[k] = Vector2(t.corners[k].x, t.corners[k].y);
        vt.pose = t.pose;
        report.push_back(vt);
        // The Found event queued on adoption carries the pose of this frame.
        for (auto& e : queue)
          if (e.type == TrackerEventType::Found && e.trackable.name == vt.name && e.trackable.position == Vector3{} &&
              e.trackable.orientation == Quaternion{0, 0, 0, 1})
            e.trackable.position = t.pose.position, e.trackable.orientation = t.pose.orientation;
        queue.push_back({TrackerEventType::Update, {vt.name, t.pose.position, t.pose.orientation}});
      }
    }
    if (started && !paused && !appPaused && method == TrackingMethod::Markerless && anchor.Active()) {
      anchor.Track(gray, prevPyr, pyr, cv::Matx33d(fx, 0, cx, 0, fy, cy, 0, 0, 1));
      queue.push_back({TrackerEventType::AnchorUpdate,
                       {kFloorAnchorName, anchor.CurrentPose().position, anchor.CurrentPose().orientation}});
    }
    prevPyr = std::move(pyr);
    prevGray = gray;
    lastMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }

  // Starts the current camera's capture if it is not running; false when
  // there is no camera to read (none configured, ended or failed).
  bool EnsureCapture() {
    if (capture) return true;
    if (sourceEnded || current < 0 || current >= int(sources.size())) return false;
    if (!sources[current]) {
      const std::string& spec = specs[current];
      if (spec.rfind("synthetic", 0) == 0) {
        SyntheticSpec ss;
        std::string err;
        if (!ParseSyntheticSpec(spec, ss, &err)) {
          Debug::LogError("tracker: " + err);
          sourceEnded = true;
          return false;
        }
        // The pictures are decoded on the capture thread, from the sets added so far.
        sources[current] = std::make_shared<SyntheticSource>(
            ss, [list = db](std::vector<cv::Mat>& pics, std::vector<std::string>& names) {
              for (const auto& r : list->refs) {
                MarkerImage m;
                m.imageWidth = r->width;
                m.imageHeight = r->height;
                m.encoding = r->encoding;
                m.image = r->encoded;
                pics.push_back(DecodeMarkerImageColor(m));
                names.push_back(r->name);
              }
            });
      } else {
        sources[current] = MakeCameraSource(spec, config.folderFps);
      }
    }
    // The same camera's previous capture may still be closing it.
    for (const auto& r : retiring)
      if (r->Source() == sources[current]) return false;
    capture = std::make_unique<CaptureThread>(sources[current]);
    return true;
  }

  // Takes the next picture of the current camera, if one is ready.
  bool NextPicture(cv::Mat& bgr) {
    if (!EnsureCapture()) return false;
    if (!PictureDue()) return false;
    CapturedFrame f;
    if (capture->Take(f)) {
      bgr = std::move(f.bgr);
      pendingIndex = static_cast<int64_t>(f.index);
      truth = std::move(f.truth);
      return true;
    }
    if (capture->Exhausted()) {
      if (capture->GetState() == CaptureThread::State::Failed)
        Debug::LogError("tracker: camera " + std::to_string(current) + " cannot be opened: " + capture->Error());
      sourceEnded = true;
      StopCapture(false);
    }
    return false;
  }

  // Whether the next ready picture may be taken now (see VisionTrackerConfig::clock).
  bool PictureDue() {
    double t = -1;
    if (!config.clock || !capture->PeekTime(t) || t < 0) return true;
    return pacer.Due(config.clock(), t);
  }

  // Stops the current capture without waiting for it; `reset` lets a camera
  // that ended or failed be opened again by the next Start.
  void StopCapture(bool reset = true) {
    if (capture) {
      capture->RequestStop();
      retiring.push_back(std::move(capture));
    }
    if (reset) sourceEnded = false;
    prevPyr.clear();
    pacer.Reset();
  }

  void ReapCaptures() {
    retiring.erase(std::remove_if(retiring.begin(), retiring.end(), [](const auto& c) { return c->Finished(); }),
                   retiring.end());
  }
};

VisionTracker::VisionTracker(VisionTrackerConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
VisionTracker::~VisionTracker() = default;

int VisionTracker::AddCamera(std::unique_ptr<vision::CameraSource> source) {
  impl_->specs.push_back("(added)");
  impl_->sources.push_back(std::move(source));
  return int(impl_->sources.size()) - 1;
}

void VisionTracker::ProcessFrame(const uint8_t* bgr, int width, int height, size_t stride) {
  if (!bgr || width <= 0 || height <= 0) return;
  cv::Mat m(height, width, CV_8UC3, const_cast<uint8_t*>(bgr), stride);
  impl_->Process(m.clone());
}

std::vector<TrackerEvent> VisionTracker::TakeEvents() {
  std::vector<TrackerEvent> out;
  out.swap(impl_->queue);
  return out;
}

const std::vector<VisionTarget>& VisionTracker::Targets() const { return impl_->report; }
double VisionTracker::LastFrameMilliseconds() const { return impl_->lastMs; }
size_t VisionTracker::MemoryBytes() const { return impl_->db->MemoryBytes() + PictureCacheBytes(); }
uint64_t VisionTracker::ProcessedFrames() const { return impl_->frameId; }
bool VisionTracker::SourceEnded() const { return impl_->sourceEnded; }
void VisionTracker::WaitForWorker() {
  if (impl_->worker) impl_->worker->WaitIdle();
}

const std::vector<vision::SyntheticTruth>& VisionTracker::FrameTruth() const { return impl_->truth; }

bool VisionTracker::AddTrackableSet(std::span<const uint8_t> bytes, const std::string& setName) {
  std::string error;
  auto refuse = [&] {
    Debug::LogError("tracker: marker set \"" + setName + "\" refused: " + error);
    return false;
  };
  const TrackerSettings& limits = impl_->config.settings;
  if (!RoomForMarkerSet(limits, impl_->addedSets, &error)) return refuse();
  auto set = ReadMarkerSet(bytes, &error);
  if (!set) return refuse();
  if (!(set->features == FeatureParams(DefaultFeatureConfig()))) {
    error = "its features were made with other parameters";
    return refuse();
  }
  if (!RoomForMarkers(limits, impl_->imageNames.size(), set->images.size(), &error)) return refuse();
  // Indexed here, in parallel: the set is recognised from the next frame on.
  ReferenceList added;
  added.reserve(set->images.size());
  for (MarkerImage& m : set->images) {
    impl_->imageNames.push_back(m.name);
    added.push_back(Reference::FromMarkerImage(std::move(m), setName));
  }
  impl_->db = AddToDatabase(impl_->db, std::move(added));
  impl_->setNames.insert(setName);
  ++impl_->addedSets;
  return true;
}

bool VisionTracker::HasTrackableSet(const std::string& setName) const { return impl_->setNames.count(setName) > 0; }
std::vector<std::string> VisionTracker::ImageNames() const { return impl_->imageNames; }

void VisionTracker::Start() {
  impl_->started = true;
  impl_->paused = false;
}

void VisionTracker::Stop() {
  impl_->started = false;
  impl_->paused = false;
  impl_->pacer.Reset();
  impl_->LoseAll();
  const auto& capture = impl_->capture;
  if (impl_->config.keepFilePosition && capture && !capture->Source()->IsLive())
    impl_->prevPyr.clear();
  else
    impl_->StopCapture();
}

void VisionTracker::Pause() {
  impl_->paused = true;
  impl_->pacer.Reset();
  impl_->LoseAll();
}

bool VisionTracker::IsRunning() const { return impl_->started && !impl_->paused && !impl_->appPaused; }

void VisionTracker::OnApplicationPause(bool paused) {
  if (paused == impl_->appPaused) return;
  impl_->appPaused = paused;
  impl_->pacer.Reset();
  if (paused) {
    impl_->LoseAll();
    // The camera is released while in the background; a recorded source keeps its place,
    // as Stop keeps it, so leaving a camera screen does not rewind it.
    const auto& capture = impl_->capture;
    if (impl_->config.keepFilePosition && capture && !capture->Source()->IsLive())
      impl_->prevPyr.clear();
    else
      impl_->StopCapture();
  }
}

void VisionTracker::SetTrackingMethod(TrackingMethod method) {
  if (method == impl_->method) return;
  if (impl_->method == TrackingMethod::Marker) impl_->LoseAll();
  impl_->method = method;
}

TrackingMethod VisionTracker::GetTrackingMethod() const { return impl_->method; }
void VisionTracker::StartMarkerTracking() { impl_->markerTracking = true; }

void VisionTracker::StopMarkerTracking() {
  impl_->markerTracking = false;
  impl_->LoseAll();
}

bool VisionTracker::IsMarkerTracking() const { return impl_->markerTracking; }

bool VisionTracker::GetFloorPlacementPose(Pose& pose) {
  if (!IsRunning() || impl_->lastBgr.empty()) return false;
  pose = AssumedFloorPose(impl_->config.settings);
  return true;
}

void VisionTracker::StartMarkerlessTracking(const Pose& anchor) {
  // The pose was chosen on the last picture: that picture is the keyframe.
  const bool haveKey = !impl_->prevGray.empty() && !impl_->prevPyr.empty();
  impl_->anchor.Start(anchor, haveKey ? impl_->prevGray : cv::Mat());
}

void VisionTracker::StopMarkerlessTracking() { impl_->anchor.Stop(); }

bool VisionTracker::GetCameraTexture(CameraTexture& texture) const {
  if (impl_->lastBgr.empty()) return false;
  const cv::Mat& bgr = impl_->lastBgr;
  // Converted straight into the caller's buffer (kept between calls): one pass, no copy.
  texture.rgba.resize(static_cast<size_t>(bgr.cols) * bgr.rows * 4);
  cv::Mat rgba(bgr.rows, bgr.cols, CV_8UC4, texture.rgba.data());
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  texture.width = bgr.cols;
  texture.height = bgr.rows;
  texture.frame = impl_->frameId;
  texture.sourceFrame = impl_->lastIndex;
  return true;
}

bool VisionTracker::ReadCameraBlock(const CameraBlockSpec& spec, std::vector<uint8_t>& rgba) const {
  const cv::Mat& bgr = impl_->lastBgr;
  if (bgr.empty() || bgr.type() != CV_8UC3) return false;
  // Only the pixels the block reads are turned into RGBA (a vectorised conversion), and
  // the block is taken from them.
  const PixelRect need = CameraBlockSource(bgr.cols, bgr.rows, spec);
  if (need.width <= 0 || need.height <= 0) return false;
  thread_local cv::Mat window;
  cv::cvtColor(bgr(cv::Rect(need.x, need.y, need.width, need.height)), window, cv::COLOR_BGR2RGBA);
  return SampleCameraBlock(window.data, bgr.cols, bgr.rows, window.step, PixelLayout::RGBA, spec, rgba, &need);
}

int VisionTracker::CameraCount() const { return int(impl_->sources.size()); }
int VisionTracker::CurrentCamera() const { return impl_->current; }

bool VisionTracker::SwitchCamera(int index) {
  if (index < 0 || index >= CameraCount()) {
    Debug::LogError("tracker: there is no camera " + std::to_string(index));
    return false;
  }
  if (index == impl_->current) return true;
  impl_->LoseAll();
  impl_->StopCapture();
  impl_->current = index;
  return true;
}

bool VisionTracker::IsFrontCamera() const { return impl_->front; }
void VisionTracker::SetFrontCamera(bool front) { impl_->front = front; }

std::vector<TrackerEvent> VisionTracker::Poll() {
  impl_->ReapCaptures();
  cv::Mat bgr;
  if (IsRunning() && impl_->NextPicture(bgr)) impl_->Process(bgr);
  return TakeEvents();
}

bool VisionTracker::WaitForPicture(int timeoutMs) {
  if (!IsRunning()) return false;
  // A camera opened again right after a stop waits for its last capture to let go of it:
  // that is part of the wait for the next picture, not a reason to return at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!impl_->EnsureCapture()) {
    if (impl_->retiring.empty() || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impl_->ReapCaptures();
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return impl_->capture->WaitReady(std::max<int>(0, static_cast<int>(left.count())));
}

}  // namespace arstage
