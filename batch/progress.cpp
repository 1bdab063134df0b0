/*
 * Counts finished items and prints the state at a limited pace. start sets the total and the
 * clocks, step adds one item and redraws only when enough time has passed, and finish prints the
 * final state; steps outside that span are counted but print nothing. One mutex guards the
 * counters and the output, so the output of several threads does not mix.
 */
#include "batch/progress.h"

#include <unistd.h>

#include <cmath>

namespace {

using Clock = std::chrono::steady_clock;

// How often a terminal's bar is redrawn, and how often a plain line is written.
constexpr auto kBarInterval = std::chrono::milliseconds(100);
constexpr auto kLineInterval = std::chrono::seconds(1);
constexpr int kBarWidth = 30;

}  // namespace

ProgressStyle progressStyleFor(std::FILE* stream, bool quiet) {
  if (quiet) return ProgressStyle::Quiet;
  return ::isatty(::fileno(stream)) ? ProgressStyle::Bar : ProgressStyle::Lines;
}

Progress::Progress(std::FILE* stream, ProgressStyle style, std::string label)
    : stream_(stream), style_(style), label_(std::move(label)) {}

void Progress::start(std::size_t total, std::string unit) {
  std::lock_guard lock(mu_);
  total_ = total;
  unit_ = std::move(unit);
  done_ = 0;
  started_ = true;
  begun_ = drawn_ = Clock::now();
  if (style_ == ProgressStyle::Bar) draw(false);
}

void Progress::step() {
  std::lock_guard lock(mu_);
  ++done_;
  if (style_ == ProgressStyle::Quiet || !started_ || finished_) return;
  const auto now = Clock::now();
  // Measured from the last draw: steps 20 ms apart redraw a bar about every fifth time.
  if (now - drawn_ < (style_ == ProgressStyle::Bar ? Clock::duration(kBarInterval) : Clock::duration(kLineInterval))) {
    return;
  }
  drawn_ = now;
  draw(false);
}

void Progress::finish() {
  std::lock_guard lock(mu_);
  if (style_ == ProgressStyle::Quiet || !started_ || finished_) return;
  finished_ = true;
  draw(true);
}

void Progress::draw(bool last) {
  const double seconds = std::chrono::duration<double>(Clock::now() - begun_).count();
  const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
  const std::string counts = std::to_string(done_) + "/" + std::to_string(total_) + " " + unit_;
  char rateText[64];
  std::snprintf(rateText, sizeof rateText, "%.0f/s", std::round(rate));
  if (style_ == ProgressStyle::Bar) {
    // Rounds down: 5 of 20 items give 5 * 30 / 20 = 7.5, so 7 '#' and 23 '-'. A total of zero
    // shows a full bar.
    const int filled = total_ == 0 ? kBarWidth : static_cast<int>(static_cast<double>(done_) * kBarWidth / static_cast<double>(total_));
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '-');
    // Goes back to the start of the line and clears it, so a shorter text leaves no remains of a
    // longer one.
    std::fprintf(stream_, "\r\x1b[2K%s [%s] %s  %s", label_.c_str(), bar.c_str(), counts.c_str(), rateText);
    if (last) std::fputc('\n', stream_);
  } else {
    std::fprintf(stream_, "%s: %s  %s%s\n", label_.c_str(), counts.c_str(), rateText, last ? "  done" : "");
  }
  std::fflush(stream_);
}
