// A file or folder below a library root that could not be read, with the reason.
#pragma once

#include <string>

struct ReadProblem {
  std::string path;    // relative to the root, "/" separators; "." for the root itself
  std::string reason;  // the error as the user sees it
};
