/*
 * Answers the API's POST requests and the control requests of the reference server, over the state
 * in ContentServer::Impl. An API request is recorded, matched with a fault, checked for key and
 * platform, and then answered by the branch for its path, with the fault handed on to the sending
 * helpers. Faults are stored by SetFault under the same names that Handle later looks up. The
 * shared state is guarded by mu, which is released for delays, push polls and the building of
 * replies. Control requests are checked against their own token and take mu only where the called
 * method does not lock it itself.
 */
#include <cstring>

#include "ContentServerImpl.h"

namespace arstage::refserver {

void ContentServer::Impl::Handle(const std::string& path, const std::string& body, httplib::Response& res) {
  Fields fields;
  const bool formOk = WebForm::Parse(body, fields);
  std::unique_lock<std::mutex> lock(mu);
  // Recorded before any check, so refused requests count as well. Status stays 0 until an answer
  // is chosen.
  requests.push_back({path, fields, 0});
  const size_t index = requests.size() - 1;
  // The record may be gone (ClearRecords) while a delay fault waited unlocked.
  auto setStatus = [&](int status) {
    if (index < requests.size()) requests[index].Status = status;
  };
  // Ends the request: it needs lock held and releases it, so call it once and return. Nothing
  // guarded by mu may be touched afterwards.
  auto reply = [&](int status, std::string text, std::optional<Fault> fault = std::nullopt) {
    setStatus(status);
    Log(path, status);
    lock.unlock();
    SendText(res, status, std::move(text), fault);
  };
  // Looked up before the checks, but the refusals below pass no fault on, so a bad form, key or
  // platform gets its plain error.
  std::optional<Fault> fault = faults.Take(path);
  std::optional<Fault> fileFault;
  std::optional<FileEntry> file;
  if (!formOk) return reply(400, ErrorJson("the form body is not application/x-www-form-urlencoded"));
  const std::string* apiKey = Field(fields, "api_key");
  const std::string* platform = Field(fields, "platform");
  if (!apiKey || apiKey->empty()) return reply(401, ErrorJson("api_key is missing"));
  // With no key configured only the form is checked; otherwise the key must match exactly.
  if (opt.ApiKey.empty() ? !LooksLikeApiKey(*apiKey) : !SameSecret(*apiKey, opt.ApiKey))
    return reply(403, ErrorJson("api_key is not accepted"));
  if (!platform || (*platform != "android" && *platform != "ios"))
    return reply(400, ErrorJson("platform must be android or ios"));

  if (path == "content/get_content") {
    const std::string* id = Field(fields, "id");
    const std::string* type = Field(fields, "type");
    const std::string* format = Field(fields, "format");
    int64_t n = 0;
    if (!id || !type || !format || !ParseInt(*id, n)) return reply(400, ErrorJson("id, type and format are required"));
    // Copied, because the lock is released before the file is sent and a Reload may replace the
    // catalog meanwhile.
    if (const FileEntry* found = catalog.FindFile(*type, *format, int32_t(n))) file = *found;
    if (!file) return reply(404, ErrorJson("no file " + *type + "/" + *format + "/" + *id));
    // Built from the parsed number, so an id sent as "007" finds the fault that SetFault stored
    // under 7. A fault on the file takes precedence over one on the endpoint.
    fileFault = faults.Take("file:" + *type + "/" + *format + "/" + std::to_string(n));
    if (fileFault) fault = fileFault;
  }
  if (fault && fault->kind == "delay") {
    // Other requests are served during the wait, and Stop ends it early. A file was already picked
    // and copied, while lists are built from the catalog as it is after the wait. Resetting the
    // fault lets the rest run as an ordinary request.
    lock.unlock();
    WaitStop(fault->arg);
    lock.lock();
    fault.reset();
  }
  if (fault && fault->kind == "error") return reply(int(fault->arg), ErrorJson("injected fault"));
  if (fault && fault->kind == "redirect") {
    // Does the bookkeeping of reply by hand, as a redirect has no JSON body to send.
    setStatus(int(fault->arg));
    Log(path, int(fault->arg));
    lock.unlock();
    res.set_redirect(fault->url, int(fault->arg));
    return;
  }
  if (path.rfind("push/", 0) == 0) {
    // May release the lock for a long poll but returns with it held, as reply requires.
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
  // An exact text match, not a comparison of times: an older or a newer stamp both get the full
  // list. The stamp rally, version and preview replies do not use it.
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
      // Replaces the whole record, device included. userByDevice is left alone, so the id stays
      // with the device that registered it.
      users[*userId] = UserRecord{*device, int(year), int(gender), int(region)};
      return reply(200, Json{{"Status", "success"}}.dump(), fault);
    }
    // Creates an empty entry for a device not seen before, and the empty id then marks it as new.
    // A known device keeps its id and only its record is replaced.
    std::string& id = userByDevice[*device];
    if (id.empty()) {
      unsigned char raw[8];
      RAND_bytes(raw, sizeof raw);
      char hex[17];
      // Each step writes two digits and a terminator that the next step overwrites. The last
      // terminator lands at index 16, which is why hex has 17 places.
      for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", raw[i]);
      id = std::string("U") + hex;
    }
    users[id] = UserRecord{*device, int(year), int(gender), int(region)};
    return reply(200, Json{{"Status", "success"}, {"UserId", id}}.dump(), fault);
  }
  if (path == "analytics/collect") {
    const std::string* batchText = Field(fields, "batch");
    if (!batchText) return reply(400, ErrorJson("batch is required"));
    // With exceptions turned off, broken JSON comes back as a discarded value, tested on the next
    // line.
    Json batch = Json::parse(*batchText, nullptr, false);
    if (batch.is_discarded() || !batch.is_object() || !batch.contains("events") || !batch["events"].is_array())
      return reply(400, ErrorJson("batch must be a JSON object with an events array"));
    if (batch["events"].size() > 500) return reply(413, ErrorJson("at most 500 events per batch"));
    // Events are collected here and stored only after the whole batch has passed, so a refused
    // batch leaves nothing behind.
    std::vector<std::string> accepted;
    for (const auto& e : batch["events"]) {
      if (!e.is_object() || !e.contains("name") || !e["name"].is_string() || !e.contains("params") ||
          !e["params"].is_object())
        return reply(400, ErrorJson("every event needs a name and params"));
      std::string name = e["name"].get<std::string>();
      // "DEMO_EventRewardUsed" is checked as "EventRewardUsed", but the stored event keeps its
      // prefix.
      if (name.rfind("DEMO_", 0) == 0) name = name.substr(5);
      if (std::find(std::begin(kEventNames), std::end(kEventNames), name) == std::end(kEventNames))
        return reply(400, ErrorJson("unknown event " + e["name"].get<std::string>()));
      // contains must come first: reading a missing key of a const JSON object is undefined.
      // Parameters beyond the list are let through.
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

bool ContentServer::Impl::SetFault(const std::string& target, const std::string& spec, std::string* error) {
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
    // "T/F/12" has its slashes at 1 and 3 and gives type T, format F and id 12. With a single
    // slash a equals b, so the text cannot be a key.
    if (a != std::string::npos && b != a && ParseInt(rest.substr(b + 1), id)) {
      FileKey key{rest.substr(0, a), rest.substr(a + 1, b - a - 1), int32_t(id)};
      if (catalog.Files.count(key)) keys.push_back(key);
    }
    // Not a known key, so the text is tried as a path, which may stand for several list entries.
    if (keys.empty()) keys = catalog.FilesAt(rest);
    if (keys.empty()) return fail("no file " + rest);
    for (const auto& k : keys) {
      if (f.kind == "changed") {
        // Takes effect at once and stores nothing in faults. Each entry gets its own number, and
        // one new stamp below covers them all.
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
    // Refusing an unknown name shows a misspelt target at once, instead of a fault that never
    // fires.
    if (std::find(std::begin(kEndpoints), std::end(kEndpoints), target) == std::end(kEndpoints))
      return fail("unknown endpoint " + target);
    if (f.kind == "changed" || f.kind == "corrupt" || f.kind == "extra") return fail(f.kind + " applies to files only");
    targets.push_back(target);
  }
  // Reached only when the whole target was accepted, so a failed call sets no fault.
  for (const auto& t : targets) faults.Set(t, f);
  return true;
}

// The push service's endpoints; a poll waits with mu released.
PushReply ContentServer::Impl::HandlePush(const std::string& path, const Fields& fields,
                                          std::unique_lock<std::mutex>& lock) {
  // A missing field is passed on as empty text.
  auto text = [&](const char* name) {
    const std::string* v = Field(fields, name);
    return v ? *v : std::string();
  };
  if (path == "push/register") return push.Register(text("device_id"));
  if (path == "push/subscribe") {
    // Collected by hand because topic may be repeated, and Field would return only the last one.
    std::vector<std::string> topics;
    for (const auto& [k, v] : fields)
      if (k == "topic") topics.push_back(v);
    return push.Subscribe(text("token"), topics);
  }
  // Stays unset when the client sends no "after", which is different from an "after" of 0.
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
  // The caller still writes the request's status and then unlocks, so the lock must be held again
  // on return.
  lock.lock();
  return r;
}

PushReply ContentServer::Impl::ControlPush(const Fields& fields) {
  PushNote note;
  // Any title or body, even an empty one, makes the message a notification; without both it
  // carries data only. "data.kind" becomes the key "kind", while a bare "data." is refused as
  // unknown.
  for (const auto& [k, v] : fields) {
    if (k == "topic")
      note.Topic = v;
    else if (k == "title")
      note.Title = v, note.Notification = true;
    else if (k == "body")
      note.Body = v, note.Notification = true;
    else if (k == "from")
      note.From = v;
    else if (k == "link")
      note.Link = v;
    else if (k.rfind("data.", 0) == 0 && k.size() > 5)
      note.Data.emplace_back(k.substr(5), v);
    else
      return {400, ErrorJson("unknown field " + k + " (topic, title, body, from, link, data.KEY)")};
  }
  // An empty topic is allowed and addresses every device.
  if (!note.Topic.empty() && !PushHub::IsTopicName(note.Topic))
    return {400, ErrorJson("topic must be 1 to 900 characters of a-z A-Z 0-9 - _ . ~ %")};
  int devices = 0;
  const int64_t id = push.Send(note, &devices);
  if (!opt.Quiet)
    std::fprintf(stderr, "arstage-server: push %lld to %s (%d devices)\n", static_cast<long long>(id),
                 note.Topic.empty() ? "every device" : note.Topic.c_str(), devices);
  return {200, Json{{"Status", "success"}, {"Id", id}, {"Devices", devices}}.dump()};
}

void ContentServer::Impl::Control(const httplib::Request& req, httplib::Response& res, const std::string& what) {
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
    // SetFault locks mu itself, and so does Reload below. mu is not recursive, so holding it here
    // would deadlock.
    ok = target && spec && SetFault(*target, *spec, &error);
    if (!target || !spec) error = "target and fault are required";
  } else if (what == "clear") {
    std::lock_guard<std::mutex> lock(mu);
    faults.Clear();
  } else if (what == "reload") {
    ok = Reload(&error);
  } else if (what == "push") {
    PushReply r = ControlPush(fields);
    res.status = r.Status;
    res.set_content(r.Body, kJsonType);
    return;
  } else {
    // Any other name returns the state. The lock is held until the JSON is complete, so its parts
    // belong to the same moment.
    std::lock_guard<std::mutex> lock(mu);
    Json state = {{"stamp", stamp}, {"alerts", alerts}, {"users", users.size()}};
    Json reqs = Json::array();
    for (const auto& r : requests) reqs.push_back({{"path", r.Path}, {"status", r.Status}});
    state["requests"] = reqs;
    Json events = Json::array();
    // Events are kept as JSON text; parsing them again nests them as objects instead of quoted
    // strings.
    for (const auto& e : analytics) events.push_back(Json::parse(e));
    state["analytics"] = events;
    res.set_content(state.dump(), kJsonType);
    return;
  }
  res.status = ok ? 200 : 400;
  res.set_content(ok ? Json{{"Status", "success"}}.dump() : ErrorJson(error), kJsonType);
}

}  // namespace arstage::refserver
