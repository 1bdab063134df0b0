// A text kept in parts reads as the parts one after another, from any offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_parts.h"

namespace {

// The text read from offset on, one run at a time, as a reply is sent from it.
std::string readFrom(const TextParts& text, std::size_t offset) {
  std::string out;
  for (std::string_view run; !(run = text.runAt(offset)).empty(); offset += run.size()) out += run;
  return out;
}

TEST(TextParts, ReadAsThePartsOneAfterAnother) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"", "", ""},
      {"whole"},
      {"[", "{\"a\":1}", ",{\"b\":2}", "]\n"},
      {"", "ab", "", "", "c", ""},  // empty parts anywhere
      {std::string("nul\0inside", 10), "x"},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    std::string whole;
    for (const auto& p : cases[c]) whole += p;
    const TextParts text(cases[c]);
    EXPECT_EQ(text.size(), whole.size()) << "case " << c;
    EXPECT_EQ(text.joined(), whole) << "case " << c;
    for (std::size_t offset = 0; offset <= whole.size() + 1; ++offset) {
      EXPECT_EQ(readFrom(text, offset), offset < whole.size() ? whole.substr(offset) : "") << "case " << c << " at " << offset;
    }
  }
}

// A run never reaches past the part it starts in.
TEST(TextParts, ARunEndsWithItsPart) {
  const TextParts text({"abc", "", "de", "f"});
  const std::vector<std::pair<std::size_t, std::string>> runs = {
      {0, "abc"}, {1, "bc"}, {2, "c"}, {3, "de"}, {4, "e"}, {5, "f"}, {6, ""}, {100, ""},
  };
  for (const auto& [offset, run] : runs) EXPECT_EQ(text.runAt(offset), run) << "at " << offset;
}

}  // namespace
