// The server's connection threads: every connection is served at once, finished threads are
// reused while idle, and idle threads end after their limit or when the server stops.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/connection_threads.h"

namespace {

using namespace std::chrono_literals;

// Polls cond for up to two seconds.
template <class F>
bool eventually(F cond) {
  for (int i = 0; i < 400; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last look, so a change during the final sleep still counts.
  return cond();
}

TEST(ConnectionThreads, ABusyConnectionNeverKeepsTheNextOneWaiting) {
  ConnectionThreads q;
  std::promise<void> secondRan;
  auto second = secondRan.get_future();
  std::promise<bool> firstSaw;
  auto first = firstSaw.get_future();
  // The first task only finishes once the second one has run: with a fixed pool of one this
  // would wait forever.
  q.enqueue([&] { firstSaw.set_value(second.wait_for(2s) == std::future_status::ready); });
  q.enqueue([&] { secondRan.set_value(); });
  // Waits longer than the 2s inside the first task, so if the second never runs the task still
  // reports false and the next line fails with a clear cause.
  ASSERT_EQ(first.wait_for(3s), std::future_status::ready);
  EXPECT_TRUE(first.get());
  q.shutdown();
}

TEST(ConnectionThreads, AnIdleThreadTakesTheNextConnection) {
  // An idle limit far beyond the length of the test: the first thread cannot expire between the
  // two tasks, so equal ids mean it was reused.
  ConnectionThreads q(10s);
  std::atomic<int> ran{0};
  std::atomic<std::thread::id> firstThread{}, secondThread{};
  // The id is stored before ran is raised, so once the test sees the count the id is there to
  // compare.
  q.enqueue([&] { firstThread = std::this_thread::get_id(); ++ran; });
  ASSERT_TRUE(eventually([&] { return ran == 1; }));
  std::this_thread::sleep_for(20ms);  // the thread is back waiting
  q.enqueue([&] { secondThread = std::this_thread::get_id(); ++ran; });
  ASSERT_TRUE(eventually([&] { return ran == 2; }));
  EXPECT_EQ(firstThread.load(), secondThread.load());
  EXPECT_EQ(q.threads(), 1);
  q.shutdown();
}

TEST(ConnectionThreads, ABurstGetsAThreadPerConnectionThenShrinksWhenIdle) {
  ConnectionThreads q(100ms);
  std::atomic<int> waiting{0};
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  // Every task blocks until release, so no thread becomes free for the next one and eight tasks
  // need eight threads. Each task holds its own copy of the shared future.
  for (int i = 0; i < 8; ++i) q.enqueue([&, go] { ++waiting; go.wait(); });
  ASSERT_TRUE(eventually([&] { return waiting == 8; }));  // all eight at once
  EXPECT_EQ(q.threads(), 8);
  release.set_value();
  // The 100ms idle limit lies well inside the two seconds eventually allows.
  EXPECT_TRUE(eventually([&] { return q.threads() == 0; }));
}

TEST(ConnectionThreads, StoppingEndsIdleThreadsAndStillServesLaterConnections) {
  ConnectionThreads q(10s);
  std::atomic<int> ran{0};
  q.enqueue([&] { ++ran; });
  ASSERT_TRUE(eventually([&] { return ran == 1; }));
  q.shutdown();
  // With a 10s idle limit, reaching zero within two seconds can only be the work of shutdown.
  EXPECT_TRUE(eventually([&] { return q.threads() == 0; }));
  q.enqueue([&] { ++ran; });
  EXPECT_TRUE(eventually([&] { return ran == 2; }));
  // A thread started after the stop serves its task and then ends without waiting out the idle
  // limit.
  EXPECT_TRUE(eventually([&] { return q.threads() == 0; }));
}

TEST(ConnectionThreads, ThreadsMayOutliveTheQueue) {
  std::atomic<bool> done{false};
  std::promise<void> release;
  auto go = release.get_future();
  {
    // The task is still blocked when this scope ends, and release comes only after it, so a
    // destructor that joined its threads would hang here. What the task uses is declared outside
    // the scope because it runs on after the queue is gone.
    ConnectionThreads q(10s);
    q.enqueue([&] { go.wait(); done = true; });
  }  // the server is gone while its last connection is still being served
  release.set_value();
  EXPECT_TRUE(eventually([&] { return done.load(); }));
}

TEST(ConnectionThreads, AtTheBoundTheNextConnectionWaitsForAFreeThread) {
  ConnectionThreads q(10s, 2);
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  std::atomic<int> started{0};
  for (int i = 0; i < 2; ++i) q.enqueue([&, go] { ++started; go.wait(); });
  ASSERT_TRUE(eventually([&] { return started == 2; }));
  std::atomic<bool> third{false};
  // At the bound enqueue blocks its caller, so it is called from another thread; the timeout below
  // is that blocked call.
  auto handing = std::async(std::launch::async, [&] { q.enqueue([&] { third = true; }); });
  EXPECT_EQ(handing.wait_for(300ms), std::future_status::timeout) << "a third thread was started";
  EXPECT_FALSE(third);
  EXPECT_EQ(q.threads(), 2);
  release.set_value();
  EXPECT_EQ(handing.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(eventually([&] { return third.load(); }));
  EXPECT_LE(q.threads(), 2);
  q.shutdown();
}

TEST(ConnectionThreads, AWaitingConnectionRunsOnTheCallerOnceTheServerStops) {
  std::atomic<bool> stopping{false};
  // The stop is signalled through this predicate alone: shutdown is not called until the end, so
  // the waiting enqueue has to notice the change by itself.
  ConnectionThreads q(10s, 1, [&] { return stopping.load(); });
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  std::atomic<int> started{0};
  q.enqueue([&, go] { ++started; go.wait(); });
  ASSERT_TRUE(eventually([&] { return started == 1; }));
  std::atomic<std::thread::id> ranOn{};
  auto handing = std::async(std::launch::async, [&] {
    q.enqueue([&] { ranOn = std::this_thread::get_id(); });
    return std::this_thread::get_id();
  });
  EXPECT_EQ(handing.wait_for(200ms), std::future_status::timeout);
  stopping = true;
  ASSERT_EQ(handing.wait_for(2s), std::future_status::ready);
  // The only worker is still held by go, so the task can have run nowhere but on the thread that
  // called enqueue.
  EXPECT_EQ(ranOn.load(), handing.get());
  release.set_value();
  q.shutdown();
}

}  // namespace
