/*
 * Builds the whole stamped line in memory before writing it.
 */
#include "app/log.h"

#include <cstdio>
#include <ctime>

void logLine(const std::string& message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // With a four-digit year the stamp takes 20 characters plus the terminator.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = stamp + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
