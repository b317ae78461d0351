#include "platform/vision/VisionTracker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <optional>
#include <set>
#include <thread>

#include "engine/Debug.h"
#include "platform/tracker/MarkerSet.h"
#include "platform/tracker/PoseMath.h"
#include "platform/vision/Capture.h"
#include "platform/vision/CameraSource.h"
#include "platform/vision/Detector.h"
#include "platform/vision/Synthetic.h"

namespace arstage {

using namespace vision;

namespace {

constexpr int kLkLevels = 3;
const cv::Size kLkWindow(21, 21);
constexpr int kMaxTrackPoints = 72;
constexpr int kMinTrackPoints = 8;
constexpr int kVerifyEvery = 3;
constexpr int kAnchorPoints = 200;
// Smoothing of the outline: cut-off at rest (Hz) and its rise per pixel/second
// of corner speed. At rest this removes sensor-noise jitter; moving at a few
// hundred pixels a second the cut-off is far above the frame rate (no lag).
constexpr double kMinCutoff = 1.0;
constexpr double kBeta = 1.0;

// One-euro filter: a low-pass whose cut-off rises with speed, so a still
// value stops jittering while a moving one follows without visible lag.
class OneEuro {
 public:
  double Filter(double x, double dt, double minCutoff, double beta) {
    if (!init_) {
      init_ = true;
      x_ = x;
      dx_ = 0;
      return x;
    }
    double dx = (x - x_) / dt;
    dx_ += Alpha(dt, 1.0) * (dx - dx_);
    double cutoff = minCutoff + beta * std::abs(dx_);
    x_ += Alpha(dt, cutoff) * (x - x_);
    return x_;
  }
  void Reset() { init_ = false; }

 private:
  static double Alpha(double dt, double cutoff) {
    double tau = 1.0 / (2 * CV_PI * cutoff);
    return 1.0 / (1.0 + tau / dt);
  }
  bool init_ = false;
  double x_ = 0, dx_ = 0;
};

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

struct Job {
  uint64_t frame = 0;
  cv::Mat gray;
  std::shared_ptr<const ReferenceList> refs;
  bool search = true;
  std::vector<std::pair<int, cv::Matx33d>> verify;  // tracked reference, predicted homography
  std::vector<uint8_t> excluded;
};

struct JobResult {
  uint64_t frame = 0;
  cv::Mat gray;
  std::vector<cv::Mat> pyramid;
  std::vector<TargetMatch> found;
  std::vector<int> verifyRefs;
  std::vector<std::optional<TargetMatch>> verified;
  double ms = 0;
};

}  // namespace

struct VisionTracker::Impl {
  VisionTrackerConfig config;

  // Added sets: snapshots shared with the worker, replaced on every add.
  std::shared_ptr<const ReferenceList> refs = std::make_shared<ReferenceList>();
  std::set<std::string> setNames;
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
  std::vector<SyntheticTruth> truth;
  bool front = false;

  // Running state.
  bool started = false, paused = false, appPaused = false, markerTracking = true;
  TrackingMethod method = TrackingMethod::Marker;

  // Frame state.
  uint64_t frameId = 0;
  cv::Mat lastBgr;
  cv::Mat prevGray;
  std::vector<cv::Mat> prevPyr;
  double fx = 0, fy = 0, cx = 0, cy = 0;
  cv::Size frameSize;
  double lastMs = 0;

  struct Target {
    int ref = -1;
    std::vector<cv::Point2f> refPts, pts;
    cv::Matx33d h;
    OneEuro filters[8];
    std::array<cv::Point2f, 4> corners;
    Pose pose;
    int sinceVerify = 0;
    int failedVerify = 0;
    bool fresh = true;
  };
  std::map<int, Target> targets;  // by reference id
  std::vector<VisionTarget> report;
  std::vector<TrackerEvent> queue;

  // Markerless anchor.
  struct Anchor {
    bool active = false;
    Pose poseAtKey;  // engine camera space at the keyframe
    Pose pose;       // now
    std::vector<cv::Point2f> keyPts, pts;
    size_t keyCount = 0;
    bool needKey = true;
  } anchor;

  // Worker.
  Detector syncDetector;
  std::thread worker;
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Job> job;
  std::optional<JobResult> result;
  bool busy = false;
  bool quit = false;

  explicit Impl(VisionTrackerConfig c) : config(std::move(c)) {
    specs = config.cameras;
    sources.resize(specs.size());
    if (!config.sync) worker = std::thread([this] { WorkerLoop(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(mu);
      quit = true;
    }
    cv.notify_all();
    if (worker.joinable()) worker.join();
  }

  // ---- Worker -----------------------------------------------------------
  static JobResult RunJob(Detector& det, Job& j) {
    auto t0 = std::chrono::steady_clock::now();
    det.SetReferences(j.refs);
    FrameFeatures ff;
    det.Extract(j.gray, ff);
    JobResult r;
    r.frame = j.frame;
    r.gray = j.gray;
    if (j.search) r.found = det.Detect(ff, &j.excluded);
    for (auto& [ref, h] : j.verify) {
      TargetMatch m;
      r.verifyRefs.push_back(ref);
      if (det.Verify(ff, ref, h, m)) r.verified.emplace_back(std::move(m));
      else r.verified.emplace_back(std::nullopt);
    }
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return r;
  }

  void WorkerLoop() {
    Detector det;
    std::unique_lock lock(mu);
    while (true) {
      cv.wait(lock, [this] { return quit || job.has_value(); });
      if (quit) return;
      Job j = std::move(*job);
      job.reset();
      lock.unlock();
      JobResult r = RunJob(det, j);
      // The pyramid lets the main thread carry the result to its newer frame.
      cv::buildOpticalFlowPyramid(r.gray, r.pyramid, kLkWindow, kLkLevels);
      lock.lock();
      result = std::move(r);
      busy = false;
      cv.notify_all();
    }
  }

  void WaitIdle() {
    std::unique_lock lock(mu);
    cv.wait(lock, [this] { return !busy; });
  }

  // ---- Helpers ----------------------------------------------------------
  const Reference& Ref(int id) const { return *(*refs)[id]; }

  bool Detecting() const {
    return started && !paused && !appPaused && markerTracking && method == TrackingMethod::Marker;
  }

  void LoseAll() {
    for (auto& [id, t] : targets)
      queue.push_back({TrackerEventType::Lost, {Ref(id).name, t.pose.position, t.pose.orientation}});
    targets.clear();
    report.clear();
    // A result still coming belongs to a stream that has ended.
    std::lock_guard lock(mu);
    result.reset();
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

  // Tracks points from one pyramid to another; keeps the pairs that moved well.
  static void Flow(const std::vector<cv::Mat>& from, const std::vector<cv::Mat>& to, std::vector<cv::Point2f>& ref,
                   std::vector<cv::Point2f>& pts, cv::Size size) {
    if (pts.empty()) return;
    std::vector<cv::Point2f> next;
    std::vector<uchar> status;
    std::vector<float> err;
    cv::calcOpticalFlowPyrLK(from, to, pts, next, status, err, kLkWindow, kLkLevels,
                             cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03));
    size_t o = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      const cv::Point2f& p = next[i];
      if (!status[i] || err[i] > 20 || p.x < 0 || p.y < 0 || p.x >= size.width || p.y >= size.height) continue;
      ref[o] = ref[i];
      pts[o] = p;
      ++o;
    }
    ref.resize(o);
    pts.resize(o);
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
    std::vector<cv::Point2f> frameQuad = {{0, 0}, {float(frameSize.width), 0},
                                          {float(frameSize.width), float(frameSize.height)}, {0, float(frameSize.height)}};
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
  void ApplyResult(JobResult& r, const std::vector<cv::Mat>& curPyr, bool sameFrame) {
    auto carry = [&](TargetMatch& m) {
      // Only the points that will be tracked are carried.
      Thin(m.refPoints, m.framePoints, kMaxTrackPoints, cv::Size(Ref(m.reference).width, Ref(m.reference).height));
      if (sameFrame) return int(m.framePoints.size()) >= kMinTrackPoints;
      Flow(r.pyramid, curPyr, m.refPoints, m.framePoints, frameSize);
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

  // ---- Markerless anchor -----------------------------------------------
  // A new keyframe at the current pose: floor texture in the lower two
  // thirds of the picture.
  void MakeAnchorKey(const cv::Mat& gray) {
    anchor.poseAtKey = anchor.pose;
    std::vector<cv::Point2f> pts;
    cv::Mat mask = cv::Mat::zeros(gray.size(), CV_8U);
    mask(cv::Rect(0, gray.rows / 3, gray.cols, gray.rows - gray.rows / 3)).setTo(255);
    cv::goodFeaturesToTrack(gray, pts, kAnchorPoints, 0.01, 8, mask);
    anchor.keyPts = pts;
    anchor.pts = pts;
    anchor.keyCount = pts.size();
    anchor.needKey = false;
  }

  void TrackAnchor(const cv::Mat& gray, const std::vector<cv::Mat>& curPyr) {
    if (!anchor.active) return;
    if (anchor.needKey || prevPyr.empty()) {
      MakeAnchorKey(gray);
      return;
    }
    Flow(prevPyr, curPyr, anchor.keyPts, anchor.pts, frameSize);
    // On a textureless floor, or when the motion cannot be read, the pose
    // holds; either way a keyframe is renewed once half its points are gone
    // (after this frame's motion is taken, so none is lost).
    if (anchor.pts.size() >= 12) MoveAnchor();
    if (anchor.pts.size() < std::max<size_t>(30, anchor.keyCount / 2)) MakeAnchorKey(gray);
  }

  // The camera's motion since the keyframe, from the floor's homography, moves the anchor.
  bool MoveAnchor() {
    std::vector<uchar> mask;
    cv::Mat h = cv::findHomography(anchor.keyPts, anchor.pts, cv::RANSAC, 2.0, mask);
    if (h.empty()) return false;
    cv::Matx33d k(fx, 0, cx, 0, fy, cy, 0, 0, 1);
    std::vector<cv::Mat> rs, ts, ns;
    const int n = cv::decomposeHomographyMat(h, k, rs, ts, ns);
    // The floor as the keyframe saw it: the anchor lies on it, its +y up.
    // Of the decompositions, the one whose plane normal (which points from
    // the camera to the plane) is nearest the floor's "down" is taken: the
    // others are the mirror solution and its opposites.
    const Pose& k0 = anchor.poseAtKey;
    const Vector3 up = (k0.orientation * Vector3(0, 1, 0)).Normalized();
    const cv::Vec3d down(-up.x, up.y, -up.z);  // OpenCV axes
    const double distance = std::abs(Vector3::Dot(up, k0.position));
    int best = -1;
    double bestDot = 0.7;  // the floor cannot have turned by more than about 45 degrees
    for (int i = 0; i < n; ++i) {
      const double d = cv::Vec3d(ns[i]).dot(down);
      if (d > bestDot) bestDot = d, best = i;
    }
    if (best < 0 || distance <= 0) return false;
    const cv::Matx33d rm(rs[best]);
    // The translation comes divided by the floor's distance.
    const cv::Vec3d tv = cv::Vec3d(ts[best]) * distance;
    // Camera motion X' = R X + t in OpenCV axes; the engine's flips y.
    const cv::Matx33d f(1, 0, 0, 0, -1, 0, 0, 0, 1);
    const cv::Matx33d re = f * rm * f;
    const cv::Vec3d te = f * tv;
    const cv::Vec3d p1 = re * cv::Vec3d(k0.position.x, k0.position.y, k0.position.z) + te;
    double m[9];
    for (int i = 0; i < 9; ++i) m[i] = re(i / 3, i % 3);
    anchor.pose.position = Vector3(float(p1[0]), float(p1[1]), float(p1[2]));
    anchor.pose.orientation = (QuaternionFromMatrix(m) * k0.orientation).Normalized();
    return true;
  }

  // ---- Frame ------------------------------------------------------------
  void Process(const cv::Mat& bgr) {
    auto t0 = std::chrono::steady_clock::now();
    ++frameId;
    lastBgr = bgr;
    SetIntrinsics(bgr.size());
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    const double dt = 1.0 / std::max(1.0, config.frameRate);
    std::vector<cv::Mat> pyr;
    const bool markers = Detecting();
    const bool haveResult = [&] {
      std::lock_guard lock(mu);
      return result.has_value();
    }();
    if (!targets.empty() || anchor.active || method == TrackingMethod::Markerless || haveResult || !prevPyr.empty())
      cv::buildOpticalFlowPyramid(gray, pyr, kLkWindow, kLkLevels);
    if (markers) {
      // 1. Follow what is already found.
      std::vector<int> gone;
      for (auto& [id, t] : targets) {
        if (!prevPyr.empty()) Flow(prevPyr, pyr, t.refPts, t.pts, frameSize);
        if (!Refit(t)) gone.push_back(id);
        else ++t.sinceVerify;
        t.fresh = false;
      }
      for (int id : gone) Lose(id);
      // 2. Recognition.
      Job j;
      j.frame = frameId;
      j.refs = refs;
      j.search = int(targets.size()) < config.maxTargets;
      j.excluded.assign(refs->size(), 0);
      // Tracked targets are verified in turn, one per recognition job (the
      // one waiting longest), so the cost of carrying verified points to the
      // newest frame is spread over frames instead of landing on one.
      int due = -1;
      for (auto& [id, t] : targets) {
        if (!config.sync) j.excluded[id] = 1;
        if (config.sync) j.verify.emplace_back(id, t.h);
        else if (t.sinceVerify >= kVerifyEvery && (due < 0 || t.sinceVerify > targets[due].sinceVerify)) due = id;
      }
      if (due >= 0) j.verify.emplace_back(due, targets[due].h);
      if (config.sync) {
        if (!refs->empty()) {
          j.gray = gray;
          JobResult r = RunJob(syncDetector, j);
          // Tracked targets that recognition found again are verified by it.
          for (size_t i = 0; i < r.verifyRefs.size(); ++i) {
            bool foundAgain = std::any_of(r.found.begin(), r.found.end(),
                                          [&](const TargetMatch& m) { return m.reference == r.verifyRefs[i]; });
            if (foundAgain) r.verified[i] = std::nullopt, r.verifyRefs[i] = -1;
          }
          ApplyResult(r, pyr, true);
        }
      } else {
        std::optional<JobResult> r;
        bool submit = false;
        {
          std::lock_guard lock(mu);
          if (result) {
            r = std::move(result);
            result.reset();
          }
          if (!busy && !refs->empty() && (j.search || !j.verify.empty())) {
            j.gray = gray.clone();
            job = std::move(j);
            busy = true;
            submit = true;
          }
        }
        if (submit) cv.notify_all();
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
    if (started && !paused && !appPaused && method == TrackingMethod::Markerless && anchor.active) {
      TrackAnchor(gray, pyr);
      queue.push_back({TrackerEventType::AnchorUpdate, {kFloorAnchorName, anchor.pose.position, anchor.pose.orientation}});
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
            ss, [list = refs](std::vector<cv::Mat>& pics, std::vector<std::string>& names) {
              for (const auto& r : *list) {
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
        sources[current] = MakeCameraSource(spec);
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
    CapturedFrame f;
    if (capture->Take(f)) {
      bgr = std::move(f.bgr);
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

  // Stops the current capture without waiting for it; `reset` lets a camera
  // that ended or failed be opened again by the next Start.
  void StopCapture(bool reset = true) {
    if (capture) {
      capture->RequestStop();
      retiring.push_back(std::move(capture));
    }
    if (reset) sourceEnded = false;
    prevPyr.clear();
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
uint64_t VisionTracker::ProcessedFrames() const { return impl_->frameId; }
bool VisionTracker::SourceEnded() const { return impl_->sourceEnded; }
void VisionTracker::WaitForWorker() { impl_->WaitIdle(); }

const std::vector<vision::SyntheticTruth>& VisionTracker::FrameTruth() const { return impl_->truth; }

bool VisionTracker::AddTrackableSet(std::span<const uint8_t> bytes, const std::string& setName) {
  std::string error;
  auto set = ReadMarkerSet(bytes, &error);
  if (!set) {
    Debug::LogError("tracker: marker set \"" + setName + "\" refused: " + error);
    return false;
  }
  if (!(set->features == FeatureParams(DefaultFeatureConfig()))) {
    Debug::LogError("tracker: marker set \"" + setName + "\" refused: its features were made with other parameters");
    return false;
  }
  auto next = std::make_shared<ReferenceList>(*impl_->refs);
  next->reserve(next->size() + set->images.size());
  for (MarkerImage& m : set->images) {
    impl_->imageNames.push_back(m.name);
    next->push_back(Reference::FromMarkerImage(std::move(m), setName));
  }
  impl_->refs = std::move(next);
  impl_->setNames.insert(setName);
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
  impl_->LoseAll();
  impl_->StopCapture();
}

void VisionTracker::Pause() {
  impl_->paused = true;
  impl_->LoseAll();
}

bool VisionTracker::IsRunning() const { return impl_->started && !impl_->paused && !impl_->appPaused; }

void VisionTracker::OnApplicationPause(bool paused) {
  if (paused == impl_->appPaused) return;
  impl_->appPaused = paused;
  if (paused) {
    impl_->LoseAll();
    impl_->StopCapture();  // the camera is released while in the background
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
  auto& a = impl_->anchor;
  a = {};
  a.active = true;
  a.pose = anchor;
  a.poseAtKey = anchor;
  a.needKey = true;
  // The pose was chosen on the last picture: that picture is the keyframe, so
  // motion from then on counts.
  if (!impl_->prevGray.empty() && !impl_->prevPyr.empty()) impl_->MakeAnchorKey(impl_->prevGray);
}

void VisionTracker::StopMarkerlessTracking() { impl_->anchor.active = false; }

bool VisionTracker::GetCameraTexture(CameraTexture& texture) const {
  if (impl_->lastBgr.empty()) return false;
  cv::Mat rgba;
  cv::cvtColor(impl_->lastBgr, rgba, cv::COLOR_BGR2RGBA);
  texture.width = rgba.cols;
  texture.height = rgba.rows;
  texture.frame = impl_->frameId;
  texture.rgba.assign(rgba.datastart, rgba.dataend);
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
  if (!IsRunning() || !impl_->EnsureCapture()) return false;
  return impl_->capture->WaitReady(timeoutMs);
}

}  // namespace arstage
