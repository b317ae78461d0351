/*
 * Runs the reference content server on loopback and checks what a client gets from it: lists,
 * files, previews, registrations, analytics, faults, certificates and control endpoints. Most
 * tests start a TestServer, send forms with Post and, for lists, decode the reply into the entity
 * types. List fetches the lists, and the links found in them feed Download. RawPost works on a
 * bare socket where the framing itself is tested. Two tests also run a program or script of the
 * project and are skipped when what they need is not there.
 */
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "Catalog.h"
#include "refserver/TestServer.h"
#include "server/MarkerEntity.h"
#include "server/MarkerlessEntity.h"
#include "server/ServerJson.h"

namespace arstage::testing {
namespace {

using refserver::Md5Hex;

// Fetches and decodes one list. A null since leaves cms_last_update out of the form, which asks
// for the whole list; otherwise the server compares the given stamp with its own.
std::shared_ptr<JSONContent> List(TestServer& s, const std::string& path, const std::string* since = nullptr) {
  WebForm form = CommonForm();
  if (since) form.Add("cms_last_update", *since);
  Fetched f = Post(LoopbackTransport(), s.Url(path), form);
  EXPECT_TRUE(f.completion.Succeeded()) << f.completion.Error;
  auto d = ServerJson::Decode<JSONContent>(f.completion.Result);
  // The message after the macro is evaluated only when the check fails, so error() is not asked of
  // a good result.
  EXPECT_TRUE(d.ok()) << d.error().message();
  return d.value();
}

// Returns the body whatever the status and checks nothing itself, so callers can also use it for
// requests that must fail. The link has to carry a type and a format, as both are dereferenced.
std::string Download(TestServer& s, const Link& link, long* status = nullptr) {
  WebForm form;
  // The download's own field order.
  form.Add("api_key", kApiKey);
  form.Add("id", link.Id);
  form.Add("type", *link.Type);
  form.Add("format", *link.Format);
  form.Add("platform", "android");
  Fetched f = Post(LoopbackTransport(), s.Url("content/get_content"), form);
  if (status) *status = f.completion.StatusCode;
  return f.completion.Result;
}

TEST(RefServer, RejectsRequestsWithoutTheCommonFields) {
  refserver::ServerOptions options;
  TestServer s("refserver-key", false, options);
  ASSERT_TRUE(s.started) << s.error;
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    long status;
  };
  // The valid key without its first character, so only its form is wrong.
  const std::string shortKey = kApiKey.substr(1);
  // The key is judged before the platform: missing or empty gives 401, a wrong one 403, and only
  // with a good key does a missing or unknown platform give 400. The last row shows that the two
  // fields together are enough.
  const Case cases[] = {
      {{{"platform", "android"}}, 401},
      {{{"api_key", ""}, {"platform", "android"}}, 401},
      {{{"api_key", shortKey}, {"platform", "android"}}, 403},
      {{{"api_key", kApiKey}}, 400},
      {{{"api_key", kApiKey}, {"platform", "windows"}}, 400},
      {{{"api_key", kApiKey}, {"platform", "android"}}, 200},
  };
  for (const auto& c : cases) {
    WebForm form;
    for (const auto& [k, v] : c.fields) form.Add(k, v);
    Fetched f = Post(LoopbackTransport(), s.Url("version/get_version"), form);
    EXPECT_EQ(f.completion.StatusCode, c.status) << form.Encode();
    // The client has to report an HTTP error status as a protocol error, apart from failures to
    // connect.
    if (c.status != 200) {
      EXPECT_EQ(f.completion.Status, WebExceptionStatus::ProtocolError);
    }
  }
  // A configured key is the only one accepted.
  refserver::ServerOptions strict;
  strict.ApiKey = "$2a$10$ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ";
  TestServer t("refserver-key2", false, strict);
  ASSERT_TRUE(t.started) << t.error;
  // The form that other tests are served with is refused here, while the same request with the
  // configured key passes.
  EXPECT_EQ(Post(LoopbackTransport(), t.Url("version/get_version"), CommonForm()).completion.StatusCode, 403);
  WebForm good;
  good.Add("api_key", strict.ApiKey);
  good.Add("platform", "android");
  EXPECT_EQ(Post(LoopbackTransport(), t.Url("version/get_version"), good).completion.StatusCode, 200);
}

TEST(RefServer, ErrorsTheLibraryAnswersCarryTheDocumentedBody) {
  TestServer s("error-body");
  Fetched f = Post(LoopbackTransport(), s.Url("no/such_endpoint"), CommonForm());
  EXPECT_EQ(f.completion.StatusCode, 404);
  // With exceptions turned off, a body that is not JSON gives a discarded value, which is not an
  // object, so the check below fails in an orderly way. value() would throw on anything but an
  // object, so that check must come before it.
  auto body = nlohmann::json::parse(f.completion.Result, nullptr, false);
  ASSERT_TRUE(body.is_object()) << f.completion.Result;
  EXPECT_EQ(body.value("Status", ""), "error");
  EXPECT_EQ(body.value("Message", ""), "unknown endpoint");
}

TEST(RefServer, ListsAreIncrementalByStamp) {
  TestServer s("refserver-lists");
  ASSERT_TRUE(s.started) << s.error;
  auto first = List(s, "marker/get_marker_all");
  ASSERT_TRUE(first && first->CmsLastUpdate);
  // The stamp a client stores from the list must be the server's own, or its next request would
  // not count as up to date.
  EXPECT_EQ(*first->CmsLastUpdate, s.server->CurrentStamp());
  EXPECT_TRUE(first->ServerDatetime.has_value());
  auto entity = MarkerEntity::Build(first).value_or(nullptr);
  ASSERT_TRUE(entity);
  EXPECT_TRUE(entity->ContainsKey("MA"));
  EXPECT_TRUE(entity->ContainsKey("Q1"));
  EXPECT_TRUE(entity->ContainsKey("S3"));
  EXPECT_FALSE(entity->ContainsKey("PV"));  // preview only
  EXPECT_FALSE(entity->ContainsKey("L1"));  // markerless lives in its own list
  EXPECT_EQ(entity->GetCode("img_ma"), "MA");
  // Client 1 has an entry in both tables. The LinkType tells them apart and is what a download
  // sends as its type.
  EXPECT_EQ(entity->MarkerClients.At(1).LinkType, "client");
  EXPECT_EQ(entity->StampClients.At(1).LinkType, "stamp_rally");

  // The same stamp again: nothing changed, no list.
  auto second = List(s, "marker/get_marker_all", &*first->CmsLastUpdate);
  // A reply without a stamp is the sign that nothing changed. ClientMarkers is then absent, not an
  // empty list, while the server's time is still sent.
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->CmsLastUpdate.has_value());
  EXPECT_FALSE(second->ClientMarkers.has_value());
  EXPECT_TRUE(second->ServerDatetime.has_value());
  // An older stamp gets the whole list.
  const std::string old = "2000-01-01 00:00:00";
  EXPECT_TRUE(List(s, "marker/get_marker_all", &old)->CmsLastUpdate.has_value());

  auto markerless = List(s, "marker/get_markerless_all");
  auto ml = MarkerlessEntity::Build(markerless).value_or(nullptr);
  ASSERT_TRUE(ml);
  // The markerless list is built into its own entity and compared by its own stamp.
  EXPECT_EQ(ml->m_InfoDatas.size(), 2u);
  EXPECT_EQ(ml->GetClient("L2"), 2);
  EXPECT_FALSE(List(s, "marker/get_markerless_all", &*markerless->CmsLastUpdate)->CmsLastUpdate.has_value());

  Fetched n = Post(LoopbackTransport(), s.Url("notification/get_all"), CommonForm());
  auto notices = ServerJson::Decode<Notifications>(n.completion.Result);
  ASSERT_TRUE(notices.ok()) << notices.error().message();
  ASSERT_EQ(notices.value()->NotificationContent->size(), 1u);
  // The entity in the text arrives as written; neither the server nor the decoder turns it into a
  // plain ampersand.
  EXPECT_EQ((*notices.value()->NotificationContent)[0]->Message, "a &amp; b");
  // Notices follow the same rule as the lists: sending back their own stamp brings a reply without
  // stamp and content.
  WebForm again = CommonForm();
  again.Add("cms_last_update", *notices.value()->CmsLastUpdate);
  auto unchanged = ServerJson::Decode<Notifications>(
      Post(LoopbackTransport(), s.Url("notification/get_all"), again).completion.Result);
  EXPECT_FALSE(unchanged.value()->CmsLastUpdate.has_value());
  EXPECT_FALSE(unchanged.value()->NotificationContent.has_value());

  // The stamp-rally refresh is always complete.
  auto rally = List(s, "marker/get_stamp_rally", &*first->CmsLastUpdate);
  // The stamp sent is the one that brought an empty reply from the marker list, yet here the list
  // comes back in full. It holds the rally marker S1 and leaves out the ordinary marker MA.
  ASSERT_TRUE(rally->CmsLastUpdate.has_value());
  auto rallyEntity = MarkerEntity::Build(rally).value_or(nullptr);
  EXPECT_TRUE(rallyEntity->ContainsKey("S1"));
  EXPECT_FALSE(rallyEntity->ContainsKey("MA"));

  auto version = ServerJson::Decode<Version>(
      Post(LoopbackTransport(), s.Url("version/get_version"), CommonForm()).completion.Result);
  EXPECT_EQ(version.value()->VersionAndroid, "1.4.2");
}

// Walks each link the marker list offers and compares the downloaded bytes with the size and MD5
// sum listed beside it, since a client relies on both to judge a download.
TEST(RefServer, EveryListedFileDownloadsWithItsChecksumAndSize) {
  TestServer s("refserver-files");
  ASSERT_TRUE(s.started) << s.error;
  auto list = List(s, "marker/get_marker_all");
  auto entity = MarkerEntity::Build(list).value_or(nullptr);
  int checked = 0;
  // Uses expectations that do not stop the test, so one bad file does not hide the others. The
  // checksum is dereferenced, so an entry without one may not be passed in.
  auto check = [&](const Link& link, const OptText& checksum, int32_t bytes) {
    const std::string body = Download(s, link);
    EXPECT_EQ(int32_t(body.size()), bytes) << link.Id;
    EXPECT_EQ(Md5Hex(body), *checksum) << link.Id;
    ++checked;
  };
  // A set entry holds its id, type and format as separate fields, so the link is put together
  // here.
  for (const auto& [id, set] : entity->MarkerClients)
    check(Link{set.ClientId, set.LinkType, set.LinkFormat}, set.Checksum, set.Bytes);
  for (const auto& [id, set] : entity->StampClients)
    check(Link{set.ClientId, set.LinkType, set.LinkFormat}, set.Checksum, set.Bytes);
  for (const auto& info : entity->Values()) {
    if (info->Thumbnail) check(*info->Thumbnail->Link, info->Thumbnail->Checksum, info->Thumbnail->FileBytes);
    // Going through pointers to the two optional arrays lets one loop serve both. An absent array
    // and an entry without a file are skipped.
    for (const auto* array : {&info->ContentData, &info->InteractiveData})
      if (*array)
        for (const auto& c : **array)
          if (c->Content) check(*c->Content->Link, c->Content->Checksum, c->Content->FileBytes);
  }
  // The total guards the walk itself: if the loops found nothing, the checks inside them would
  // pass without having run.
  EXPECT_EQ(checked, 6);  // two sets, a list image, three contents
  // Same path, same kind and format: one file id.
  EXPECT_EQ((*entity)["MA"]->Thumbnail->Link->Id, entity->GetThumbnail("CAMP")->Link->Id);
  long status = 0;
  // Id 999 belongs to no file in the content.
  Download(s, Link{999, "marker_condition", "content"}, &status);
  EXPECT_EQ(status, 404);
  Download(s, Link{(*entity)["MA"]->Thumbnail->Link->Id, "marker_condition", "content"}, &status);
  EXPECT_EQ(status, 404);  // right id, wrong format
}

// Preview looks up a single code, including codes the full list leaves out: PV is missing from the
// list in the test above but is found here.
TEST(RefServer, PreviewAnswersOneCode) {
  TestServer s("refserver-preview");
  ASSERT_TRUE(s.started) << s.error;
  // The type chooses between marker and markerless lookup, so each caller builds the matching
  // entity from the decoded reply.
  auto preview = [&](const std::string& code, const std::string& type) {
    WebForm form = CommonForm();
    form.Add("marker_code", code);
    form.Add("type", type);
    Fetched f = Post(LoopbackTransport(), s.Url("marker/get_preview_marker"), form);
    auto d = ServerJson::Decode<JSONContent>(f.completion.Result);
    EXPECT_TRUE(d.ok()) << d.error().message();
    return d.value();
  };
  auto marker = MarkerEntity::Build(preview("PV", "marker_condition")).value_or(nullptr);
  ASSERT_TRUE(marker);
  EXPECT_TRUE(marker->ContainsKey("PV"));
  EXPECT_TRUE(marker->MarkerCodes.Contains("PV"));  // its set file comes along
  // Only the asked code comes back, not the rest of its client.
  EXPECT_EQ(marker->m_InfoDatas.size(), 1u);
  auto markerless = MarkerlessEntity::Build(preview("LPV", "markerless_condition")).value_or(nullptr);
  EXPECT_TRUE(markerless->ContainsKey("LPV"));
  EXPECT_EQ(markerless->GetClient("LPV"), 2);
  // An unknown code is no error: the reply decodes and its client list is present but empty,
  // unlike the unchanged reply of a list, where it is absent.
  auto none = preview("NOPE", "marker_condition");
  ASSERT_TRUE(none->ClientMarkers);
  EXPECT_TRUE(none->ClientMarkers->empty());
  // A code without a type is a bad request.
  WebForm bad = CommonForm();
  bad.Add("marker_code", "PV");
  EXPECT_EQ(Post(LoopbackTransport(), s.Url("marker/get_preview_marker"), bad).completion.StatusCode, 400);
}

TEST(RefServer, RegistrationProfileEditMonitorAndAnalytics) {
  TestServer s("refserver-users");
  ASSERT_TRUE(s.started) << s.error;
  // The year is passed as raw text so that a value that is no number can be sent as well.
  auto regist = [&](const std::string& device, const char* year = "9999") {
    WebForm form;
    form.Add("api_key", kApiKey);
    form.Add("year", year);
    form.Add("gender", "1");
    form.Add("region_id", "9999");
    form.Add("device_id", device);  // a registration names no platform
    return Post(LoopbackTransport(), s.Url("user/regist"), form).completion;
  };
  // The device id decides who the user is: registering device-1 again returns the same user id,
  // and device-2 gets another.
  auto first = ServerJson::Decode<SuccessJSON>(regist("device-1").Result);
  ASSERT_TRUE(first.ok() && first.value()->UserId);
  EXPECT_EQ(ServerJson::Decode<SuccessJSON>(regist("device-1").Result).value()->UserId, first.value()->UserId);
  EXPECT_NE(ServerJson::Decode<SuccessJSON>(regist("device-2").Result).value()->UserId, first.value()->UserId);
  // A year that is not a number and an empty device id are both refused with 400.
  EXPECT_EQ(regist("device-3", "abc").StatusCode, 400);
  EXPECT_EQ(regist("").StatusCode, 400);

  // Only the user id varies; the other fields are valid, so a refusal can come only from the user.
  auto edit = [&](const std::string& user) {
    WebForm form;
    form.Add("api_key", kApiKey);
    form.Add("user_id", user);
    form.Add("year", "1990");
    form.Add("gender", "2");
    form.Add("region_id", "13");
    form.Add("device_id", "device-1");
    return Post(LoopbackTransport(), s.Url("user/edit"), form).completion;
  };
  EXPECT_EQ(edit(*first.value()->UserId).StatusCode, 200);
  auto unknown = edit("U-nobody");
  EXPECT_EQ(unknown.StatusCode, 404);
  // The client's error text must carry the status in brackets as well.
  EXPECT_NE(unknown.Error.find("(404)"), std::string::npos) << unknown.Error;

  WebForm alert = CommonForm();
  // The double space and the trailing space are deliberate: the alert must come through form
  // encoding and decoding unchanged.
  alert.Add("alert_point", "ERROR: 7  , Message : boom ");
  EXPECT_EQ(Post(LoopbackTransport(), s.Url("monitor/app_alert"), alert).completion.StatusCode, 200);
  EXPECT_EQ(s.server->Alerts(), std::vector<std::string>{"ERROR: 7  , Message : boom "});

  // An event needs all twelve of these names, though empty values are accepted for them.
  nlohmann::json params;
  for (const char* p : {"marker_type", "marker_code", "content_code", "stamp_rally_data", "time", "platform",
                        "client_id", "user_id", "gender", "region_id", "year", "device_id"})
    params[p] = "";
  params["marker_type"] = "marker_condition";
  // The nested braces become an object whose events entry is an array of two objects, each with a
  // name and its own copy of params.
  nlohmann::json batch = {{"user_id", ""},
                          {"events",
                           {{{"name", "EventMarkerDetected"}, {"params", params}},
                            {{"name", "DEMO_EventStampComplete"}, {"params", params}}}}};
  WebForm good = CommonForm();
  good.Add("batch", batch.dump());
  EXPECT_EQ(Post(LoopbackTransport(), s.Url("analytics/collect"), good).completion.StatusCode, 200);
  EXPECT_EQ(s.server->AnalyticsEvents().size(), 2u);
  // Takes one field from the first event only. The second is still complete, so the 400 shows that
  // one bad event refuses the whole batch.
  batch["events"][0]["params"].erase("device_id");
  WebForm missing = CommonForm();
  missing.Add("batch", batch.dump());
  EXPECT_EQ(Post(LoopbackTransport(), s.Url("analytics/collect"), missing).completion.StatusCode, 400);
  // params itself was not touched by the erase above, which worked on the copy in batch, so here
  // the unknown name is the only thing wrong.
  batch["events"] = {{{"name", "EventUnknown"}, {"params", params}}};
  WebForm unknownEvent = CommonForm();
  unknownEvent.Add("batch", batch.dump());
  EXPECT_EQ(Post(LoopbackTransport(), s.Url("analytics/collect"), unknownEvent).completion.StatusCode, 400);
  EXPECT_EQ(s.server->AnalyticsEvents().size(), 2u);  // rejected batches add nothing
}

// Faults are set on the running server as a target and a spec. A spec ending in @ and a number
// lasts for that many requests; without one it stays until ClearFaults.
TEST(RefServer, FileFaultsChangeCorruptAndCountDown) {
  TestServer s("refserver-faults");
  ASSERT_TRUE(s.started) << s.error;
  auto list = MarkerEntity::Build(List(s, "marker/get_marker_all")).value_or(nullptr);
  auto clip = (*list)["MA"]->ContentData->at(0)->Content;
  const std::string stamp = *list->UpdateDate;
  // A good copy is taken and checked against the list before any fault is set, as the later
  // comparisons rest on it.
  const std::string original = Download(s, *clip->Link);
  ASSERT_EQ(Md5Hex(original), *clip->Checksum);

  // Corrupt: same list, other bytes of the same size.
  ASSERT_TRUE(s.server->SetFault("file:media/clip.mp4", "corrupt@1"));
  // This download uses up the single request the fault was set for.
  std::string corrupt = Download(s, *clip->Link);
  // The size is unchanged, so only the checksum can reveal the damage.
  EXPECT_EQ(corrupt.size(), original.size());
  EXPECT_NE(Md5Hex(corrupt), *clip->Checksum);
  EXPECT_EQ(Download(s, *clip->Link), original);  // the fault was for one request

  // Changed: the list moves to a new stamp and describes the new bytes.
  std::string error;
  // A file can also be named by type, format and id, as here, instead of by its path as above.
  ASSERT_TRUE(s.server->SetFault("file:marker_condition/content/" + std::to_string(clip->Link->Id), "changed", &error))
      << error;
  // The old stamp is sent on purpose: a full list in return shows that the server's stamp has
  // moved, since an equal one would bring no list.
  auto changed = MarkerEntity::Build(List(s, "marker/get_marker_all", &stamp)).value_or(nullptr);
  ASSERT_TRUE(changed && changed->UpdateDate);
  EXPECT_NE(*changed->UpdateDate, stamp);
  auto newClip = (*changed)["MA"]->ContentData->at(0)->Content;
  EXPECT_NE(*newClip->Checksum, *clip->Checksum);
  // The new bytes have to agree with the new entry in both checksum and size, so a client that
  // follows the new list can complete the download.
  const std::string now = Download(s, *newClip->Link);
  EXPECT_EQ(Md5Hex(now), *newClip->Checksum);
  EXPECT_EQ(int32_t(now.size()), newClip->FileBytes);

  // Endpoint faults, limited to a number of requests.
  ASSERT_TRUE(s.server->SetFault("version/get_version", "error:500@2"));
  // The count of 2 covers exactly the first two requests; the third is answered normally.
  EXPECT_EQ(Post(LoopbackTransport(), s.Url("version/get_version"), CommonForm()).completion.StatusCode, 500);
  EXPECT_EQ(Post(LoopbackTransport(), s.Url("version/get_version"), CommonForm()).completion.StatusCode, 500);
  EXPECT_EQ(Post(LoopbackTransport(), s.Url("version/get_version"), CommonForm()).completion.StatusCode, 200);
  ASSERT_TRUE(s.server->SetFault("marker/get_marker_all", "malformed"));
  Fetched bad = Post(LoopbackTransport(), s.Url("marker/get_marker_all"), CommonForm());
  // The transfer counts as a success, with only the body unusable, so the failure must show up in
  // decoding.
  EXPECT_TRUE(bad.completion.Succeeded());
  EXPECT_FALSE(ServerJson::Decode<JSONContent>(bad.completion.Result).ok());
  s.server->ClearFaults();
  EXPECT_TRUE(ServerJson::Decode<JSONContent>(
                  Post(LoopbackTransport(), s.Url("marker/get_marker_all"), CommonForm()).completion.Result)
                  .ok());

  // Each pair must be refused when it is set: an unknown endpoint, an unknown file, a stall
  // without its number, 42 as a status, changed on an endpoint, and a word that is no fault.
  for (const auto& [target, spec] :
       std::vector<std::pair<std::string, std::string>>{{"nowhere/else", "error:500"},
                                                        {"file:none.bin", "stall:1"},
                                                        {"version/get_version", "stall"},
                                                        {"version/get_version", "error:42"},
                                                        {"version/get_version", "changed"},
                                                        {"version/get_version", "bogus"}})
    EXPECT_FALSE(s.server->SetFault(target, spec, &error)) << target << "=" << spec;
}

// What a plain-HTTP POST gets on the wire: the raw bytes until the server closes the
// connection or nothing more came for quietMs.
struct Wire {
  // head is everything before the blank line, and body everything after it, whatever length the
  // headers claim.
  std::string head, body;
  // Stays false when the wait for more bytes ran out and when no connection was made.
  bool closed = false;
};
// Uses a bare socket because an HTTP client would act on Content-Length and redirects, and so hide
// what was really sent. A failed connection returns an empty Wire, which the callers' checks on
// the head then report.
Wire RawPost(int port, const std::string& path, const std::string& form, int quietMs) {
  Wire w;
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(uint16_t(port));
  if (sock < 0 || ::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (sock >= 0) ::close(sock);
    return w;
  }
  // The request does not ask for the connection to be closed. HTTP/1.1 keeps it open by default,
  // so when it does close, that is the server's doing.
  const std::string request = "POST /1.2.1/" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                              std::to_string(form.size()) + "\r\n\r\n" + form;
  (void)!::write(sock, request.data(), request.size());
  std::string all;
  char buf[65536];
  while (true) {
    pollfd p{sock, POLLIN, 0};
    // The wait starts again after each piece, so quietMs limits the silence, not the whole
    // exchange. A timeout leaves closed false.
    if (::poll(&p, 1, quietMs) <= 0) break;
    const ssize_t n = ::read(sock, buf, sizeof buf);
    // Zero means the server ended the connection; a read error such as a reset is counted as
    // closed too.
    if (n <= 0) {
      w.closed = true;
      break;
    }
    all.append(buf, size_t(n));
  }
  ::close(sock);
  // Without a blank line find gives npos, so head takes all the bytes and body stays empty.
  const size_t end = all.find("\r\n\r\n");
  w.head = all.substr(0, end);
  if (end != std::string::npos) w.body = all.substr(end + 4);
  return w;
}

TEST(RefServer, FramingAndRedirectFaultsReachTheWireAsAsked) {
  TestServer s("refserver-wire");
  ASSERT_TRUE(s.started) << s.error;
  auto list = MarkerEntity::Build(List(s, "marker/get_marker_all")).value_or(nullptr);
  ASSERT_TRUE(list);
  const auto& link = *(*list)["MA"]->Thumbnail->Link;
  WebForm form = CommonForm();
  form.Add("id", link.Id);
  form.Add("type", *link.Type);
  form.Add("format", *link.Format);
  // The file is 3000 bytes long, which the table relies on: extra:500 announces 3500, and a stall
  // announces the full 3000 but sends only the first bytes asked for.
  const std::string file = ReadFile(s.dir / "thumbs/a.png");
  const std::string other = "https://localhost:1/1.2.1/content/get_content?x=1";
  // The table tells two endings apart. A server that has promised more bytes than it sends, as
  // with a stall or the huge length, holds the connection open; in the other cases it closes it.
  struct Case {
    const char* spec;
    const char* headHas;
    std::string body;  // what arrives after the headers
    bool closed;       // the server ends the connection (else it holds it silent)
  } cases[] = {
      {"length:10", "Content-Length: 10\r", file, true},  // the whole body past a shorter length
      {"length:1000000000000000", "Content-Length: 1000000000000000", file, false},
      {"extra:500", "Content-Length: 3500", file + std::string(500, 'x'), true},
      {"stall:0", "Content-Length: 3000", "", false},
      {"stall:1", "Content-Length: 3000", file.substr(0, 1), false},
      {"redirect:307:https://localhost:1/1.2.1/content/get_content?x=1", "HTTP/1.1 307", "", true},
      // The last '@' and digits are a count, not part of the address.
      {"redirect:302:https://user@localhost:1/x@3", "Location: https://user@localhost:1/x", "", true},
  };
  // Faults without a count are not cleared between cases, so each new one has to take the place of
  // the last for the same file.
  for (const Case& c : cases) {
    std::string error;
    ASSERT_TRUE(s.server->SetFault("file:thumbs/a.png", std::string(c.spec), &error)) << c.spec << ": " << error;
    // The silent cases end only when 700 ms pass without a byte, so each of them takes at least
    // that long.
    Wire w = RawPost(s.server->Port(), "content/get_content", form.Encode(), 700);
    EXPECT_NE(w.head.find(c.headHas), std::string::npos) << c.spec << ":\n" << w.head;
    // Only the last case contains @3; it must be read as a count and not appear in the Location
    // header.
    EXPECT_EQ(w.head.find("@3"), std::string::npos) << c.spec << ":\n" << w.head;
    EXPECT_EQ(w.body.size(), c.body.size()) << c.spec;
    // Comparing inside EXPECT_TRUE keeps thousands of file bytes out of the failure message; the
    // size check above gives the useful number.
    EXPECT_TRUE(w.body == c.body) << c.spec;
    EXPECT_EQ(w.closed, c.closed) << c.spec;
  }
  // The count of the second redirect: 3 requests, then the file again.
  for (int i = 0; i < 2; ++i) RawPost(s.server->Port(), "content/get_content", form.Encode(), 700);
  // The table's last case made the first of the 3 redirected requests and the loop the other two,
  // so this fourth one gets the file.
  EXPECT_TRUE(RawPost(s.server->Port(), "content/get_content", form.Encode(), 700).body == file);
  s.server->ClearFaults();
  // An endpoint redirects the same way, to another host and port.
  ASSERT_TRUE(s.server->SetFault("version/get_version", "redirect:308:" + other));
  Wire v = RawPost(s.server->Port(), "version/get_version", CommonForm().Encode(), 700);
  // Here the target is an endpoint, and the Location header must repeat the whole address, port
  // and query included.
  EXPECT_NE(v.head.find("HTTP/1.1 308"), std::string::npos) << v.head;
  EXPECT_NE(v.head.find("Location: " + other), std::string::npos) << v.head;

  std::string error;
  // In turn: a status that is no redirect, no address, no status, a negative length, and a missing
  // number.
  for (const char* bad : {"redirect:200:https://x/", "redirect:307:", "redirect:https://x/", "length:-1", "extra"})
    EXPECT_FALSE(s.server->SetFault("file:thumbs/a.png", bad, &error)) << bad;
  // Extra bytes are refused for an endpoint, and the error must say why.
  EXPECT_FALSE(s.server->SetFault("version/get_version", "extra:5", &error));
  EXPECT_NE(error.find("files only"), std::string::npos) << error;
}

TEST(RefServer, ReloadMovesTheStampOnlyWhenContentChanged) {
  TestServer s("refserver-reload");
  ASSERT_TRUE(s.started) << s.error;
  const std::string stamp = s.server->CurrentStamp();
  std::string error;
  // Reloading unchanged content must keep the stamp, or clients would fetch the whole list again
  // for nothing.
  ASSERT_TRUE(s.server->Reload(&error)) << error;
  EXPECT_EQ(s.server->CurrentStamp(), stamp);
  // The manifest stays as it is; other bytes in a listed file are enough to move the stamp.
  WriteFile(s.dir / "media/hello.txt", "hello again\n");
  ASSERT_TRUE(s.server->Reload(&error)) << error;
  EXPECT_NE(s.server->CurrentStamp(), stamp);
  // A broken manifest is refused and the old content stays served.
  const std::string current = s.server->CurrentStamp();
  // JSON cut off in the middle. Reload must fail without touching the stamp or the lists that are
  // being served.
  WriteFile(s.dir / "manifest.json", "{\"Clients\": [");
  EXPECT_FALSE(s.server->Reload(&error));
  EXPECT_NE(error.find("manifest"), std::string::npos) << error;
  EXPECT_EQ(s.server->CurrentStamp(), current);
  EXPECT_TRUE(List(s, "marker/get_marker_all")->ClientMarkers.has_value());
}

// Loads a Catalog directly, with no server, from manifests that differ only in the path of one
// thumbnail.
TEST(RefServer, ManifestPathsStayInsideTheContentDirectory) {
  fs::path outside = TempDir("refserver-outside");
  WriteFile(outside / "secret.txt", "secret");
  // A step to the parent folder, an absolute path to a real file, a path that looks local but
  // leaves through a symbolic link, and a file that is not there.
  const std::string cases[] = {"../secret.txt", (outside / "secret.txt").string(), "link/secret.txt", "missing.bin"};
  for (const auto& path : cases) {
    fs::path dir = TempDir("refserver-paths");
    // Without this link the third path would fail merely for being missing, and the test would
    // prove nothing about links.
    fs::create_directory_symlink(outside, dir / "link");
    WriteFile(dir / "manifest.json",
              R"({"Clients":[{"ClientId":1,"QrData":[{"Code":"Q","Thumbnail":")" + path + R"("}]}]})");
    refserver::Catalog catalog;
    std::string error;
    EXPECT_FALSE(catalog.Load(dir, &error)) << path;
    EXPECT_FALSE(error.empty());
  }
}

TEST(RefServer, StopEndsStalledReplies) {
  TestServer s("refserver-stop");
  ASSERT_TRUE(s.started) << s.error;
  // The server sends 10 bytes of the file and then holds the connection, so the reply cannot
  // finish by itself.
  ASSERT_TRUE(s.server->SetFault("content/get_content", "stall:10"));
  WebClientExtension client(LoopbackTransport());
  bool done = false;
  // The callback writes to a local variable, which is sound because the client and the loops below
  // live in the same function.
  client.UploadValuesCompleted = [&](const WebCompletion&) { done = true; };
  WebForm form = CommonForm();
  form.Add("id", 1);
  form.Add("type", "client");
  form.Add("format", "marker");
  ASSERT_TRUE(client.UploadValuesAsync(s.Url("content/get_content"), form));
  // The transport moves forward only as this thread calls Wait and Poll. Fifty rounds of 10 ms
  // give the request about half a second to reach its stalled state.
  for (int i = 0; i < 50; ++i) {
    LoopbackTransport().Wait(10);
    LoopbackTransport().Poll();
  }
  // Makes sure the reply is really pending; otherwise Stop would have nothing to end.
  EXPECT_FALSE(done);
  auto t0 = std::chrono::steady_clock::now();
  s.server->Stop();
  // Stop must not wait for the held reply, which would never finish.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  // Leaves as soon as the callback has run, with a limit of 200 rounds so that a lost completion
  // fails the test instead of hanging it.
  for (int i = 0; i < 200 && !done; ++i) {
    LoopbackTransport().Wait(10);
    LoopbackTransport().Poll();
  }
  // The client is told about the cut reply; the request does not just vanish.
  EXPECT_TRUE(done);
}

// Starts the built server as a child process, learns its port and CA file from what it prints,
// makes one request over TLS and ends it with SIGTERM.
TEST(RefServerProgram, PrintsItsAddressServesAndStopsOnTerm) {
  const fs::path exe = fs::path(ARSTAGE_BINARY_DIR) / "tools/server/arstage-server";
  if (!fs::exists(exe)) GTEST_SKIP() << "arstage-server not built";
  fs::path dir = MakeContent("refserver-program");
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // The child's standard output becomes the write end of the pipe. Port 0 lets the system choose
    // a free port, which is why the printed one has to be read.
    dup2(out[1], 1);
    close(out[0]);
    execl(exe.c_str(), exe.c_str(), dir.c_str(), "--port", "0", "--cert-dir", (dir / "certs").c_str(), nullptr);
    // Reached only if execl failed. _exit leaves the test's copied output buffers and exit
    // handlers alone, which exit would run a second time in the child.
    _exit(127);
  }
  // While the parent held its own write end, fgets would never see the end of the output if the
  // child died early.
  close(out[1]);
  FILE* stream = fdopen(out[0], "r");
  char line[512];
  std::string text;
  int port = 0;
  std::string ca;
  // Reading stops at the CA line, so the port must be printed before it. If the child ends first,
  // the loop ends too and the port check below fails with the text so far.
  while (fgets(line, sizeof line, stream)) {
    text += line;
    if (std::sscanf(line, "port: %d", &port) == 1) continue;
    if (std::string(line).rfind("ca file: ", 0) == 0) {
      // The label is 9 characters long; pop_back then removes the newline fgets keeps.
      ca = std::string(line + 9);
      ca.pop_back();
      break;
    }
  }
  EXPECT_NE(text.find("arstage-server listening on https://127.0.0.1:"), std::string::npos) << text;
  ASSERT_GT(port, 0) << text;
  HttpSettings settings;
  // The server's certificate is signed by its own CA, which no system store knows, so the client
  // must be given that CA to accept the connection.
  settings.ExtraCaFile = ca;
  HttpTransport tls(settings);
  Fetched f = Post(tls, "https://127.0.0.1:" + std::to_string(port) + "/1.2.1/version/get_version", CommonForm());
  EXPECT_TRUE(f.completion.Succeeded()) << f.completion.Error;
  EXPECT_NE(f.completion.Result.find("1.4.2"), std::string::npos);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  // WIFEXITED is false when the signal itself killed the process, so this asks for a handled
  // SIGTERM and an exit code of 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Closed only after the child has ended, since writing to a pipe without a reader would kill it
  // with SIGPIPE.
  fclose(stream);
}

TEST(RefServerDemo, DemoContentHasEveryContentType) {
  const fs::path script = fs::path(ARSTAGE_SOURCE_DIR) / "tools/server/make-demo-content";
  if (std::system("command -v ffmpeg >/dev/null && command -v qrencode >/dev/null") != 0)
    GTEST_SKIP() << "ffmpeg or qrencode not installed";
  fs::path dir = TempDir("refserver-demo");
  // The tools of this build, not of whichever build folder happens to exist.
  ASSERT_EQ(std::system((script.string() + " " + dir.string() + " " + ARSTAGE_BINARY_DIR + " >/dev/null").c_str()), 0);
  // Serves the generated folder from a server inside the test, over plain HTTP, so no certificate
  // is needed.
  refserver::ServerOptions options;
  options.ContentDir = dir;
  options.Tls = false;
  refserver::ContentServer server(options);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  Fetched f = Post(LoopbackTransport(), server.ApiRoot() + "marker/get_marker_all", CommonForm());
  auto markers = MarkerEntity::Build(ServerJson::Decode<JSONContent>(f.completion.Result).value()).value_or(nullptr);
  ASSERT_TRUE(markers);
  std::set<std::string> types;
  for (const auto& info : markers->Values())
    if (info->ContentData)
      for (const auto& c : *info->ContentData) types.insert(*c->Type);
  // Comparing whole sets catches a missing type as well as an unexpected one.
  EXPECT_EQ(types, (std::set<std::string>{"video", "model", "obj", "audio", "image", "text", "url"}));
  EXPECT_EQ(markers->MarkerClients.size(), 2u);
  // The reply is decoded again because the campaign is read from its place in the raw structure,
  // not through the entity.
  auto reply = ServerJson::Decode<JSONContent>(f.completion.Result).value();
  const auto& campaigns = *(*reply->ClientMarkers)[0]->StampRallyData->Campaign;
  ASSERT_EQ(campaigns.size(), 1u);
  // A campaign's stamps are split between markers and QR codes; only their sum is fixed at 3.
  EXPECT_EQ(campaigns[0]->Stamps->MarkerData->size() + campaigns[0]->Stamps->QrData->size(), 3u);
  EXPECT_TRUE(campaigns[0]->RewardData && campaigns[0]->RewardData->ContentData);
  Fetched ml = Post(LoopbackTransport(), server.ApiRoot() + "marker/get_markerless_all", CommonForm());
  auto markerless =
      MarkerlessEntity::Build(ServerJson::Decode<JSONContent>(ml.completion.Result).value()).value_or(nullptr);
  ASSERT_TRUE(markerless);
  EXPECT_EQ(markerless->m_InfoDatas.size(), 2u);
  server.Stop();
}

}  // namespace
}  // namespace arstage::testing

#include <httplib.h>

namespace arstage::testing {
namespace {

// The control endpoints are tried without a token, with a wrong one and with the right one, and
// version/get_version is asked in between to see whether a fault really took hold.
TEST(RefServerControl, FaultsCanBeSetOverHttpOnlyWithTheToken) {
  refserver::ServerOptions options;
  options.ControlToken = "test-token";
  TestServer s("refserver-control", false, options);
  ASSERT_TRUE(s.started) << s.error;
  httplib::Client control("127.0.0.1", s.server->Port());
  // Status 418 is not one the server would give by itself here, so seeing it proves the fault is
  // active.
  httplib::Params fault{{"target", "version/get_version"}, {"fault", "error:418"}};
  auto refused = control.Post("/control/fault", fault);
  // An httplib result is empty when no reply came, and must not be dereferenced then.
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  auto wrong = control.Post("/control/fault", httplib::Headers{{"X-Control-Token", "nope"}}, fault);
  EXPECT_EQ(wrong->status, 403);
  // A refused request must also have no effect: the endpoint still answers 200.
  EXPECT_EQ(Post(LoopbackTransport(), s.Url("version/get_version"), CommonForm()).completion.StatusCode, 200);
  httplib::Headers token{{"X-Control-Token", "test-token"}};
  auto set = control.Post("/control/fault", token, fault);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 200) << set->body;
  EXPECT_EQ(Post(LoopbackTransport(), s.Url("version/get_version"), CommonForm()).completion.StatusCode, 418);
  EXPECT_EQ(control.Post("/control/clear", token, httplib::Params{})->status, 200);
  EXPECT_EQ(Post(LoopbackTransport(), s.Url("version/get_version"), CommonForm()).completion.StatusCode, 200);
  auto state = control.Get("/control/state", token);
  ASSERT_TRUE(state);
  EXPECT_NE(state->body.find("version/get_version"), std::string::npos);
  // With the right token an unknown target gives 400, so a bad fault is told apart from a refused
  // caller.
  EXPECT_EQ(control.Post("/control/fault", token, httplib::Params{{"target", "x"}, {"fault", "error:500"}})->status,
            400);
  // Without a token there are no control endpoints at all.
  TestServer plain("refserver-nocontrol");
  httplib::Client none("127.0.0.1", plain.server->Port());
  // Even a request with a token gets 404 here, the same as an unknown address, not 403.
  EXPECT_EQ(none.Post("/control/fault", token, fault)->status, 404);
}

// A phone on the local network reaches the server by the machine's address: the leaf is
// made for the names asked for too, kept while it covers them, made anew when one is new.
TEST(RefServerCertificates, TheLeafCoversTheExtraNamesAskedFor) {
  fs::path dir = TempDir("refserver-cert-names");
  // Reads server.pem afresh on each call, so it judges the leaf now on disk. A missing or
  // unreadable file counts as not covered.
  auto leafCovers = [&](const std::string& name) {
    FILE* f = std::fopen((dir / "server.pem").c_str(), "rb");
    if (!f) return false;
    X509* leaf = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!leaf) return false;
    // A name made only of digits, dots, colons and the letters a to f is taken for an address:
    // fe80::1 is one, while localhost is not because of its l. OpenSSL checks addresses and host
    // names with different functions.
    const bool ip = name.find_first_not_of("0123456789.:abcdef") == std::string::npos;
    // Both functions return 1 for a match, 0 for none and a negative number on an error, so only 1
    // may count as true.
    const bool ok = ip ? X509_check_ip_asc(leaf, name.c_str(), 0) == 1
                       : X509_check_host(leaf, name.c_str(), name.size(), 0, nullptr) == 1;
    X509_free(leaf);
    return ok;
  };
  auto caText = [&] {
    std::ifstream in(dir / "ca.pem");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  refserver::CertificatePaths paths;
  std::string error;
  ASSERT_TRUE(refserver::EnsureCertificates(dir, paths, &error, refserver::CertificateFault::Valid, {"192.168.7.20"}))
      << error;
  EXPECT_TRUE(leafCovers("192.168.7.20"));
  // The loopback names stay covered although only the extra address was asked for.
  EXPECT_TRUE(leafCovers("127.0.0.1"));
  EXPECT_TRUE(leafCovers("localhost"));
  // A neighbouring address is not covered, so the leaf is no blanket one for the network.
  EXPECT_FALSE(leafCovers("192.168.7.21"));
  const std::string firstCa = caText();
  // The same names: the same CA, so a phone that trusts it goes on trusting it.
  ASSERT_TRUE(refserver::EnsureCertificates(dir, paths, &error, refserver::CertificateFault::Valid, {"192.168.7.20"}));
  // Equal CA text shows that the existing files were kept.
  EXPECT_EQ(caText(), firstCa);
  ASSERT_TRUE(refserver::EnsureCertificates(dir, paths, &error, refserver::CertificateFault::Valid,
                                            {"192.168.7.20", "studio-pc.local", "fe80::1"}))
      << error;
  EXPECT_TRUE(leafCovers("studio-pc.local"));
  EXPECT_TRUE(leafCovers("fe80::1"));
  // Adding names renews the CA along with the leaf, so a device that trusted the first CA has to
  // be given the new one.
  EXPECT_NE(caText(), firstCa);
  // Each name is tried both on the name check and on EnsureCertificates, which must refuse it too.
  // The list covers an empty name, a space, a path, a wildcard, a leading hyphen, an empty label
  // and a trailing newline.
  for (const char* bad : {"", "a b", "x/../y", "*.example", "-lead", "a..b", "name\n"}) {
    EXPECT_FALSE(refserver::IsCertificateName(bad)) << bad;
    EXPECT_FALSE(refserver::EnsureCertificates(dir, paths, &error, refserver::CertificateFault::Valid, {bad})) << bad;
  }
  EXPECT_TRUE(leafCovers("studio-pc.local")) << "a refused name leaves the files as they were";
}

}  // namespace
}  // namespace arstage::testing
