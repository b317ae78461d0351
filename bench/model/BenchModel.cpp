// Reading a large marker list: our decode + MarkerEntity build against a plain
// nlohmann::json parse that reads every value, on the same text in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "server/MarkerEntity.h"
#include "server/ServerJson.h"
#include "server/ServerJsonWriter.h"

namespace {

using namespace arstage;

std::shared_ptr<FileLink> File(int id, const char* type, const char* format, int bytes, const char* ext) {
  auto f = std::make_shared<FileLink>();
  f->Link = std::make_shared<Link>(Link{id, type, format});
  char sum[40];
  std::snprintf(sum, sizeof sum, "%08x%08x%08x%08x", id * 2654435761u, id * 40503u, id ^ 0x5bd1e995, id * 7u);
  f->Checksum = sum;
  f->FileBytes = bytes;
  f->Extension = ext;
  return f;
}

// 6,000 markers over 20 clients, each with one content: about 5 MB.
const std::string& ListText() {
  static const std::string text = [] {
    JSONContent reply;
    reply.CmsLastUpdate = "2024-05-01 10:00:00";
    reply.ServerDatetime = "2024-05-02 11:22:33";
    reply.ClientMarkers.emplace();
    int id = 1000;
    for (int c = 0; c < 20; ++c) {
      auto client = std::make_shared<ClientContent>();
      client->ClientId = c + 1;
      client->MarkerData = std::make_shared<MarkerData>();
      client->MarkerData->Link = std::make_shared<Link>(Link{c + 1, "client", "marker"});
      client->MarkerData->Checksum = "0123456789abcdef0123456789abcdef";
      client->MarkerData->FileBytes = 123456;
      client->MarkerData->Extension = "dat";
      client->MarkerData->Markers.emplace();
      for (int m = 0; m < 300; ++m) {
        auto item = std::make_shared<MainInfoData>();
        item->Code = "M" + std::to_string(c) + "_" + std::to_string(m);
        item->TrackerCode = "img_" + *item->Code;
        item->Width = 640;
        item->Height = 480;
        item->Name = "Marker " + std::to_string(m);
        item->Thumbnail = File(++id, "marker_condition", "thumbnail", 20480, "png");
        if (m % 2 == 0) item->Usage = std::make_shared<Usage>(Usage{"2024-01-01 00:00:00", "2030-12-31 23:59:59", true, "04:00", "1"});
        auto content = std::make_shared<ContentData>();
        content->ContentCode = "C" + std::to_string(id);
        content->ContentName = "Content of " + *item->Code;
        content->Type = "video";
        content->FullScreen = m % 2 == 0;
        content->AnchorType = "0";
        content->LoopFlag = true;
        content->Content = File(++id, "marker_condition", "content", 5242880, "mp4");
        // Every sixth content is a chroma-key video with a time window; the
        // others have no such records, as list replies mostly do.
        if (m % 6 == 0) {
          content->VideoSpecification = std::make_shared<SpecificVideo>();
          content->VideoSpecification->VideoType = "3";
          content->VideoSpecification->Mask =
              std::make_shared<Mask>(Mask{std::make_shared<Matrix>(Matrix{0, 255, 0}), 0.3f});
          content->Condition = std::make_shared<Condition>();
          content->Condition->Propability = 50;
          content->Condition->PossibleTime = std::make_shared<PossibleTime>(PossibleTime{"09:00", "18:00", true});
        }
        if (m % 3 == 0) content->Offset = std::make_shared<Matrix>(Matrix{0, 10, 0});
        content->Scale = 1.25f;
        content->Info = std::make_shared<Info>(Info{"Publisher Inc.", "(c) 2024", true, false});
        item->ContentData.emplace().push_back(content);
        client->MarkerData->Markers->push_back(item);
      }
      reply.ClientMarkers->push_back(client);
    }
    // Servers leave out empty fields: the list's records carry no null members.
    nlohmann::ordered_json j = ToJson(reply);
    std::function<void(nlohmann::ordered_json&, bool)> trim = [&](nlohmann::ordered_json& v, bool drop) {
      if (v.is_object()) {
        for (auto it = v.begin(); it != v.end();) {
          if (drop && it->is_null()) {
            it = v.erase(it);
          } else {
            trim(*it, drop);
            ++it;
          }
        }
      } else if (v.is_array()) {
        for (auto& e : v) trim(e, true);
      }
    };
    trim(j, false);
    return j.dump();
  }();
  return text;
}

void BM_ServerJsonDecodeAndBuild(benchmark::State& state) {
  const std::string& text = ListText();
  for (auto _ : state) {
    auto d = ServerJson::Decode<JSONContent>(text);
    if (!d) state.SkipWithError(d.error().message().c_str());
    auto entity = MarkerEntity::Build(d.value()).value_or(nullptr);
    benchmark::DoNotOptimize(entity);
    if (!entity || entity->m_InfoDatas.size() != 6000) state.SkipWithError("wrong entity");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

size_t Walk(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::object: {
      size_t n = 0;
      for (const auto& [k, v] : j.items()) n += k.size() + Walk(v);
      return n;
    }
    case nlohmann::json::value_t::array: {
      size_t n = 0;
      for (const auto& v : j) n += Walk(v);
      return n;
    }
    case nlohmann::json::value_t::string: return j.get_ref<const std::string&>().size();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return size_t(j.get<int64_t>() & 1);
    case nlohmann::json::value_t::number_float: return size_t(j.get<double>() > 0);
    case nlohmann::json::value_t::boolean: return j.get<bool>() ? 1 : 0;
    default: return 0;
  }
}

void BM_NlohmannParseAndRead(benchmark::State& state) {
  const std::string& text = ListText();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(Walk(j));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Several repetitions: the ratio uses each side's best, which a busy machine
// disturbs least.
BENCHMARK(BM_ServerJsonDecodeAndBuild)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_NlohmannParseAndRead)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);

// Keeps each benchmark's time per iteration so the ratio can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations <= 0) continue;
      const std::string name = r.run_name.function_name;
      const double t = r.GetAdjustedRealTime();
      auto it = times.find(name);
      if (it == times.end() || t < it->second) times[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("marker list: %zu bytes, 6000 markers\n", ListText().size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ours = reporter.times.find("BM_ServerJsonDecodeAndBuild");
  auto theirs = reporter.times.find("BM_NlohmannParseAndRead");
  if (ours != reporter.times.end() && theirs != reporter.times.end() && ours->second > 0)
    std::printf("best of 5: decode + MarkerEntity %.2f ms, nlohmann parse-and-read %.2f ms\n"
                "speed-up of decode + MarkerEntity over nlohmann parse-and-read: %.1fx (goal: at least 8x)\n",
                ours->second, theirs->second, theirs->second / ours->second);
  benchmark::Shutdown();
  return 0;
}
