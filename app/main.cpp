// Entry point: the batch commands, or the server's command line, App, the loopback server, the browser and the window watcher.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

#include "app/app.h"
#include "app/browser.h"
#include "app/commands.h"
#include "app/log.h"
#include "app/options.h"
#include "app/process_settings.h"
#include "app/server.h"
#include "app/session.h"
#include "app/startup.h"

namespace {

// Ends the process at once: open streams and running requests are cut off with it.
[[noreturn]] void exitNow(int code) {
  // _exit skips the flushing that a normal exit does, so buffered output would be lost without
  // these two calls.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  applyProcessSettings();
  std::vector<std::string> args(argv + 1, argv + argc);
  // Commands are recognised before any option is parsed, and only as the first argument; the empty
  // check keeps args[0] in range.
  if (!args.empty() && isCommand(args[0])) return runCommand(args);
  auto parsed = parseOptions(args);
  if (!parsed) {
    std::fprintf(stderr, "%s\n%s", parsed.error().c_str(), usageText().c_str());
    return 2;
  }
  const Options& options = *parsed;
  if (options.help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }

  // Static storage lets the captureless lambda below use app, and the detached threads never see
  // it destroyed, because exitNow runs no destructors.
  static App app;  // lives until the process ends
  auto started = startServices(app, options);
  if (!started) {
    logLine(started.error());
    return 1;
  }
  if (!options.dir.empty()) openStartDirectory(app, options.dir);

  auto srv = makeServer(app);
  int port = options.port;
  // Port 0 leaves the choice to the system, and the number it picks is then used for the backlog
  // and the URL.
  if (port == 0) {
    port = srv->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
      logLine(std::string("listen tcp 127.0.0.1:0: ") + std::strerror(errno));
      exitNow(1);
    }
  } else if (!srv->bind_to_port("127.0.0.1", port)) {
    logLine("listen tcp 127.0.0.1:" + std::to_string(port) + ": bind: " + std::strerror(errno));
    exitNow(1);
  }
  widenListenBacklog(port);
  // A plain pointer is enough here: srv stays in main's frame, which is left only through exitNow.
  // It is set before the watcher thread starts.
  app.srv = srv.get();
  app.startedAt = Clock::now();

  if (!options.noBrowser) {
    std::thread([] { watchWindows(app, std::chrono::seconds(90), std::chrono::seconds(5)); }).detach();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  std::cout << "Vantorel available at " << url << std::endl;
  if (!options.noBrowser) {
    std::thread([url] {
      // The pause gives the main thread time to reach listen_after_bind before the browser asks
      // for the page.
      std::this_thread::sleep_for(std::chrono::milliseconds(350));
      openBrowser(url);
    }).detach();
  }

  srv->listen_after_bind();
  // listen_after_bind blocks until the server stops; stopRequested tells a requested stop, exit
  // code 0, from a failed listener, exit code 1.
  if (!app.stopRequested) {
    logLine("serve: listener failed");
    exitNow(1);
  }
  exitNow(0);
}
