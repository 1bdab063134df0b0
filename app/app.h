// App: the one application state record, shared by every handler.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/background_release.h"
#include "common/text_parts.h"
#include "common/work_team.h"
#include "imaging/palette.h"
#include "library/entry.h"
#include "library/insight.h"
#include "library/problem.h"
#include "library/zip_cache.h"

namespace httplib {
class Server;
}
class RemoteClient;
class ArchivePalette;
class MemoryBudget;

using Clock = std::chrono::steady_clock;
using EntryList = std::vector<Entry>;

// One published state of the library: the index, the palette found with it and what is learnt about
// it. Never changed once published; opening a folder publishes a new one in one step.
struct LibrarySnapshot {
  std::string root;
  // Absent (not empty) until the first successful load.
  std::shared_ptr<const EntryList> entries;
  // The "/api/entries" answer for these entries, written once when the index is published (in
  // parts, sent one after another).
  std::shared_ptr<const TextParts> entriesJson;
  std::optional<Palette> palette;
  std::string paletteOrigin;
  // What could not be read while indexing: the count, and the first of them with their reasons.
  int readErrors = 0;
  std::vector<ReadProblem> problems;
  // Counts the published indexes: the page sends it with every image request, so that an id of an
  // earlier index is refused instead of naming another texture.
  std::uint64_t generation = 0;
  // What the pictures of this index are drawn from (app/picture_key.h): the digest of the entries,
  // and the key of those entries with the palette in use, which image URLs carry.
  std::uint64_t entriesDigest = 0;
  std::string pictures;
  // What is learnt about the index after publishing (the game's view, headers read in the
  // background); thread-safe on its own.
  std::shared_ptr<LibraryInsight> insight;
};

struct App {
  // The published library: handlers read it once per request and work on that snapshot without
  // any lock.
  std::atomic<std::shared_ptr<const LibrarySnapshot>> library{std::make_shared<const LibrarySnapshot>()};
  // Taken exclusively by whoever publishes a new snapshot, so that generations count up one at a
  // time; nobody reads the library under it.
  mutable std::shared_mutex mu;
  // ZIP archives kept open for reading entries (thread-safe on its own).
  ZipCache zips;

  // Set once before serving, only read afterwards.
  httplib::Server* srv = nullptr;
  std::shared_ptr<RemoteClient> remote;
  // What heavy requests (decodes, previews, exports) may hold in memory at once.
  std::shared_ptr<MemoryBudget> memory;

  // The remote archive's palette, kept after the first successful fetch; set once before serving.
  // It has its own lock.
  std::shared_ptr<ArchivePalette> remotePalette;

  // Guards the page-counting fields. Kept apart from mu: a count that changes must never wait
  // behind the library, whoever holds mu.
  mutable std::mutex windowsMu;
  std::int64_t activeWindows = 0;
  bool hadWindow = false;
  std::optional<Clock::time_point> lastWindowClosed;
  Clock::time_point startedAt{};
  std::once_flag shutdownOnce;
  // Set by the first stopServer, so that the end of serving can tell a stop from a failure.
  std::atomic<bool> stopRequested{false};

  // The helper threads of opening a folder, made with the first open and kept for the next ones: a
  // thread made for each open would start late. An open that finds them taken (by another open)
  // makes threads of its own.
  std::mutex indexTeamMu;
  std::unique_ptr<WorkTeam> indexTeam;

  // Replaced snapshots are let go of here, off the request that replaced them. Declared last, so
  // that it is done before anything else of the App goes.
  BackgroundRelease released;
};
