#pragma once
// Allocation of decoded records. A large list reply makes some hundred thousand
// small records at once and frees them all when the next list replaces it; taking
// their memory from per-thread free lists of fixed-size blocks instead of the
// general heap roughly halves the cost of building and dropping such a list.
// Blocks are never given back to the system: the pool grows to the largest list
// held at one time and is reused after that. A block freed on another thread joins
// that thread's list; a thread's list goes to a shared list when the thread ends.
#include <cstddef>
#include <memory>
#include <new>

namespace arstage {

namespace record_pool {
void* Allocate(size_t bytes);
void Deallocate(void* p, size_t bytes) noexcept;
}  // namespace record_pool

template <class T>
struct RecordAllocator {
  using value_type = T;
  RecordAllocator() noexcept = default;
  template <class U>
  RecordAllocator(const RecordAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(record_pool::Allocate(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { record_pool::Deallocate(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const RecordAllocator<U>&) const noexcept {
    return true;
  }
};

// A new default record, shared, from the pool.
template <class T>
std::shared_ptr<T> MakeRecord() {
  return std::allocate_shared<T>(RecordAllocator<T>());
}

}  // namespace arstage
