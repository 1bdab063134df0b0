// The memory budget of the running program: heavy requests (full images of large pictures) wait
// their turn, so the process's peak memory stays near the budget, while light requests go on.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/imaging_fixtures.h"
#include "support/server_process.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::int64_t kMiB = 1024 * 1024;
// Beyond the budget: the program itself and its allocator's slack; with an address sanitizer (the
// program is then built with it too) also the quarantine of freed blocks, 256 MiB by default.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::int64_t kSlack = 160 * kMiB + 256 * kMiB;
#else
constexpr std::int64_t kSlack = 160 * kMiB;
#endif

std::map<std::string, int> idsByName(httplib::Client& http) {
  std::map<std::string, int> ids;
  auto res = http.Get("/api/entries");
  if (!res) return ids;
  for (const auto& e : json::parse(res->body)) ids[e["name"].get<std::string>()] = e["id"].get<int>();
  return ids;
}

TEST(MemoryBudgetHttp, ParallelFullImagesOfALargePngStayWithinTheBudget) {
  const fixtures::TempFolder folder;
  const std::string& dir = folder.path();
  ASSERT_FALSE(dir.empty());
  // 5000 x 4000 pixels in a file of a few kilobytes: 80 MB decoded, about 60 MB as a preview (its
  // 4000 colours keep it an RGB picture; one of at most 256 would travel indexed and deflated).
  const std::string png = fixtures::stripedPNG(5000, 4000);
  ASSERT_LT(png.size(), 200u * 1024u);
  fixtures::writeFile(dir + "/big.png", png);
  fixtures::writeFile(dir + "/small.wal", fixtures::patternWAL(64, 64));
  constexpr std::int64_t kBudget = 400 * kMiB;
  ServerProcess srv({"-no-browser", "-port", "0", "-dir", dir, "-memory-budget", "400"});
  ASSERT_TRUE(srv.started()) << srv.stderrText();
  auto http = srv.client();
  const auto ids = idsByName(*http);
  ASSERT_EQ(ids.size(), 2u);
  const std::string big = "/api/image?id=" + std::to_string(ids.at("big.png"));
  const std::string smallThumb = "/api/image?thumb=1&id=" + std::to_string(ids.at("small.wal"));

  constexpr int kParallel = 12;
  std::atomic<int> finished{0};
  std::vector<std::future<std::pair<int, std::size_t>>> heavy;
  for (int i = 0; i < kParallel; ++i) {
    heavy.push_back(std::async(std::launch::async, [&] {
      auto client = srv.client();
      client->set_read_timeout(600, 0);
      auto res = client->Get(big);
      ++finished;
      return res ? std::make_pair(res->status, res->body.size()) : std::make_pair(0, std::size_t(0));
    }));
  }
  // Light requests answer while heavy ones are still waiting for the budget.
  auto status = http->Get("/api/status");
  auto thumb = http->Get(smallThumb);
  const int heavyDoneMeanwhile = finished;
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->status, 200);
  EXPECT_LT(heavyDoneMeanwhile, kParallel);

  std::size_t size = 0;
  for (auto& h : heavy) {
    const auto [code, bytes] = h.get();
    EXPECT_EQ(code, 200);
    if (size == 0) size = bytes;
    EXPECT_EQ(bytes, size);
  }
  EXPECT_GT(size, 50u * kMiB);
  // Unbounded, the twelve took 1.5 GB and more; within the budget they stay near it.
  const std::int64_t peak = srv.statusField("VmHWM") * 1024;
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak, kBudget + kSlack) << "peak resident size " << peak / kMiB << " MiB";
  std::filesystem::remove_all(dir);
}

// A 20-megapixel run-length TGA (24-bit, top row first) of one colour, in a few hundred kilobytes.
std::string bigTGA(int width, int height) {
  std::string tga = fixtures::tgaHeader(0, 0, 10, width, height, 24, 0x20);
  const std::string packet = std::string("\xff", 1) + "\x0a\x14\x1e";  // 128 pixels of one colour
  std::int64_t left = std::int64_t(width) * height;
  for (; left >= 128; left -= 128) tga += packet;
  if (left > 0) tga += static_cast<char>(0x80 | (left - 1)) + std::string("\x0a\x14\x1e");
  return tga;
}

// A connection that asks for a target and never reads the answer (a small receive buffer, so the
// answer stays with the server).
int askAndNeverRead(int port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Replies that clients do not read keep their memory until they are sent: each holds its share of
// the budget meanwhile, so ten of them do not take ten times the memory, and light requests go on.
TEST(MemoryBudgetHttp, UnreadRepliesHoldTheBudgetNotMore) {
  const fixtures::TempFolder folder;
  const std::string& dir = folder.path();
  ASSERT_FALSE(dir.empty());
  fixtures::writeFile(dir + "/big.tga", bigTGA(5000, 4000));
  fixtures::writeFile(dir + "/small.wal", fixtures::patternWAL(64, 64));
  constexpr std::int64_t kBudget = 300 * kMiB;
  ServerProcess srv({"-no-browser", "-port", "0", "-dir", dir, "-memory-budget", "300"});
  ASSERT_TRUE(srv.started()) << srv.stderrText();
  auto http = srv.client();
  const auto ids = idsByName(*http);
  ASSERT_EQ(ids.size(), 2u);
  std::vector<int> sockets;
  for (int i = 0; i < 10; ++i) {
    const int fd = askAndNeverRead(srv.port(), "/api/image?id=" + std::to_string(ids.at("big.tga")));
    ASSERT_GE(fd, 0);
    sockets.push_back(fd);
  }
  // Until the server has done all it can: its resident size has stopped changing for 4 seconds.
  std::int64_t last = -1;
  auto steadySince = std::chrono::steady_clock::now();
  const auto limit = steadySince + 120s;
  while (std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(250ms);
    const std::int64_t rss = srv.statusField("VmRSS") * 1024;
    if (last < 0 || std::llabs(rss - last) > 2 * kMiB) {
      last = rss;
      steadySince = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - steadySince > 4s) {
      break;
    }
  }
  auto status = http->Get("/api/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  auto thumb = http->Get("/api/image?thumb=1&id=" + std::to_string(ids.at("small.wal")));
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->status, 200);
  // Unbounded, the ten replies (60 MB each) and their decodes took over 700 MB.
  const std::int64_t peak = srv.statusField("VmHWM") * 1024;
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak, kBudget + kSlack) << "peak resident size " << peak / kMiB << " MiB";
  for (int fd : sockets) ::close(fd);
  std::filesystem::remove_all(dir);
}

}  // namespace
