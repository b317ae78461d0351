#pragma once
// Homographies of a reference into a frame: fitting and plausibility.
#include <opencv2/core.hpp>
#include <vector>

namespace arstage::vision {

// Shape checks of a homography's projected reference outline: convex, not
// mirrored, not degenerate, not absurdly large.
bool PlausibleHomography(const cv::Matx33d& h, int refWidth, int refHeight, cv::Size frame);

// Least-squares homography of point pairs (normalised direct linear
// transform, no iterative polishing: a tenth of the cost of OpenCV's, and as
// good for pairs with sub-pixel noise). False for fewer than 4 pairs or a
// degenerate fit.
bool FitHomographyLeastSquares(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst,
                               cv::Matx33d& h);

}  // namespace arstage::vision
