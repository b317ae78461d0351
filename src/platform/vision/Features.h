#pragma once
// Natural features of reference images and camera frames (ORB), and the
// building of marker-set images from pictures. One set of parameters for both
// sides, so stored reference features always match what frames produce.
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "platform/tracker/MarkerSet.h"

namespace arstage::vision {

struct FeatureConfig {
  // Reference images are brought to this longest side before extraction; the
  // stored image and keypoints use that size.
  int referenceLongSide = 480;
  // Features a reference keeps, chosen from `referenceCandidates` by how often
  // they are found again in views of it (see ExtractReferenceFeatures); the
  // first `indexedFeatures` of them are looked up in the descriptor index.
  int referenceFeatures = 500;
  int indexedFeatures = 300;
  int referenceCandidates = 1500;
  // Stored reference pictures: gray JPEG of this quality.
  int referenceJpegQuality = 75;
  int frameFeatures = 2500;
  int pyramidLevels = 8;
  float scaleFactor = 1.2f;
  int fastThreshold = 12;
  int edgeThreshold = 19;
  int patchSize = 31;
};

const FeatureConfig& DefaultFeatureConfig();
MarkerFeatureParams FeatureParams(const FeatureConfig& config);

// ORB over a grayscale image, keypoints spread over the image (a grid keeps
// the strongest corners of every cell, so one busy corner cannot take them all).
// `evenLevels` gives every pyramid level the same share: references need it,
// since a target far from the camera matches only their coarse levels.
void ExtractFeatures(const cv::Mat& gray, int maxFeatures, const FeatureConfig& config,
                     std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors, bool evenLevels = false);

// Reference features: candidates from several filtered scales of the
// picture, then those found most often in views of it at the distances, tilts
// and blur it will be seen at, spread over the picture (see .cpp). The chosen
// come in order of use: the first `*indexed` are the ones for the index.
void ExtractReferenceFeatures(const cv::Mat& gray, const FeatureConfig& config, std::vector<cv::KeyPoint>& keypoints,
                              cv::Mat& descriptors, int* indexed = nullptr);

// Builds one marker image: scales `picture` (BGR or gray) to the working size,
// extracts its features and stores the working image encoded as `encoding`.
// False with an error when the picture is unusable (empty, too few features).
bool BuildMarkerImage(const std::string& name, float widthMm, const cv::Mat& picture, MarkerImageEncoding encoding,
                      const FeatureConfig& config, MarkerImage& out, std::string* error);

// The stored reference picture, decoded to 8-bit gray (empty on failure).
cv::Mat DecodeMarkerImageGray(const MarkerImage& image);
cv::Mat DecodeMarkerImageColor(const MarkerImage& image);

}  // namespace arstage::vision
