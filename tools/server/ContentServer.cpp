#include "ContentServer.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <thread>

#include "Catalog.h"
#include "Certificates.h"
#include "engine/services/WebForm.h"
#include "server/ServerJsonWriter.h"

namespace arstage::refserver {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Fields = std::vector<std::pair<std::string, std::string>>;

namespace {

constexpr const char kApiVersion[] = "1.2.1/";
constexpr const char kJsonType[] = "application/json; charset=utf-8";

const char* const kEndpoints[] = {
    "user/regist",           "user/edit",           "marker/get_marker_all", "marker/get_markerless_all",
    "marker/get_stamp_rally", "marker/get_preview_marker", "content/get_content", "notification/get_all",
    "version/get_version",   "monitor/app_alert",   "analytics/collect",
    "push/register",         "push/subscribe",      "push/poll",
};

const char* const kEventNames[] = {"EventMarkerDetected", "EventRewardUsed",   "EventRewardButton",
                                   "EventStampScanned",   "EventStampComplete", "EventPlayInteractive"};
const char* const kEventParams[] = {"marker_type", "marker_code", "content_code", "stamp_rally_data",
                                    "time",        "platform",    "client_id",    "user_id",
                                    "gender",      "region_id",   "year",         "device_id"};

struct Fault {
  std::string kind;
  int64_t arg = 0;
  int remaining = -1;  // -1: every request
};

struct UserRecord {
  std::string DeviceId;
  int Year = 0, Gender = 0, RegionId = 0;
};

std::string FormatTime(time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

const std::string* Field(const Fields& fields, const std::string& name) {
  const std::string* found = nullptr;
  for (const auto& [k, v] : fields)
    if (k == name) found = &v;
  return found;
}

bool ParseInt(const std::string& text, int64_t& out) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// bcrypt text: "$2" + optional a/b/x/y + "$" + two digits + "$" + 53 characters of
// its base-64 alphabet.
bool LooksLikeApiKey(const std::string& key) {
  size_t i = 0;
  if (key.compare(0, 2, "$2") != 0) return false;
  i = 2;
  if (i < key.size() && std::string_view("abxy").find(key[i]) != std::string_view::npos) ++i;
  if (key.size() != i + 1 + 2 + 1 + 53 || key[i] != '$' || !std::isdigit(static_cast<unsigned char>(key[i + 1])) ||
      !std::isdigit(static_cast<unsigned char>(key[i + 2])) || key[i + 3] != '$')
    return false;
  for (size_t j = i + 4; j < key.size(); ++j) {
    const char c = key[j];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '/')) return false;
  }
  return true;
}

bool SameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string ErrorJson(const std::string& message) {
  return Json{{"Status", "error"}, {"Message", message}}.dump();
}

bool ParseFault(const std::string& spec, Fault& f, std::string& error) {
  std::string s = spec;
  if (auto at = s.find('@'); at != std::string::npos) {
    int64_t n = 0;
    if (!ParseInt(s.substr(at + 1), n) || n <= 0) {
      error = "bad count in " + spec;
      return false;
    }
    f.remaining = int(n);
    s = s.substr(0, at);
  }
  std::string arg;
  if (auto colon = s.find(':'); colon != std::string::npos) {
    arg = s.substr(colon + 1);
    s = s.substr(0, colon);
  }
  static const std::set<std::string> withArg = {"stall", "slow", "delay", "error", "truncate"};
  static const std::set<std::string> without = {"malformed", "corrupt", "changed"};
  f.kind = s;
  if (withArg.count(s)) {
    if (!ParseInt(arg, f.arg) || f.arg < 0 || (s == "slow" && f.arg == 0) ||
        (s == "error" && (f.arg < 100 || f.arg > 599))) {
      error = "bad value in " + spec;
      return false;
    }
    return true;
  }
  if (without.count(s) && arg.empty()) return true;
  error = "unknown fault " + spec;
  return false;
}

}  // namespace

bool PostPush(const std::string& baseUrl, const std::string& controlToken, const PushNote& note,
              const std::string& caFile, std::string* reply, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  const bool https = baseUrl.rfind("https://", 0) == 0;
  if (!https && baseUrl.rfind("http://", 0) != 0) return fail("the address must start with https:// or http://");
  std::string hostPort = baseUrl.substr(https ? 8 : 7);
  if (auto slash = hostPort.find('/'); slash != std::string::npos) hostPort = hostPort.substr(0, slash);
  if (hostPort.empty()) return fail("no host in " + baseUrl);
  httplib::Client client((https ? "https://" : "http://") + hostPort);
  if (!client.is_valid()) return fail("cannot reach " + baseUrl);
  if (https) {
    client.enable_server_certificate_verification(true);
    if (!caFile.empty()) client.set_ca_cert_path(caFile.c_str());
  }
  client.set_connection_timeout(10);
  client.set_read_timeout(30);
  Fields fields;
  if (!note.Topic.empty()) fields.emplace_back("topic", note.Topic);
  if (note.Notification) {
    fields.emplace_back("title", note.Title);
    fields.emplace_back("body", note.Body);
  }
  if (!note.From.empty()) fields.emplace_back("from", note.From);
  if (!note.Link.empty()) fields.emplace_back("link", note.Link);
  for (const auto& [k, v] : note.Data) fields.emplace_back("data." + k, v);
  WebForm form;
  for (auto& [k, v] : fields) form.Add(k, v);
  httplib::Headers headers = {{"X-Control-Token", controlToken}};
  auto res = client.Post("/control/push", headers, form.Encode(), "application/x-www-form-urlencoded");
  if (!res) return fail("no answer from " + baseUrl + ": " + httplib::to_string(res.error()));
  if (reply) *reply = res->body;
  if (res->status == 404) return fail("the server has no control endpoints (start it with --control-token)");
  if (res->status != 200) {
    Json body = Json::parse(res->body, nullptr, false);
    std::string message = body.is_object() && body.contains("Message") && body["Message"].is_string()
                              ? body["Message"].get<std::string>()
                              : res->body;
    return fail("status " + std::to_string(res->status) + ": " + message);
  }
  return true;
}

bool IsServerTime(const std::string& text) {
  if (text.size() != 19) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
    if (want == '0' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != want) return false;
  }
  std::tm tm{};
  if (!strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm)) return false;
  // strptime takes 31 February; a round trip through the calendar does not.
  std::tm copy = tm;
  copy.tm_isdst = -1;
  if (timegm(&copy) == -1) return false;
  return copy.tm_mday == tm.tm_mday && copy.tm_mon == tm.tm_mon && copy.tm_year == tm.tm_year;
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
  std::string digest;
  int changes = 0;
  std::map<std::string, Fault> faults;
  std::vector<RequestRecord> requests;
  std::vector<std::string> alerts, analytics;
  std::map<std::string, std::string> userByDevice;
  std::map<std::string, UserRecord> users;

  PushHub push;  // locks by itself: a long poll waits without holding mu

  std::mutex stopMu;
  std::condition_variable stopCv;
  std::atomic<bool> stopping{false};

  // True when the server is stopping; otherwise waits up to ms first.
  bool WaitStop(int64_t ms) {
    std::unique_lock<std::mutex> lock(stopMu);
    return stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
  }

  std::string Now() const { return opt.FixedServerTime.empty() ? FormatTime(time(nullptr)) : opt.FixedServerTime; }

  // A new stamp, later than the last one even within one second.
  void NextStamp() {
    stampTime = std::max(time(nullptr), stampTime + 1);
    stamp = FormatTime(stampTime);
  }

  std::string ListJson(const std::string& kind, bool full) const {
    JSONContent reply;
    reply.ServerDatetime = Now();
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
            out->MarkerData = std::make_shared<MarkerData>(*c->MarkerData);
            out->MarkerData->Markers = one;
          }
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

  std::string NoticesJson(bool full) const {
    Notifications reply;
    reply.ServerDateTime = Now();
    if (full) {
      reply.CmsLastUpdate = stamp;
      reply.NotificationContent.emplace(catalog.Notices.begin(), catalog.Notices.end());
    }
    return ToJsonText(reply);
  }

  std::string Digest() const {
    return ListJson("marker", true) + ListJson("markerless", true) + NoticesJson(true) +
           ToJsonText(catalog.AppVersion);
  }

  // Takes the fault for a target, counting down limited ones.
  std::optional<Fault> TakeFault(const std::string& target) {
    auto it = faults.find(target);
    if (it == faults.end()) return std::nullopt;
    Fault f = it->second;
    if (it->second.remaining > 0 && --it->second.remaining == 0) faults.erase(it);
    return f;
  }

  void Log(const std::string& path, int status) const {
    if (!opt.Quiet) std::fprintf(stderr, "arstage-server: POST %s -> %d\n", path.c_str(), status);
  }

  // Sends a reply through a content provider so faults can cut or slow it.
  // read(offset, n, out) fills out with up to n bytes at offset.
  void Send(httplib::Response& res, int status, size_t total, const char* type,
            std::function<size_t(size_t, size_t, char*)> read, const std::optional<Fault>& fault) {
    res.status = status;
    const std::string kind = fault ? fault->kind : "";
    const size_t limit = (kind == "stall" || kind == "truncate") ? size_t(std::min<int64_t>(fault->arg, int64_t(total)))
                                                                   : total;
    const int64_t bps = kind == "slow" ? fault->arg : 0;
    res.set_content_provider(
        total, type,
        [this, kind, limit, bps, read](size_t offset, size_t length, httplib::DataSink& sink) {
          if (offset >= limit && kind == "stall") {
            // Hold the connection open without sending; bounded, and ended by Stop.
            for (int i = 0; i < 1200; ++i) {
              if (WaitStop(100) || !sink.is_writable()) break;
            }
            return false;
          }
          if (offset >= limit) return false;  // truncate: close before the end
          size_t n = std::min<size_t>(length, limit - offset);
          if (bps > 0) {
            // A tenth of a second's worth, then a tenth of a second's pause.
            n = std::min<size_t>({n, size_t(std::max<int64_t>(1, bps / 10)), 4 * 1024 * 1024});
            if (WaitStop(100)) return false;
          } else {
            n = std::min<size_t>(n, 64 * 1024);
          }
          std::string buf(n, '\0');
          n = read(offset, n, buf.data());
          if (n == 0) return false;
          return sink.write(buf.data(), n);
        });
  }

  void SendText(httplib::Response& res, int status, std::string body, const std::optional<Fault>& fault) {
    if (fault && fault->kind == "malformed") body = body.substr(0, body.size() / 2) + "{\"";
    auto shared = std::make_shared<std::string>(std::move(body));
    Send(res, status, shared->size(), kJsonType,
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
    const int64_t fileSize = file.Size - int64_t(file.Suffix.size());
    const std::string suffix = file.Suffix;
    Send(res, 200, size_t(file.Size), "application/octet-stream",
         [in, fileSize, suffix, corrupt](size_t offset, size_t n, char* out) -> size_t {
           size_t done = 0;
           if (int64_t(offset) < fileSize) {
             size_t part = size_t(std::min<int64_t>(int64_t(n), fileSize - int64_t(offset)));
             in->clear();
             in->seekg(std::streamoff(offset));
             in->read(out, std::streamsize(part));
             done = size_t(in->gcount());
             if (done < part) return done;  // the file shrank under us
           }
           while (done < n) {
             size_t s = offset + done - size_t(fileSize);
             if (s >= suffix.size()) break;
             out[done++] = suffix[s];
           }
           // A flipped first byte: same size, different checksum.
           if (corrupt && offset == 0 && done > 0) out[0] = char(out[0] ^ 0xFF);
           return done;
         },
         fault);
  }

  void Handle(const std::string& path, const std::string& body, httplib::Response& res) {
    Fields fields;
    const bool formOk = WebForm::Parse(body, fields);
    std::unique_lock<std::mutex> lock(mu);
    requests.push_back({path, fields, 0});
    const size_t index = requests.size() - 1;
    // The record may be gone (ClearRecords) while a delay fault waited unlocked.
    auto setStatus = [&](int status) {
      if (index < requests.size()) requests[index].Status = status;
    };
    auto reply = [&](int status, std::string body, std::optional<Fault> fault = std::nullopt) {
      setStatus(status);
      Log(path, status);
      lock.unlock();
      SendText(res, status, std::move(body), fault);
    };
    std::optional<Fault> fault = TakeFault(path);
    std::optional<Fault> fileFault;
    std::optional<FileEntry> file;
    if (!formOk) return reply(400, ErrorJson("the form body is not application/x-www-form-urlencoded"));
    const std::string* apiKey = Field(fields, "api_key");
    const std::string* platform = Field(fields, "platform");
    if (!apiKey || apiKey->empty()) return reply(401, ErrorJson("api_key is missing"));
    if (opt.ApiKey.empty() ? !LooksLikeApiKey(*apiKey) : !SameSecret(*apiKey, opt.ApiKey))
      return reply(403, ErrorJson("api_key is not accepted"));
    if (!platform || (*platform != "android" && *platform != "ios"))
      return reply(400, ErrorJson("platform must be android or ios"));

    if (path == "content/get_content") {
      const std::string* id = Field(fields, "id");
      const std::string* type = Field(fields, "type");
      const std::string* format = Field(fields, "format");
      int64_t n = 0;
      if (!id || !type || !format || !ParseInt(*id, n))
        return reply(400, ErrorJson("id, type and format are required"));
      if (const FileEntry* found = catalog.FindFile(*type, *format, int32_t(n))) file = *found;
      if (!file) return reply(404, ErrorJson("no file " + *type + "/" + *format + "/" + *id));
      fileFault = TakeFault("file:" + *type + "/" + *format + "/" + std::to_string(n));
      if (fileFault) fault = fileFault;
    }
    if (fault && fault->kind == "delay") {
      lock.unlock();
      WaitStop(fault->arg);
      lock.lock();
      fault.reset();
    }
    if (fault && fault->kind == "error") return reply(int(fault->arg), ErrorJson("injected fault"));
    if (path.rfind("push/", 0) == 0) {
      PushReply r = HandlePush(path, fields, lock);
      return reply(r.Status, std::move(r.Body), fault);
    }

    if (file) {
      setStatus(200);
      Log(path, 200);
      lock.unlock();
      return SendFile(res, *file, fault);
    }
    const std::string* since = Field(fields, "cms_last_update");
    const bool unchanged = since && *since == stamp;
    if (path == "marker/get_marker_all") return reply(200, ListJson("marker", !unchanged), fault);
    if (path == "marker/get_markerless_all") return reply(200, ListJson("markerless", !unchanged), fault);
    if (path == "marker/get_stamp_rally") return reply(200, ListJson("stamp", true), fault);
    if (path == "notification/get_all") return reply(200, NoticesJson(!unchanged), fault);
    if (path == "version/get_version") return reply(200, ToJsonText(catalog.AppVersion), fault);
    if (path == "marker/get_preview_marker") {
      const std::string* code = Field(fields, "marker_code");
      const std::string* type = Field(fields, "type");
      if (!code || !type || (*type != "marker_condition" && *type != "markerless_condition"))
        return reply(400, ErrorJson("marker_code and type (marker_condition or markerless_condition) are required"));
      return reply(200, PreviewJson(*code, *type), fault);
    }
    if (path == "monitor/app_alert") {
      const std::string* text = Field(fields, "alert_point");
      if (!text) return reply(400, ErrorJson("alert_point is required"));
      alerts.push_back(*text);
      if (!opt.Quiet) std::fprintf(stderr, "arstage-server: alert: %s\n", text->c_str());
      return reply(200, Json{{"Status", "success"}}.dump(), fault);
    }
    if (path == "user/regist" || path == "user/edit") {
      int64_t year = 0, gender = 0, region = 0;
      const std::string* y = Field(fields, "year");
      const std::string* g = Field(fields, "gender");
      const std::string* r = Field(fields, "region_id");
      const std::string* device = Field(fields, "device_id");
      if (!y || !g || !r || !ParseInt(*y, year) || !ParseInt(*g, gender) || !ParseInt(*r, region))
        return reply(400, ErrorJson("year, gender and region_id must be whole numbers"));
      if (gender != 1 && gender != 2 && gender != 99) return reply(400, ErrorJson("gender must be 1, 2 or 99"));
      if (!device || device->empty()) return reply(400, ErrorJson("device_id is required"));
      if (path == "user/edit") {
        const std::string* userId = Field(fields, "user_id");
        if (!userId || !users.count(*userId)) return reply(404, ErrorJson("unknown user_id"));
        users[*userId] = UserRecord{*device, int(year), int(gender), int(region)};
        return reply(200, Json{{"Status", "success"}}.dump(), fault);
      }
      std::string& id = userByDevice[*device];
      if (id.empty()) {
        unsigned char raw[8];
        RAND_bytes(raw, sizeof raw);
        char hex[17];
        for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", raw[i]);
        id = std::string("U") + hex;
      }
      users[id] = UserRecord{*device, int(year), int(gender), int(region)};
      return reply(200, Json{{"Status", "success"}, {"UserId", id}}.dump(), fault);
    }
    if (path == "analytics/collect") {
      const std::string* batchText = Field(fields, "batch");
      if (!batchText) return reply(400, ErrorJson("batch is required"));
      Json batch = Json::parse(*batchText, nullptr, false);
      if (batch.is_discarded() || !batch.is_object() || !batch.contains("events") || !batch["events"].is_array())
        return reply(400, ErrorJson("batch must be a JSON object with an events array"));
      if (batch["events"].size() > 500) return reply(413, ErrorJson("at most 500 events per batch"));
      std::vector<std::string> accepted;
      for (const auto& e : batch["events"]) {
        if (!e.is_object() || !e.contains("name") || !e["name"].is_string() || !e.contains("params") ||
            !e["params"].is_object())
          return reply(400, ErrorJson("every event needs a name and params"));
        std::string name = e["name"].get<std::string>();
        if (name.rfind("DEMO_", 0) == 0) name = name.substr(5);
        if (std::find(std::begin(kEventNames), std::end(kEventNames), name) == std::end(kEventNames))
          return reply(400, ErrorJson("unknown event " + e["name"].get<std::string>()));
        for (const char* p : kEventParams)
          if (!e["params"].contains(p) || !e["params"][p].is_string())
            return reply(400, ErrorJson(std::string("event parameter ") + p + " is missing or not a text"));
        accepted.push_back(e.dump());
      }
      analytics.insert(analytics.end(), accepted.begin(), accepted.end());
      return reply(200, Json{{"Status", "success"}, {"Accepted", accepted.size()}}.dump(), fault);
    }
    return reply(404, ErrorJson("unknown endpoint"));
  }

  bool SetFault(const std::string& target, const std::string& spec, std::string* error) {
    Fault f;
    std::string message;
    auto fail = [&](std::string text) {
      if (error) *error = std::move(text);
      return false;
    };
    if (!ParseFault(spec, f, message)) return fail(message);
    std::lock_guard<std::mutex> lock(mu);
    std::vector<std::string> targets;
    if (target.rfind("file:", 0) == 0) {
      std::string rest = target.substr(5);
      std::vector<FileKey> keys;
      auto a = rest.find('/'), b = rest.rfind('/');
      int64_t id = 0;
      if (a != std::string::npos && b != a && ParseInt(rest.substr(b + 1), id)) {
        FileKey key{rest.substr(0, a), rest.substr(a + 1, b - a - 1), int32_t(id)};
        if (catalog.Files.count(key)) keys.push_back(key);
      }
      if (keys.empty()) keys = catalog.FilesAt(rest);
      if (keys.empty()) return fail("no file " + rest);
      for (const auto& k : keys) {
        if (f.kind == "changed") {
          catalog.ChangeFile(k, "\n#changed " + std::to_string(++changes) + "\n");
          continue;
        }
        targets.push_back("file:" + std::get<0>(k) + "/" + std::get<1>(k) + "/" + std::to_string(std::get<2>(k)));
      }
      if (f.kind == "changed") {
        NextStamp();
        return true;
      }
    } else {
      if (std::find(std::begin(kEndpoints), std::end(kEndpoints), target) == std::end(kEndpoints))
        return fail("unknown endpoint " + target);
      if (f.kind == "changed" || f.kind == "corrupt") return fail(f.kind + " applies to files only");
      targets.push_back(target);
    }
    for (const auto& t : targets) faults[t] = f;
    return true;
  }

  // The push service's endpoints; a poll waits with mu released.
  PushReply HandlePush(const std::string& path, const Fields& fields, std::unique_lock<std::mutex>& lock) {
    auto text = [&](const char* name) {
      const std::string* v = Field(fields, name);
      return v ? *v : std::string();
    };
    if (path == "push/register") return push.Register(text("device_id"));
    if (path == "push/subscribe") {
      std::vector<std::string> topics;
      for (const auto& [k, v] : fields)
        if (k == "topic") topics.push_back(v);
      return push.Subscribe(text("token"), topics);
    }
    std::optional<int64_t> after;
    int64_t wait = 25;
    if (const std::string* a = Field(fields, "after")) {
      int64_t n = 0;
      if (!ParseInt(*a, n) || n < 0) return {400, ErrorJson("after must be a message id (a whole number from 0)")};
      after = n;
    }
    if (const std::string* w = Field(fields, "wait")) {
      if (!ParseInt(*w, wait) || wait < 0 || wait > PushHub::MAX_WAIT_SECONDS)
        return {400, ErrorJson("wait must be 0 to " + std::to_string(PushHub::MAX_WAIT_SECONDS) + " seconds")};
    }
    const std::string token = text("token");
    lock.unlock();
    PushReply r = push.Poll(token, after, int(wait));
    lock.lock();
    return r;
  }

  PushReply ControlPush(const Fields& fields) {
    PushNote note;
    for (const auto& [k, v] : fields) {
      if (k == "topic") note.Topic = v;
      else if (k == "title") note.Title = v, note.Notification = true;
      else if (k == "body") note.Body = v, note.Notification = true;
      else if (k == "from") note.From = v;
      else if (k == "link") note.Link = v;
      else if (k.rfind("data.", 0) == 0 && k.size() > 5) note.Data.emplace_back(k.substr(5), v);
      else return {400, ErrorJson("unknown field " + k + " (topic, title, body, from, link, data.KEY)")};
    }
    if (!note.Topic.empty() && !PushHub::IsTopicName(note.Topic))
      return {400, ErrorJson("topic must be 1 to 900 characters of a-z A-Z 0-9 - _ . ~ %")};
    int devices = 0;
    const int64_t id = push.Send(note, &devices);
    if (!opt.Quiet)
      std::fprintf(stderr, "arstage-server: push %lld to %s (%d devices)\n", static_cast<long long>(id),
                   note.Topic.empty() ? "every device" : note.Topic.c_str(), devices);
    return {200, Json{{"Status", "success"}, {"Id", id}, {"Devices", devices}}.dump()};
  }

  void Control(const httplib::Request& req, httplib::Response& res, const std::string& what) {
    if (!SameSecret(req.get_header_value("X-Control-Token"), opt.ControlToken)) {
      res.status = 403;
      res.set_content(ErrorJson("control token missing or wrong"), kJsonType);
      return;
    }
    Fields fields;
    WebForm::Parse(req.body, fields);
    std::string error;
    bool ok = true;
    if (what == "fault") {
      const std::string* target = Field(fields, "target");
      const std::string* spec = Field(fields, "fault");
      ok = target && spec && SetFault(*target, *spec, &error);
      if (!target || !spec) error = "target and fault are required";
    } else if (what == "clear") {
      std::lock_guard<std::mutex> lock(mu);
      faults.clear();
    } else if (what == "reload") {
      ok = Reload(&error);
    } else if (what == "push") {
      PushReply r = ControlPush(fields);
      res.status = r.Status;
      res.set_content(r.Body, kJsonType);
      return;
    } else {
      std::lock_guard<std::mutex> lock(mu);
      Json state = {{"stamp", stamp}, {"alerts", alerts}, {"users", users.size()}};
      Json reqs = Json::array();
      for (const auto& r : requests) reqs.push_back({{"path", r.Path}, {"status", r.Status}});
      state["requests"] = reqs;
      Json events = Json::array();
      for (const auto& e : analytics) events.push_back(Json::parse(e));
      state["analytics"] = events;
      res.set_content(state.dump(), kJsonType);
      return;
    }
    res.status = ok ? 200 : 400;
    res.set_content(ok ? Json{{"Status", "success"}}.dump() : ErrorJson(error), kJsonType);
  }

  bool Reload(std::string* error) {
    Catalog fresh;
    if (!fresh.Load(opt.ContentDir, error)) return false;
    std::lock_guard<std::mutex> lock(mu);
    catalog = std::move(fresh);
    changes = 0;
    std::string d = Digest();
    if (d != digest) {
      NextStamp();
      digest = Digest();
    }
    return true;
  }
};

ContentServer::ContentServer(ServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->opt = std::move(options);
  if (impl_->opt.CertDir.empty()) impl_->opt.CertDir = impl_->opt.ContentDir / ".arstage-server" / "certs";
}

ContentServer::~ContentServer() { Stop(); }

bool ContentServer::Start(std::string* error) {
  Impl& d = *impl_;
  if (d.opt.Port < 0 || d.opt.Port > 65535) {
    if (error) *error = "port " + std::to_string(d.opt.Port) + " is outside 0-65535";
    return false;
  }
  if (!d.opt.FixedServerTime.empty() && !IsServerTime(d.opt.FixedServerTime)) {
    if (error) *error = "server time \"" + d.opt.FixedServerTime + "\" is not \"yyyy-MM-dd HH:mm:ss\"";
    return false;
  }
  if (d.http) {
    if (error) *error = "already started";
    return false;
  }
  if (!d.Reload(error)) return false;
  d.push.Start();
  if (d.opt.Tls) {
    if (!EnsureCertificates(d.opt.CertDir, d.certs, error, d.opt.Certificate))
      return false;
    const std::string chain = d.certs.ChainFile.string(), key = d.certs.KeyFile.string();
    auto server = std::make_unique<httplib::SSLServer>([chain, key](SSL_CTX& ctx) {
      SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
      return SSL_CTX_use_certificate_chain_file(&ctx, chain.c_str()) == 1 &&
             SSL_CTX_use_PrivateKey_file(&ctx, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
             SSL_CTX_check_private_key(&ctx) == 1;
    });
    if (!server->is_valid()) {
      if (error) *error = "cannot load the certificate from " + d.opt.CertDir.string();
      return false;
    }
    d.http = std::move(server);
  } else {
    d.http = std::make_unique<httplib::Server>();
  }
  httplib::Server& http = *d.http;
  http.new_task_queue = [] { return new httplib::ThreadPool(32); };
  http.set_payload_max_length(4 * 1024 * 1024);
  // One request per connection: an idle keep-alive connection would hold Stop()
  // for the whole keep-alive timeout.
  http.set_keep_alive_max_count(1);
  http.set_read_timeout(10);
  for (const char* endpoint : kEndpoints) {
    std::string path = endpoint;
    std::string pattern = "/1\\.2\\.1/" + path;
    // The body is read here rather than by the library, whose own form parsing
    // refuses form bodies above 8 KiB (analytics batches are larger).
    http.Post(pattern, [this, path](const httplib::Request&, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
      try {
        std::string body;
        reader([&body](const char* data, size_t length) {
          body.append(data, length);
          return true;
        });
        impl_->Handle(path, body, res);
      } catch (const std::exception& e) {
        res.status = 500;
        res.set_content(ErrorJson(std::string("server failure: ") + e.what()), kJsonType);
      }
    });
    http.Get(pattern, [](const httplib::Request&, httplib::Response& res) {
      res.status = 405;
      res.set_content(ErrorJson("use POST"), kJsonType);
    });
  }
  // Statuses the library answers by itself (no route, body too large) get the same
  // JSON error body as the endpoints' own errors.
  http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty() || res.has_header("Content-Type")) return;  // an endpoint answered
    const char* message = res.status == 404 ? "unknown endpoint"
                          : res.status == 413 ? "the body is above 4 MiB"
                                              : "bad request";
    res.set_content(ErrorJson(message), kJsonType);
  });
  if (!d.opt.ControlToken.empty()) {
    for (const char* what : {"fault", "clear", "reload", "push"})
      http.Post(std::string("/control/") + what, [this, what = std::string(what)](const httplib::Request& q,
                                                                                   httplib::Response& s) {
        impl_->Control(q, s, what);
      });
    http.Get("/control/state",
             [this](const httplib::Request& q, httplib::Response& s) { impl_->Control(q, s, "state"); });
  }
  // Address reuse only: with the library's default SO_REUSEPORT a second server on a busy
  // port would bind too and silently share its connections with the first.
  http.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&yes), sizeof yes);
  });
  errno = 0;
  if (d.opt.Port == 0) {
    d.port = http.bind_to_any_port(d.opt.Host);
  } else {
    d.port = http.bind_to_port(d.opt.Host, d.opt.Port) ? d.opt.Port : -1;
  }
  if (d.port <= 0) {
    const bool busy = errno == EADDRINUSE;
    if (error)
      *error = busy ? "port " + std::to_string(d.opt.Port) + " is already in use on " + d.opt.Host
                    : "cannot listen on " + d.opt.Host + ":" + std::to_string(d.opt.Port);
    d.http.reset();
    return false;
  }
  d.thread = std::thread([&http] { http.listen_after_bind(); });
  for (int i = 0; i < 500 && !http.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!http.is_running()) {
    if (error) *error = "the server did not start";
    Stop();
    return false;
  }
  return true;
}

void ContentServer::Stop() {
  Impl& d = *impl_;
  if (!d.http) return;
  {
    std::lock_guard<std::mutex> lock(d.stopMu);
    d.stopping = true;
  }
  d.stopCv.notify_all();
  d.push.Stop();
  d.http->stop();
  if (d.thread.joinable()) d.thread.join();
  d.http.reset();
}

bool ContentServer::IsRunning() const { return impl_->http && impl_->http->is_running(); }
int ContentServer::Port() const { return impl_->port; }
std::string ContentServer::BaseUrl() const {
  return std::string(impl_->opt.Tls ? "https://" : "http://") + impl_->opt.Host + ":" + std::to_string(impl_->port) +
         "/";
}
std::string ContentServer::ApiRoot() const { return BaseUrl() + kApiVersion; }
fs::path ContentServer::CaFile() const { return impl_->opt.Tls ? impl_->certs.CaFile : fs::path(); }
bool ContentServer::Reload(std::string* error) { return impl_->Reload(error); }
std::string ContentServer::CurrentStamp() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->stamp;
}
bool ContentServer::SetFault(const std::string& target, const std::string& spec, std::string* error) {
  return impl_->SetFault(target, spec, error);
}
int64_t ContentServer::SendPush(const PushNote& note, int* devices) { return impl_->push.Send(note, devices); }
std::vector<std::string> ContentServer::PushTopics() const { return impl_->push.Topics(); }
void ContentServer::ClearFaults() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->faults.clear();
}
std::vector<RequestRecord> ContentServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}
size_t ContentServer::CountRequests(const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return size_t(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                              [&](const RequestRecord& r) { return r.Path == path; }));
}
std::vector<std::string> ContentServer::Alerts() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->alerts;
}
std::vector<std::string> ContentServer::AnalyticsEvents() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->analytics;
}
void ContentServer::ClearRecords() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Their memory goes back too: a test in the same process may be measuring its own.
  std::vector<RequestRecord>().swap(impl_->requests);
  std::vector<std::string>().swap(impl_->alerts);
  std::vector<std::string>().swap(impl_->analytics);
}

}  // namespace arstage::refserver
