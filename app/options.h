// The command line: -dir, -port, -no-browser, -remote-base, -remote-ca, -h/-help.
#pragma once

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
  bool help = false;
};

// The usage summary: every option with its description text.
std::string usageText();

// Parses the arguments after the program name. A value follows as the next argument or after "=";
// one or two leading dashes are accepted.
Result<Options> parseOptions(const std::vector<std::string>& args);
