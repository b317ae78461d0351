// The reference server's state and its reply helpers, shared by the server's
// lifecycle (ContentServer.cpp) and its endpoints (Endpoints.cpp).
#pragma once

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "Catalog.h"
#include "Certificates.h"
#include "ContentServer.h"
#include "FaultPlan.h"
#include "engine/services/WebForm.h"
#include "server/ServerJsonWriter.h"

namespace arstage::refserver {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Fields = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char kApiVersion[] = "1.2.1/";
inline constexpr const char kJsonType[] = "application/json; charset=utf-8";

// Handle compares request paths with these same texts and SetFault refuses an endpoint target that
// is not listed. A new endpoint therefore needs its entry here and a branch in Handle.
inline const char* const kEndpoints[] = {
    "user/regist",
    "user/edit",
    "marker/get_marker_all",
    "marker/get_markerless_all",
    "marker/get_stamp_rally",
    "marker/get_preview_marker",
    "content/get_content",
    "notification/get_all",
    "version/get_version",
    "monitor/app_alert",
    "analytics/collect",
    "push/register",
    "push/subscribe",
    "push/poll",
};

// The names analytics/collect accepts, compared after a leading "DEMO_" is cut off.
inline const char* const kEventNames[] = {"EventMarkerDetected", "EventRewardUsed",    "EventRewardButton",
                                          "EventStampScanned",   "EventStampComplete", "EventPlayInteractive"};
// An event must carry every one of these as text: a year sent as the number 1990 is refused,
// "1990" passes.
inline const char* const kEventParams[] = {"marker_type", "marker_code", "content_code", "stamp_rally_data",
                                           "time",        "platform",    "client_id",    "user_id",
                                           "gender",      "region_id",   "year",         "device_id"};

struct UserRecord {
  std::string DeviceId;
  int Year = 0, Gender = 0, RegionId = 0;
};

// Uses the machine's local time zone. localtime_r fills the caller's own tm, so requests on
// different threads do not share a buffer.
inline std::string FormatTime(time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Searches to the end, so the last of several fields with one name wins. Null means absent, which
// callers tell apart from empty text. The pointer leads into fields and holds only while that
// vector is unchanged.
inline const std::string* Field(const Fields& fields, const std::string& name) {
  const std::string* found = nullptr;
  for (const auto& [k, v] : fields)
    if (k == name) found = &v;
  return found;
}

// The whole text must be one number: "12x" stops before the end and fails, as do empty text, a
// leading space or "+", and a value beyond 64 bits. out may be written even on failure ("12x"
// leaves 12), so use it only after true.
inline bool ParseInt(const std::string& text, int64_t& out) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// bcrypt text: "$2" + optional a/b/x/y + "$" + two digits + "$" + 53 characters of
// its base-64 alphabet.
inline bool LooksLikeApiKey(const std::string& key) {
  size_t i = 0;
  if (key.compare(0, 2, "$2") != 0) return false;
  i = 2;
  if (i < key.size() && std::string_view("abxy").find(key[i]) != std::string_view::npos) ++i;
  // For "$2a$10$..." i is 3, so the length must be 3 + 1 + 2 + 1 + 53 = 60; without the letter i
  // is 2 and the length 59. The size is tested first, which keeps key[i] to key[i + 3] in range.
  if (key.size() != i + 1 + 2 + 1 + 53 || key[i] != '$' || !std::isdigit(static_cast<unsigned char>(key[i + 1])) ||
      !std::isdigit(static_cast<unsigned char>(key[i + 2])) || key[i + 3] != '$')
    return false;
  for (size_t j = i + 4; j < key.size(); ++j) {
    const char c = key[j];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '/')) return false;
  }
  return true;
}

// CRYPTO_memcmp takes the same time wherever the texts differ. It needs equal lengths, hence the
// size test before it.
inline bool SameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

inline std::string ErrorJson(const std::string& message) {
  return Json{{"Status", "error"}, {"Message", message}}.dump();
}

struct ContentServer::Impl {
  ServerOptions opt;
  std::unique_ptr<httplib::Server> http;
  std::thread thread;
  int port = 0;
  CertificatePaths certs;

  mutable std::mutex mu;  // everything below
  Catalog catalog;
  std::string stamp;
  time_t stampTime = 0;
  // The Digest() text as of the last Reload that moved the stamp. It contains the stamp itself.
  std::string digest;
  // Numbers the "changed" faults since the last Reload, so that each one appends different bytes.
  int changes = 0;
  FaultPlan faults;
  std::vector<RequestRecord> requests;
  std::vector<std::string> alerts, analytics;
  // Device id to user id, so registering a device again finds its user; users then maps the user
  // id to the record.
  std::map<std::string, std::string> userByDevice;
  std::map<std::string, UserRecord> users;

  PushHub push;  // locks by itself: a long poll waits without holding mu

  // Separate from mu, so a delayed or stalled reply can wait here while other requests go on using
  // the catalog.
  std::mutex stopMu;
  std::condition_variable stopCv;
  std::atomic<bool> stopping{false};

  // True when the server is stopping; otherwise waits up to ms first.
  bool WaitStop(int64_t ms) {
    std::unique_lock<std::mutex> lock(stopMu);
    // The predicate is tested before the first wait, so a server already stopping returns at once,
    // and a spurious wake-up does not end the wait early.
    return stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
  }

  std::string Now() const { return opt.FixedServerTime.empty() ? FormatTime(time(nullptr)) : opt.FixedServerTime; }

  // A new stamp, later than the last one even within one second.
  void NextStamp() {
    // Two changes in the same second 100 give 100 and then 101, so a client holding the first
    // stamp still sees a difference. The stamp can thus run ahead of the clock.
    stampTime = std::max(time(nullptr), stampTime + 1);
    stamp = FormatTime(stampTime);
  }

  // serverTime: the reply's time; the digest leaves it out (the clock is not content).
  std::string ListJson(const std::string& kind, bool full, std::optional<std::string> serverTime = {}) const {
    // Call with mu held, as it reads catalog and stamp. Without full the reply carries the server
    // time alone, which is the answer to a client whose stamp is current. Clients with nothing of
    // the wanted kind are left out of the list.
    JSONContent reply;
    reply.ServerDatetime = serverTime ? *serverTime : Now();
    if (!full) return ToJsonText(reply);
    reply.CmsLastUpdate = stamp;
    reply.ClientMarkers.emplace();
    for (const auto& c : catalog.Clients) {
      auto out = std::make_shared<ClientContent>();
      out->ClientId = c->ClientId;
      if (kind == "marker") {
        if (!c->MarkerData && !c->QrData && !c->StampRallyData) continue;
        out->MarkerData = c->MarkerData;
        out->QrData = c->QrData;
        out->StampRallyData = c->StampRallyData;
      } else if (kind == "markerless") {
        if (!c->MarkerlessData) continue;
        out->MarkerlessData = c->MarkerlessData;
      } else {  // stamp rally
        if (!c->StampRallyData) continue;
        out->StampRallyData = c->StampRallyData;
      }
      reply.ClientMarkers->push_back(out);
    }
    return ToJsonText(reply);
  }

  std::string PreviewJson(const std::string& code, const std::string& type) const {
    JSONContent reply;
    reply.ServerDatetime = Now();
    reply.CmsLastUpdate = stamp;
    reply.ClientMarkers.emplace();
    // With no match the reply still has its stamp and an empty client list. With several matches
    // the last one is used.
    const PreviewItem* found = nullptr;
    for (const auto& p : catalog.Previews)
      if (p.Kind == type && p.Item && p.Item->Code == code) found = &p;
    if (found) {
      auto out = std::make_shared<ClientContent>();
      out->ClientId = found->ClientId;
      Array<MainInfoData> one{{found->Item}};
      if (found->Array == "Markers") {
        for (const auto& c : catalog.Clients)
          if (c->ClientId == found->ClientId && c->MarkerData) {
            // Copies the client's marker data before narrowing Markers to the one item. The
            // original belongs to the catalog, and changing it would cut down every later marker
            // list.
            out->MarkerData = std::make_shared<MarkerData>(*c->MarkerData);
            out->MarkerData->Markers = one;
          }
        // No marker data for this client to build on, so the item goes out under QrData instead.
        if (!out->MarkerData) out->QrData = one;
      } else if (found->Array == "QrData") {
        out->QrData = one;
      } else {
        out->MarkerlessData = one;
      }
      reply.ClientMarkers->push_back(out);
    }
    return ToJsonText(reply);
  }

  std::string NoticesJson(bool full, std::optional<std::string> serverTime = {}) const {
    Notifications reply;
    reply.ServerDateTime = serverTime ? *serverTime : Now();
    if (full) {
      reply.CmsLastUpdate = stamp;
      reply.NotificationContent.emplace(catalog.Notices.begin(), catalog.Notices.end());
    }
    return ToJsonText(reply);
  }

  // The empty server time keeps the clock out, but the current stamp is in the text. Two digests
  // are comparable only when both were made under the same stamp.
  std::string Digest() const {
    return ListJson("marker", true, "") + ListJson("markerless", true, "") + NoticesJson(true, "") +
           ToJsonText(catalog.AppVersion);
  }

  void Log(const std::string& path, int status) const {
    if (!opt.Quiet) std::fprintf(stderr, "arstage-server: POST %s -> %d\n", path.c_str(), status);
  }

  // Sends a reply through a content provider so faults can cut, slow or misframe it.
  // read(offset, n, out) fills out with up to n bytes at offset.
  void Send(httplib::Response& res, int status, size_t total, const char* type,
            std::function<size_t(size_t, size_t, char*)> read, const std::optional<Fault>& fault) {
    res.status = status;
    const std::string kind = fault ? fault->kind : "";
    // Bytes really sent. The argument is capped at the body, so "truncate:1000" on a 400-byte
    // reply sends all 400. The announced length stays the full total for both kinds.
    const size_t limit =
        (kind == "stall" || kind == "truncate") ? size_t(std::min<int64_t>(fault->arg, int64_t(total))) : total;
    const int64_t bps = kind == "slow" ? fault->arg : 0;
    // length: the announced length, whatever the body is.
    const size_t announced = kind == "length" ? size_t(fault->arg) : total;
    // Holds the connection open without sending; bounded, and ended by Stop.
    auto hold = [this](httplib::DataSink& sink) {
      // 1200 rounds of 100 ms hold for two minutes at most. A client that hangs up ends the loop
      // earlier, and the false result drops the connection instead of completing the reply.
      for (int i = 0; i < 1200; ++i) {
        if (WaitStop(100) || !sink.is_writable()) break;
      }
      return false;
    };
    res.set_content_provider(
        announced, type,
        [this, kind, limit, bps, read, announced, hold](size_t offset, size_t length, httplib::DataSink& sink) {
          if (offset >= limit && (kind == "stall" || kind == "length")) return hold(sink);
          if (offset >= limit) return false;  // truncate: close before the end
          if (kind == "length") {
            // The whole body, also past a shorter announced length.
            (void)length;
            // Written in a single provider call, because httplib stops asking once the announced
            // length is reached and a longer body would never get out.
            while (offset < limit) {
              std::string buf(std::min<size_t>(limit - offset, 64 * 1024), '\0');
              const size_t n = read(offset, buf.size(), buf.data());
              if (n == 0 || !sink.write(buf.data(), n)) return false;
              offset += n;
            }
            return offset < announced ? hold(sink) : true;
          }
          size_t n = std::min<size_t>(length, limit - offset);
          if (bps > 0) {
            // A tenth of a second's worth (one byte at least, then as long a pause as
            // that byte is worth), then the pause.
            n = std::min<size_t>({n, size_t(std::max<int64_t>(1, bps / 10)), 4 * 1024 * 1024});
            // The wait comes before the write. At 1000 bytes per second n is 100 and the wait 100
            // ms; at 5 it is one byte and 200 ms. Stop cuts the wait short and drops the
            // connection.
            if (WaitStop(std::max<int64_t>(100, int64_t(n) * 1000 / bps))) return false;
          } else {
            n = std::min<size_t>(n, 64 * 1024);
          }
          std::string buf(n, '\0');
          n = read(offset, n, buf.data());
          // The source has no more bytes although the length is already announced, so closing the
          // connection is the only way left to report it.
          if (n == 0) return false;
          return sink.write(buf.data(), n);
        });
  }

  void SendText(httplib::Response& res, int status, std::string body, const std::optional<Fault>& fault) {
    // Half of {"a":1} is {"a and becomes {"a{", whose outer object never closes. The length is
    // taken afterwards, so the framing stays correct and only the JSON is broken.
    if (fault && fault->kind == "malformed") body = body.substr(0, body.size() / 2) + "{\"";
    // httplib calls the provider after the handler has returned, so the provider must own the
    // text.
    auto shared = std::make_shared<std::string>(std::move(body));
    Send(
        res, status, shared->size(), kJsonType,
        [shared](size_t offset, size_t n, char* out) {
          n = std::min(n, shared->size() - offset);
          std::memcpy(out, shared->data() + offset, n);
          return n;
        },
        fault);
  }

  void SendFile(httplib::Response& res, const FileEntry& file, const std::optional<Fault>& fault) {
    const bool corrupt = fault && fault->kind == "corrupt";
    auto in = std::make_shared<std::ifstream>(file.Path, std::ios::binary);
    // Size counts the suffix that a "changed" fault adds in memory; this is the part that lies on
    // disk.
    const int64_t fileSize = file.Size - int64_t(file.Suffix.size());
    // extra: more bytes than the lists say, under an honest Content-Length.
    const int64_t extra = fault && fault->kind == "extra" ? fault->arg : 0;
    const std::string suffix = file.Suffix;
    Send(
        res, 200, size_t(file.Size + extra), "application/octet-stream",
        [in, fileSize, suffix, corrupt, extra](size_t offset, size_t n, char* out) -> size_t {
          size_t done = 0;
          if (int64_t(offset) < fileSize) {
            size_t part = size_t(std::min<int64_t>(int64_t(n), fileSize - int64_t(offset)));
            // A read that ran into the end leaves the stream failed, and the next seek and read
            // would fail too.
            in->clear();
            in->seekg(std::streamoff(offset));
            in->read(out, std::streamsize(part));
            done = size_t(in->gcount());
            // Going on would put suffix bytes in place of missing file bytes. The next call reads
            // nothing and Send closes the connection.
            if (done < part) return done;  // the file shrank under us
          }
          while (done < n) {
            // Position past the disk part. With 1000 bytes on disk and a 12-byte suffix, a read of
            // 22 at offset 990 takes 10 from disk, then starts here at 990 + 10 - 1000 = 0.
            size_t s = offset + done - size_t(fileSize);
            if (s < suffix.size())
              out[done++] = suffix[s];
            else if (s < suffix.size() + size_t(extra))
              out[done++] = 'x';
            else
              break;
          }
          // A flipped first byte: same size, different checksum.
          if (corrupt && offset == 0 && done > 0) out[0] = char(out[0] ^ 0xFF);
          return done;
        },
        fault);
  }

  // The endpoints (Endpoints.cpp).
  void Handle(const std::string& path, const std::string& body, httplib::Response& res);
  bool SetFault(const std::string& target, const std::string& spec, std::string* error);
  // The push service's endpoints; a poll waits with mu released.
  PushReply HandlePush(const std::string& path, const Fields& fields, std::unique_lock<std::mutex>& lock);
  PushReply ControlPush(const Fields& fields);
  void Control(const httplib::Request& req, httplib::Response& res, const std::string& what);

  bool Reload(std::string* error) {
    // Loaded beside the old catalog and without the lock: requests go on meanwhile, and a failed
    // load leaves everything as it was.
    Catalog fresh;
    if (!fresh.Load(opt.ContentDir, error)) return false;
    std::lock_guard<std::mutex> lock(mu);
    catalog = std::move(fresh);
    changes = 0;
    std::string d = Digest();
    if (d != digest) {
      NextStamp();
      // Made again because the text includes the stamp that has just moved; keeping d would make
      // the next Reload see a change where there is none. A "changed" fault moves the stamp
      // without this, so the Reload after it always moves on again.
      digest = Digest();
    }
    return true;
  }
};

}  // namespace arstage::refserver
