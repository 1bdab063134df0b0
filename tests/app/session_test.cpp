// The window watcher and stopServer in-process, with short durations.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "app/session.h"

namespace {

using namespace std::chrono_literals;

// A real server listening on a free loopback port; stoppedWithin() tells whether listen() has returned.
class Served {
 public:
  explicit Served(App& app) {
    app.srv = &srv_;
    port_ = srv_.bind_to_any_port("127.0.0.1");
    done_ = std::async(std::launch::async, [this] { srv_.listen_after_bind(); });
    // stop() does nothing until the server runs.
    while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Served() {
    srv_.stop();
    done_.wait();
  }
  bool stoppedWithin(std::chrono::milliseconds d) { return done_.wait_for(d) == std::future_status::ready; }

 private:
  httplib::Server srv_;
  int port_ = 0;
  std::future<void> done_;
};

TEST(WatchWindows, StopsWhenNoPageEverConnected) {
  App app;
  Served s(app);
  app.startedAt = Clock::now();
  std::thread([&app] { watchWindows(app, 1500ms, 100ms); }).detach();
  // Measured from the start, so that this thread being held up on a busy machine does not count.
  const auto early = std::chrono::duration_cast<std::chrono::milliseconds>(app.startedAt + 1000ms - Clock::now());
  EXPECT_FALSE(s.stoppedWithin(std::max(early, 0ms)));
  EXPECT_TRUE(s.stoppedWithin(3s));
  EXPECT_TRUE(app.stopRequested);
}

TEST(WatchWindows, APageThatConnectedOnceDisablesTheStartLimit) {
  App app;
  Served s(app);
  app.startedAt = Clock::now() - 10s;
  {
    std::lock_guard lock(app.windowsMu);
    app.hadWindow = true;
    app.activeWindows = 1;
  }
  std::thread([&app] { watchWindows(app, 100ms, 100ms); }).detach();
  EXPECT_FALSE(s.stoppedWithin(800ms)) << "an open page keeps the program alive";
  {
    std::lock_guard lock(app.windowsMu);
    app.activeWindows = 0;
    app.lastWindowClosed = Clock::now();
  }
  EXPECT_TRUE(s.stoppedWithin(2s));
}

TEST(WatchWindows, GraceRunsFromTheLastClose) {
  App app;
  Served s(app);
  app.startedAt = Clock::now();
  {
    std::lock_guard lock(app.windowsMu);
    app.hadWindow = true;
    app.lastWindowClosed = Clock::now();
  }
  std::thread([&app] { watchWindows(app, 60s, 700ms); }).detach();
  EXPECT_FALSE(s.stoppedWithin(400ms));
  EXPECT_TRUE(s.stoppedWithin(2s));
}

// The library's readers can hold the read side of its lock one after another without a gap (a
// burst of thumbnails on a busy machine); a page opening or closing meanwhile must still be
// counted at once.
TEST(OpenWindows, CountChangesNeverWaitBehindLibraryReaders) {
  App app;
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&app, &stop, i] {
      std::this_thread::sleep_for(std::chrono::milliseconds(i));  // staggered: always one holder
      while (!stop) {
        std::shared_lock lock(app.mu);
        std::this_thread::sleep_for(4ms);
      }
    });
  }
  std::this_thread::sleep_for(50ms);
  auto opened = std::async(std::launch::async, [&app] {
    httplib::Request req;
    req.method = "GET";
    req.headers.emplace("Host", "127.0.0.1:1");
    req.headers.emplace("Accept", "text/event-stream");
    auto res = std::make_unique<httplib::Response>();
    sessionEvents(app, req, *res, {});
    std::int64_t counted = 0;
    {
      std::lock_guard lock(app.windowsMu);
      counted = app.activeWindows;
    }
    res.reset();  // the stream ends: the page is closed
    return counted;
  });
  const bool answered = opened.wait_for(1s) == std::future_status::ready;
  stop = true;
  for (auto& t : readers) t.join();
  ASSERT_TRUE(answered) << "opening a page waited behind the readers";
  EXPECT_EQ(opened.get(), 1);
  std::lock_guard lock(app.windowsMu);
  EXPECT_EQ(app.activeWindows, 0);
  EXPECT_TRUE(app.lastWindowClosed.has_value());
}

TEST(StopServer, OnlyTheFirstCallActs) {
  App app;
  Served s(app);
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) callers.emplace_back([&app] { stopServer(app); });
  for (auto& t : callers) t.join();
  EXPECT_TRUE(s.stoppedWithin(2s));
  EXPECT_TRUE(app.stopRequested);
}

}  // namespace
