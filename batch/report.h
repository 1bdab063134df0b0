// What a batch job hands back: the inputs that failed, each with its reason.
#pragma once

#include <string>
#include <vector>

struct Failure {
  std::string path;    // the input (a file, or a texture's path in the library)
  std::string reason;  // the error message
};

using Failures = std::vector<Failure>;
