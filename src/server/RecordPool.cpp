#include "server/RecordPool.h"

#include <cstdlib>
#include <mutex>

namespace arstage::record_pool {
namespace {

constexpr size_t kGranule = 16;
constexpr size_t kClasses = 64;  // blocks of 16 .. 1024 bytes
constexpr size_t kSlabBytes = 64 * 1024;

struct Block {
  Block* next;
};

// Lists handed over by threads that ended; taken back in whole by any thread.
struct Shared {
  std::mutex mu;
  Block* lists[kClasses] = {};
};
Shared& SharedLists() {
  static Shared* shared = new Shared();  // outlives every thread's lists
  return *shared;
}

// A thread's own lists. Trivially destructible, so they stay usable while other
// thread-local objects are destroyed at thread end; Handover then moves them to
// the shared lists and later calls of that thread use the shared lists directly.
struct LocalLists {
  Block* lists[kClasses];
  bool registered;
  bool dead;
};
thread_local LocalLists local;

struct Handover {
  ~Handover() {
    Shared& s = SharedLists();
    std::lock_guard<std::mutex> lock(s.mu);
    for (size_t c = 0; c < kClasses; ++c) {
      while (Block* b = local.lists[c]) {
        local.lists[c] = b->next;
        b->next = s.lists[c];
        s.lists[c] = b;
      }
    }
    local.dead = true;
  }
};

void Register() {
  thread_local Handover handover;
  (void)handover;
  local.registered = true;
}

// Slabs are kept reachable so that leak checkers see the pool's memory as owned.
struct Slabs {
  std::mutex mu;
  void** list = nullptr;
};
Slabs& AllSlabs() {
  static Slabs* slabs = new Slabs();
  return *slabs;
}

Block* Refill(size_t cls) {
  {
    Shared& s = SharedLists();
    std::lock_guard<std::mutex> lock(s.mu);
    if (Block* b = s.lists[cls]) {
      s.lists[cls] = nullptr;
      return b;
    }
  }
  const size_t size = (cls + 1) * kGranule;
  char* slab = static_cast<char*>(std::malloc(kSlabBytes));
  if (!slab) throw std::bad_alloc();
  {
    Slabs& all = AllSlabs();
    std::lock_guard<std::mutex> lock(all.mu);
    *reinterpret_cast<void**>(slab) = all.list;
    all.list = reinterpret_cast<void**>(slab);
  }
  // The first granule of a slab links the slabs together.
  Block* head = nullptr;
  for (size_t off = kGranule; off + size <= kSlabBytes; off += size) {
    auto* b = reinterpret_cast<Block*>(slab + off);
    b->next = head;
    head = b;
  }
  return head;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer every record gets heap memory of its own, so that a use
// after release is still caught.
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

void* Allocate(size_t bytes) {
  const size_t cls = (bytes + kGranule - 1) / kGranule - 1;
  if (!kPooled || bytes == 0 || cls >= kClasses) return ::operator new(bytes);
  if (!local.registered) Register();
  if (local.dead) {
    Shared& s = SharedLists();
    {
      std::lock_guard<std::mutex> lock(s.mu);
      if (Block* b = s.lists[cls]) {
        s.lists[cls] = b->next;
        return b;
      }
    }
    return ::operator new(bytes);  // too late in this thread's life to start a slab
  }
  Block*& head = local.lists[cls];
  if (!head) head = Refill(cls);
  Block* b = head;
  head = b->next;
  // Blocks freed with a whole list lie all over the pool: the next one is fetched
  // now, while this one is being filled, so that taking and filling it do not wait
  // on memory.
  if (head) {
    const char* next = reinterpret_cast<const char*>(head);
    for (size_t off = 0; off < (cls + 1) * kGranule; off += 64) __builtin_prefetch(next + off, 1);
  }
  return b;
}

void Deallocate(void* p, size_t bytes) noexcept {
  const size_t cls = (bytes + kGranule - 1) / kGranule - 1;
  if (!kPooled || bytes == 0 || cls >= kClasses) {
    ::operator delete(p);
    return;
  }
  auto* b = static_cast<Block*>(p);
  if (!local.registered) Register();
  if (local.dead) {
    Shared& s = SharedLists();
    std::lock_guard<std::mutex> lock(s.mu);
    b->next = s.lists[cls];
    s.lists[cls] = b;
    return;
  }
  b->next = local.lists[cls];
  local.lists[cls] = b;
}

}  // namespace arstage::record_pool
