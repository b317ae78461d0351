// Download speed goals, each figure a ratio to its anchor measured in the same run:
// - a 200 MB content through the download manager (Request, on a real-time 60 Hz frame
//   loop, as the app runs) against `curl -o FILE` followed by an fsync of FILE, both from
//   the reference server (tools/server, its own process, plain HTTP on loopback);
//   medians of interleaved rounds; goal: at least 0.9x;
// - peak resident memory of a player process downloading 50 MB and 400 MB: goal, the two
//   within 5 MB of each other (memory does not grow with the file);
// - MD5 of a cached file (the cache check) against OpenSSL's EVP digest of the same bytes
//   already in memory;
// - peak resident memory of a player process taking a marker list reply of about 50 MB,
//   above the same process taking a list of three markers, as a multiple of the reply's
//   size; goal: at most 2x.
// Everything is made in one temporary folder, removed when the program ends.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "server/ContentEntity.h"
#include "server/ServerRecords.h"
#include "server/ServerVocabulary.h"
#include "server/client/BuildSettings.h"
#include "server/client/DevelopmentManager.h"
#include "server/client/Request.h"
#include "support/GoalRow.h"

extern char** environ;

using namespace arstage;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kMB = 1000 * 1000;
constexpr int kRounds = 5;
constexpr int kBigListMarkers = 40000;
// Of the right form for the reference server, which then takes any key.
const char* kApiKey = "$2y$10$benchBENCHbenchBENCHbenchBENCHbenchBENCHbenchBENCHben";

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs a program (no shell) and waits for it; its exit status, or -1.
int RunProgram(const std::vector<std::string>& args, std::string* out = nullptr) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipefd[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out) {
    if (pipe(pipefd) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  }
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out) {
    close(pipefd[1]);
    if (rc == 0) {
      char buf[4096];
      ssize_t n;
      while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out->append(buf, size_t(n));
    }
    close(pipefd[0]);
  }
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool FsyncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Random bytes that do not compress, written in blocks.
bool MakeFile(const fs::path& path, int64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::vector<uint64_t> block(1 << 17);
  uint64_t x = 0x9E3779B97F4A7C15ull ^ uint64_t(bytes);
  for (int64_t written = 0; written < bytes;) {
    for (auto& w : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      w = x;
    }
    const int64_t n = std::min<int64_t>(bytes - written, int64_t(block.size() * sizeof(uint64_t)));
    out.write(reinterpret_cast<const char*>(block.data()), n);
    written += n;
  }
  return bool(out);
}

// The temporary folder, the content and the reference server in its own process.
struct Workspace {
  fs::path root, content;
  pid_t server = -1;
  int port = 0;
  std::string error;

  static Workspace& Get() {
    static Workspace w;
    return w;
  }
  // Its own server, whose marker list is one large reply.
  static Workspace& BigList() {
    static Workspace w;
    static const bool started = w.StartBigList();
    (void)started;
    return w;
  }
  std::string ApiBase() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
  std::string Media(int mb) const { return (content / "media" / ("f" + std::to_string(mb) + ".bin")).string(); }

  bool Start() {
    char tmpl[] = "/tmp/arstage-bench-download-XXXXXX";
    if (!mkdtemp(tmpl)) return Fail("cannot make a temporary folder");
    root = tmpl;
    content = root / "content";
    fs::create_directories(content / "media");
    std::string markers;
    for (int mb : {50, 200, 400}) {
      if (!MakeFile(Media(mb), mb * kMB)) return Fail("cannot write the " + std::to_string(mb) + " MB file");
      if (!markers.empty()) markers += ",";
      markers += R"({"Code": "D)" + std::to_string(mb) + R"(", "ContentData": [{"ContentCode": "F)" +
                 std::to_string(mb) + R"(", "Type": "video", "Content": "media/f)" + std::to_string(mb) + R"(.bin"}]})";
    }
    // Markers are listed with the marker set that holds them.
    fs::create_directories(content / "sets");
    std::ofstream(content / "sets" / "c1.set") << "marker set of client 1";
    std::ofstream(content / "manifest.json")
        << R"({"Clients": [{"ClientId": 1, "MarkerSet": "sets/c1.set", "Markers": [)" << markers << "]}]}";
    return StartServer();
  }

  // About 50 MB of list reply (the reply cap is 64 MiB): markers with long names and a
  // web-link content each.
  bool StartBigList() {
    char tmpl[] = "/tmp/arstage-bench-list-XXXXXX";
    if (!mkdtemp(tmpl)) return Fail("cannot make a temporary folder");
    root = tmpl;
    content = root / "content";
    fs::create_directories(content / "sets");
    std::ofstream(content / "sets" / "c1.set") << "marker set of client 1";
    std::ofstream out(content / "manifest.json");
    out << R"({"Clients": [{"ClientId": 1, "MarkerSet": "sets/c1.set", "Markers": [)";
    const std::string name(200, 'n');
    for (int i = 0; i < kBigListMarkers; ++i) {
      const std::string n = std::to_string(i);
      out << (i ? "," : "") << R"({"Code": "B)" << n << R"(", "Name": ")" << name << n
          << R"(", "ContentData": [{"ContentCode": "X)" << n << R"(", "Type": "url", "Url": "https://example.org/)" << n
          << R"("}]})";
    }
    out << "]}]}";
    out.close();
    if (!out) return Fail("cannot write the large manifest");
    return StartServer();
  }

  bool StartServer() {
    int pipefd[2];
    if (pipe(pipefd) != 0) return Fail("no pipe");
    std::vector<std::string> args = {ARSTAGE_SERVER_BIN, content.string(),         "--http", "--port", "0",
                                     "--cert-dir",       (root / "certs").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Started before any thread of ours exists; it ends with this program, however that ends.
    const pid_t parent = getpid();
    server = fork();
    if (server == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      dup2(pipefd[1], 1);
      close(pipefd[0]);
      close(pipefd[1]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(pipefd[1]);
    if (server < 0) {
      close(pipefd[0]);
      return Fail(std::string("cannot start ") + ARSTAGE_SERVER_BIN);
    }
    // It prints "port: N" once it listens (after hashing the content).
    FILE* in = fdopen(pipefd[0], "r");
    char line[512];
    while (port == 0 && in && fgets(line, sizeof line, in)) std::sscanf(line, "port: %d", &port);
    if (in) fclose(in);
    return port != 0 || Fail("the reference server did not start");
  }

  bool Fail(const std::string& why) {
    error = why;
    return false;
  }

  ~Workspace() {
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

void UseServer(const Workspace& w) {
  BuildSettings s;
  s.production = s.development = EnvironmentAddresses{w.ApiBase(), w.ApiBase(), w.ApiBase()};
  s.apiKey = kApiKey;
  s.plainHttpLoopback = true;
  BuildSettings::Set(s);
  DevelopmentManager::Reset();
}

// A player on the real clock at 60 frames a second with the content-server client.
struct Player {
  std::unique_ptr<Engine> engine;
  std::shared_ptr<ContentEntity> list;
  std::string error;

  explicit Player(const fs::path& data) {
    EngineOptions o;
    o.virtualClock = false;
    o.targetFrameRate = 60;
    o.persistentDataPath = data.string();
    o.temporaryCachePath = (data / "tmp").string();
    engine = std::make_unique<Engine>(o);
    GameObject::Create("Request")->AddComponent<Request>();
    engine->Tick();
    bool done = false;
    Request::Get(
        MarkerType::MARKER,
        [&](bool, const std::shared_ptr<ContentEntity>& l) {
          list = l;
          done = true;
        },
        [&](WebExceptionStatus, const std::string& m) {
          error = "marker list: " + m;
          done = true;
        });
    engine->RunUntil([&] { return done; }, 30);
    if (!list && error.empty()) error = "no marker list";
  }

  std::shared_ptr<ContentData> Content(int mb) const {
    const std::string code = "D" + std::to_string(mb);
    if (!list || !list->ContainsKey(code)) return nullptr;
    return (*(*list)[code]->ContentData)[0];
  }

  // One download through the download manager, from the request to Finished; seconds,
  // or a negative value on failure. The cached file is removed afterwards.
  double Download(int mb) {
    auto content = Content(mb);
    if (!content) return -1;
    bool done = false, ok = false;
    std::string path;
    const double start = Now();
    auto args = Request::LoadContent("D" + std::to_string(mb), content, std::nullopt, false);
    args->Finished.Add([&](const RequestDataPtr& d) {
      ok = done = true;
      path = d->Path;
    });
    args->Error.Add([&](const RequestDataPtr&, WebExceptionStatus, const std::string& m) {
      error = m;
      done = true;
    });
    engine->RunUntil([&] { return done; }, 300);
    const double seconds = Now() - start;
    std::error_code ec;
    if (!path.empty()) fs::remove(path, ec);
    return ok ? seconds : -1;
  }
};

// curl -o FILE of the same request, then an fsync of FILE: seconds, or negative.
double CurlAndFsync(const Workspace& w, const ContentData& content, const fs::path& file) {
  const Link& link = *content.Content->Link;
  const double start = Now();
  const int rc =
      RunProgram({"curl", "-s", "-S", "-f", "-o", file.string(), "--data-urlencode", std::string("api_key=") + kApiKey,
                  "--data-urlencode", "id=" + std::to_string(link.Id), "--data-urlencode",
                  "type=" + link.Type.value_or(""), "--data-urlencode", "format=" + link.Format.value_or(""),
                  "--data-urlencode", "platform=android", w.ApiBase() + "1.2.1/content/get_content"});
  const bool synced = rc == 0 && FsyncFile(file.string());
  const double seconds = Now() - start;
  std::error_code ec;
  fs::remove(file, ec);
  return synced ? seconds : -1;
}

struct Figure {
  std::string work, figure, anchor;
  double ratio = 0;
  std::string goal;
  bool met = false;
};
std::vector<Figure>& Figures() {
  static std::vector<Figure> f;
  return f;
}

// A figure that could not be taken counts as a missed goal.
void Skip(benchmark::State& state, const std::string& work, const std::string& goal, const std::string& why) {
  state.SkipWithError(why.c_str());
  Figures().push_back({work, "not measured: " + why, "-", 0, goal, false});
}

void BM_Download200MB(benchmark::State& state) {
  const std::string work = "200 MB content download (download manager)", goal = ">= 0.90x";
  Workspace& w = Workspace::Get();
  if (!w.error.empty()) return Skip(state, work, goal, w.error);
  UseServer(w);
  Player player(w.root / "player");
  if (!player.error.empty()) return Skip(state, work, goal, player.error);
  auto content = player.Content(200);
  if (!content) return Skip(state, work, goal, "no 200 MB content in the list");
  const double bytes = double(content->Content->FileBytes);
  std::vector<double> ours, anchor;
  for (auto _ : state) {
    // A warm-up of each, then interleaved rounds, the order swapped every round.
    if (player.Download(200) < 0 || CurlAndFsync(w, *content, w.root / "curl.bin") < 0)
      return Skip(state, work, goal, "warm-up failed (is curl installed?) " + player.error);
    for (int r = 0; r < kRounds; ++r) {
      double a, b;
      if (r % 2 == 0) {
        a = player.Download(200);
        b = CurlAndFsync(w, *content, w.root / "curl.bin");
      } else {
        b = CurlAndFsync(w, *content, w.root / "curl.bin");
        a = player.Download(200);
      }
      if (a < 0 || b < 0) return Skip(state, work, goal, "a round failed " + player.error);
      ours.push_back(a);
      anchor.push_back(b);
    }
  }
  const double oursMBps = bytes / Median(ours) / 1e6, anchorMBps = bytes / Median(anchor) / 1e6;
  state.counters["ours_MBps"] = oursMBps;
  state.counters["curl_fsync_MBps"] = anchorMBps;
  state.counters["ratio"] = oursMBps / anchorMBps;
  state.SetLabel("anchor: curl -o FILE + fsync(FILE), median of " + std::to_string(kRounds) + " interleaved rounds");
  char fig[64], anc[64];
  std::snprintf(fig, sizeof fig, "%.0f MB/s", oursMBps);
  std::snprintf(anc, sizeof anc, "curl -o FILE + fsync %.0f MB/s", anchorMBps);
  Figures().push_back({work, fig, anc, oursMBps / anchorMBps, goal, oursMBps / anchorMBps >= 0.9});
}
BENCHMARK(BM_Download200MB)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The peak resident memory (kB) of a fresh player process that downloads one file.
long PeakRssOfDownload(const Workspace& w, int mb, std::string& error) {
  std::string out;
  const int rc = RunProgram({"/proc/self/exe", "--rss-child", std::to_string(w.port), std::to_string(mb),
                             (w.root / ("rss" + std::to_string(mb))).string()},
                            &out);
  long kb = 0;
  if (rc != 0 || std::sscanf(out.c_str(), "peak_rss_kb %ld", &kb) != 1) {
    error = "the " + std::to_string(mb) + " MB child failed: " + out;
    return -1;
  }
  return kb;
}

void BM_DownloadPeakRss(benchmark::State& state) {
  const std::string work = "peak RSS of a content download", goal = "within 5 MB";
  Workspace& w = Workspace::Get();
  if (!w.error.empty()) return Skip(state, work, goal, w.error);
  std::vector<double> small, large;
  std::string error;
  for (auto _ : state) {
    for (int r = 0; r < 3; ++r) {
      const long a = PeakRssOfDownload(w, 50, error), b = PeakRssOfDownload(w, 400, error);
      if (a < 0 || b < 0) return Skip(state, work, goal, error);
      small.push_back(double(a));
      large.push_back(double(b));
    }
  }
  const double diffMB = (Median(large) - Median(small)) / 1024.0;
  state.counters["peak_rss_50MB_MB"] = Median(small) / 1024.0;
  state.counters["peak_rss_400MB_MB"] = Median(large) / 1024.0;
  state.counters["difference_MB"] = diffMB;
  state.SetLabel("anchor: the same player downloading 50 MB, median of 3 interleaved runs");
  char fig[64], anc[64];
  std::snprintf(fig, sizeof fig, "%.1f MB at 400 MB", Median(large) / 1024.0);
  std::snprintf(anc, sizeof anc, "%.1f MB at 50 MB", Median(small) / 1024.0);
  Figures().push_back({work, fig, anc, Median(large) / Median(small), goal, std::abs(diffMB) <= 5.0});
}
BENCHMARK(BM_DownloadPeakRss)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Md5OfCachedFile(benchmark::State& state) {
  Workspace& w = Workspace::Get();
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  const std::string path = w.Media(50);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<double> ours, anchor;
  std::string hex;
  for (auto _ : state) {
    for (int r = 0; r < 2 * kRounds; ++r) {
      double t0 = Now();
      hex = Request::GetHashCode(path);
      double t1 = Now();
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned len = 0;
      EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
      double t2 = Now();
      benchmark::DoNotOptimize(digest);
      ours.push_back(t1 - t0);
      anchor.push_back(t2 - t1);
    }
  }
  if (hex.size() != 32) return state.SkipWithError("the cached file could not be hashed");
  const double oursMBps = double(bytes.size()) / Median(ours) / 1e6;
  const double anchorMBps = double(bytes.size()) / Median(anchor) / 1e6;
  state.counters["ours_MBps"] = oursMBps;
  state.counters["evp_in_memory_MBps"] = anchorMBps;
  state.counters["ratio"] = oursMBps / anchorMBps;
  state.SetLabel("anchor: OpenSSL EVP MD5 of the same 50 MB in memory, median of 10 interleaved rounds");
  char fig[64], anc[64];
  std::snprintf(fig, sizeof fig, "%.0f MB/s", oursMBps);
  std::snprintf(anc, sizeof anc, "EVP in memory %.0f MB/s", anchorMBps);
  // A figure to watch, without a goal of its own.
  Figures().push_back({"MD5 of a cached 50 MB file", fig, anc, oursMBps / anchorMBps, "", true});
}
BENCHMARK(BM_Md5OfCachedFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peak resident memory (kB) of a fresh player process that takes the marker list of
// the server at port, and how many markers it holds.
long PeakRssOfList(int port, const fs::path& data, size_t& markers, std::string& error) {
  std::string out;
  const int rc = RunProgram({"/proc/self/exe", "--list-rss-child", std::to_string(port), data.string()}, &out);
  long kb = 0;
  if (rc != 0 || std::sscanf(out.c_str(), "peak_rss_kb %ld markers %zu", &kb, &markers) != 2) {
    error = "the list child failed: " + out;
    return -1;
  }
  return kb;
}

void BM_ListReplyPeakRss(benchmark::State& state) {
  const std::string work = "peak RSS of a large list reply, per reply byte", goal = "at most 2x";
  Workspace& small = Workspace::Get();
  Workspace& big = Workspace::BigList();
  if (!small.error.empty()) return Skip(state, work, goal, small.error);
  if (!big.error.empty()) return Skip(state, work, goal, big.error);
  // The reply's size, as the server sends it.
  const fs::path reply = big.root / "reply.json";
  if (RunProgram({"curl", "-s", "-S", "-f", "-o", reply.string(), "--data-urlencode",
                  std::string("api_key=") + kApiKey, "--data-urlencode", "platform=android",
                  big.ApiBase() + "1.2.1/marker/get_marker_all"}) != 0)
    return Skip(state, work, goal, "curl could not fetch the large list");
  std::error_code ec;
  const double replyBytes = double(fs::file_size(reply, ec));
  fs::remove(reply, ec);
  std::vector<double> bigKb, smallKb;
  std::string error;
  for (auto _ : state) {
    for (int r = 0; r < 3; ++r) {
      size_t nBig = 0, nSmall = 0;
      const long a = PeakRssOfList(small.port, small.root / "list-small", nSmall, error);
      const long b = PeakRssOfList(big.port, big.root / "list-big", nBig, error);
      if (a < 0 || b < 0) return Skip(state, work, goal, error);
      if (nBig != size_t(kBigListMarkers)) return Skip(state, work, goal, "the large list was not taken whole");
      smallKb.push_back(double(a));
      bigKb.push_back(double(b));
    }
  }
  const double extra = (Median(bigKb) - Median(smallKb)) * 1024.0;
  const double perByte = extra / replyBytes;
  state.counters["reply_MB"] = replyBytes / 1e6;
  state.counters["peak_rss_large_MB"] = Median(bigKb) / 1024.0;
  state.counters["peak_rss_small_MB"] = Median(smallKb) / 1024.0;
  state.counters["extra_per_reply_byte"] = perByte;
  state.SetLabel("anchor: the reply's own size; peak RSS above a three-marker list, median of 3 interleaved runs");
  char fig[96], anc[64];
  std::snprintf(fig, sizeof fig, "%.0f MB above a small list", extra / 1e6);
  std::snprintf(anc, sizeof anc, "reply %.0f MB", replyBytes / 1e6);
  Figures().push_back({work, fig, anc, perByte, goal, perByte <= 2.0});
}
BENCHMARK(BM_ListReplyPeakRss)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// --list-rss-child PORT DATA_DIR: the marker list taken in this process, then its peak RSS.
int ListRssChild(int argc, char** argv) {
  if (argc < 4) return 2;
  Workspace w;  // only the port: this process starts nothing of its own
  w.port = std::atoi(argv[2]);
  UseServer(w);
  int rc = 1;
  {
    Player player(argv[3]);
    if (player.error.empty() && player.list) {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      std::printf("peak_rss_kb %ld markers %zu\n", usage.ru_maxrss, player.list->m_InfoDatas.size());
      rc = 0;
    } else {
      std::printf("failed: %s\n", player.error.c_str());
    }
  }
  std::error_code ec;
  fs::remove_all(argv[3], ec);
  return rc;
}

// --rss-child PORT MB DATA_DIR: one download in this process, then its peak RSS.
int RssChild(int argc, char** argv) {
  if (argc < 5) return 2;
  Workspace w;  // only the port: this process starts nothing of its own
  w.port = std::atoi(argv[2]);
  const int mb = std::atoi(argv[3]);
  UseServer(w);
  int rc = 1;
  {
    Player player(argv[4]);
    if (player.error.empty() && player.Download(mb) >= 0) {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      std::printf("peak_rss_kb %ld\n", usage.ru_maxrss);
      rc = 0;
    } else {
      std::printf("failed: %s\n", player.error.c_str());
    }
  }
  std::error_code ec;
  fs::remove_all(argv[4], ec);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("bench_download %s (%s)\n", ARSTAGE_VERSION, ARSTAGE_GIT_REVISION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf(
          "bench_download: download speed and memory of the download manager, and MD5 of a cached file,\n"
          "each against its anchor in the same run. Google Benchmark options follow.\n");
      break;
    }
  }
  if (argc >= 2 && std::strcmp(argv[1], "--rss-child") == 0) return RssChild(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "--list-rss-child") == 0) return ListRssChild(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int rc = 0;
  {
    Workspace& w = Workspace::Get();
    if (!w.Start()) {
      std::fprintf(stderr, "bench_download: %s\n", w.error.c_str());
      return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n");
    for (const auto& f : Figures()) {
      if (f.goal.empty()) {
        std::printf("%s: %s, anchor %s, ratio %.2fx\n", f.work.c_str(), f.figure.c_str(), f.anchor.c_str(), f.ratio);
        continue;
      }
      bench::GoalRow(f.work, f.figure, f.anchor, f.ratio, f.goal, f.met);
      if (!f.met) rc = 1;
    }
  }
  benchmark::Shutdown();
  return rc;
}
