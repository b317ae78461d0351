#pragma once
// The process's decoded reference pictures, least recently used first out
// (internal to the vision tracker; the budget is set through Reference.h).
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <unordered_map>

namespace arstage::vision {

class PictureCache {
 public:
  static PictureCache& Instance() {
    static PictureCache cache;
    return cache;
  }
  void SetBudget(size_t bytes) {
    std::lock_guard lock(mu_);
    budget_ = bytes;
    Trim();
  }
  size_t Bytes() {
    std::lock_guard lock(mu_);
    return bytes_;
  }
  // The picture under `key`, made by `make` (outside the lock) when absent.
  template <typename Make>
  std::shared_ptr<const cv::Mat> Get(uint64_t key, Make make) {
    {
      std::lock_guard lock(mu_);
      auto it = map_.find(key);
      if (it != map_.end()) {
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->picture;
      }
    }
    auto picture = std::make_shared<const cv::Mat>(make());
    std::lock_guard lock(mu_);
    auto it = map_.find(key);
    if (it != map_.end()) return it->second->picture;  // made meanwhile by another thread
    const size_t size = picture->total() * picture->elemSize();
    lru_.push_front({key, picture, size});
    map_[key] = lru_.begin();
    bytes_ += size;
    Trim();
    return picture;
  }

 private:
  struct Entry {
    uint64_t key;
    std::shared_ptr<const cv::Mat> picture;
    size_t bytes;
  };
  // Pictures still in use elsewhere stay alive through their holders.
  void Trim() {
    while (bytes_ > budget_ && lru_.size() > 1) {
      bytes_ -= lru_.back().bytes;
      map_.erase(lru_.back().key);
      lru_.pop_back();
    }
  }
  std::mutex mu_;
  size_t budget_ = size_t(6) << 20;
  size_t bytes_ = 0;
  std::list<Entry> lru_;
  std::unordered_map<uint64_t, std::list<Entry>::iterator> map_;
};

}  // namespace arstage::vision
