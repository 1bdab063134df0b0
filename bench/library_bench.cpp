// Library benchmarks: indexing a generated installation against the floor of walking it and reading
// the archive directories, and the thumbnail grid over HTTP against the same work in process.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/stat.h>
#include <zip.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/image_replies.h"
#include "app/picture_key.h"
#include "app/server.h"
#include "app/startup.h"
#include "common/fileio.h"
#include "common/limits.h"
#include "common/work_team.h"
#include "library/scan.h"
#include "support/library_fixtures.h"

namespace {

// 10 PAKs of 1,500 WALs, 2 ZIPs of 2,000 WALs, 2,000 loose WALs in nested folders: 21,000 textures.
struct Installation {
  libfix::TempDir dir;
  Installation() {
    const std::string wal = libfix::walBytes(32, 32, 5);
    for (int p = 0; p < 10; ++p) {
      std::vector<libfix::Member> members;
      for (int i = 0; i < 1500; ++i) members.push_back({"textures/set" + std::to_string(i % 30) + "/w" + std::to_string(i) + ".wal", wal});
      libfix::writeFile(dir / ("baseq2/pak" + std::to_string(p) + ".pak"), libfix::pakBytes(members));
    }
    for (int z = 0; z < 2; ++z) {
      std::vector<libfix::ZipMember> members;
      for (int i = 0; i < 2000; ++i) members.push_back({"textures/mod" + std::to_string(i % 40) + "/z" + std::to_string(i) + ".wal", wal});
      libfix::writeZip(dir / ("mods/pack" + std::to_string(z) + ".pkz"), members);
    }
    for (int i = 0; i < 2000; ++i) {
      libfix::writeFile(dir / ("loose/d" + std::to_string(i % 20) + "/e" + std::to_string(i % 7) + "/t" + std::to_string(i) + ".wal"), wal);
    }
  }
};

Installation& installation() {
  static Installation inst;
  return inst;
}

// The helper threads of indexing kept from one index to the next, as the program keeps them from
// one open to the next (App::indexTeam).
WorkTeam& indexTeam() {
  static WorkTeam& team = *new WorkTeam(indexHelpers());
  return team;
}

void BM_Load(benchmark::State& state) {
  const std::string root = installation().dir.path();
  std::size_t count = 0;
  for (auto _ : state) {
    auto r = load(root, indexTeam());
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    count = r.ok() ? r->entries.size() : 0;
    benchmark::DoNotOptimize(count);
  }
  state.counters["textures"] = static_cast<double>(count);
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

// The floor: list every folder, examine every item, and read each archive's directory, nothing more.
void walkFloor(const std::string& dir, std::vector<std::string>& archives, std::size_t& files) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") names.emplace_back(e->d_name);
  }
  closedir(d);
  for (const auto& n : names) {
    const std::string full = dir + "/" + n;
    struct stat st {};
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      walkFloor(full, archives, files);
    } else if (n.ends_with(".pak") || n.ends_with(".pkz")) {
      archives.push_back(full);
    } else {
      ++files;
    }
  }
}

// Reads each archive's directory, as the floor must; the number of members.
std::size_t readDirectories(const std::vector<std::string>& archives) {
  std::size_t members = 0;
  for (const auto& a : archives) {
    if (a.ends_with(".pak")) {
      auto f = openRegular(a);
      std::string header, dir;
      if (!f || !readAt(*f, a, 0, 12, header)) continue;
      const auto* h = reinterpret_cast<const unsigned char*>(header.data());
      const std::uint32_t off = h[4] | h[5] << 8 | h[6] << 16 | static_cast<std::uint32_t>(h[7]) << 24;
      const std::uint32_t len = h[8] | h[9] << 8 | h[10] << 16 | static_cast<std::uint32_t>(h[11]) << 24;
      if (readAt(*f, a, off, len, dir)) members += len / 64;
    } else {
      int code = 0;
      zip_t* z = zip_open(a.c_str(), ZIP_RDONLY, &code);
      if (!z) continue;
      const zip_int64_t n = zip_get_num_entries(z, 0);
      for (zip_int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW));
      members += static_cast<std::size_t>(n);
      zip_discard(z);
    }
  }
  return members;
}

// The floor once: every folder walked and every archive directory read.
void floorOnce(const std::string& root) {
  std::vector<std::string> archives;
  std::size_t members = 0;
  walkFloor(root, archives, members);
  members += readDirectories(archives);
  benchmark::DoNotOptimize(members);
}

void BM_WalkAndDirectoriesFloor(benchmark::State& state) {
  const std::string root = installation().dir.path();
  for (auto _ : state) floorOnce(root);
}
BENCHMARK(BM_WalkAndDirectoriesFloor)->Unit(benchmark::kMillisecond);

// A pause before each floor: longer than the release of a replaced index takes.
constexpr auto kSettleBeforeFloor = std::chrono::milliseconds(20);

// The floor and work alternating in one loop, so that a noisy machine slows both alike: the
// counters are the mean milliseconds of each (the work's under name) and their ratio.
template <class Work>
void againstFloor(benchmark::State& state, const char* name, Work work) {
  const std::string root = installation().dir.path();
  double floorSeconds = 0, workSeconds = 0;
  for (auto _ : state) {
    // What the work left to other threads (an open frees the index it replaced once its list has
    // gone out) is done before the floor is timed, so that it is not counted against the floor.
    std::this_thread::sleep_for(kSettleBeforeFloor);
    const auto t0 = std::chrono::steady_clock::now();
    floorOnce(root);
    const auto t1 = std::chrono::steady_clock::now();
    work(root);
    const auto t2 = std::chrono::steady_clock::now();
    floorSeconds += std::chrono::duration<double>(t1 - t0).count();
    workSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floorSeconds * 1000 / n;
  state.counters[name] = workSeconds * 1000 / n;
  state.counters["ratio"] = workSeconds / floorSeconds;
}

// Indexing against the floor.
void BM_LoadAgainstFloor(benchmark::State& state) {
  againstFloor(state, "load_ms", [&state](const std::string& root) {
    auto r = load(root, indexTeam());
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_LoadAgainstFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// Room for the whole answer once its head has arrived and names the body's length, as a browser
// keeps a body it receives in place: without it, a body of megabytes would be copied again into
// fresh memory at every doubling, and the client's copies would weigh more than the reply itself.
void reserveForBody(std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  if (end == std::string::npos) return;
  constexpr std::string_view kLength = "\r\nContent-Length: ";
  const std::size_t at = answer.find(kLength);
  if (at == std::string::npos || at > end) return;
  std::size_t length = 0;
  std::from_chars(answer.data() + at + kLength.size(), answer.data() + end, length);
  answer.reserve(end + 4 + length);
}

// One request on a new connection with "Connection: close", read to the end; the whole answer.
std::string roundTrip(int port, const std::string& head, const std::string& body = "") {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string req = head + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
    if (!body.empty()) req += "X-Vantorel: 1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
      char buf[65536];
      bool sized = false;
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
        answer.append(buf, static_cast<std::size_t>(n));
        if (!sized && answer.find("\r\n\r\n") != std::string::npos) {
          reserveForBody(answer);
          sized = true;
        }
      }
    }
  }
  ::close(fd);
  return answer;
}

// A real server on an empty start folder, for opening the installation over HTTP.
struct OpenServer {
  libfix::TempDir empty;
  App app;
  std::unique_ptr<httplib::Server> srv;
  int port = 0;
  OpenServer() {
    openStartDirectory(app, empty.path());
    srv = makeServer(app);
    port = srv->bind_to_any_port("127.0.0.1");
    app.srv = srv.get();
    std::thread([this] { srv->listen_after_bind(); }).detach();
    while (!srv->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

// What the page does on Load: "/api/open" with the folder, then "/api/entries"; the bytes of the
// list it receives.
std::size_t openOverHttp(int port, const std::string& root, benchmark::State& state) {
  const std::string opened = roundTrip(port, "POST /api/open HTTP/1.1", nlohmann::json{{"path", root}}.dump());
  const std::string listed = roundTrip(port, "GET /api/entries HTTP/1.1");
  if (opened.rfind("HTTP/1.1 200 ", 0) != 0 || listed.rfind("HTTP/1.1 200 ", 0) != 0) state.SkipWithError("open failed");
  return listed.size();
}

void BM_OpenOverHttp(benchmark::State& state) {
  static OpenServer& s = *new OpenServer;  // the server thread runs to the end of the process
  const std::string root = installation().dir.path();
  std::size_t bytes = 0;
  for (auto _ : state) bytes = openOverHttp(s.port, root, state);
  state.counters["entries_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OpenOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime();

// The open over HTTP against the floor.
void BM_OpenAgainstFloor(benchmark::State& state) {
  static OpenServer& s = *new OpenServer;
  againstFloor(state, "open_ms", [&state](const std::string& root) { benchmark::DoNotOptimize(openOverHttp(s.port, root, state)); });
}
BENCHMARK(BM_OpenAgainstFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// Where the time of an open goes, step by step, each step's mean milliseconds as a counter: the
// floor; the index (load); what publishing adds (the picture key's digest, the entry list's JSON
// text, the insight record, letting the previous index go); and over HTTP the open alone and the
// entry list alone.
void BM_OpenSteps(benchmark::State& state) {
  static OpenServer& s = *new OpenServer;
  const std::string root = installation().dir.path();
  enum Step { Floor, Load, Digest, Json, Insight, Release, HttpOpen, HttpEntries, kSteps };
  static constexpr const char* kNames[kSteps] = {"floor_ms", "load_ms",      "digest_ms",   "json_ms",
                                                 "insight_ms", "release_ms", "http_open_ms", "http_entries_ms"};
  double seconds[kSteps] = {};
  auto previous = std::make_shared<std::vector<Entry>>();
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    const auto lap = [&](Step step) {
      const auto now = std::chrono::steady_clock::now();
      seconds[step] += std::chrono::duration<double>(now - t).count();
      t = now;
    };
    floorOnce(root);
    lap(Floor);
    auto r = load(root, indexTeam());
    if (!r.ok()) return state.SkipWithError(r.error().c_str());
    lap(Load);
    benchmark::DoNotOptimize(entriesDigest(r->root, r->entries));
    lap(Digest);
    std::string text;
    appendEntriesJson(text, r->entries);
    benchmark::DoNotOptimize(text.data());
    lap(Json);
    auto list = std::make_shared<const std::vector<Entry>>(std::move(r->entries));
    auto insight = std::make_shared<LibraryInsight>(list);
    lap(Insight);
    previous.reset();
    text = {};
    lap(Release);
    previous = std::make_shared<std::vector<Entry>>(*list);  // another index's entries, let go next round
    t = std::chrono::steady_clock::now();
    const std::string opened = roundTrip(s.port, "POST /api/open HTTP/1.1", nlohmann::json{{"path", root}}.dump());
    lap(HttpOpen);
    const std::string listed = roundTrip(s.port, "GET /api/entries HTTP/1.1");
    lap(HttpEntries);
    if (opened.rfind("HTTP/1.1 200 ", 0) != 0 || listed.rfind("HTTP/1.1 200 ", 0) != 0) state.SkipWithError("open failed");
  }
  const double n = static_cast<double>(state.iterations());
  for (int i = 0; i < kSteps; ++i) state.counters[kNames[i]] = seconds[i] * 1000 / n;
}
BENCHMARK(BM_OpenSteps)->Unit(benchmark::kMillisecond)->UseRealTime();

// 84 WALs of 256 × 256 in one PAK, with a palette.
struct Grid {
  libfix::TempDir dir;
  std::vector<std::string> wals;
  Palette palette{};
  MemoryBudget budget{limits::kBudgetCapBytes, limits::kBudgetSmallBytes};
  Grid() {
    std::vector<libfix::Member> members;
    const auto pal = libfix::testPalette(7);
    std::copy(pal.begin(), pal.end(), palette.begin());
    members.push_back({"pics/colormap.pcx", libfix::pcxBytes(4, 4, pal)});
    std::mt19937 rng(1);
    for (int i = 0; i < 84; ++i) {
      std::string w = libfix::walBytes(256, 256, 0);
      for (std::size_t k = 100; k < w.size(); ++k) w[k] = static_cast<char>(rng() & 0xFF);
      wals.push_back(w);
      members.push_back({"textures/grid/g" + std::to_string(100 + i) + ".wal", w});
    }
    libfix::writeFile(dir / "pak0.pak", libfix::pakBytes(members));
  }
};

Grid& grid() {
  static Grid g;
  return g;
}

void BM_ThumbnailInProcess(benchmark::State& state) {
  Grid& g = grid();
  for (auto _ : state) {
    for (const auto& w : g.wals) {
      Reply r = serveImage("", "1", w, "wal", g.palette, g.budget);
      benchmark::DoNotOptimize(r.body.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(g.wals.size()));
}
BENCHMARK(BM_ThumbnailInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A lean client, as a browser's network process is outside the server: one GET on a new
// connection with "Connection: close", read to the end; true when the answer is a 200.
bool getOk(int port, const std::string& target) {
  return roundTrip(port, "GET " + target + " HTTP/1.1").rfind("HTTP/1.1 200 ", 0) == 0;
}

// The same 84 thumbnails as 84 concurrent "/api/image?thumb=1" requests to the real server.
void BM_ThumbnailGridHttp(benchmark::State& state) {
  Grid& g = grid();
  static App app;
  static std::unique_ptr<httplib::Server> srv;
  static int port = 0;
  if (!srv) {
    openStartDirectory(app, g.dir.path());
    srv = makeServer(app);
    port = srv->bind_to_any_port("127.0.0.1");
    widenListenBacklog(port);
    app.srv = srv.get();
    std::thread([] { srv->listen_after_bind(); }).detach();
    while (!srv->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // 84 client threads made once, so that the client's own thread start-up is not measured; each
  // round they connect and ask at the same moment. Entry 1 is the colormap; the WALs are 2..85.
  struct Clients {
    std::mutex m;
    std::condition_variable cv;
    std::uint64_t round = 0;
    int pending = 0;
    bool failed = false;
  };
  static Clients& cl = *new Clients;  // left to the end of the process: the client threads wait on it
  static bool started = false;
  if (!started) {
    started = true;
    for (int i = 0; i < 84; ++i) {
      std::thread([i] {
        std::uint64_t seen = 0;
        for (;;) {
          {
            std::unique_lock lock(cl.m);
            cl.cv.wait(lock, [&] { return cl.round != seen; });
            seen = cl.round;
          }
          const bool ok = getOk(port, "/api/image?id=" + std::to_string(i + 2) + "&thumb=1");
          std::lock_guard lock(cl.m);
          if (!ok) cl.failed = true;
          if (--cl.pending == 0) cl.cv.notify_all();
        }
      }).detach();
    }
  }
  const double cpuBefore = processCpuSeconds();
  for (auto _ : state) {
    std::unique_lock lock(cl.m);
    cl.pending = 84;
    ++cl.round;
    cl.cv.notify_all();
    cl.cv.wait(lock, [] { return cl.pending == 0; });
    if (cl.failed) state.SkipWithError("thumbnail request failed");
  }
  // CPU of the whole process (server and client threads) per grid of 84.
  state.counters["cpu_ms_per_grid"] =
      (processCpuSeconds() - cpuBefore) * 1000.0 / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * 84);
}
BENCHMARK(BM_ThumbnailGridHttp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// One archive of 30,000 WALs of 32 × 32 (a large mod pack), as a pkz and as a PAK, each served by
// its own in-process server. Every round asks for 84 thumbnails spread over the whole archive, at
// the same moment, as a page of the grid does.
constexpr int kLargeMembers = 30000;
constexpr int kGridSize = 84;

struct LargeArchive {
  libfix::TempDir dir;
  App app;
  std::unique_ptr<httplib::Server> srv;
  int port = 0;
  explicit LargeArchive(bool zip) {
    const std::string wal = libfix::walBytes(32, 32, 5);
    if (zip) {
      std::vector<libfix::ZipMember> members;
      for (int i = 0; i < kLargeMembers; ++i) members.push_back({"textures/set" + std::to_string(i % 100) + "/m" + std::to_string(i) + ".wal", wal});
      libfix::writeZip(dir / "mods/large.pkz", members);
    } else {
      std::vector<libfix::Member> members;
      for (int i = 0; i < kLargeMembers; ++i) members.push_back({"textures/set" + std::to_string(i % 100) + "/m" + std::to_string(i) + ".wal", wal});
      libfix::writeFile(dir / "mods/large.pak", libfix::pakBytes(members));
    }
    openStartDirectory(app, dir.path());
    srv = makeServer(app);
    port = srv->bind_to_any_port("127.0.0.1");
    widenListenBacklog(port);
    app.srv = srv.get();
    std::thread([this] { srv->listen_after_bind(); }).detach();
    while (!srv->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

void largeArchiveGrid(benchmark::State& state, LargeArchive& a) {
  std::uint64_t round = 0;
  for (auto _ : state) {
    std::vector<std::thread> clients;
    std::atomic<bool> failed{false};
    for (int i = 0; i < kGridSize; ++i) {
      // Ids spread over the archive, different in every round.
      const int id = 1 + static_cast<int>((round * kGridSize + static_cast<std::uint64_t>(i)) * 7919 % kLargeMembers);
      clients.emplace_back([&a, &failed, id] {
        if (!getOk(a.port, "/api/image?id=" + std::to_string(id) + "&thumb=1")) failed = true;
      });
    }
    for (auto& t : clients) t.join();
    ++round;
    if (failed) state.SkipWithError("thumbnail request failed");
  }
  state.SetItemsProcessed(state.iterations() * kGridSize);
}

void BM_LargeZipThumbnailsHttp(benchmark::State& state) {
  static LargeArchive& a = *new LargeArchive(true);  // the server thread runs to the end of the process
  largeArchiveGrid(state, a);
}
BENCHMARK(BM_LargeZipThumbnailsHttp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LargePakThumbnailsHttp(benchmark::State& state) {
  static LargeArchive& a = *new LargeArchive(false);
  largeArchiveGrid(state, a);
}
BENCHMARK(BM_LargePakThumbnailsHttp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
