/*
 * Reads the first bytes of indexed entries on background threads, turns them into header facts,
 * and builds the game's view on first demand. start() launches the threads; each runs work(),
 * which makes sure the view exists and then claims chunks of entries from a shared counter.
 * Results go into facts_ without a lock, and a flag per chunk publishes them, so a caller may use
 * facts(i) only for i below a value known() has returned.
 */
#include "library/insight.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "common/fileio.h"
#include "imaging/probe.h"
#include "imaging/wal.h"

namespace {

std::int32_t clampSide(std::int64_t v) {
  return v < 0 || v > INT32_MAX ? -1 : static_cast<std::int32_t>(v);
}

std::int64_t microsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

HeaderFacts headerFacts(std::string_view bytes, const std::string& format) {
  HeaderFacts f;
  if (format == "wal") {
    const auto s = readWalSurface(bytes);
    if (!s) return f;
    f.width = clampSide(s->width);
    f.height = clampSide(s->height);
    f.flags = s->flags;
    f.contents = s->contents;
    f.value = s->value;
    f.animated = !s->next.empty();
    return f;
  }
  if (const auto size = probePicture(bytes, format)) {
    f.width = clampSide(size->width);
    f.height = clampSide(size->height);
  }
  return f;
}

// The chunk count rounds up: 257 entries give (257 + 255) / 256 = 2 chunks, the second with one
// entry.
LibraryInsight::LibraryInsight(std::shared_ptr<const std::vector<Entry>> entries)
    : entries_(std::move(entries)),
      facts_(entries_->size()),
      chunks_((entries_->size() + kHeaderScanChunk - 1) / kHeaderScanChunk),
      chunkDone_(new std::atomic<bool>[chunks_ == 0 ? 1 : chunks_]) {
  for (std::size_t i = 0; i < chunks_; ++i) chunkDone_[i].store(false);
}

void LibraryInsight::start() {
  std::call_once(startOnce_, [this] {
    started_ = std::chrono::steady_clock::now();
    for (int i = 0; i < kHeaderScanThreads; ++i) workers_.emplace_back([this](std::stop_token stop) { work(stop); });
  });
}

LibraryInsight::~LibraryInsight() {
  // Every thread is asked to stop before the first join, so that they wind down together.
  for (auto& w : workers_) w.request_stop();
  workers_.clear();  // joins
}

const GameView& LibraryInsight::view() const {
  std::call_once(viewOnce_, [this] {
    const auto t = std::chrono::steady_clock::now();
    view_.emplace(*entries_);
    viewMicros_.store(std::max<std::int64_t>(1, microsSince(t)));
  });
  return *view_;
}

std::size_t LibraryInsight::known() const {
  std::size_t prefix = prefixChunks_.load(std::memory_order_acquire);
  while (prefix < chunks_ && chunkDone_[prefix].load(std::memory_order_acquire)) ++prefix;
  prefixChunks_.store(prefix, std::memory_order_release);
  // With 600 entries and chunks 0 and 2 done the answer is 256; once chunk 1 is done too, it is
  // min(768, 600) = 600.
  return std::min(prefix * kHeaderScanChunk, entries_->size());
}

HeaderFacts LibraryInsight::read(const Entry& e) {
  const std::int64_t want = std::min(e.Size, kHeaderProbeBytes);
  if (want <= 0) return {};
  const FileStamp stamp{e.SourceSize, e.SourceMtimeNs};
  std::string bytes;
  if (e.Kind == EntryKind::Zip) {
    auto archive = zips_.archive(e.File, stamp);
    if (!archive) return {};
    auto member = (*archive)->readMember(e.MemberIndex, e.Member(), want);
    if (!member) return {};
    bytes = std::move(*member);
  } else {
    auto opened = openRegular(e.File);
    if (!opened || opened->stamp != stamp) return {};
    if (!readAt(*opened, e.File, e.Kind == EntryKind::Pak ? e.Offset : 0, static_cast<std::size_t>(want), bytes)) return {};
  }
  return headerFacts(bytes, e.Format);
}

void LibraryInsight::work(std::stop_token stop) {
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kHeaderScanNice);  // only this thread
  (void)view();  // the game's view first: it is small, and the page asks for it first
  for (;;) {
    const std::size_t chunk = nextChunk_.fetch_add(1);
    if (chunk >= chunks_ || stop.stop_requested()) return;
    const std::size_t end = std::min((chunk + 1) * kHeaderScanChunk, entries_->size());
    for (std::size_t i = chunk * kHeaderScanChunk; i < end; ++i) {
      // Leaving in the middle of a chunk keeps its flag false, so known() does not count it.
      if (stop.stop_requested()) return;
      facts_[i] = read((*entries_)[i]);
    }
    chunkDone_[chunk].store(true, std::memory_order_release);
    // The old count plus one equals chunks_ only for the thread that finishes last; the floor of 1
    // keeps a very short scan apart from 0, which means still running.
    if (finishedChunks_.fetch_add(1) + 1 == chunks_) scanMicros_.store(std::max<std::int64_t>(1, microsSince(started_)));
  }
}
