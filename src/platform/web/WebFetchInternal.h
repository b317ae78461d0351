#pragma once
// Shared by the browser's transport files only (WebHttpTransport.cpp, WebClientExtension.cpp).
//
// Every transfer runs on the browser's main thread, whose event loop alone delivers the
// browser's fetch() promises: a worker thread that owns a transport would never get them
// while it waits on a lock. A transfer is set up on the thread that owns the transport,
// then handed to the browser's thread (queued there, never waited for), which alone
// touches its file, its checksum and its reply until it is done. The two sides meet in
// the atomics below and in the completion, written on the browser's thread before it sets
// `done` and read by the owner after it sees `done`, as the desktop transport's do.
#include <openssl/evp.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/OutsideWork.h"
#include "engine/services/HttpTransport.h"
#include "engine/services/WebClientExtension.h"

namespace arstage::webfetch {

// Wakes HttpTransport::Wait(); outlives the transport while a transfer still holds it.
struct Events {
  std::mutex mutex;
  std::condition_variable cv;
  uint64_t count = 0;
  void Signal() {
    {
      std::lock_guard lock(mutex);
      ++count;
    }
    cv.notify_all();
  }
};

// How the page's side of a transfer ended (the values the page's script passes).
enum class End : int {
  Complete = 0,     // the whole reply arrived
  Network = 1,      // no reply: the browser's fetch failed (its reason is all we get)
  Redirect = 2,     // the server answered with a redirect, which is not followed
  Stopped = 3,      // this side stopped it (too large, cannot write); its reason is set
  Stalled = 4,      // the stall rule stopped it
  Aborted = 5,      // cancelled or disposed
  BodyFailed = 6,   // the reply began and then broke off
};

}  // namespace arstage::webfetch

namespace arstage {

struct WebClientExtension::Transfer {
  // Set on the owner's thread before the transfer is started; read-only afterwards.
  int id = 0;
  std::string url, body;
  std::shared_ptr<webfetch::Events> events;
  int64_t maxBytes = 0;
  int64_t transportMaxBytes = 0;  // the transport's own cap, for error replies
  int64_t expectedBytes = -1;
  std::string expectedMd5;
  bool toFile = false;
  std::string path, tempPath;
  int fd = -1;
  long lowSpeedBytesPerSecond = 0, lowSpeedSeconds = 0;

  // Owner's thread only.
  WebClientExtension* owner = nullptr;  // null once the client is gone or disposed
  HttpTransport::Impl* transport = nullptr;  // null once the transport is gone
  int64_t deliveredUl = -1, deliveredDl = -1;
  OutsideWork::Token outside;

  // Browser's thread only, until done.
  std::string response;
  std::vector<char> chunk;  // where the page's script puts the next piece of the reply
  bool tooLarge = false;
  bool checkedHead = false;
  long status = 0;
  int64_t fileBytes = 0;
  EVP_MD_CTX* md5 = nullptr;
  int writeErrno = 0;

  // Shared.
  std::atomic<int64_t> ulNow{0}, ulTotal{-1}, dlNow{0}, dlTotal{-1};
  std::atomic<bool> cancelled{false};
  std::atomic<bool> done{false};
  WebCompletion completion;

  // Closes and removes the temporary file and frees the checksum; idempotent.
  void ReleaseResources();
};

struct HttpTransport::Impl {
  HttpSettings settings;  // owner's thread
  // Started and not yet delivered (what ActiveCount counts); owner's thread.
  std::vector<std::shared_ptr<WebClientExtension::Transfer>> transfers;
  std::shared_ptr<webfetch::Events> events = std::make_shared<webfetch::Events>();

  void Add(const std::shared_ptr<WebClientExtension::Transfer>& t);
  // Cancel or dispose (cancelled is set first): the browser's thread aborts the fetch,
  // removes the temporary file and marks the transfer done.
  void Drop(const std::shared_ptr<WebClientExtension::Transfer>& t);
  void Forget(WebClientExtension::Transfer* t);
};

}  // namespace arstage
