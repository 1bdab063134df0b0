// Progress of a batch job on standard error: a redrawn bar with counts and rate on a terminal,
// plain lines otherwise, nothing for a machine-readable run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

enum class ProgressStyle { Bar, Lines, Quiet };

// Bar when the stream is a terminal, Lines otherwise, Quiet when quiet is asked for.
ProgressStyle progressStyleFor(std::FILE* stream, bool quiet);

class Progress {
 public:
  Progress(std::FILE* stream, ProgressStyle style, std::string label);

  // Starts counting toward total items (the label says what they are: "textures", "images").
  void start(std::size_t total, std::string unit);
  // One more item done; safe to call from several threads.
  void step();
  // The last state, ended with a line feed; nothing happens after this.
  void finish();

 private:
  void draw(bool last);  // under mu_

  std::FILE* stream_;
  ProgressStyle style_;
  std::string label_;
  std::string unit_;
  std::mutex mu_;
  std::size_t total_ = 0;
  std::size_t done_ = 0;
  bool started_ = false;
  bool finished_ = false;
  std::chrono::steady_clock::time_point begun_{};
  std::chrono::steady_clock::time_point drawn_{};
};
