// A marker set of 1,000 images made usable: the vision tracker's add (parse,
// check, index; recognised from the next frame on) against OpenCV's LSH
// index built over the same descriptors, interleaved rounds; and the
// tracker's memory for it against the set file's size.
#include <malloc.h>
#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchData.h"
#include "BenchFigures.h"
#include "platform/vision/Detector.h"
#include "platform/vision/Synthetic.h"
#include "platform/vision/VisionTracker.h"

using namespace arstage;

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "--version") {
      std::printf("bench_add_set: time until a 1,000-image set is usable, and its memory\n");
      return 0;
    }
  }
  const std::vector<uint8_t> bytes = bench::GeneratedSetBytes(1000);
  bench::Figures f;
  f.Header();
  // Memory first, before anything else has used the heap: resident growth of a tracker holding the set after
  // recognising views of many of its images (their pictures decoded into the cache).
  std::vector<cv::Mat> frames;
  {
    std::string err;
    auto set = ReadMarkerSet(bytes, &err);
    for (int i = 0; i < 60; ++i) {
      cv::Mat pic = vision::DecodeMarkerImageColor(set->images[size_t(i * 16)]);
      vision::RandomView v = vision::MakeRandomView(480, 360, {640, 480}, vision::FocalForFov(640, 60), {}, 900 + i);
      frames.push_back(vision::RenderView(vision::MakeBackground(i), {pic}, {v.target}, v.effects, i));
    }
  }
  malloc_trim(0);
  const size_t before = bench::ResidentBytes();
  size_t after = 0, found = 0, accounted = 0;
  {
    VisionTrackerConfig c;
    c.sync = true;
    VisionTracker t(c);
    t.AddTrackableSet(bytes, "db");
    t.Start();
    for (const cv::Mat& fr : frames) {
      t.ProcessFrame(fr.data, fr.cols, fr.rows, fr.step);
      found += t.Targets().size();
    }
    malloc_trim(0);
    after = bench::ResidentBytes();
    accounted = t.MemoryBytes();
    std::printf("(of which cached pictures %.0f MB)\n", vision::PictureCacheBytes() / 1e6);
  }
  // The larger of what the process grew by and what the tracker accounts
  // for (heap pages freed earlier and reused can hide part of the growth).
  const double grown = (double(after) - double(before)) / 1e6;
  std::printf("(resident growth %.0f MB)\n", grown);
  const double mb = std::max(grown, accounted / 1e6), fileMb = bytes.size() / 1e6;
  std::printf("(memory the tracker accounts for itself: %.0f MB)\n", accounted / 1e6);
  f.Row("memory for 1,000 images (after recognising " + std::to_string(found) + " of 60 views)",
        bench::Fmt("%.0f MB", mb), bench::Fmt("the set file %.0f MB", fileMb), mb / fileMb, "<= 60 MB, <= 1.5x",
        mb <= 60 && mb <= 1.5 * fileMb);
  // What a marker costs to download: the set file per image, against the same
  // features written in the version 1 layout (full-precision keypoints).
  {
    std::string err;
    auto set = ReadMarkerSet(bytes, &err);
    set->version = 1;
    for (auto& m : set->images) m.indexedKeypoints = 0;
    const double old = double(WriteMarkerSet(*set, &err)->size()) / 1000 / 1e3;
    const double kb = bytes.size() / 1000.0 / 1e3;
    f.Row("set file per image, the 1,000 generated references", bench::Fmt("%.1f KB", kb),
          bench::Fmt("the same features in the version 1 layout %.1f KB", old), kb / old, "<= 40 KB", kb <= 40);
  }
  {
    // Photograph-like pictures as a camera or a publisher hands them in:
    // 640 pixels wide, natural texture and soft scenes.
    constexpr int kPhotos = 40;
    MarkerSet photos;
    photos.features = vision::FeatureParams(vision::DefaultFeatureConfig());
    for (int i = 0; i < kPhotos; ++i) {
      const vision::TextureKind kind = i % 2 ? vision::TextureKind::Scene : vision::TextureKind::Fractal;
      MarkerImage m;
      std::string err;
      if (!vision::BuildMarkerImage("photo_" + std::to_string(i), 100,
                                    vision::MakeTexturePicture(kind, 300 + uint64_t(i), 640, 480),
                                    MarkerImageEncoding::Jpeg, vision::DefaultFeatureConfig(), m, &err)) {
        std::fprintf(stderr, "bench_add_set: %s\n", err.c_str());
        return 2;
      }
      photos.images.push_back(std::move(m));
    }
    std::string err;
    const double kb = double(WriteMarkerSet(photos, &err)->size()) / kPhotos / 1e3;
    photos.version = 1;
    for (auto& m : photos.images) m.indexedKeypoints = 0;
    const double old = double(WriteMarkerSet(photos, &err)->size()) / kPhotos / 1e3;
    f.Row("set file per image, 640-pixel-wide photograph-like pictures", bench::Fmt("%.1f KB", kb),
          bench::Fmt("the same features in the version 1 layout %.1f KB", old), kb / old, "<= 40 KB", kb <= 40);
  }
  // The anchor's input: every descriptor the tracker indexes, in one matrix.
  cv::Mat all;
  {
    std::string err;
    auto set = ReadMarkerSet(bytes, &err);
    std::vector<cv::Mat> rows;
    for (auto& m : set->images)
      rows.push_back(cv::Mat(int(m.IndexedCount()), 32, CV_8U, m.descriptors.data()).clone());
    cv::vconcat(rows, all);
  }
  // OpenCV's LSH build is single-threaded; so is it here, and ours uses the cores it finds.
  cv::setNumThreads(1);
  const cv::flann::LshIndexParams lsh(3, 16, 0);  // as many tables and key bits as ours
  std::vector<double> ours, anchor;
  constexpr int kRounds = 7;
  for (int r = 0; r < kRounds; ++r) {
    ours.push_back(bench::Millis([&] {
      VisionTracker t;
      if (!t.AddTrackableSet(bytes, "db")) std::exit(2);
    }));
    anchor.push_back(bench::Millis([&] { cv::flann::Index index(all, lsh, cvflann::FLANN_DIST_HAMMING); }));
  }
  const double a = bench::Median(ours), b = bench::Median(anchor);
  f.Row("1,000-image set usable (parse, check, index)", bench::Fmt("%.0f ms", a),
        bench::Fmt("OpenCV LSH build (3 tables, 16 bits) on the same descriptors %.0f ms", b), a / b, "<= 1.5x",
        a <= 1.5 * b);

  return f.missed ? 1 : 0;
}
