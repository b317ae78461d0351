/*
 * Exercises the web client and its transport against a real server started inside each test that
 * needs one. A client hands a form to the transport, the transfer runs on the transport's own
 * thread, and progress and completion reach the callbacks only when the test calls Poll. Several
 * tests therefore drive Poll by hand and check what arrives before, during and after it. Server
 * faults such as a stall or a cut reply make failures repeatable. Most tests share one loopback
 * transport, so some confirm that no transfer is left active on it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Catalog.h"
#include "refserver/TestServer.h"
#include "server/ServerJson.h"

namespace arstage::testing {
namespace {

using refserver::Md5Hex;

// Fields travel in the order in which they are added. An id the server does not know, such as 999,
// leads to a 404 reply.
WebForm FileForm(int id, const std::string& type, const std::string& format) {
  WebForm form;
  form.Add("api_key", kApiKey);
  form.Add("id", id);
  form.Add("type", type);
  form.Add("format", format);
  form.Add("platform", "android");
  return form;
}

// The big file of the test content (3 MiB) is the content of the QR item Q1;
// its id is the one the server's list gives.
WebForm BigFile(TestServer& s) {
  // Each call makes a list request of its own. It uses a different path from the file download, so
  // a fault set on "content/get_content" does not disturb it.
  Fetched f = Post(LoopbackTransport(), s.Url("marker/get_marker_all"), CommonForm());
  auto list = ServerJson::Decode<JSONContent>(f.completion.Result);
  EXPECT_TRUE(list.ok()) << list.error().message();
  for (const auto& q : *(*list.value()->ClientMarkers)[0]->QrData)
    if (q->Code == "Q1") {
      // The link belongs to the decoded list, so the form is built from it before the list goes
      // out of scope.
      const Link& link = *(*q->ContentData)[0]->Content->Link;
      return FileForm(link.Id, *link.Type, *link.Format);
    }
  // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
  // and an empty form is returned.
  ADD_FAILURE() << "no Q1 in the list";
  return WebForm();
}

// Size and second argument must match what the server uses for its big file, because the tests
// compare digests of the two.
std::string BigBytes() { return RandomBytes(3 * 1024 * 1024, 3); }

// Runs the transport for at most the given time and stops early once the condition holds. The
// default condition is never true, so such a call lasts the full time, which is how tests show
// that nothing further arrives. The condition is checked before each round, so one that already
// holds means no poll at all.
void PollFor(
    HttpTransport& t, int ms, const std::function<bool()>& until = [] { return false; }) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end && !until()) {
    t.Wait(10);
    t.Poll();
  }
}

TEST(WebClient, FieldsArriveDecodedAndInOrder) {
  TestServer s("http-fields");
  ASSERT_TRUE(s.started) << s.error;
  WebForm form = CommonForm();
  form.Add("cms_last_update", "2019-07-04 09:15:00");
  // These characters have a meaning in form encoding or need escaping: an unescaped "&" would
  // split the field and a bare "+" would arrive as a space. The three high bytes are one UTF-8
  // character.
  form.Add("odd", "a&b=c+d%e \xE6\x97\xA5\r\n");
  Fetched f = Post(LoopbackTransport(), s.Url("version/get_version"), form);
  ASSERT_TRUE(f.completion.Succeeded()) << f.completion.Error;
  auto requests = s.server->Requests();
  // A count of one also shows that the request was not sent twice.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Fields, form.Fields());
}

TEST(WebClient, DownloadsToMemoryAndToAFileWithTheRightBytes) {
  TestServer s("http-download");
  ASSERT_TRUE(s.started) << s.error;
  const std::string expected = BigBytes();
  Fetched memory = Post(LoopbackTransport(), s.Url("content/get_content"), BigFile(s));
  ASSERT_TRUE(memory.completion.Succeeded()) << memory.completion.Error;
  EXPECT_EQ(memory.completion.StatusCode, 200);
  EXPECT_EQ(Md5Hex(memory.completion.Result), Md5Hex(expected));

  const fs::path target = s.dir / "cache" / "big.bin";
  fs::create_directories(target.parent_path());
  WriteFile(target, "old bytes");  // replaced only once the new file is complete
  Fetched file = Post(LoopbackTransport(), s.Url("content/get_content"), BigFile(s), target.string());
  ASSERT_TRUE(file.completion.Succeeded()) << file.completion.Error;
  EXPECT_EQ(file.completion.FilePath, target.string());
  // The body went to the file, so it is not held in memory as well.
  EXPECT_TRUE(file.completion.Result.empty());
  EXPECT_EQ(Md5Hex(ReadFile(target)), Md5Hex(expected));
  // One entry in the folder means that the temporary file was renamed to the target and not copied
  // beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);

  // A failed download leaves the old file alone and no temporary file behind.
  Fetched missing = Post(LoopbackTransport(), s.Url("content/get_content"),
                         FileForm(999, "marker_condition", "content"), target.string());
  EXPECT_EQ(missing.completion.Status, WebExceptionStatus::ProtocolError);
  EXPECT_EQ(missing.completion.StatusCode, 404);
  // Even with a target path given, the body of an error reply goes to Result, so the caller can
  // read the message and the file stays untouched.
  EXPECT_NE(missing.completion.Result.find("no file"), std::string::npos);  // the error body
  EXPECT_EQ(Md5Hex(ReadFile(target)), Md5Hex(expected));
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

TEST(WebClient, ProgressIsDeliveredOnlyFromPoll) {
  TestServer s("http-progress");
  ASSERT_TRUE(s.started) << s.error;
  HttpTransport& t = LoopbackTransport();
  // insidePoll is true only around the call to Poll in the loop below. Every callback checks it,
  // and outside stays set once one has run at any other moment.
  bool insidePoll = false, outside = false;
  std::vector<WebProgress> down, up;
  bool done = false;
  WebClientExtension client(t);
  client.DownloadProgressChanged = [&](const WebProgress& p) {
    outside |= !insidePoll;
    down.push_back(p);
  };
  client.UploadProgressChanged = [&](const WebProgress& p) {
    outside |= !insidePoll;
    up.push_back(p);
  };
  client.UploadValuesCompleted = [&](const WebCompletion& c) {
    outside |= !insidePoll;
    EXPECT_TRUE(c.Succeeded()) << c.Error << " " << c.StatusCode << " " << c.Result.substr(0, 200);
    done = true;
  };
  // Slow enough that several polls see the bytes arrive.
  ASSERT_TRUE(s.server->SetFault("content/get_content", "slow:10000000"));
  WebForm form = BigFile(s);
  form.Add("padding", std::string(200000, 'p'));  // something to upload
  ASSERT_TRUE(client.UploadValuesAsync(s.Url("content/get_content"), form));
  EXPECT_TRUE(down.empty() && up.empty());  // nothing from inside the call
  // The deadline turns a lost completion into a failed assertion instead of a test that hangs.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done && std::chrono::steady_clock::now() < end) {
    t.Wait(10);
    insidePoll = true;
    t.Poll();
    insidePoll = false;
  }
  ASSERT_TRUE(done);
  EXPECT_FALSE(outside);
  ASSERT_GE(down.size(), 3u);
  // Equal neighbours are allowed, since two reports may carry the same count; the count must not
  // go backwards.
  for (size_t i = 1; i < down.size(); ++i) EXPECT_GE(down[i].BytesReceived, down[i - 1].BytesReceived);
  EXPECT_EQ(down.back().BytesReceived, int64_t(3 * 1024 * 1024));
  EXPECT_EQ(down.back().TotalBytesToReceive, int64_t(3 * 1024 * 1024));
  ASSERT_FALSE(up.empty());
  // The total is the length of the encoded body, which is what travels, and not the sum of the raw
  // field lengths.
  EXPECT_EQ(up.back().BytesSent, int64_t(form.Encode().size()));
}

TEST(WebClient, TransfersRunOnTheTransportsThreadAndPollOnlyHandsOutTheirEvents) {
  TestServer s("http-thread");
  ASSERT_TRUE(s.started) << s.error;
  HttpTransport& t = LoopbackTransport();
  const fs::path target = s.dir / "cache" / "threaded.bin";
  fs::create_directories(target.parent_path());
  std::vector<WebProgress> down;
  int completions = 0;
  WebCompletion last;
  WebClientExtension client(t);
  client.DownloadProgressChanged = [&](const WebProgress& p) { down.push_back(p); };
  client.UploadValuesCompleted = [&](const WebCompletion& c) {
    ++completions;
    last = c;
  };
  // Nothing calls Poll until the file has appeared, so its arrival proves that the transfer does
  // not depend on polling.
  ASSERT_TRUE(client.UploadValuesToFileAsync(s.Url("content/get_content"), BigFile(s), target.string()));
  // Nobody polls: the whole file still arrives, is synced and renamed into place.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(target) && std::chrono::steady_clock::now() < end) t.Wait(20);
  ASSERT_TRUE(fs::exists(target));
  EXPECT_EQ(Md5Hex(ReadFile(target)), Md5Hex(BigBytes()));
  // The loop above called Wait many times at most but never Poll, so the events are still queued
  // although the file is complete.
  EXPECT_TRUE(down.empty());
  EXPECT_EQ(completions, 0);
  // One poll: the last progress, then the completion.
  PollFor(t, 1000, [&] { return completions > 0; });
  // The count is exact, so a completion delivered twice within that poll would fail here.
  ASSERT_EQ(completions, 1);
  ASSERT_FALSE(down.empty());
  EXPECT_EQ(down.back().BytesReceived, int64_t(3 * 1024 * 1024));
  EXPECT_TRUE(last.Succeeded()) << last.Error;
  EXPECT_EQ(last.FilePath, target.string());
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

TEST(WebClient, CancelDeliversOneCancelledCompletion) {
  TestServer s("http-cancel");
  // The server sends 100000 bytes and then goes quiet, which holds the transfer half done until
  // the test cancels it.
  ASSERT_TRUE(s.server->SetFault("content/get_content", "stall:100000"));
  HttpTransport& t = LoopbackTransport();
  const fs::path target = s.dir / "cancelled.bin";
  int completions = 0;
  WebCompletion last;
  int64_t received = 0;
  WebClientExtension client(t);
  client.DownloadProgressChanged = [&](const WebProgress& p) { received = p.BytesReceived; };
  client.UploadValuesCompleted = [&](const WebCompletion& c) {
    ++completions;
    last = c;
  };
  ASSERT_TRUE(client.UploadValuesToFileAsync(s.Url("content/get_content"), BigFile(s), target.string()));
  PollFor(t, 10000, [&] { return received >= 100000; });
  // The number is exact because the server sends nothing beyond it; the transfer is therefore
  // still open when it is cancelled.
  EXPECT_EQ(received, 100000);
  EXPECT_TRUE(client.IsBusy());
  client.CancelAsync();
  EXPECT_EQ(completions, 0);  // delivered by the next poll, not from inside the call
  // No condition is given, so polling goes on for the full 300 ms and a second completion would be
  // counted.
  PollFor(t, 300);
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(last.Cancelled);
  EXPECT_FALSE(client.IsBusy());
  EXPECT_FALSE(fs::exists(target));
  // Cancelling must also remove the partly written temporary file, which would carry ".part" in
  // its name.
  for (const auto& e : fs::directory_iterator(s.dir)) EXPECT_EQ(e.path().string().find(".part"), std::string::npos);
}

TEST(WebClient, DisposedOrDestroyedClientsDeliverNothingMore) {
  TestServer s("http-dispose");
  ASSERT_TRUE(s.started) << s.error;
  HttpTransport& t = LoopbackTransport();
  // Counts completions from the two clients abandoned below, one disposed and one destroyed, and
  // must stay at zero.
  int calls = 0;
  {
    WebClientExtension client(t);
    client.UploadValuesCompleted = [&](const WebCompletion&) { ++calls; };
    ASSERT_TRUE(client.UploadValuesAsync(s.Url("version/get_version"), CommonForm()));
    client.Dispose();
    std::string error;
    // Dispose is final: a later start is refused at once and the reason is put into the error
    // text.
    EXPECT_FALSE(client.UploadValuesAsync(s.Url("version/get_version"), CommonForm(), &error));
    EXPECT_FALSE(error.empty());
  }
  {
    auto client = std::make_unique<WebClientExtension>(t);
    client->UploadValuesCompleted = [&](const WebCompletion&) { ++calls; };
    ASSERT_TRUE(client->UploadValuesAsync(s.Url("version/get_version"), CommonForm()));
    // The request is still registered with the transport, which outlives the client, so
    // destruction has to detach it. Otherwise the polling below could call into a destroyed
    // object.
    client.reset();
  }
  PollFor(t, 300);
  EXPECT_EQ(calls, 0);
  // Both requests must also be gone from the transport, not just silent.
  EXPECT_EQ(t.ActiveCount(), 0u);

  // Destroying the client from inside its own completion is allowed, and a new
  // request may be started from there.
  auto client = std::make_unique<WebClientExtension>(t);
  // The follow-up request needs a client of its own, because the first no longer exists when it
  // starts.
  WebClientExtension second(t);
  bool secondDone = false;
  second.UploadValuesCompleted = [&](const WebCompletion& c) { secondDone = c.Succeeded(); };
  client->UploadValuesCompleted = [&](const WebCompletion& c) {
    EXPECT_TRUE(c.Succeeded());
    // This destroys the client whose callback is running. The next line still uses captured
    // references, so the code delivering the completion must keep the function object alive until
    // it returns.
    client.reset();
    EXPECT_TRUE(second.UploadValuesAsync(s.Url("version/get_version"), CommonForm()));
  };
  ASSERT_TRUE(client->UploadValuesAsync(s.Url("version/get_version"), CommonForm()));
  std::string busy;
  // The refusal must not disturb the request already running, whose completion is what starts the
  // second one.
  EXPECT_FALSE(client->UploadValuesAsync(s.Url("version/get_version"), CommonForm(), &busy));  // one at a time
  PollFor(t, 5000, [&] { return secondDone; });
  EXPECT_FALSE(client);
  EXPECT_TRUE(secondDone);
}

TEST(WebClient, FailuresMapToTheirCategories) {
  TestServer s("http-faults");
  ASSERT_TRUE(s.started) << s.error;
  struct Case {
    const char* fault;
    WebExceptionStatus status;
    // The HTTP status alone does not tell success from failure. A truncated reply has already
    // delivered its headers, so it reports 200 together with ConnectionClosed.
    long http;
  };
  const Case cases[] = {
      {"error:503", WebExceptionStatus::ProtocolError, 503},
      {"error:404", WebExceptionStatus::ProtocolError, 404},
      {"truncate:1000", WebExceptionStatus::ConnectionClosed, 200},
      {"truncate:0", WebExceptionStatus::ConnectionClosed, 200},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(s.server->SetFault("content/get_content", c.fault));
    Fetched f = Post(LoopbackTransport(), s.Url("content/get_content"), BigFile(s));
    // done is asserted first, since without a completion the fields checked below would hold
    // nothing from the server.
    ASSERT_TRUE(f.done) << c.fault;
    EXPECT_EQ(f.completion.Status, c.status) << c.fault << ": " << f.completion.Error;
    EXPECT_EQ(f.completion.StatusCode, c.http) << c.fault;
    EXPECT_FALSE(f.completion.Error.empty());
    if (c.status == WebExceptionStatus::ProtocolError) {
      // The first number of the message is the status (callers read it so).
      EXPECT_EQ(f.completion.Error.find_first_of("0123456789"), f.completion.Error.find(std::to_string(c.http)));
    }
  }
  // A stalled reply is simply not complete: the caller's own timer decides.
  ASSERT_TRUE(s.server->SetFault("content/get_content", "stall:500"));
  // The wait of 700 ms ends with no completion, because the transport does not treat silence as an
  // error.
  Fetched stalled = Post(LoopbackTransport(), s.Url("content/get_content"), BigFile(s), "", 700);
  EXPECT_FALSE(stalled.done);
  // The bytes that did arrive are reported all the same, so a caller can tell a stalled transfer
  // from one that never began.
  EXPECT_EQ(stalled.download.back().BytesReceived, 500);
  s.server->ClearFaults();

  // Nothing listening.
  const int port = s.server->Port();
  s.server->Stop();
  Fetched refused = Post(LoopbackTransport(), "http://127.0.0.1:" + std::to_string(port) + "/1.2.1/version/get_version",
                         CommonForm());
  EXPECT_EQ(refused.completion.Status, WebExceptionStatus::ConnectFailure) << refused.completion.Error;
}

TEST(WebClient, RefusesPlainHttpExceptToLoopbackWhenAllowed) {
  HttpTransport strict;  // default settings: https only
  WebClientExtension a(strict);
  std::string error;
  // The call itself returns false, so the refusal needs no polling and no server at that address.
  EXPECT_FALSE(a.UploadValuesAsync("http://127.0.0.1:9/x", CommonForm(), &error));
  EXPECT_NE(error.find("refused"), std::string::npos) << error;
  WebClientExtension b(LoopbackTransport());
  for (const char* url : {"http://example.org/x", "http://127.0.0.1.example.org/x", "http://10.0.0.1/x",
                          "ftp://127.0.0.1/x", "not a url", "file:///etc/passwd"}) {
    EXPECT_FALSE(b.UploadValuesAsync(url, CommonForm(), &error)) << url;
  }
  // A refused address must not leave an entry behind in the shared transport.
  EXPECT_EQ(LoopbackTransport().ActiveCount(), 0u);
}

TEST(WebClient, TlsNeedsTheServersCertificateAuthority) {
  TestServer s("http-tls", true);
  ASSERT_TRUE(s.started) << s.error;
  ASSERT_FALSE(s.server->CaFile().empty());
  const std::string url = s.Url("version/get_version");
  // rfind with position 0 can match only at the start, so this checks the scheme.
  EXPECT_EQ(url.rfind("https://", 0), 0u);
  HttpTransport system;  // the system's authorities only
  Fetched refused = Post(system, url, CommonForm());
  ASSERT_TRUE(refused.done);
  EXPECT_EQ(refused.completion.Status, WebExceptionStatus::TrustFailure) << refused.completion.Error;
  EXPECT_TRUE(s.server->Requests().empty());  // nothing was sent over the untrusted channel

  HttpSettings trusted;
  // The test server's certificate comes from its own authority, which the system does not know;
  // naming that authority here is what lets the same request succeed.
  trusted.ExtraCaFile = s.server->CaFile().string();
  HttpTransport withCa(trusted);
  Fetched ok = Post(withCa, url, CommonForm());
  EXPECT_TRUE(ok.completion.Succeeded()) << ok.completion.Error;
  EXPECT_NE(ok.completion.Result.find("VersionAndroid"), std::string::npos);
  // The certificate names localhost too.
  Fetched byName = Post(withCa, "https://localhost:" + std::to_string(s.server->Port()) + "/1.2.1/version/get_version",
                        CommonForm());
  EXPECT_TRUE(byName.completion.Succeeded()) << byName.completion.Error;

  // Another server's authority does not vouch for this one.
  TestServer other("http-tls-other", true);
  ASSERT_TRUE(other.started) << other.error;
  HttpSettings wrong;
  wrong.ExtraCaFile = other.server->CaFile().string();
  HttpTransport wrongCa(wrong);
  EXPECT_EQ(Post(wrongCa, url, CommonForm()).completion.Status, WebExceptionStatus::TrustFailure);
}

}  // namespace
}  // namespace arstage::testing
