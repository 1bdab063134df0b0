#include "common/text.h"

#include <locale.h>
#include <wctype.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

Utf8Char decodeUtf8(std::string_view s, std::size_t at, Utf8Rule rule) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(at);
  if (c < 0x80) return {c, 1, true};
  const std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (n == 0 || at + n > s.size()) return {};
  char32_t cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (byte(at + k) & 0x3F);
  }
  if (rule == Utf8Rule::Strict) {
    const char32_t shortest = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (cp < shortest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  }
  return {cp, n, true};
}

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

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trimAsciiSpace(std::string_view s) {
  while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

namespace {

bool unicodeSpace(char32_t cp) {
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Length of the white space that ends at s.size() (one character), 0 when the last one is not.
std::size_t trailingSpace(std::string_view s) {
  if (s.empty()) return 0;
  if (isAsciiSpace(s.back())) return 1;
  // Unicode spaces are two or three bytes long.
  for (std::size_t n = 2; n <= 3 && n <= s.size(); ++n) {
    const Utf8Char ch = decodeUtf8(s, s.size() - n, Utf8Rule::Loose);
    if (ch.valid && ch.length == n && unicodeSpace(ch.cp)) return n;
  }
  return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  for (;;) {
    if (s.empty()) return s;
    if (isAsciiSpace(s.front())) {
      s.remove_prefix(1);
      continue;
    }
    const Utf8Char ch = decodeUtf8(s, 0, Utf8Rule::Loose);
    if (ch.valid && ch.length > 1 && unicodeSpace(ch.cp)) {
      s.remove_prefix(ch.length);
      continue;
    }
    break;
  }
  while (const std::size_t n = trailingSpace(s)) s.remove_suffix(n);
  return s;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

bool endsWithIgnoreAsciiCase(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && equalsIgnoreAsciiCase(s.substr(s.size() - tail.size()), tail);
}

namespace {

locale_t utf8Locale() {
  static const locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

char32_t lowerCode(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;    // Latin-1 capitals
  if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return cp + 0x20;  // Greek capitals
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;                 // Cyrillic capitals
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
  return cp;
}

}  // namespace

std::string lowerUnicode(std::string_view text) {
  std::string out;
  appendLowerUnicode(out, text);
  return out;
}

void appendLowerUnicode(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  const locale_t loc = utf8Locale();
  // The last character looked up and its lower case: paths repeat the same few (the arrow between
  // an archive and its member).
  char32_t lastIn = 0xFFFD, lastOut = 0xFFFD;
  for (std::size_t i = 0; i < text.size();) {
    // The common case, a run of ASCII, without the table.
    const std::size_t run = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    if (i > run) {
      const std::size_t at = out.size();
      out.append(text, run, i - run);
      for (std::size_t k = at; k < out.size(); ++k) out[k] = lowerAscii(out[k]);
      continue;
    }
    const Utf8Char ch = decodeUtf8(text, i, Utf8Rule::Strict);
    i += ch.length;
    const char32_t c = ch.valid ? ch.cp : 0xFFFD;
    if (c != lastIn && loc != static_cast<locale_t>(nullptr)) {
      lastIn = c;
      lastOut = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), loc));
    }
    appendUtf8(out, c == lastIn ? lastOut : c);
  }
}

std::string lowerName(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Char ch = decodeUtf8(s, i, Utf8Rule::Loose);
    if (ch.valid) {
      appendUtf8(out, lowerCode(ch.cp));
    } else {
      out += s[i];
    }
    i += ch.length;
  }
  return out;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char upperHexDigit(unsigned value) { return "0123456789ABCDEF"[value & 15]; }

void appendHtmlSafeJson(std::string& out, std::string_view jsonText) {
  out.reserve(out.size() + jsonText.size());
  for (char c : jsonText) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
}

namespace {

// The ASCII bytes a JSON string literal holds unchanged: printable ASCII other than the quote, the
// backslash and the HTML-unsafe "<", ">" and "&".
constexpr std::array<bool, 128> kPlainJsonAscii = [] {
  std::array<bool, 128> plain{};
  for (int c = 0x20; c < 0x7f; ++c) plain[static_cast<std::size_t>(c)] = true;
  for (const char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<std::size_t>(c)] = false;
  return plain;
}();

// True when the eight bytes at `at` are all plain ASCII (kPlainJsonAscii), tested on them as one
// word: a byte of 0x80 and up, one below 0x20, or one equal to a byte that is not plain.
bool plainWord(const char* at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  std::uint64_t x = 0;
  std::memcpy(&x, at, sizeof x);
  const auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  std::uint64_t bad = (x & kHighs) | ((x - 0x20 * kOnes) & ~x & kHighs);
  for (const unsigned char c : {'\x7F', '"', '\\', '<', '>', '&'}) bad |= hasZero(x ^ (c * kOnes));
  return bad == 0;
}

}  // namespace

// True when a JSON string literal holds the text unchanged: plain ASCII and well-formed UTF-8
// sequences (written raw, as the JSON library writes them).
bool plainInJson(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
#if defined(__SSE2__)
  // Sixteen bytes at a time (the last sixteen of a text taken where they overlap what was already
  // looked at, those bytes left out): a block of plain ASCII is passed at once; otherwise the first
  // byte that is not decides, a non-ASCII one being checked as a UTF-8 sequence before going on
  // from behind it (archive paths hold " → ").
  constexpr std::size_t kBlock = 16;
  while (n >= kBlock && i < n) {
    const std::size_t base = std::min(i, n - kBlock);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + base));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));  // 0x80 and up
    // Below the space (signed: 0x80 and up count as below, and are taken out again) or not plain.
    unsigned bad = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)))) & ~high;
    __m128i special = _mm_setzero_si128();
    for (const char c : {'\x7F', '"', '\\', '<', '>', '&'}) special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
    bad |= static_cast<unsigned>(_mm_movemask_epi8(special));
    const unsigned seen = (1u << (i - base)) - 1;  // bytes of the block already looked at
    const unsigned stop = (high | bad) & ~seen;
    if (stop == 0) {
      i = base + kBlock;
      continue;
    }
    const std::size_t at = base + static_cast<std::size_t>(__builtin_ctz(stop));
    if (bad & (1u << (at - base))) return false;
    const Utf8Char ch = decodeUtf8(text, at, Utf8Rule::Strict);
    if (!ch.valid) return false;
    i = at + ch.length;
  }
  if (n >= kBlock) return true;
#endif
  // Eight to fifteen bytes (most names and archive paths): the first eight and the last eight.
  if (n >= sizeof(std::uint64_t) && n < 2 * sizeof(std::uint64_t) && plainWord(text.data()) &&
      plainWord(text.data() + n - sizeof(std::uint64_t))) {
    return true;
  }
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (!kPlainJsonAscii[c]) return false;
      ++i;
      continue;
    }
    const Utf8Char ch = decodeUtf8(text, i, Utf8Rule::Strict);
    if (!ch.valid) return false;
    i += ch.length;
  }
  return true;
}

void appendJsonString(std::string& out, std::string_view text) {
  if (!plainInJson(text)) {
    out += jsonStringLiteral(text);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

std::string jsonStringLiteral(std::string_view text) {
  const std::string raw =
      nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  appendHtmlSafeJson(out, raw);
  return out;
}
