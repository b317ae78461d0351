/*
 * Sends one push message to a running server as a form POST and turns the outcome into true, or
 * false with a reason. PostPush cuts the address down to scheme, host and port, gathers the note's
 * fields in order, encodes them and sends the control token in a header. Both reply and error may
 * be null when the caller does not want them.
 */
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "ContentServer.h"
#include "engine/services/WebForm.h"

namespace arstage::refserver {

using Json = nlohmann::json;
using Fields = std::vector<std::pair<std::string, std::string>>;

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
  // Title and body go out together, even when empty, unlike the other fields, which are left out
  // when empty.
  if (note.Notification) {
    fields.emplace_back("title", note.Title);
    fields.emplace_back("body", note.Body);
  }
  if (!note.From.empty()) fields.emplace_back("from", note.From);
  if (!note.Link.empty()) fields.emplace_back("link", note.Link);
  // The prefix keeps data entries apart from the fields above: a data key "title" is sent as
  // "data.title".
  for (const auto& [k, v] : note.Data) fields.emplace_back("data." + k, v);
  WebForm form;
  for (auto& [k, v] : fields) form.Add(k, v);
  httplib::Headers headers = {{"X-Control-Token", controlToken}};
  auto res = client.Post("/control/push", headers, form.Encode(), "application/x-www-form-urlencoded");
  if (!res) return fail("no answer from " + baseUrl + ": " + httplib::to_string(res.error()));
  // Filled before the status checks, so the caller also gets the body of a refused request.
  if (reply) *reply = res->body;
  if (res->status == 404) return fail("the server has no control endpoints (start it with --control-token)");
  if (res->status != 200) {
    // With exceptions off, a body that is not JSON gives a discarded value, is_object is false and
    // the raw body becomes the message.
    Json body = Json::parse(res->body, nullptr, false);
    std::string message = body.is_object() && body.contains("Message") && body["Message"].is_string()
                              ? body["Message"].get<std::string>()
                              : res->body;
    return fail("status " + std::to_string(res->status) + ": " + message);
  }
  return true;
}

}  // namespace arstage::refserver
