// Content queries against the reference server: incremental lists, quick launch,
// previews, notices, the stamp-rally refresh and the client list.
#include <algorithm>

#include "ClientFixture.h"
#include "engine/PlayerPrefs.h"
#include "engine/Services.h"
#include "server/MarkerEntity.h"
#include "server/MarkerlessEntity.h"
#include "server/ServerVocabulary.h"
#include "server/client/APIString.h"
#include "server/client/ContentLists.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PlayerPrefSetting.h"
#include "stamp/StampManager.h"

namespace arstage::test {
namespace {

// Keeps the order in which the record holds the fields, so comparing the result with a literal
// vector checks order and count as well as presence.
std::vector<std::string> FieldNames(const refserver::RequestRecord& r) {
  std::vector<std::string> out;
  for (const auto& [k, v] : r.Fields) out.push_back(k);
  return out;
}

// Copies the matching records in the order the server lists them, so index 0 is the first request
// to that path. The path has to match exactly, without a leading slash.
std::vector<refserver::RequestRecord> RequestsTo(refserver::ContentServer& s, const std::string& path) {
  std::vector<refserver::RequestRecord> out;
  for (auto& r : s.Requests())
    if (r.Path == path) out.push_back(r);
  return out;
}

class RequestQueryTest : public ClientFixture {};

TEST_F(RequestQueryTest, ListIsFetchedWholeOnceThenAnsweredFromItsStamp) {
  // With quick launch on, the list could be filtered by client id, and the key checks below need
  // the whole list.
  PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false);
  auto first = GetList(MarkerType::MARKER);
  ASSERT_TRUE(first.answered);
  EXPECT_TRUE(first.updated);
  ASSERT_TRUE(first.list);
  EXPECT_TRUE(first.list->ContainsKey("M3") && first.list->ContainsKey("Q5") && first.list->ContainsKey("S32"));
  // PV5 is left out of the ordinary list; it only arrives through a preview query, as
  // PreviewItemsJoinEveryLaterList shows.
  EXPECT_FALSE(first.list->ContainsKey("PV5"));
  EXPECT_EQ(Request::UpdateDate(MarkerType::MARKER), server->CurrentStamp());
  EXPECT_EQ(Request::ServerDateTime(), kServerTime);
  // Built from the size of the list just received, so the check holds however many entries the
  // test content has.
  const std::string totals =
      "totals: " + std::to_string(first.list->m_InfoDatas.size()) + " Api: " + APIString::GET_MARKER_ALL();
  EXPECT_TRUE(Debug::Contains(totals, LogLevel::Log)) << totals;
  EXPECT_TRUE(Debug::Contains(std::string("Server date time: ") + kServerTime, LogLevel::Log));
  EXPECT_TRUE(Request::IsContain("M3", MarkerType::MARKER));
  EXPECT_FALSE(Request::IsContain("M3", MarkerType::MARKERLESS));

  auto second = GetList(MarkerType::MARKER);
  ASSERT_TRUE(second.answered);
  EXPECT_FALSE(second.updated);
  EXPECT_EQ(second.list, first.list);  // the stored object itself

  auto sent = RequestsTo(*server, "marker/get_marker_all");
  // The second answer still cost a request. What changed is its fields: the stamp of the first
  // reply went along as the third one, which is why Fields[2] is read below.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(FieldNames(sent[0]), (std::vector<std::string>{"api_key", "platform"}));
  EXPECT_EQ(FieldNames(sent[1]), (std::vector<std::string>{"api_key", "platform", "cms_last_update"}));
  EXPECT_EQ(sent[1].Fields[2].second, server->CurrentStamp());
  EXPECT_TRUE(Debug::Contains("request date: " + server->CurrentStamp(), LogLevel::Log));

  // A reset stamp fetches the whole list again; the new list replaces the old one.
  Request::InitUpdateDate();
  auto third = GetList(MarkerType::MARKER);
  EXPECT_TRUE(third.updated);
  EXPECT_NE(third.list, first.list);
  // Two fields again: after the reset there is no stamp to send, so cms_last_update is left out
  // rather than sent empty.
  EXPECT_EQ(FieldNames(RequestsTo(*server, "marker/get_marker_all")[2]).size(), 2u);

  // The other kind keeps its own list and stamp.
  auto markerless = GetList(MarkerType::MARKERLESS);
  EXPECT_TRUE(markerless.updated);
  EXPECT_TRUE(std::dynamic_pointer_cast<MarkerlessEntity>(markerless.list));
  EXPECT_EQ(markerless.list->GetClient("L7"), 7);
}

TEST_F(RequestQueryTest, QuickLaunchKeepsTheListedClientsOrSwitchesItselfOff) {
  // One row is one run: the stored client ids and the quick launch switch going in, the clients
  // left in the list and the switch coming out. For {42, 3} the list has nothing for 42, so {3}
  // remains and the switch stays on; for {42} alone nothing would remain, so both clients come
  // back and the switch is turned off.
  struct Case {
    std::vector<int> clients;
    bool quickLaunch;
    std::vector<int> expectedClients;
    bool expectedQuickLaunch;
  } cases[] = {
      {{5}, true, {5}, true},                                    // only client 5's markers
      {{42, 3}, true, {3}, true},                                // unknown ids are just absent
      {{42}, true, {3, 5}, false},                               // none of them: the whole list, quick launch off
      {{}, true, {3, 5}, false},   {{5}, false, {3, 5}, false},  // off: no filter
  };
  // The stamp store has to exist before the first list arrives, because every round reads
  // campaigns from it at the end.
  auto stamps = GameObject::Create("Stamps")->AddComponent<StampManager>();
  engine->Tick();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "clients " << c.clients.size() << " quick launch " << c.quickLaunch);
    // Lines from an earlier row would spoil the log check below: the first row logs client 5,
    // while the third expects no such line for 5.
    Debug::Clear();
    PlayerPrefExtension::SetIntArray(PlayerPrefSetting::CLIENT_ID_LIST, c.clients);
    // Reads the preference written just above into the request's own id list, so it has to come
    // after that write.
    Request::InitClientIdList();
    PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, c.quickLaunch);
    // Without the reset the server would see a current stamp and report no change, and the answer
    // would be the list as filtered for the previous row.
    Request::InitUpdateDate();
    auto answer = GetList(MarkerType::MARKER);
    ASSERT_TRUE(answer.answered);
    auto list = std::dynamic_pointer_cast<MarkerEntity>(answer.list);
    ASSERT_TRUE(list);
    std::vector<int> clients;
    for (const auto& [id, set] : list->MarkerClients) clients.push_back(id);
    EXPECT_EQ(clients, c.expectedClients);
    // The default passed here is true, so a false can only come from a stored value, not from a
    // missing key.
    EXPECT_EQ(PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, true), c.expectedQuickLaunch);
    // The line is expected only when the filter was on and stayed on. With {42} the switch ends up
    // off, and in the last row it was never on, so neither row may log it.
    for (int id : c.expectedClients)
      EXPECT_EQ(Debug::Contains("Marker Client Id to load in QuickLaunch : " + std::to_string(id), LogLevel::Log),
                c.quickLaunch && c.expectedQuickLaunch);
    // The stamp-rally store saw every client, whatever the filter kept.
    EXPECT_TRUE(stamps->GetCampaignData("CAMP3"));
    EXPECT_EQ(stamps->GetCampaignFromCode("S31"), "CAMP3");
  }
}

TEST_F(RequestQueryTest, PreviewItemsJoinEveryLaterList) {
  PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false);
  auto first = GetList(MarkerType::MARKER);
  ASSERT_TRUE(first.answered);
  EXPECT_FALSE(Request::IsPreview("PV5", MarkerType::MARKER));

  std::shared_ptr<ContentEntity> preview;
  bool failed = false;
  Request::GetPreviewMarker(
      "PV5", MarkerType::MARKER, [&](const std::shared_ptr<ContentEntity>& p) { preview = p; },
      [&](WebExceptionStatus, const std::string&) { failed = true; });
  // Waiting for either outcome lets a failed request end the wait early; the next line then
  // reports it.
  ASSERT_TRUE(Wait([&] { return preview || failed; }));
  ASSERT_TRUE(preview);
  EXPECT_TRUE(preview->ContainsKey("PV5"));
  EXPECT_TRUE(Request::IsPreview("PV5", MarkerType::MARKER));
  EXPECT_TRUE(Request::IsContain("PV5", MarkerType::MARKER));  // merged into the stored list
  auto sent = RequestsTo(*server, "marker/get_preview_marker");
  ASSERT_EQ(sent.size(), 1u);
  // A preview query names the code and type it wants and carries no cms_last_update, unlike a
  // repeated list query.
  EXPECT_EQ(FieldNames(sent[0]), (std::vector<std::string>{"api_key", "platform", "marker_code", "type"}));

  // Unchanged on the server, yet reported as updated, with the preview item in it.
  auto again = GetList(MarkerType::MARKER);
  EXPECT_TRUE(again.updated);
  // Same object as before: the preview item was merged into the stored list in place, so a pointer
  // taken earlier sees it too.
  EXPECT_EQ(again.list, first.list);
  EXPECT_TRUE(again.list->ContainsKey("PV5"));

  // A second preview code grows the same preview list.
  std::shared_ptr<ContentEntity> second;
  // Q5 is already in the ordinary list, yet it can be asked for as a preview. With no failure
  // callback, an error would show up as the wait below running out.
  Request::GetPreviewMarker(
      "Q5", MarkerType::MARKER, [&](const std::shared_ptr<ContentEntity>& p) { second = p; }, nullptr);
  ASSERT_TRUE(Wait([&] { return second != nullptr; }));
  EXPECT_EQ(second, preview);
  EXPECT_TRUE(second->ContainsKey("PV5") && second->ContainsKey("Q5"));
}

TEST_F(RequestQueryTest, NoticesAreKeptUntilTheServerHasNewOnes) {
  std::vector<NoticeList> answers;
  // Waits for one more answer than before the call, so one query is finished before the next
  // starts and the second can carry the stamp the first one brought.
  auto ask = [&] {
    size_t before = answers.size();
    Request::GetNotifications([&](const NoticeList& n) { answers.push_back(n); }, nullptr);
    EXPECT_TRUE(Wait([&] { return answers.size() > before; }));
  };
  ask();
  ask();
  ASSERT_EQ(answers.size(), 2u);
  ASSERT_TRUE(answers[0] && answers[0]->size() == 1u);
  EXPECT_EQ((*answers[0])[0]->Message, "hello");
  ASSERT_TRUE(answers[1]);
  EXPECT_EQ((*answers[1])[0], (*answers[0])[0]);  // the stored notice, not a new one
  auto sent = RequestsTo(*server, "notification/get_all");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(FieldNames(sent[1]).back(), "cms_last_update");
  EXPECT_EQ(Request::ServerDateTime(), kServerTime);
}

TEST_F(RequestQueryTest, StampRallyRefreshFeedsTheStoreAndTheMarkerList) {
  auto stamps = GameObject::Create("Stamps")->AddComponent<StampManager>();
  engine->Tick();
  bool done = false;
  Request::UpdateStampRally([&] { done = true; }, nullptr);
  ASSERT_TRUE(Wait([&] { return done; }));
  ASSERT_TRUE(stamps->GetCampaignData("CAMP3"));
  EXPECT_EQ(stamps->GetCampaignData("CAMP3")->ClientId, 3);
  EXPECT_TRUE(Request::IsContain("S31", MarkerType::MARKER));  // stored as the marker list
  // No full list was fetched before, so the stored marker list holds the stamp-rally codes but not
  // an ordinary marker such as M3.
  EXPECT_FALSE(Request::IsContain("M3", MarkerType::MARKER));
  EXPECT_EQ(Request::ServerDateTime(), kServerTime);
  // Merged into, not replacing, a later full list.
  PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false);
  // The answer itself is not needed; the call is made to fill the stored list with ordinary
  // markers that the next refresh must leave in place.
  GetList(MarkerType::MARKER);
  // Still true from the first refresh; without this the wait below would return before the second
  // one had finished.
  done = false;
  Request::UpdateStampRally([&] { done = true; }, nullptr);
  ASSERT_TRUE(Wait([&] { return done; }));
  EXPECT_TRUE(Request::IsContain("M3", MarkerType::MARKER));
  EXPECT_TRUE(Request::IsContain("S32", MarkerType::MARKER));
  EXPECT_TRUE(fs::exists(Data() / "strc.dat"));
}

TEST_F(RequestQueryTest, FailuresReachTheCallerAsSendFailureAndChangeNothing) {
  PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false);
  auto first = GetList(MarkerType::MARKER);
  const auto stamp = Request::UpdateDate(MarkerType::MARKER);
  struct Case {
    const char* fault;
  } cases[] = {{"malformed"}, {"error:503"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // Clears the stamp so that each round asks for the whole list. It also sets up the last check:
    // a failed reply must not bring a stamp back.
    Request::InitUpdateDate();
    ASSERT_TRUE(server->SetFault("marker/get_marker_all", std::string(c.fault) + "@1"));
    auto answer = GetList(MarkerType::MARKER);
    EXPECT_TRUE(answer.failed);
    EXPECT_FALSE(answer.answered);
    EXPECT_EQ(answer.status, WebExceptionStatus::SendFailure);
    // Compares pointers, so the stored list was neither dropped nor replaced by a partly read one.
    EXPECT_EQ(Request::StoredList(MarkerType::MARKER), first.list);
  }
  EXPECT_FALSE(Request::UpdateDate(MarkerType::MARKER).has_value());  // reset above, never replaced
  (void)stamp;
}

TEST_F(RequestQueryTest, WithoutNetworkListsAndNoticesAnswerEmptyAtOnce) {
  // Replaces the reachability service before the first request; with its value at 0 the queries
  // take the no-network path.
  engine->services().reachability = std::make_shared<ControllableReachability>();
  std::static_pointer_cast<ControllableReachability>(engine->services().reachability)->value = 0;
  int answered = 0, failed = 0;
  Request::Get(
      MarkerType::MARKER,
      [&](bool updated, const std::shared_ptr<ContentEntity>& list) {
        EXPECT_FALSE(updated);
        EXPECT_EQ(list, nullptr);
        ++answered;
      },
      [&](WebExceptionStatus, const std::string&) { ++failed; });
  EXPECT_EQ(answered, 1);  // at once, from inside the call
  EXPECT_TRUE(Debug::Contains("Internet fail", LogLevel::Warning));
  Request::GetNotifications(
      [&](const NoticeList& n) {
        EXPECT_FALSE(n.has_value());
        ++answered;
      },
      [&](WebExceptionStatus, const std::string&) { ++failed; });
  EXPECT_EQ(answered, 2);
  // Gives a late failure callback or a delayed request time to appear; checked straight away, the
  // two expectations below could pass too early.
  engine->RunFor(0.5);
  EXPECT_EQ(failed, 0);
  EXPECT_TRUE(server->Requests().empty());
}

TEST_F(RequestQueryTest, ClientListKeepsInsertionOrderWithoutDuplicatesAndIsStored) {
  Request::AddClientIdToList(5);
  // 5 is already there and is skipped, 3 and 9 are appended, so {5} becomes {5, 3, 9}: order of
  // arrival, not sorted.
  Request::AddClientIdToList(std::vector<int>{3, 5, 9});
  EXPECT_EQ(Request::ClientIdList(), (std::vector<int>{5, 3, 9}));
  EXPECT_EQ(Debug::Count("Added ClientId 5 to List"), 1u);
  EXPECT_TRUE(Debug::Contains("Added ClientId 9 to List", LogLevel::Warning));
  EXPECT_EQ(PlayerPrefExtension::GetIntArray(PlayerPrefSetting::CLIENT_ID_LIST), (std::vector<int>{5, 3, 9}));
  // Stored again even when nothing was added.
  PlayerPrefs::DeleteKey(PlayerPrefSetting::CLIENT_ID_LIST);
  Request::AddClientIdToList(3);
  EXPECT_EQ(PlayerPrefExtension::GetIntArray(PlayerPrefSetting::CLIENT_ID_LIST), (std::vector<int>{5, 3, 9}));
  // A restart reads it back.
  PlayerPrefExtension::SetIntArray(PlayerPrefSetting::CLIENT_ID_LIST, {7});
  Request::InitClientIdList();
  EXPECT_EQ(Request::ClientIdList(), (std::vector<int>{7}));
}

TEST_F(RequestQueryTest, EachFailureIsLoggedWithItsOwnKindAndReportedAsSendFailure) {
  PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false);
  struct Case {
    const char* fault;
    const char* logged;
  } cases[] = {
      {"malformed", "Request failed (decode): "},
      {"error:503", "Request failed (status): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    Debug::Clear();
    ASSERT_TRUE(server->SetFault("marker/get_marker_all", std::string(c.fault) + "@1"));
    int failures = 0;
    // Starts at a value the test does not expect, so the check below cannot pass unless the
    // callback has set it.
    WebExceptionStatus status = WebExceptionStatus::Success;
    std::string message;
    bool answered = false;
    Request::Get(
        MarkerType::MARKER, [&](bool, const std::shared_ptr<ContentEntity>&) { answered = true; },
        [&](WebExceptionStatus s, const std::string& m) {
          ++failures;
          status = s;
          message = m;
        });
    ASSERT_TRUE(Wait([&] { return failures > 0; }));
    // Runs on after the first failure so that a second report of the same failure, or a late
    // answer, would be caught by the next two checks.
    engine->RunFor(0.3);
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(answered);
    // The protocol gives queries one category; the log keeps what really happened.
    EXPECT_EQ(status, WebExceptionStatus::SendFailure);
    EXPECT_TRUE(Debug::Contains(std::string(c.logged) + APIString::GET_MARKER_ALL(), LogLevel::Warning));
    EXPECT_FALSE(message.empty());
  }
  // A preview reply that does not decode: an error line, and the same category.
  ASSERT_TRUE(server->SetFault("marker/get_preview_marker", "malformed@1"));
  int previewFailures = 0;
  Request::GetPreviewMarker("PV5", MarkerType::MARKER, nullptr, [&](WebExceptionStatus s, const std::string&) {
    EXPECT_EQ(s, WebExceptionStatus::SendFailure);
    ++previewFailures;
  });
  ASSERT_TRUE(Wait([&] { return previewFailures > 0; }));
  EXPECT_TRUE(Debug::Contains("Preview request failed: preview reply: ", LogLevel::Error));
  // The failed reply leaves nothing behind: PV5 must not count as a preview code.
  EXPECT_FALSE(Request::IsPreview("PV5", MarkerType::MARKER));
}

TEST_F(RequestQueryTest, ReplyHandlersTellADecodeFailureFromTheRest) {
  RequestTransport transport;
  // A separate ContentLists is fed reply texts directly, so no request is sent and each handler's
  // returned status can be read.
  ContentLists lists(transport);
  lists.InitAPI();
  lists.InitUpdateDate();
  // Order matters: the "no change" row needs an empty store, so the one row that succeeds, and
  // leaves a list behind, comes last. Valid JSON that only lacks a list is NotFound; text that
  // cannot be read as the expected record is Decode.
  struct Case {
    const char* what;
    std::string text;
    bool ok;
    Error::Kind kind;
  } cases[] = {
      {"not JSON", "{\"CmsLastUpdate\": ", false, Error::Kind::Decode},
      {"JSON null", "null", false, Error::Kind::Decode},
      {"a text where a record belongs", R"({"CmsLastUpdate": "2024-01-01 00:00:00", "ClientMarkers": "no"})", false,
       Error::Kind::Decode},
      {"no change while nothing is stored", R"({"ServerDatetime": "2024-01-01 00:00:00"})", false,
       Error::Kind::NotFound},
      {"a complete empty list", R"({"CmsLastUpdate": "2024-01-01 00:00:00", "ClientMarkers": []})", true,
       Error::Kind::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int answers = 0;
    Status s = lists.OnListReply(MarkerType::MARKER, "address", c.text,
                                 [&](bool, const std::shared_ptr<ContentEntity>&) { ++answers; });
    EXPECT_EQ(s.ok(), c.ok) << s.error().message();
    EXPECT_EQ(s.error().kind(), c.kind) << s.error().message();
    // The count is read as soon as the handler returns, so the callback runs inside the call: once
    // for a usable reply, not at all for a failed one.
    EXPECT_EQ(answers, c.ok ? 1 : 0);
  }
  // Well-formed JSON, but numbers in an array are not a notice reply, so it counts as a decode
  // failure too.
  EXPECT_EQ(lists.OnNoticeReply("[1, 2]", nullptr).error().kind(), Error::Kind::Decode);
  EXPECT_EQ(lists.OnPreviewReply(MarkerType::MARKER, "{", nullptr).error().kind(), Error::Kind::Decode);
  // The empty part between the two dots is an error and is not read as 0. In the next line the
  // parts are numbers, so "2.10.3" gives 10 and not 1 and 0.
  EXPECT_EQ(RequestTransport::ParseVersionNumber(std::string("1..2")).error().kind(), Error::Kind::Decode);
  EXPECT_EQ(*RequestTransport::ParseVersionNumber(std::string("2.10.3")), (std::vector<int>{2, 10, 3}));
}

// A notice long enough that its reply is well over 64 KiB.
class LongReplyTest : public ClientFixture {
 protected:
  // Lengthens the first notice text in the manifest. The searched text includes its closing quote
  // and the replacement brings its own after END-OF-NOTICE, so the manifest stays valid JSON.
  void EditContent(const fs::path& dir) override {
    std::string manifest = ReadFile(dir / "manifest.json");
    const std::string from = R"("Message": "hello")";
    const size_t at = manifest.find(from);
    // The search depends on the exact spacing in the manifest; if it does not match, the test
    // fails here instead of calling replace with an invalid position.
    ASSERT_NE(at, std::string::npos);
    manifest.replace(at, from.size(), R"("Message": "hello)" + std::string(150000, 'x') + R"(END-OF-NOTICE")");
    WriteFile(dir / "manifest.json", manifest);
  }
};

TEST_F(LongReplyTest, TheDeveloperLogGetsTheAddressAndThenTheWholeReply) {
  Debug::Clear();
  NoticeList notices;
  bool answered = false;
  Request::GetNotifications(
      [&](const NoticeList& n) {
        notices = n;
        answered = true;
      },
      nullptr);
  ASSERT_TRUE(Wait([&] { return answered; }));
  ASSERT_TRUE(notices && notices->size() == 1u);
  const auto lines = Debug::Lines();
  // Looks for the end mark rather than the start of the notice, so a reply cut short in the log is
  // not found.
  auto reply = std::find_if(lines.begin(), lines.end(),
                            [](const LogLine& l) { return l.text.find("END-OF-NOTICE") != std::string::npos; });
  ASSERT_NE(reply, lines.end()) << "the end of the reply is not in the log";
  EXPECT_GT(reply->text.size(), size_t(150000));
  // The opening and closing braces show that one log entry holds the bare JSON object, with no
  // prefix and nothing after it.
  EXPECT_EQ(reply->text.front(), '{');
  EXPECT_EQ(reply->text.back(), '}');
  EXPECT_EQ(reply->level, LogLevel::Log);
  // Stepping back one entry below is only valid if the reply is not the first line of the log.
  ASSERT_NE(reply, lines.begin());
  EXPECT_EQ((reply - 1)->text, APIString::GET_NOTIFICATION());
}

// Runs the same fixture with TLS switched on, so the list query goes through an encrypted
// connection.
class RequestQueryTlsTest : public ClientFixture {
 protected:
  bool UseTls() const override { return true; }
};

TEST_F(RequestQueryTlsTest, ListsComeOverHttpsWithTheServersCa) {
  PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false);
  auto answer = GetList(MarkerType::MARKER);
  ASSERT_TRUE(answer.answered);
  EXPECT_TRUE(answer.updated);
  EXPECT_TRUE(answer.list->ContainsKey("M5"));
}

}  // namespace
}  // namespace arstage::test
