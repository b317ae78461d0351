#pragma once
// Shared by HttpTransport.cpp and WebClientExtension.cpp only.
#include <curl/curl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/services/HttpTransport.h"
#include "engine/services/WebClientExtension.h"

namespace arstage {

struct WebClientExtension::Transfer {
  HttpTransport::Impl* transport = nullptr;
  WebClientExtension* owner = nullptr;  // null once the client is gone or disposed
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string body;
  std::string response;
  int64_t maxBytes = 0;
  bool toFile = false;
  std::string path, tempPath;
  FILE* file = nullptr;
  bool tooLarge = false;
  bool writeFailed = false;
  // Written by libcurl's callbacks during curl_multi_perform, read by Poll.
  int64_t ulNow = 0, ulTotal = -1, dlNow = 0, dlTotal = -1;
  int64_t deliveredUl = -1, deliveredDl = -1;
  bool finished = false;
  CURLcode result = CURLE_OK;
  bool cancelled = false;
};

struct HttpTransport::Impl {
  CURLM* multi = nullptr;
  HttpSettings settings;
  std::vector<std::shared_ptr<WebClientExtension::Transfer>> transfers;

  void Add(const std::shared_ptr<WebClientExtension::Transfer>& t);
  // Stops the network side of a transfer (handle, temporary file); idempotent.
  static void Release(WebClientExtension::Transfer& t);
  void Forget(WebClientExtension::Transfer* t);
};

}  // namespace arstage
