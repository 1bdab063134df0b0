// What the library learns about a published index after it is published: the game's view of it
// (computed once, on first use) and the header facts of every entry, read in the background.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "library/entry.h"
#include "library/quake2.h"
#include "library/zip_cache.h"

// The bytes read from the start of an entry for its header: enough for every header of the
// indexed formats, also a JPEG frame header behind ordinary metadata.
inline constexpr std::int64_t kHeaderProbeBytes = 65536;
// Threads reading headers in the background, and how much lower than the server's they run.
inline constexpr int kHeaderScanThreads = 2;
inline constexpr int kHeaderScanNice = 10;
// Entries a thread takes at a time.
inline constexpr std::size_t kHeaderScanChunk = 256;

// One entry's header: picture size (-1 while unknown or unreadable) and, for WALs, the surface.
struct HeaderFacts {
  std::int32_t width = -1;
  std::int32_t height = -1;
  std::int32_t flags = 0;
  std::int32_t contents = 0;
  std::int32_t value = 0;
  bool animated = false;
};

// The facts read from the start of one entry's bytes (bytes: at most kHeaderProbeBytes of them).
HeaderFacts headerFacts(std::string_view bytes, const std::string& format);

class LibraryInsight {
 public:
  // The background threads start with start(); they end when the object goes away.
  explicit LibraryInsight(std::shared_ptr<const std::vector<Entry>> entries);
  ~LibraryInsight();
  LibraryInsight(const LibraryInsight&) = delete;
  LibraryInsight& operator=(const LibraryInsight&) = delete;

  // Starts the header scan once (later calls do nothing). Not done on publishing, so that the
  // page's first requests after opening a folder (the entry list, the first thumbnails) never
  // share the processor with it: the page asks for the headers after it has the entry list.
  void start();

  const std::vector<Entry>& entries() const { return *entries_; }
  // The game's view, built by the first caller (the scan builds it before any header).
  const GameView& view() const;
  // Microseconds the game's view took to build (0 until built).
  std::int64_t viewMicros() const { return viewMicros_.load(); }

  std::size_t total() const { return entries_->size(); }
  // The entries [0, known()) have their facts.
  std::size_t known() const;
  const HeaderFacts& facts(std::size_t index) const { return facts_[index]; }
  // Microseconds from the start of the scan to its end (0 while it runs).
  std::int64_t scanMicros() const { return scanMicros_.load(); }

 private:
  void work(std::stop_token stop);
  HeaderFacts read(const Entry& e);

  std::shared_ptr<const std::vector<Entry>> entries_;
  mutable std::once_flag viewOnce_;
  mutable std::optional<GameView> view_;
  mutable std::atomic<std::int64_t> viewMicros_{0};
  std::vector<HeaderFacts> facts_;
  std::size_t chunks_ = 0;
  std::unique_ptr<std::atomic<bool>[]> chunkDone_;
  std::atomic<std::size_t> nextChunk_{0};
  std::atomic<std::size_t> finishedChunks_{0};
  mutable std::atomic<std::size_t> prefixChunks_{0};
  std::atomic<std::int64_t> scanMicros_{0};
  std::chrono::steady_clock::time_point started_;
  std::once_flag startOnce_;
  ZipCache zips_;
  std::vector<std::jthread> workers_;  // the last member: stopped and joined first
};
