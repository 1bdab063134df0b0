// The command line: -dir, -port, -no-browser, -remote-base, -remote-ca, -remote-palette-retry,
// -memory-budget, -h/-help.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

inline constexpr const char* kDefaultRemoteBase = "https://tastyspleen.net/~quake2/baseq2/";

struct Options {
  std::string dir;
  int port = 0;
  bool noBrowser = false;
  std::string remoteBase = kDefaultRemoteBase;
  std::string remoteCA;
  // How long a failed fetch of the archive's palette is remembered.
  std::chrono::milliseconds paletteRetry{60000};
  // Bytes that decodes, previews and exports may hold at once; 0: sized from the machine.
  std::int64_t memoryBudget = 0;
  bool help = false;
};

// The usage summary: every option with its description text.
std::string usageText();

// Parses the arguments after the program name. A value follows as the next argument or after "=";
// one or two leading dashes are accepted.
Result<Options> parseOptions(const std::vector<std::string>& args);
