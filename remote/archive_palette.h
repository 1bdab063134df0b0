// The archive's own palette (pics/colormap.pcx): fetched once at a time on its own thread, shared by
// every request that asks meanwhile, kept after the first success, a failure remembered for a while.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "imaging/palette.h"
#include "remote/client.h"

// A failed fetch of the archive's palette is not repeated for this long: meanwhile requests use the
// local palette at once instead of waiting on an archive that cannot answer.
inline constexpr std::chrono::milliseconds kPaletteRetryAfter{60000};
// A lookup waits this long at most for the fetch in flight, then goes on with the local palette.
inline constexpr std::chrono::milliseconds kPaletteWait{3000};

// The palette in the archive's pics/colormap.pcx, or nothing when the fetch fails, the file is over
// the file limit, or it holds no palette.
std::optional<Palette> fetchArchivePalette(RemoteClient& client);

// The cache of the archive's palette. A lookup never holds the cache's lock while the archive is
// asked, and takes no other lock: the caller falls back to its local palette after it returns.
class ArchivePalette {
 public:
  using Fetch = std::function<std::optional<Palette>()>;

  // fetch asks the archive (it runs on the cache's own thread). A failed fetch is not repeated for
  // retryAfter; a lookup waits at most waitLimit for a fetch in flight.
  ArchivePalette(Fetch fetch, std::chrono::milliseconds retryAfter, std::chrono::milliseconds waitLimit);
  // Waits for a fetch in flight (bounded by the client's own time limit).
  ~ArchivePalette();
  ArchivePalette(const ArchivePalette&) = delete;
  ArchivePalette& operator=(const ArchivePalette&) = delete;

  // The archive's palette once it is known. Otherwise, unless a failure is remembered, a fetch is
  // started when none is in flight, and the lookup waits for it up to the wait limit: every request
  // asking meanwhile shares that one fetch. Nothing when the archive has not supplied a palette
  // (yet): the caller goes on with its local palette.
  std::optional<Palette> lookup();

  // Fetches started so far.
  int fetches() const;

 private:
  void run();

  const Fetch fetch_;
  const std::chrono::milliseconds retryAfter_;
  const std::chrono::milliseconds waitLimit_;
  mutable std::mutex mu_;
  std::condition_variable done_;
  std::optional<Palette> palette_;
  bool fetching_ = false;
  std::optional<std::chrono::steady_clock::time_point> failedAt_;
  int fetches_ = 0;
  std::thread worker_;  // the last fetch's thread; joined before the next one starts
};
