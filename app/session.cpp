#include "app/session.h"

#include <memory>
#include <thread>

#include "app/guard.h"
#include "app/reply.h"
#include "app/server.h"

namespace {

constexpr auto kKeepAlive = std::chrono::seconds(8);
// How often an open stream looks whether its client is still there.
constexpr auto kStreamPoll = std::chrono::milliseconds(100);
constexpr auto kWatchTick = std::chrono::milliseconds(250);
constexpr auto kQuitDelay = std::chrono::milliseconds(150);

constexpr std::string_view kReady = "event: ready\ndata: connected\n\n";
constexpr std::string_view kKeepAliveComment = ": keepalive\n\n";

// Counts one open page for as long as it lives.
class OpenWindow {
 public:
  explicit OpenWindow(App& app) : app_(app) {
    std::lock_guard lock(app_.windowsMu);
    ++app_.activeWindows;
    app_.hadWindow = true;
  }
  ~OpenWindow() {
    std::lock_guard lock(app_.windowsMu);
    if (app_.activeWindows-- == 1) app_.lastWindowClosed = Clock::now();
  }
  OpenWindow(const OpenWindow&) = delete;
  OpenWindow& operator=(const OpenWindow&) = delete;

 private:
  App& app_;
};

}  // namespace

void sessionEvents(App& app, const httplib::Request& req, httplib::Response& res, const std::string&) {
  if (req.has_header("Sec-Fetch-Site") && req.get_header_value("Sec-Fetch-Site") != "same-origin") {
    return fail(res, "same-origin application window required", 403);
  }
  const std::string origin = req.get_header_value("Origin");
  if (!origin.empty() && origin != "http://" + requestHost(req)) {
    return fail(res, "foreign origin", 403);
  }
  if (req.get_header_value("Accept").find("text/event-stream") == std::string::npos) {
    return fail(res, "EventSource required", 406);
  }
  streamUntilClientLeaves(app, req);
  res.set_header("Cache-Control", "no-store, no-transform");
  res.set_header("X-Accel-Buffering", "no");

  auto window = std::make_shared<OpenWindow>(app);
  bool greeted = false;
  // The provider runs after this handler returns, for as long as the stream is open; the window
  // is counted until the provider (and with it `window`) is destroyed, however the stream ends.
  res.set_chunked_content_provider(
      "text/event-stream; charset=utf-8", [window, greeted](size_t, httplib::DataSink& sink) mutable {
        if (!greeted) {
          greeted = true;
          return sink.write(kReady.data(), kReady.size());
        }
        const auto due = Clock::now() + kKeepAlive;
        while (Clock::now() < due) {
          // Not writable also means the client closed the connection.
          if (!sink.is_writable()) return false;
          std::this_thread::sleep_for(kStreamPoll);
        }
        return sink.write(kKeepAliveComment.data(), kKeepAliveComment.size());
      });
}

void quit(App& app, const httplib::Request&, httplib::Response& res, const std::string&) {
  respond(res, nlohmann::ordered_json{{"closing", true}});
  std::thread([&app] {
    std::this_thread::sleep_for(kQuitDelay);
    stopServer(app);
  }).detach();
}

void watchWindows(App& app, std::chrono::milliseconds noPage, std::chrono::milliseconds grace) {
  for (;;) {
    std::this_thread::sleep_for(kWatchTick);
    bool had = false;
    std::optional<Clock::time_point> closed;
    Clock::time_point started;
    std::int64_t active = 0;
    {
      std::lock_guard lock(app.windowsMu);
      had = app.hadWindow;
      closed = app.lastWindowClosed;
      started = app.startedAt;
      active = app.activeWindows;
    }
    const auto now = Clock::now();
    if (!had && now - started > noPage) break;
    if (had && active == 0 && closed && now - *closed > grace) break;
  }
  stopServer(app);
}

void stopServer(App& app) {
  std::call_once(app.shutdownOnce, [&app] {
    app.stopRequested = true;
    // Closing the listener ends the serve loop, and with it the process.
    std::thread([&app] {
      if (app.srv) app.srv->stop();
    }).detach();
  });
}
