#pragma once
// A set of hard synthetic camera views with their truth, for tests and
// benchmarks of recognition: strong tilt, markers partly out of view or
// covered, blur, noise, low contrast, several small markers at once, and
// frames without any marker. References are procedural pictures of varied
// structure (see TextureKind) or pictures handed in (photographs); frames
// are rendered on demand, the same frames for the same set options and seed.
#include <array>
#include <iterator>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace arstage::vision {

enum class HardCategory {
  Frontal,  // tilt 0-15 degrees
  Tilt15to30,
  Tilt30to45,
  Tilt45to50,     // beyond the goal: reported, not required
  Partial70to85,  // 70-85% of the marker's area inside the frame
  Partial65to70,  // beyond the goal: reported, not required
  Occluded,       // 4-20% of the marker covered by something in front
  Blur,           // Gaussian blur, sigma 1.5-2.5 px
  Noise,          // sensor noise, sigma 8-14 grey levels
  LowContrast,    // gain 0.5-0.8
};
inline constexpr HardCategory kHardCategories[] = {
    HardCategory::Frontal,       HardCategory::Tilt15to30,    HardCategory::Tilt30to45, HardCategory::Tilt45to50,
    HardCategory::Partial70to85, HardCategory::Partial65to70, HardCategory::Occluded,   HardCategory::Blur,
    HardCategory::Noise,         HardCategory::LowContrast};
const char* HardCategoryName(HardCategory c);
// Within the goal: tilt up to 45 degrees and at least 70% in view.
bool HardCategoryRequired(HardCategory c);

struct HardViewSetSpec {
  int references = 12;
  int viewsPerCategory = 20;
  int quadFrames = 10;    // frames with four small markers (each 8-15% of the frame)
  int emptyFrames = 100;  // frames with none
  uint64_t seed = 1;
  cv::Size frame{640, 480};
  double fovDeg = 60;
  // Reference pictures to use instead of procedural ones (BGR), e.g. photographs.
  std::vector<cv::Mat> pictures;
  std::vector<std::string> pictureNames;
};

struct HardView {
  enum class Kind { Single, Quad, Empty } kind = Kind::Single;
  HardCategory category = HardCategory::Frontal;
  cv::Mat frame;                   // BGR
  std::vector<int> references;     // shown, into HardViewSet::Pictures()
  std::vector<cv::Matx33d> truth;  // reference pixel -> frame pixel, per shown reference
  double tiltDeg = 0, inView = 1;  // single views
};

class HardViewSet {
 public:
  explicit HardViewSet(HardViewSetSpec spec);
  const std::vector<cv::Mat>& Pictures() const { return pictures_; }
  const std::vector<std::string>& Names() const { return names_; }
  int SingleCount() const;
  int QuadCount() const { return spec_.quadFrames; }
  int EmptyCount() const { return spec_.emptyFrames; }
  // Views by index: single views (category by category), then quads, then empties.
  int Count() const { return SingleCount() + QuadCount() + EmptyCount(); }
  HardView View(int index) const;

 private:
  HardView Single(HardCategory c, int i) const;
  HardView Quad(int i) const;
  HardView Empty(int i) const;
  cv::Mat Background(uint64_t seed) const;

  HardViewSetSpec spec_;
  std::vector<cv::Mat> pictures_;
  std::vector<std::string> names_;
};

// What a recogniser reported on one view.
struct HardDetection {
  std::string name;
  std::array<cv::Point2d, 4> corners;  // H.(0,0), H.(w,0), H.(w,h), H.(0,h)
};

// Scores detections against the truth. A detection is right when it names a
// shown reference and its corners are on average within kMaxMeanCornerError
// of the true ones; anything else is a false detection.
struct HardTally {
  static constexpr double kMaxMeanCornerError = 10.0;
  std::vector<cv::Size> sizes;                                      // picture size per reference
  std::pair<int, int> byCategory[std::size(kHardCategories)] = {};  // found, total
  int quadFound = 0, quadTotal = 0, quadFrames = 0, quadFramesAll = 0;
  int emptyFrames = 0, falseOnEmpty = 0, falseOnMarkers = 0;
  std::vector<double> cornerErrors;
  std::vector<std::pair<int, int>> byReference;  // found, shown

  void Add(const HardView& view, const std::vector<std::string>& names, const std::vector<HardDetection>& detections);
  double RequiredSingleRate() const;
  double QuadRate() const;
  double MedianCornerError() const;
  std::string Report() const;
};

// Share of the quad's area inside the frame (0..1).
double ShareInView(const cv::Matx33d& h, int refWidth, int refHeight, cv::Size frame);

}  // namespace arstage::vision
