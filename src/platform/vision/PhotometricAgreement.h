#pragma once
// The photometric check: does the frame, seen through a homography, look
// like the reference picture?
#include <opencv2/core.hpp>

#include "platform/vision/Reference.h"

namespace arstage::vision {

// The small band-passed picture (CV_32F) the check compares the frame with,
// made from the reference's gray picture (at any size) of `width` x `height`
// reference pixels; empty for an empty picture.
cv::Mat PhotometricThumbnail(const cv::Mat& gray, int width, int height);

// Normalised cross-correlation of the frame seen through `h` with the
// reference, block by block (robust to lighting gradients and to part of the
// target being hidden); 0 when less than `minShare` of its blocks are in view.
double PhotometricAgreement(const cv::Mat& frameGray, const Reference& ref, const cv::Matx33d& h,
                            double minShare = 0.35);

}  // namespace arstage::vision
