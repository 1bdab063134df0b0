/*
 * Trims white space, lower-cases names and writes code points as UTF-8. trimSpace and lowerName
 * both read through decodeAt, which reports the length it consumed and marks bytes it cannot
 * decode with 0xFFFFFFFF. That mark lies outside Unicode, so it matches no space and no capital.
 */
#include "remote/text.h"

#include <cstdint>

namespace {

bool asciiSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Decodes one UTF-8 sequence at s[i]; len is its length. Invalid bytes decode as themselves, length 1.
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  len = 1;
  if (c < 0x80) return c;
  // The lead byte gives the length; 0 covers stray continuation bytes and leads that UTF-8 does
  // not use. For C3 89, 3 << 6 | 9 gives 0xC9.
  std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0xFFFFFFFF;
  char32_t cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0xFFFFFFFF;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  len = n;
  return cp;
}

bool unicodeSpace(char32_t cp) {
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Length of the white space that ends at s.size() (one character), 0 when the last one is not.
std::size_t trailingSpace(std::string_view s) {
  if (s.empty()) return 0;
  if (asciiSpace(static_cast<unsigned char>(s.back()))) return 1;
  // Unicode spaces are two or three bytes long.
  for (std::size_t n = 2; n <= 3 && n <= s.size(); ++n) {
    std::size_t len = 0;
    const char32_t cp = decodeAt(s, s.size() - n, len);
    // The length must equal n, so that the sequence reaches exactly to the end. For E2 80 83, n =
    // 2 starts on a continuation byte and fails; n = 3 finds U+2003.
    if (len == n && unicodeSpace(cp)) return n;
  }
  return 0;
}

// The excluded 0xD7 is the multiplication sign, and 0x3A2 is unassigned. Each mapping keeps the
// UTF-8 length of its code point.
char32_t lowerCode(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;    // Latin-1 capitals
  if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return cp + 0x20;  // Greek capitals
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;                 // Cyrillic capitals
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
  return cp;
}

}  // namespace

// The range is not checked here, so callers must pass real code points. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Nothing is copied: the result is a view into the caller's text and lives only as long as that
// does.
std::string_view trimSpace(std::string_view s) {
  for (;;) {
    if (s.empty()) return s;
    if (asciiSpace(static_cast<unsigned char>(s.front()))) {
      s.remove_prefix(1);
      continue;
    }
    std::size_t len = 0;
    const char32_t cp = decodeAt(s, 0, len);
    if (len > 1 && unicodeSpace(cp)) {
      s.remove_prefix(len);
      continue;
    }
    break;
  }
  while (const std::size_t n = trailingSpace(s)) s.remove_suffix(n);
  return s;
}

std::string lowerName(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 0;
    const char32_t cp = decodeAt(s, i, len);
    // The undecodable byte is copied unchanged; len is 1 here, so the scan resumes at the next
    // byte.
    if (cp == 0xFFFFFFFF) {
      out += s[i];
    } else {
      appendUtf8(out, lowerCode(cp));
    }
    i += len;
  }
  return out;
}
