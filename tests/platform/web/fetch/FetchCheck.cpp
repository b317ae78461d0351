// The browser transport's check, a page of its own run in a real browser against the
// reference server (tests/platform/web/BrowserFetchTest.cpp serves it and reads its
// console). The page's query string says what the server holds:
//   key=API_KEY  big=ID,TYPE,FORMAT,MD5,SIZE  clip=ID,TYPE,FORMAT,MD5  hello=ID,TYPE,FORMAT
// with the server's faults set for them (see that test). Each case prints a line
// "fetch-check: ok NAME" or "fetch-check: FAIL NAME: WHY", and the last line is
// "fetch-check: done PASSED FAILED".
#include <emscripten/emscripten.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "engine/services/HttpTransport.h"
#include "engine/services/WebClientExtension.h"
#include "engine/services/WebForm.h"
#include "platform/push/ServerPushClient.h"
#include "platform/web/WebPageServices.h"
#include "platform/web/WebUrlParser.h"

using namespace arstage;

namespace {

// clang-format off
EM_JS(int, check_page_query, (char* out, int size), {
  var q = window.location.search;
  stringToUTF8(q.charAt(0) === "?" ? q.substring(1) : q, out, size);
  return 1;
});
// The origin has no slash at its end, so main joins "/1.2.1/" to it with one in front.
// stringToUTF8 writes at most size bytes, the NUL among them: a longer text is cut, not run past
// the buffer.
EM_JS(int, check_page_origin, (char* out, int size), {
  stringToUTF8(window.location.origin, out, size);
  return 1;
});
// Counts the "?" too, so 0 means that no query with any content is left in the address.
EM_JS(int, check_page_query_left, (void), {
  return window.location.search.length;
});
// With no downloads it returns 0 and leaves the buffer alone, so the caller must pass a zeroed
// one. The count covers the whole life of the page, not one case.
EM_JS(int, check_last_download, (char* out, int size), {
  var all = globalThis.checkDownloads || [];
  if (!all.length) return 0;
  var d = all[all.length - 1];
  stringToUTF8(d.name + " " + d.size + " " + d.type, out, size);
  return all.length;
});
// Tells whether the two functions exist, not whether a given file would be accepted by them.
EM_JS(int, check_has_file_share, (void), {
  return navigator.share && navigator.canShare ? 1 : 0;
});
EM_JS(double, check_now_ms, (void), {
  return performance.now();
});
// clang-format on

std::map<std::string, std::vector<std::string>> g_params;
// Written by main before the first frame and just read after that, which is why the worker
// thread's case can use them without a lock.
std::string g_api, g_key, g_pageLink;
int g_passed = 0, g_failed = 0;

std::vector<std::string> Split(const std::string& text) {
  // An empty piece between commas is kept, so "5,,png" gives three pieces and the later positions
  // hold. Empty text gives no pieces at all, so callers check the size before they index.
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string piece;
  while (std::getline(in, piece, ',')) out.push_back(piece);
  return out;
}

std::string Md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  // Two digits a byte, high half first: 0x3f becomes "3f", and the 16 bytes of an MD5 give 32
  // characters. The letters are lower case, so an MD5 in the query string must be too for the
  // comparison to hold.
  for (unsigned i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

std::string ReadAll(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so a comparison with "old bytes" also
  // fails when the file has been removed.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Files in the download folder whose name holds ".part" (a temporary file left behind).
int PartFiles() {
  // Tries 5 names with 64 numbers, 320 in all. A case that downloads to another name must add it
  // to this list, or a temporary file it leaves goes unseen, as does one numbered 64 or higher.
  int n = 0;
  for (const char* name : {"big.bin", "clip.bin", "hello.bin", "small.bin", "cancel.bin"})
    for (int id = 0; id < 64; ++id)
      if (Exists(std::string("/downloads/") + name + ".part" + std::to_string(id))) ++n;
  return n;
}

WebForm Common() {
  WebForm f;
  f.Add("api_key", g_key);
  f.Add("platform", "android");
  return f;
}

WebForm FileForm(const std::string& which) {
  // Indexing the map adds an empty entry for a name the query string did not give. The size checks
  // below then send empty fields, so the case fails on the server's reply and not by a crash here.
  const auto& p = g_params[which];
  WebForm f;
  f.Add("api_key", g_key);
  f.Add("id", p.size() > 0 ? p[0] : "");
  f.Add("type", p.size() > 1 ? p[1] : "");
  f.Add("format", p.size() > 2 ? p[2] : "");
  f.Add("platform", "android");
  return f;
}

// One case: starts its transfer, then is polled every frame until it says it is done.
struct Case {
  std::string name;
  std::unique_ptr<HttpTransport> transport;
  // Built on *transport, so it is declared after it: members are destroyed in reverse order, and
  // the client goes before the transport it refers to.
  std::unique_ptr<WebClientExtension> client;
  bool done = false;
  // A start function must set this or done. With neither set, Frame fails the case at once with
  // "did not start" and does not wait for the timeout.
  bool started = false;
  WebCompletion completion;
  std::vector<WebProgress> progress;
  // Zero means the case has not begun. Frame sets it just before calling start, and the timeout is
  // counted from it.
  double startedAt = 0;
  double timeoutMs = 60000;
  // Empty means the case passed. Expect keeps the first reason it is given, since later ones often
  // just follow from it.
  std::string failure;
  std::function<void(Case&)> start;
  std::function<void(Case&)> frame;   // each frame while running (may be empty)
  std::function<void(Case&)> check;   // once done: sets failure when wrong
  // Shared with the worker thread, which holds its own reference to the flag.
  std::shared_ptr<std::atomic<bool>> threadDone;

  // Must run before a case touches client, for instance to set Expected. The callbacks hold this,
  // so a Case must not move in memory: g_cases keeps it behind a unique_ptr, and growing the
  // vector moves just the pointer.
  void Begin(HttpSettings settings = {}) {
    transport = std::make_unique<HttpTransport>(settings);
    client = std::make_unique<WebClientExtension>(*transport);
    client->DownloadProgressChanged = [this](const WebProgress& p) { progress.push_back(p); };
    client->UploadValuesCompleted = [this](const WebCompletion& c) {
      completion = c;
      done = true;
    };
  }
  void Expect(bool ok, const std::string& why) {
    if (!ok && failure.empty()) failure = why;
  }
  std::string Describe() const {
    return std::string(ToString(completion.Status)) + " (" + std::to_string(completion.StatusCode) + ") " +
           completion.Error;
  }
};

// Run from front to back, one at a time, and kept after they finish. Some cases depend on their
// place in the order, as the comments in DefineCases tell.
std::vector<std::unique_ptr<Case>> g_cases;
std::unique_ptr<Engine> g_engine;

// The last download the page offered: "NAME SIZE TYPE", and how many there were.
std::string LastDownload(int* count = nullptr) {
  // Starts as zeros so that it reads as an empty string when the page has had no download. The
  // resize below cuts it at the first NUL, without which a comparison with a literal would fail on
  // the trailing zeros.
  std::string text(1024, '\0');
  const int n = check_last_download(text.data(), int(text.size()));
  if (count) *count = n;
  text.resize(std::strlen(text.c_str()));
  return text;
}
size_t g_current = 0;

void Add(std::string name, std::function<void(Case&)> start, std::function<void(Case&)> check,
         std::function<void(Case&)> frame = {}) {
  auto c = std::make_unique<Case>();
  c->name = std::move(name);
  c->start = std::move(start);
  c->check = std::move(check);
  c->frame = std::move(frame);
  g_cases.push_back(std::move(c));
}

void Report(Case& c) {
  if (c.failure.empty()) {
    ++g_passed;
    std::printf("fetch-check: ok %s\n", c.name.c_str());
  } else {
    ++g_failed;
    std::printf("fetch-check: FAIL %s: %s\n", c.name.c_str(), c.failure.c_str());
  }
}

void DefineCases() {
  // Read while the cases are being defined and copied into their lambdas, so main must fill
  // g_params first. A missing MD5 becomes an empty string and a missing size -1, which no real
  // file matches.
  const std::string bigMd5 = g_params["big"].size() > 3 ? g_params["big"][3] : "";
  const int64_t bigSize = g_params["big"].size() > 4 ? std::stoll(g_params["big"][4]) : -1;
  const std::string clipMd5 = g_params["clip"].size() > 3 ? g_params["clip"][3] : "";

  // The first request of the big file is slow (the server's fault): cancelled once it moves.
  Add(
      "cancel-leaves-nothing",
      [](Case& c) {
        c.Begin();
        c.started = c.client->UploadValuesToFileAsync(g_api + "content/get_content", FileForm("big"),
                                                      "/downloads/cancel.bin");
      },
      [](Case& c) {
        c.Expect(c.completion.Cancelled, "not cancelled: " + c.Describe());
        c.Expect(!Exists("/downloads/cancel.bin"), "the target file is there");
        c.Expect(PartFiles() == 0, "a temporary file is left");
      },
      [](Case& c) {
        // Waits for the first progress report, so the cancel hits a transfer that has begun to
        // receive. IsBusy keeps it from cancelling again once the transfer has ended.
        if (!c.progress.empty() && c.client->IsBusy()) c.client->CancelAsync();
      });

  Add(
      "memory-reply",
      [](Case& c) {
        c.Begin();
        c.started = c.client->UploadValuesAsync(g_api + "marker/get_marker_all", Common());
      },
      [](Case& c) {
        c.Expect(c.completion.Succeeded(), "failed: " + c.Describe());
        c.Expect(c.completion.StatusCode == 200, "status " + std::to_string(c.completion.StatusCode));
        c.Expect(c.completion.Result.find("\"ClientMarkers\"") != std::string::npos,
                 "not the marker list: " + c.completion.Result.substr(0, 200));
      });

  Add(
      "file-streamed-and-checked",
      [bigMd5, bigSize](Case& c) {
        c.Begin();
        c.client->Expected.Bytes = bigSize;
        c.client->Expected.Md5 = bigMd5;
        // An earlier file stands at the target, so the case also shows that a good download
        // replaces what was there.
        std::ofstream("/downloads/big.bin") << "old bytes";
        c.started =
            c.client->UploadValuesToFileAsync(g_api + "content/get_content", FileForm("big"), "/downloads/big.bin");
      },
      [bigMd5, bigSize](Case& c) {
        c.Expect(c.completion.Succeeded(), "failed: " + c.Describe());
        c.Expect(c.completion.FilePath == "/downloads/big.bin", "file path " + c.completion.FilePath);
        const std::string bytes = ReadAll("/downloads/big.bin");
        c.Expect(int64_t(bytes.size()) == bigSize, "size " + std::to_string(bytes.size()));
        c.Expect(Md5Hex(bytes) == bigMd5, "MD5 " + Md5Hex(bytes));
        // Streamed: the reply came in pieces, each reported as it was written.
        c.Expect(c.progress.size() >= 2, "progress reported " + std::to_string(c.progress.size()) + " times");
        for (size_t i = 1; i < c.progress.size(); ++i)
          c.Expect(c.progress[i].BytesReceived >= c.progress[i - 1].BytesReceived, "progress went back");
        // The last report must reach the full size, and the announced total must equal it. The
        // empty check comes first because back() on an empty vector is undefined.
        c.Expect(!c.progress.empty() && c.progress.back().BytesReceived == bigSize, "last progress short");
        c.Expect(!c.progress.empty() && c.progress.back().TotalBytesToReceive == bigSize, "no total announced");
        c.Expect(PartFiles() == 0, "a temporary file is left");
      });

  Add(
      "wrong-md5-keeps-the-old-file",
      [clipMd5](Case& c) {
        c.Begin();
        c.client->Expected.Md5 = clipMd5;
        // The old content is the witness: the check wants exactly these bytes back, so a transfer
        // that writes to the target before it compares the MD5 would be caught.
        std::ofstream("/downloads/clip.bin") << "old bytes";
        c.started =
            c.client->UploadValuesToFileAsync(g_api + "content/get_content", FileForm("clip"), "/downloads/clip.bin");
      },
      [](Case& c) {
        c.Expect(c.completion.Status == WebExceptionStatus::ReceiveFailure, "not a receive failure: " + c.Describe());
        c.Expect(c.completion.Error.find("MD5") != std::string::npos, "message: " + c.completion.Error);
        c.Expect(ReadAll("/downloads/clip.bin") == "old bytes", "the old file was replaced");
        c.Expect(PartFiles() == 0, "a temporary file is left");
      });

  Add(
      "expected-size-caps-the-file",
      [](Case& c) {
        c.Begin();
        // Far less than the big file is meant to hold, so the transfer has to stop on the limit.
        // No target file existed before, and none may exist after.
        c.client->Expected.Bytes = 1000;
        c.started =
            c.client->UploadValuesToFileAsync(g_api + "content/get_content", FileForm("big"), "/downloads/small.bin");
      },
      [](Case& c) {
        c.Expect(c.completion.Status == WebExceptionStatus::MessageLengthLimitExceeded, "not a limit: " + c.Describe());
        c.Expect(!Exists("/downloads/small.bin"), "the file is there");
        c.Expect(PartFiles() == 0, "a temporary file is left");
      });

  Add(
      "memory-cap",
      [](Case& c) {
        HttpSettings s;
        // The limit for a reply held in memory comes from the transport's settings, not from
        // Expected. The check looks for this same number in the error message, so the two must
        // change together.
        s.MaxResponseBytes = 100000;
        c.Begin(s);
        c.started = c.client->UploadValuesAsync(g_api + "content/get_content", FileForm("big"));
      },
      [](Case& c) {
        c.Expect(c.completion.Status == WebExceptionStatus::MessageLengthLimitExceeded, "not a limit: " + c.Describe());
        c.Expect(c.completion.Error.find("100000") != std::string::npos, "message: " + c.completion.Error);
      });

  Add(
      "error-status",
      [](Case& c) {
        c.Begin();
        c.started = c.client->UploadValuesAsync(g_api + "notification/get_all", Common());
      },
      [](Case& c) {
        c.Expect(c.completion.Status == WebExceptionStatus::ProtocolError, "not a protocol error: " + c.Describe());
        c.Expect(c.completion.StatusCode == 503, "status " + std::to_string(c.completion.StatusCode));
        c.Expect(c.completion.Error.find("(503)") != std::string::npos, "message: " + c.completion.Error);
        // An error status still delivers the reply's body: the text the server sent with the 503
        // must be in Result.
        c.Expect(c.completion.Result.find("injected fault") != std::string::npos, "body: " + c.completion.Result);
      });

  Add(
      "redirect-not-followed",
      [](Case& c) {
        c.Begin();
        c.started = c.client->UploadValuesAsync(g_api + "version/get_version", Common());
      },
      [](Case& c) {
        c.Expect(c.completion.Status == WebExceptionStatus::ProtocolError, "not a protocol error: " + c.Describe());
        c.Expect(c.completion.Error.find("redirect") != std::string::npos, "message: " + c.completion.Error);
      });

  Add(
      "stall-is-a-timeout",
      [](Case& c) {
        HttpSettings s;
        // Less than 1 byte a second for 2 seconds counts as a stall. That is well inside the
        // case's own 60 seconds, so a timeout reported here comes from the transport and not from
        // Frame.
        s.LowSpeedBytesPerSecond = 1;
        s.LowSpeedSeconds = 2;
        c.Begin(s);
        c.started =
            c.client->UploadValuesToFileAsync(g_api + "content/get_content", FileForm("hello"), "/downloads/hello.bin");
      },
      [](Case& c) {
        c.Expect(c.completion.Status == WebExceptionStatus::Timeout, "not a timeout: " + c.Describe());
        c.Expect(c.completion.Error.find("stalled") != std::string::npos, "message: " + c.completion.Error);
        c.Expect(!Exists("/downloads/hello.bin"), "the file is there");
        c.Expect(PartFiles() == 0, "a temporary file is left");
      });

  Add(
      "refused-addresses",
      [](Case& c) {
        // Both calls must return false at once and give their reason in the string, so there is no
        // completion to wait for. The case judges them here and sets done itself, which also keeps
        // Frame from reporting "did not start".
        c.Begin();
        std::string why1, why2;
        const bool plain = c.client->UploadValuesAsync("http://example.org/1.2.1/version/get_version", Common(), &why1);
        const bool junk = c.client->UploadValuesAsync("not an address", Common(), &why2);
        c.Expect(!plain && why1.find("refused") != std::string::npos, "plain http started: " + why1);
        c.Expect(!junk && why2.find("malformed") != std::string::npos, "junk started: " + why2);
        c.Expect(c.transport->ActiveCount() == 0, "a transfer is running");
        c.done = true;
      },
      [](Case&) {});

  // A transport owned by a worker thread, which waits for its transfer: the browser's
  // thread moves the fetch meanwhile.
  Add(
      "worker-thread-owner",
      [](Case& c) {
        // The thread writes completion first and stores the flag last. The frame function loads
        // the flag before the check reads completion, so the main thread sees the finished result
        // without a lock.
        c.threadDone = std::make_shared<std::atomic<bool>>(false);
        auto flag = c.threadDone;
        c.started = true;
        // Taking c by reference works because the case stays in g_cases after it is reported. The
        // thread builds its own transport and client and leaves those of the case empty, so Frame
        // polls nothing for it.
        std::thread([flag, &c] {
          HttpTransport transport;
          WebClientExtension client(transport);
          bool finished = false;
          client.UploadValuesCompleted = [&](const WebCompletion& done) {
            c.completion = done;
            finished = true;
          };
          if (client.UploadValuesAsync(g_api + "marker/get_marker_all", Common())) {
            for (int i = 0; i < 3000 && !finished; ++i) {
              transport.Wait(20);
              transport.Poll();
            }
          }
          flag->store(true);
        }).detach();
      },
      [](Case& c) {
        c.Expect(c.completion.Succeeded(), "failed: " + c.Describe());
        c.Expect(c.completion.Result.find("\"ClientMarkers\"") != std::string::npos, "not the marker list");
      },
      [](Case& c) {
        if (c.threadDone && c.threadDone->load()) c.done = true;
      });

  // The same addresses the desktop's parser is checked with (tests/qr/QRPayloadTest.cpp).
  Add(
      "addresses-read-as-the-desktop-reads-them",
      [](Case& c) {
        c.started = true;
        c.done = true;
        WebUrlParser urls;
        for (const char* ok : {"https://example.org", "http://example.org/a?b=c#d", "HTTPS://Example.org:8443/x",
                               "https://user:pw@example.org/", "https://[::1]:8443/p"}) {
          auto u = urls.ParseWebUrl(ok);
          c.Expect(u.has_value() && (u->scheme == "http" || u->scheme == "https"), std::string("refused ") + ok);
        }
        for (const char* no : {"", "hello world", "QR-CODE", "example.org/page", "/relative", "javascript:alert(1)",
                               "ftp://example.org/f", "file:///etc/passwd", "intent://x#Intent;end", "mailto:a@b.c",
                               "data:text/html,hi", "https://", "https://exa mple.org/", "https://example.org/\n",
                               "https://good.example\\@evil.example/"})
          c.Expect(!urls.ParseWebUrl(no).has_value(), std::string("took ") + no);
        // The length is given by hand: 18 characters up to the last slash, then the NUL and the x,
        // makes 20. Without it the view would end at the NUL and hold a good address, which would
        // be accepted.
        c.Expect(!urls.ParseWebUrl(std::string_view("https://a.example/\0x", 20)).has_value(), "took a NUL");
        // What stands before the "@" is a user name, however much it looks like a host. The host
        // has to be the part after it, or a link could be shown as leading somewhere it does not.
        auto u = urls.ParseWebUrl("https://cms.example@evil.example/qr/?id=1");
        c.Expect(u && u->host == "evil.example" && u->user == "cms.example" && u->hasQuery, "user part misread");
        // The path is resolved, "/a/../b" to "/b", while the query keeps its "%2B" undecoded. The
        // port is filled in from the scheme when the address has none, 443 for https.
        auto d = urls.ParseWebUrl("https://example.org/a/../b?q=%2B#f");
        c.Expect(d && d->path == "/b" && d->query == "q=%2B" && d->port == "443" && d->fragment == "f",
                 d ? "parts: " + d->path + " " + d->query + " " + d->port + " " + d->fragment : "refused");
        // An address without a path gets "/", in the path as well as in the full url.
        auto p = urls.ParseWebUrl("http://127.0.0.1:8080");
        c.Expect(p && p->port == "8080" && p->path == "/" && !p->hasQuery && p->url == "http://127.0.0.1:8080/",
                 p ? "parts: " + p->port + " " + p->path + " " + p->url : "refused");
      },
      [](Case&) {});

  // The page's services (they answer on a later frame of the engine).
  struct Answers {
    std::vector<std::string> loaded, errors;
    int galleryAnswers = 0;
    bool galleryOk = false;
    std::string galleryResult;
  };
  // Held by shared pointer in the start, frame and check lambdas, because the answers arrive after
  // start has returned and its locals are gone.
  auto answers = std::make_shared<Answers>();
  auto view = std::make_shared<std::unique_ptr<WebTabView>>();
  Add(
      "gallery-saves-by-download",
      [answers](Case& c) {
        c.started = true;
        std::ofstream("/downloads/shot-source.png") << std::string(1234, 'p');
        auto gallery = std::make_shared<WebDownloadGallery>(*g_engine);
        // Two requests, the first with a name that climbs out of its folder and must be refused.
        // If it is taken, its message fills galleryResult, the second answer does not overwrite
        // it, and the check reports it.
        gallery->Native_SaveMediaToGallery("/downloads/shot-source.png", "../escape.png", "ARStage",
                                           [answers](bool ok, const std::string& result) {
                                             ++answers->galleryAnswers;
                                             if (ok) answers->galleryResult = "a bad name was taken: " + result;
                                           });
        gallery->Native_SaveMediaToGallery("/downloads/shot-source.png", "shot.png", "ARStage",
                                           [answers](bool ok, const std::string& result) {
                                             ++answers->galleryAnswers;
                                             answers->galleryOk = ok;
                                             if (answers->galleryResult.empty()) answers->galleryResult = result;
                                           });
      },
      [answers](Case& c) {
        c.Expect(answers->galleryOk, "not saved: " + answers->galleryResult);
        c.Expect(answers->galleryResult == "downloaded as shot.png", answers->galleryResult);
        int count = 0;
        const std::string last = LastDownload(&count);
        // Exactly one download: the refused name must not have caused one. This needs the case to
        // run before the share case, which can add a download of its own.
        c.Expect(count == 1, std::to_string(count) + " downloads");
        c.Expect(last == "shot.png 1234 image/png", "download: " + last);
      },
      [answers](Case& c) {
        // Waits for both answers. Stopping at the first could check before the other request had
        // been answered.
        if (answers->galleryAnswers >= 2) c.done = true;
      });

  Add(
      "share-offers-the-file",
      [](Case& c) {
        c.started = true;
        std::ofstream("/downloads/capture.jpg") << std::string(777, 'j');
        WebShareSheet sheet;
        std::string why;
        // A path where no file was written: Share must return false and say so, before the real
        // request is tried.
        ShareRequest missing;
        missing.filePath = "/downloads/none.jpg";
        c.Expect(!sheet.Share(missing, &why) && why.find("no file") != std::string::npos, "missing file: " + why);
        ShareRequest r;
        r.filePath = "/downloads/capture.jpg";
        r.mimeType = "image/jpeg";
        r.subject = "ARStage";
        c.Expect(sheet.Share(r, &why), "not shared: " + why);
        // A browser without a share sheet for files (a desktop's) downloads it.
        if (!check_has_file_share()) c.Expect(LastDownload() == "capture.jpg 777 image/jpeg", "download: " + LastDownload());
        c.done = true;
      },
      [](Case&) {});

  Add(
      "deep-link-from-the-query",
      [](Case& c) {
        c.started = true;
        // Looks for "?key=" with the question mark, so the page must be opened with key as the
        // first field of its query.
        c.Expect(g_pageLink.find("?key=") != std::string::npos && g_pageLink.find("big=") != std::string::npos,
                 "the link is " + g_pageLink);
        c.Expect(check_page_query_left() == 0, "the query is still in the address bar");
        // main has already taken the link once, so a second call must give an empty one.
        c.Expect(TakePageLink().empty(), "the link was handed over twice");
        c.done = true;
      },
      [](Case&) {});

  // Push messages over this transport: register, subscribe, long-poll; the test sends a
  // message to the topic once the server has the subscription.
  struct PushState {
    std::unique_ptr<ServerPushClient> client;
    std::vector<std::string> titles;
    int subscribed = 0;
    bool subscribeOk = false;
  };
  auto push = std::make_shared<PushState>();
  Add(
      "push-long-poll",
      [push](Case& c) {
        c.started = true;
        ServerPushConfig config;
        config.apiRoot = [] { return g_api; };
        config.commonFields = [] { return Common(); };
        config.deviceId = "web-check-device";
        config.waitSeconds = 5;
        config.retrySeconds = 1;
        // No transport of the case is involved: the client is given the engine, and the Tick in
        // Frame keeps it going. The callbacks hold push, which lets the check count what arrived.
        push->client = std::make_unique<ServerPushClient>(*g_engine, config);
        push->client->MessageReceived.Add([push](const PushMessage& m) { push->titles.push_back(m.title); });
        push->client->SubscribeAsync("web-check", [push](const PushTask& t) {
          ++push->subscribed;
          push->subscribeOk = t.status == PushTask::Status::Completed;
        });
      },
      [push](Case& c) {
        c.Expect(push->subscribed == 1 && push->subscribeOk, "the subscription failed");
        // One message and no more, so a message delivered twice by a later poll would fail here if
        // it came before the check.
        c.Expect(push->titles.size() == 1 && push->titles[0] == "Hello from the server",
                 std::to_string(push->titles.size()) + " messages");
        // Ends the client here, so its polling does not run on into the next case.
        push->client.reset();
      },
      [push](Case& c) {
        if (!push->titles.empty()) c.done = true;
      });

  // Last: the tab it opens puts this page in the background.
  Add(
      "web-view-is-a-new-tab",
      [answers, view](Case& c) {
        c.started = true;
        *view = std::make_unique<WebTabView>(*g_engine);
        WebViewCallbacks cb;
        // One address is good and one has a scheme that must be refused, so one call to each
        // callback is expected. Both count towards the two answers the frame function waits for.
        cb.loaded = [answers](const std::string& url) { answers->loaded.push_back(url); };
        cb.error = [answers](const std::string& why) { answers->errors.push_back(why); };
        (*view)->Init(cb, false, "", true);
        (*view)->LoadURL("https://127.0.0.1:9/page");
        (*view)->LoadURL("ftp://127.0.0.1/file");
      },
      [answers](Case& c) {
        c.Expect(answers->loaded.size() == 1 && answers->loaded[0] == "https://127.0.0.1:9/page",
                 "loaded " + std::to_string(answers->loaded.size()) + " times");
        c.Expect(answers->errors.size() == 1 && answers->errors[0].find("only http and https") != std::string::npos,
                 answers->errors.empty() ? std::string("no error") : answers->errors[0]);
      },
      [answers](Case& c) {
        if (answers->loaded.size() + answers->errors.size() >= 2) c.done = true;
      });
}

void Frame() {
  // Nothing is left to run, which also covers an empty list of cases.
  if (g_current >= g_cases.size()) return;
  Case& c = *g_cases[g_current];
  // Runs once for each case. A case that sets done in its start falls through to its check in this
  // same frame.
  if (!c.startedAt) {
    c.startedAt = check_now_ms();
    c.start(c);
    if (!c.started && !c.done) {
      c.failure = "did not start";
      c.done = true;
    }
  }
  // Poll and Tick come before the case's frame function, so it sees what they delivered in this
  // frame and a finished case is reported without another round.
  if (c.transport) c.transport->Poll();
  g_engine->Tick();
  if (!c.done && c.frame) c.frame(c);
  // Comes after the frame function, which gets a last chance to finish the case. The check is
  // replaced by an empty one, as it would judge results that never came; the failure set here is
  // the one reported.
  if (!c.done && check_now_ms() - c.startedAt > c.timeoutMs) {
    c.failure = "no completion in " + std::to_string(int(c.timeoutMs / 1000)) + " s";
    c.done = true;
    c.check = [](Case&) {};
  }
  if (!c.done) return;
  c.check(c);
  Report(c);
  // The client is dropped first because it was built on the transport. Both are gone before the
  // next case starts, so no callback of this one can come in later.
  c.client.reset();
  c.transport.reset();
  // The done line is printed once, after the last report, and the loop is stopped so that Frame is
  // not called again.
  if (++g_current == g_cases.size()) {
    std::printf("fetch-check: done %d %d\n", g_passed, g_failed);
    emscripten_cancel_main_loop();
  }
}

}  // namespace

int main() {
  // Zeroed buffers of a fixed size for the page's functions to fill, then cut to the text's real
  // length. The query must be copied before TakePageLink runs, since the deep-link case expects
  // the address bar to be without it afterwards.
  std::string query(8192, '\0'), origin(1024, '\0');
  check_page_query(query.data(), int(query.size()));
  check_page_origin(origin.data(), int(origin.size()));
  query.resize(std::strlen(query.c_str()));
  origin.resize(std::strlen(origin.c_str()));
  std::vector<std::pair<std::string, std::string>> fields;
  // Still prints a done line, with one failure, so whoever reads the console gets an end and does
  // not wait for cases that will not run.
  if (!WebForm::Parse(query, fields)) {
    std::printf("fetch-check: FAIL setup: the query string does not parse\n");
    std::printf("fetch-check: done 0 1\n");
    return 0;
  }
  // The key is kept whole, since it may hold a comma. The other fields are split into the
  // positions FileForm and DefineCases read by index.
  for (const auto& [name, value] : fields) {
    if (name == "key")
      g_key = value;
    else
      g_params[name] = Split(value);
  }
  g_api = origin + "/1.2.1/";
  g_pageLink = TakePageLink();
  ::mkdir("/downloads", 0755);
  std::printf("fetch-check: start against %s\n", g_api.c_str());
  EngineOptions engineOptions;
  engineOptions.persistentDataPath = "/engine-data";
  engineOptions.temporaryCachePath = "/engine-cache";
  // The cases use the engine from their start functions and Frame ticks it, so it must exist
  // before the loop's first call.
  g_engine = std::make_unique<Engine>(engineOptions);
  DefineCases();
  // Frames on timers, not on animation frames: a page in the background gets no animation
  // frames, and the web view's tab sends it there.
  emscripten_set_main_loop(Frame, 60, 0);
  // The last argument of the call above is 0, so it returns and main ends while the browser goes
  // on calling Frame. That is why the state the cases need is in globals and not in locals of
  // main.
  return 0;
}
