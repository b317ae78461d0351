// The worker pool: bounded threads and queue, named threads, drained on shutdown; and the
// engine's file loader on it.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/FileLoader.h"
#include "engine/WorkerPool.h"

using namespace arstage;
namespace fs = std::filesystem;

namespace {

// Holds every job that reaches it until Open().
class Gate {
 public:
  // Counts the caller in and wakes WaitForWaiting before blocking, so a test that sees the count
  // knows the job has its worker. Once the gate is open the predicate holds at once: later jobs
  // are counted but not held.
  void Wait() {
    std::unique_lock lock(m_);
    ++waiting_;
    seen_.notify_all();
    cv_.wait(lock, [this] { return open_; });
  }
  void Open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  // Gives up after ten seconds and returns false, so a pool that starts too few threads fails an
  // assertion instead of hanging the test.
  bool WaitForWaiting(int n) {
    std::unique_lock lock(m_);
    return seen_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ >= n; });
  }
  int waiting() {
    std::lock_guard lock(m_);
    return waiting_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_, seen_;
  bool open_ = false;
  // Counts arrivals and never goes down, so after a full drain it equals the number of jobs that
  // ran.
  int waiting_ = 0;
};

TEST(WorkerPool, RunsAtMostItsThreadsAtOnceOnNamedThreads) {
  WorkerPool pool(3, 100, "arstage-work");
  ASSERT_EQ(pool.Threads(), 3u);
  Gate gate;
  std::mutex m;
  std::set<std::string> names;
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(pool.Submit([&] {
      // Linux limits a thread name to 16 bytes with its terminating null; "arstage-work-0" takes
      // 15.
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      {
        // The lock ends with this block, before the gate. A job blocked while holding it would
        // keep the others from arriving.
        std::lock_guard lock(m);
        names.insert(name);
      }
      gate.Wait();
    }));
  ASSERT_TRUE(gate.WaitForWaiting(3));
  // The wait above proves at least three arrivals; this pause gives a wrongly started fourth job
  // time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(gate.waiting(), 3);  // the other five wait in the queue
  EXPECT_EQ(pool.Running(), 3u);
  EXPECT_EQ(pool.Queued(), 5u);
  // The gate must open before Shutdown, which waits for jobs that would otherwise never return.
  gate.Open();
  pool.Shutdown();
  EXPECT_EQ(gate.waiting(), 8);
  EXPECT_EQ(names, (std::set<std::string>{"arstage-work-0", "arstage-work-1", "arstage-work-2"}));
}

TEST(WorkerPool, FullQueueAndShutDownPoolRefuseWork) {
  WorkerPool pool(1, 2);
  Gate gate;
  ASSERT_TRUE(pool.Submit([&] { gate.Wait(); }));
  // Until the worker has taken the first job, that job may still fill one of the two queue places,
  // and the second Submit below could be refused.
  ASSERT_TRUE(gate.WaitForWaiting(1));
  EXPECT_TRUE(pool.Submit([] {}));
  EXPECT_TRUE(pool.Submit([] {}));
  EXPECT_FALSE(pool.Submit([] {}));  // two queued: full
  EXPECT_FALSE(pool.Submit(nullptr));
  gate.Open();
  pool.Shutdown();
  EXPECT_FALSE(pool.Submit([] {}));
  pool.Shutdown();  // again: nothing happens
}

TEST(WorkerPool, ShutdownDrainsQueuedJobsAndSurvivesThrowingOnes) {
  Debug::Clear();
  // Declared outside the block so that it outlives the jobs the pool's destructor still runs.
  std::atomic<int> ran{0};
  {
    WorkerPool pool(2, 1000);
    for (int i = 0; i < 200; ++i)
      ASSERT_TRUE(pool.Submit([&ran, i] {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        // Counted before the throw, so jobs 0, 50, 100 and 150 are part of the 200.
        ++ran;
        if (i % 50 == 0) throw std::runtime_error("job " + std::to_string(i) + " broke");
      }));
  }  // the destructor drains
  EXPECT_EQ(ran.load(), 200);
  EXPECT_TRUE(Debug::Contains("Exception in a job of arstage-work: job 50 broke", LogLevel::Error));
}

TEST(WorkerPool, SizedToTheCores) {
  const size_t n = WorkerPool::DefaultThreads();
  EXPECT_GE(n, 2u);
  EXPECT_LE(n, 32u);
  // hardware_concurrency may return 0 when the count is unknown, and the size is held between 2
  // and 32, so equality is checked only inside that range.
  if (std::thread::hardware_concurrency() >= 2 && std::thread::hardware_concurrency() <= 32) {
    EXPECT_EQ(n, std::thread::hardware_concurrency());
  }
  WorkerPool pool;
  EXPECT_EQ(pool.Threads(), n);
}

TEST(WorkerPool, EngineOwnsOnePoolAndDrainsItWhenItEnds) {
  std::atomic<int> ran{0};
  {
    Engine engine;
    WorkerPool& pool = engine.workers();
    EXPECT_EQ(&pool, &engine.workers());
    for (int i = 0; i < 20; ++i)
      ASSERT_TRUE(pool.Submit([&ran, queue = engine.MainQueue()] {
        // The delay leaves jobs pending when the engine is destroyed. Each has its own copy of
        // what MainQueue returned, so it never touches the engine.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++ran;
        queue->Post([] {});  // into a closed queue once the engine is gone: dropped
      }));
  }
  EXPECT_EQ(ran.load(), 20);
}

TEST(WorkerPool, FileLoaderReadsOnThePoolAndAnswersOnALaterFrame) {
  Engine engine;
  const fs::path file = fs::path(engine.persistentDataPath()) / "bytes.bin";
  {
    std::ofstream out(file, std::ios::binary);
    out << "twelve bytes";
  }
  FileRequest ok = FileRequest::Get(FileUrl(file.string()));
  FileRequest missing = FileRequest::Get(FileUrl((file.parent_path() / "none").string()));
  FileRequest bad = FileRequest::Get("http://example.org/x");
  // Even the refused address gives its answer only while RunUntil is running.
  EXPECT_FALSE(ok.isDone());
  ASSERT_TRUE(engine.RunUntil([&] { return ok.isDone() && missing.isDone() && bad.isDone(); }, 10));
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(std::string(ok.bytes().begin(), ok.bytes().end()), "twelve bytes");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("cannot open"), std::string::npos);
  EXPECT_FALSE(bad.ok());
}

}  // namespace
