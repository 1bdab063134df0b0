// Text helpers shared by every layer: UTF-8 decoding and encoding, white-space trimming, ASCII
// letter case, hexadecimal digits, Unicode lower case for sorting, and JSON text safe inside HTML.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// ---- UTF-8 ---------------------------------------------------------------------------------------

// How strictly a sequence is read. Both accept only a lead byte from C2 to F4 followed by the
// continuation bytes it announces; Strict also refuses overlong forms, surrogates and code points
// above U+10FFFF.
enum class Utf8Rule { Loose, Strict };

// One sequence read at s[at] (at < s.size()). An ASCII byte is valid with length 1; anything the
// rule refuses is invalid with length 1 (and cp 0).
struct Utf8Char {
  char32_t cp = 0;
  std::size_t length = 1;
  bool valid = false;
};
Utf8Char decodeUtf8(std::string_view s, std::size_t at, Utf8Rule rule);

// Appends the code point as UTF-8 (one to four bytes; the caller passes at most U+10FFFF).
void appendUtf8(std::string& out, char32_t cp);

// ---- White space ---------------------------------------------------------------------------------

// True for the six ASCII white-space bytes: space, tab, line feed, vertical tab, form feed, return.
bool isAsciiSpace(char c);

// Drops ASCII white space at both ends.
std::string_view trimAsciiSpace(std::string_view s);

// Drops white space at both ends: ASCII white space and the Unicode spaces (no-break space,
// U+0085, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000), UTF-8 encoded.
std::string_view trimSpace(std::string_view s);

// ---- ASCII letter case ---------------------------------------------------------------------------

inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with A-Z made a-z; every other byte stays as it is.
std::string lowerAscii(std::string_view s);

// True when a and b are equal once A-Z are made a-z on both sides.
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);
// True when s ends with tail, compared as equalsIgnoreAsciiCase does.
bool endsWithIgnoreAsciiCase(std::string_view s, std::string_view tail);

// ---- Unicode lower case for sorting --------------------------------------------------------------

// Unicode lower case of UTF-8 text as the C library's UTF-8 locale knows it; every byte that is
// not part of a strictly valid sequence becomes U+FFFD. The sort key of the library's index.
std::string lowerUnicode(std::string_view text);
// The same lower case appended to out.
void appendLowerUnicode(std::string& out, std::string_view text);

// The name lower-cased for comparison: ASCII, Latin-1, Greek and Cyrillic capitals become small
// letters; every byte that is not part of a loosely valid sequence stays as it is. The sort key
// of the archive listing.
std::string lowerName(std::string_view s);

// ---- Hexadecimal digits --------------------------------------------------------------------------

// The value of 0-9, a-f or A-F; -1 for any other character.
int hexDigitValue(char c);

// The upper-case digit of a value from 0 to 15.
char upperHexDigit(unsigned value);

// ---- JSON ----------------------------------------------------------------------------------------

// Appends JSON text with every "<", ">" and "&" written as \u003c, \u003e and \u0026, so that
// the text can stand inside an HTML page. These characters only occur inside strings in JSON text,
// so the replacement keeps the value exact.
void appendHtmlSafeJson(std::string& out, std::string_view jsonText);

// The text as one JSON string literal, quotes included: UTF-8 written raw, invalid bytes replaced
// by U+FFFD, and "<", ">" and "&" escaped as appendHtmlSafeJson does.
std::string jsonStringLiteral(std::string_view text);
// The same literal appended to out; a text that needs no escape nor replacement (printable ASCII and
// well-formed UTF-8, the usual case) is copied as it is, without building a JSON value.
void appendJsonString(std::string& out, std::string_view text);
// True for a text whose literal is the text itself between quotes: printable ASCII other than the
// quote, the backslash, "<", ">" and "&", and well-formed UTF-8 (false for any other, also where the
// literal would be the same all the same, as for DEL).
bool plainInJson(std::string_view text);
