/*
 * Passes both calls on to the one process-wide PictureCache, which does its own locking.
 */
#include "platform/vision/PictureCache.h"

#include "platform/vision/Reference.h"

namespace arstage::vision {

void SetPictureCacheBudget(size_t bytes) { PictureCache::Instance().SetBudget(bytes); }
size_t PictureCacheBytes() { return PictureCache::Instance().Bytes(); }

}  // namespace arstage::vision
