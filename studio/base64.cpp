/*
 * Decodes padded Base64 in groups of four characters to three bytes. The output length is worked
 * out from the text length and its padding first, checked against the limit, and the buffer is
 * then filled through a lookup table built at compile time.
 */
#include "studio/base64.h"

#include <array>
#include <cstdint>

namespace {

constexpr std::array<std::int8_t, 256> makeTable() {
  std::array<std::int8_t, 256> t{};
  // -1 marks every character outside the alphabet, "=" included, so padding in a wrong place fails
  // the sign tests in decodeBase64.
  for (auto& v : t) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}

constexpr std::array<std::int8_t, 256> kTable = makeTable();

int value(char c) { return kTable[static_cast<unsigned char>(c)]; }

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text, std::size_t maxBytes) {
  // Line breaks are skipped; they are rare, so the text is copied only when it has some.
  std::string filtered;
  if (text.find_first_of("\r\n") != std::string_view::npos) {
    filtered.reserve(text.size());
    for (char c : text) {
      if (c != '\r' && c != '\n') filtered += c;
    }
    // text now views filtered, which is therefore declared outside this block.
    text = filtered;
  }
  if (text.size() % 4 != 0) return std::nullopt;
  // Must come before the padding test, which reads the last two characters.
  if (text.empty()) return std::string();

  // "TWE=" gives 3 - 1 = 2 bytes, "TQ==" gives 1.
  std::size_t size = text.size() / 4 * 3;
  if (text[text.size() - 1] == '=') --size;
  if (text[text.size() - 2] == '=') --size;
  if (size > maxBytes) return std::nullopt;  // refused before anything is allocated

  std::string out;
  out.resize(size);
  std::size_t o = 0;
  const std::size_t quanta = text.size() / 4;
  for (std::size_t q = 0; q < quanta; ++q) {
    const char* c = text.data() + q * 4;
    const bool last = q + 1 == quanta;
    const int a = value(c[0]), b = value(c[1]);
    if (a < 0 || b < 0) return std::nullopt;
    int d2 = value(c[2]), d3 = value(c[3]);
    // Padding counts only in the last group. For "TWE=" the values 19, 22, 4 give 19 << 2 | 1 = 77
    // and 6 << 4 | 1 = 97, the bytes "Ma".
    if (last && c[3] == '=') {
      if (c[2] == '=') {
        out[o++] = static_cast<char>(a << 2 | b >> 4);
        continue;
      }
      if (d2 < 0) return std::nullopt;
      out[o++] = static_cast<char>(a << 2 | b >> 4);
      out[o++] = static_cast<char>((b & 0xF) << 4 | d2 >> 2);
      continue;
    }
    if (d2 < 0 || d3 < 0) return std::nullopt;
    const std::uint32_t n = static_cast<std::uint32_t>(a) << 18 | static_cast<std::uint32_t>(b) << 12 |
                            static_cast<std::uint32_t>(d2) << 6 | static_cast<std::uint32_t>(d3);
    out[o++] = static_cast<char>(n >> 16 & 0xFF);
    out[o++] = static_cast<char>(n >> 8 & 0xFF);
    out[o++] = static_cast<char>(n & 0xFF);
  }
  return out;
}
