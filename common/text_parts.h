// A text written in parts apart (on several threads) and read as the parts one after another,
// without copying them together: a large reply (the entry list of a library is megabytes) is sent
// from its parts as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TextParts {
 public:
  TextParts() = default;
  explicit TextParts(std::vector<std::string> parts);

  // The length of the whole text.
  std::size_t size() const { return ends_.empty() ? 0 : ends_.back(); }

  // The text from offset to the end of the part that holds offset: the longest run from there that
  // lies in one part; empty at or past the end of the text.
  std::string_view runAt(std::size_t offset) const;

  // The whole text in one string.
  std::string joined() const;

 private:
  std::vector<std::string> parts_;
  std::vector<std::size_t> ends_;  // where each part ends in the whole text
};
