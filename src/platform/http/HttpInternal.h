#pragma once
// Shared by HttpTransport.cpp and WebClientExtension.cpp only.
//
// A transfer is set up on the main thread, then handed to the transport's thread, which
// alone touches its curl handle and its file until it is finished or dropped. The two
// sides meet in the atomics below and in the completion, written by the transport thread
// before it sets `done` and read by the main thread after it sees `done`.
#include <curl/curl.h>
#include <openssl/evp.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/OutsideWork.h"
#include "engine/services/HttpTransport.h"
#include "engine/services/WebClientExtension.h"

namespace arstage {

struct WebClientExtension::Transfer {
  // Set on the main thread before the transfer is started; read-only afterwards.
  HttpTransport::Impl* transport = nullptr;  // null once the transport is gone
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string body;
  int64_t maxBytes = 0;
  int64_t transportMaxBytes = 0;  // the transport's own cap, for error replies
  // A file reply's expected size (-1: not known) and MD5 (empty: not known).
  int64_t expectedBytes = -1;
  std::string expectedMd5;
  bool toFile = false;
  std::string path, tempPath;
  int fd = -1;

  // Main thread only.
  WebClientExtension* owner = nullptr;  // null once the client is gone or disposed
  int64_t deliveredUl = -1, deliveredDl = -1;
  OutsideWork::Token outside;  // from the start until the main thread lets it go

  // Transport thread only, until done.
  std::string response;
  bool tooLarge = false;
  int64_t fileBytes = 0;                                 // written to the file so far (transport thread)
  EVP_MD_CTX* md5 = nullptr;                             // over the bytes written, when one is expected
  bool checkedHead = false;                              // the reply's status and length were looked at
  long lowSpeedBytesPerSecond = 0, lowSpeedSeconds = 0;  // the stall rule, for its message
  int writeErrno = 0;
  int64_t signalledUl = -1, signalledDl = -1;  // progress last announced to Wait()

  // Shared.
  std::atomic<int64_t> ulNow{0}, ulTotal{-1}, dlNow{0}, dlTotal{-1};
  std::atomic<bool> cancelled{false};  // set by the main thread
  std::atomic<bool> done{false};       // set by the transport thread once `completion` is final
  WebCompletion completion;

  // Frees the handle and the temporary file (the file is removed); idempotent. Called by
  // whichever thread owns the transfer at that moment.
  void ReleaseResources();
};

struct HttpTransport::Impl {
  // Made by the transport thread when it starts (loading libcurl and its TLS and
  // Kerberos libraries is off the main thread's start-up); set under `mutex`.
  std::atomic<CURLM*> multi{nullptr};
  HttpSettings settings;  // main thread
  // Main thread: started and not yet delivered (what ActiveCount counts).
  std::vector<std::shared_ptr<WebClientExtension::Transfer>> transfers;

  // Handed from the main thread to the transport thread.
  std::mutex mutex;
  std::vector<std::shared_ptr<WebClientExtension::Transfer>> toAdd, toDrop;
  bool stopping = false;
  std::thread thread;

  // Transport thread: the transfers on the multi handle.
  std::vector<std::shared_ptr<WebClientExtension::Transfer>> active;

  // Moves on whenever a transfer made progress or finished; Wait() sleeps on it.
  std::mutex eventMutex;
  std::condition_variable eventCv;
  uint64_t events = 0;

  void Add(const std::shared_ptr<WebClientExtension::Transfer>& t);
  // Cancel or dispose (cancelled is set first): the transport thread stops the transfer,
  // removes its temporary file and marks it done.
  void Drop(const std::shared_ptr<WebClientExtension::Transfer>& t);
  void Forget(WebClientExtension::Transfer* t);

  void Run();
  void Finish(WebClientExtension::Transfer& t, CURLcode result);
  void Signal();
};

}  // namespace arstage
