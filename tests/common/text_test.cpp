// The shared text helpers: UTF-8 under both rules, trimming, ASCII case, the two Unicode lower
// cases, hexadecimal digits and JSON text safe inside HTML.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/text.h"

namespace {

TEST(Utf8, DecodeUnderBothRules) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t at;
    // Loose, then Strict: valid, code point, length.
    bool looseValid;
    char32_t looseCp;
    std::size_t looseLength;
    bool strictValid;
    char32_t strictCp;
    std::size_t strictLength;
  };
  const std::vector<Case> cases = {
      {"ASCII", "A", 0, true, U'A', 1, true, U'A', 1},
      {"NUL", std::string(1, '\0'), 0, true, 0, 1, true, 0, 1},
      {"two bytes", "\xC3\xA9", 0, true, 0xE9, 2, true, 0xE9, 2},
      {"three bytes", "\xE2\x86\x92", 0, true, 0x2192, 3, true, 0x2192, 3},
      {"four bytes", "\xF0\x9F\x98\x80", 0, true, 0x1F600, 4, true, 0x1F600, 4},
      {"read at an offset", "a\xC3\xA9", 1, true, 0xE9, 2, true, 0xE9, 2},
      {"lone continuation byte", "\x80", 0, false, 0, 1, false, 0, 1},
      {"lead C0 (always overlong)", "\xC0\x80", 0, false, 0, 1, false, 0, 1},
      {"lead C1", "\xC1\xBF", 0, false, 0, 1, false, 0, 1},
      {"lead F5", "\xF5\x80\x80\x80", 0, false, 0, 1, false, 0, 1},
      {"lead FF", "\xFF", 0, false, 0, 1, false, 0, 1},
      {"cut short", "\xE2\x86", 0, false, 0, 1, false, 0, 1},
      {"bad continuation", "\xE2\x41\x92", 0, false, 0, 1, false, 0, 1},
      {"overlong three bytes", "\xE0\x80\x80", 0, true, 0, 3, false, 0, 1},
      {"overlong four bytes", "\xF0\x80\x80\x80", 0, true, 0, 4, false, 0, 1},
      {"surrogate", "\xED\xA0\x80", 0, true, 0xD800, 3, false, 0, 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, true, 0x110000, 4, false, 0, 1},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", 0, true, 0x10FFFF, 4, true, 0x10FFFF, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Utf8Char loose = decodeUtf8(c.text, c.at, Utf8Rule::Loose);
    EXPECT_EQ(loose.valid, c.looseValid);
    EXPECT_EQ(loose.cp, c.looseCp);
    EXPECT_EQ(loose.length, c.looseLength);
    const Utf8Char strict = decodeUtf8(c.text, c.at, Utf8Rule::Strict);
    EXPECT_EQ(strict.valid, c.strictValid);
    EXPECT_EQ(strict.cp, c.strictCp);
    EXPECT_EQ(strict.length, c.strictLength);
  }
}

TEST(Utf8, EncodeAtEveryLengthBoundary) {
  const std::vector<std::pair<char32_t, std::string>> cases = {
      {0x00, std::string(1, '\0')}, {0x7F, "\x7F"},         {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},          {0x800, "\xE0\xA0\x80"}, {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},     {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [cp, want] : cases) {
    std::string out = "x";
    appendUtf8(out, cp);
    EXPECT_EQ(out, "x" + want) << std::hex << static_cast<std::uint32_t>(cp);
    // What is written reads back as the same code point under the strict rule.
    const Utf8Char back = decodeUtf8(out, 1, Utf8Rule::Strict);
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(back.cp, cp);
    EXPECT_EQ(back.length, want.size());
  }
}

TEST(Trim, AsciiAndUnicodeSpaces) {
  struct Case {
    std::string in;
    std::string ascii;    // trimAsciiSpace
    std::string unicode;  // trimSpace
  };
  const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", nel = "\xC2\x85", thin = "\xE2\x80\x89";
  const std::vector<Case> cases = {
      {"", "", ""},
      {" \t\n\v\f\r", "", ""},
      {"  a b  ", "a b", "a b"},
      {"\ta\r\n", "a", "a"},
      {nbsp + "a" + nbsp, nbsp + "a" + nbsp, "a"},
      {ideographic + " a " + ideographic, ideographic + " a " + ideographic, "a"},
      {nel + thin + "a" + thin + nel, nel + thin + "a" + thin + nel, "a"},
      {"a" + nbsp + "b", "a" + nbsp + "b", "a" + nbsp + "b"},
      {nbsp, nbsp, ""},
      // Not spaces: an invalid byte, a zero-width space (U+200B), a cut-off no-break space.
      {"\xFF a \xFF", "\xFF a \xFF", "\xFF a \xFF"},
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},
      {"a\xC2", "a\xC2", "a\xC2"},
      {"\xA0" "a", "\xA0" "a", "\xA0" "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimAsciiSpace(c.in), c.ascii) << c.in;
    EXPECT_EQ(trimSpace(c.in), c.unicode) << c.in;
  }
  for (char c = 1; c < 127; ++c) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    EXPECT_EQ(isAsciiSpace(c), space) << int(c);
  }
}

TEST(AsciiCase, LowerEqualsAndEndsWith) {
  EXPECT_EQ(lowerAscii("PICS/ColorMap.PCX"), "pics/colormap.pcx");
  EXPECT_EQ(lowerAscii("\xC3\x89 @[`{ 09"), "\xC3\x89 @[`{ 09");  // only A-Z change
  EXPECT_EQ(lowerAscii('A'), 'a');
  EXPECT_EQ(lowerAscii('Z'), 'z');
  EXPECT_EQ(lowerAscii('@'), '@');
  EXPECT_EQ(lowerAscii('['), '[');

  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const std::vector<Case> equals = {
      {"", "", true},         {"Path", "path", true},  {"PATH", "pAtH", true}, {"path", "paths", false},
      {"path", "pat", false}, {"@", "`", false},        {"[", "{", false},      {"\xC3\x89", "\xC3\xA9", false},
      {"Content-Type", "content-type", true},
  };
  for (const Case& c : equals) EXPECT_EQ(equalsIgnoreAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;

  const std::vector<Case> endings = {
      {"mod/PICS/ColorMap.PCX", "pics/colormap.pcx", true},
      {"mypics/colormap.pcx", "pics/colormap.pcx", true},
      {"pics/colormap.pcx", "pics/colormap.pcx", true},
      {"ics/colormap.pcx", "pics/colormap.pcx", false},
      {"pics/colormap.pcx.bak", "pics/colormap.pcx", false},
      {"anything", "", true},
  };
  for (const Case& c : endings) EXPECT_EQ(endsWithIgnoreAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(UnicodeLowerCase, LibrarySortKey) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ABC/Def.WAL", "abc/def.wal"},
      {"\xC3\x89Z\xFF", "\xC3\xA9z\xEF\xBF\xBD"},                      // É, then an invalid byte
      {"\xCE\xA3\xD0\x96", "\xCF\x83\xD0\xB6"},                          // Σ Ж
      {"\xC4\x80", "\xC4\x81"},                                          // Ā: beyond Latin-1
      {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong: three replacements
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},          // surrogate
      {"\xE2\x86", "\xEF\xBF\xBD\xEF\xBF\xBD"},                          // cut short
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      // The same and different characters one after the other, with invalid bytes between them.
      {"\xC3\x89\xE2\x86\x92\xC3\x89\xC3\x89", "\xC3\xA9\xE2\x86\x92\xC3\xA9\xC3\xA9"},  // É→ÉÉ
      {"\xC3\x89\xFF\xC3\x89", "\xC3\xA9\xEF\xBF\xBD\xC3\xA9"},
      {"\xCE\xA3\xC3\x89\xCE\xA3" "A\xC3\x89", "\xCF\x83\xC3\xA9\xCF\x83" "a\xC3\xA9"},  // ΣÉΣAÉ
      {"\xEF\xBF\xBD\xC3\x89\xEF\xBF\xBD", "\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(lowerUnicode(in), want) << in;
  // Appending keeps what the text held before.
  for (const auto& [in, want] : cases) {
    std::string out = "Key:";
    appendLowerUnicode(out, in);
    EXPECT_EQ(out, "Key:" + want) << in;
  }
}

TEST(UnicodeLowerCase, ListingSortKey) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ABC", "abc"},
      {"\xC3\x89\xC3\x97", "\xC3\xA9\xC3\x97"},   // É, and × (U+00D7) that has no small form
      {"\xCE\xA3\xCE\xA2", "\xCF\x83\xCE\xA2"},   // Σ, and the unassigned U+03A2 stays
      {"\xD0\x96\xD0\x81", "\xD0\xB6\xD1\x91"},   // Ж, Ё (U+0401 -> U+0451)
      {"\xC4\x80", "\xC4\x80"},                   // Ā is not in the table
      {"\xFF" "A", "\xFF" "a"},                   // invalid bytes stay as they are
      {"\xE0\x80\x80", std::string(1, '\0')},     // a loosely valid overlong form is read as U+0000
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(lowerName(in), want) << in;
}

TEST(HexDigits, ValuesAndUpperCaseDigits) {
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    int want = -1;
    if (ch >= '0' && ch <= '9') want = ch - '0';
    if (ch >= 'a' && ch <= 'f') want = ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') want = ch - 'A' + 10;
    EXPECT_EQ(hexDigitValue(ch), want) << c;
  }
  const std::string digits = "0123456789ABCDEF";
  for (unsigned v = 0; v < 16; ++v) {
    EXPECT_EQ(upperHexDigit(v), digits[v]);
    EXPECT_EQ(hexDigitValue(upperHexDigit(v)), static_cast<int>(v));
  }
}

TEST(Json, HtmlSafeTextAndStringLiterals) {
  struct Case {
    std::string in;
    std::string literal;
  };
  const std::vector<Case> cases = {
      {"plain", "\"plain\""},
      {"<b>&amp;</b>", "\"\\u003cb\\u003e\\u0026amp;\\u003c/b\\u003e\""},
      {"quote \" backslash \\ slash /", "\"quote \\\" backslash \\\\ slash /\""},
      {"tab\tnewline\n", "\"tab\\tnewline\\n\""},
      {std::string("nul\0", 4), "\"nul\\u0000\""},
      {"\x7F", "\"\x7F\""},
      {"caf\xC3\xA9 \xE2\x86\x92", "\"caf\xC3\xA9 \xE2\x86\x92\""},  // UTF-8 stays raw
      {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},                  // replaced
      {"", "\"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsonStringLiteral(c.in), c.literal) << c.in;
    std::string appended = "[";
    appendJsonString(appended, c.in);
    EXPECT_EQ(appended, "[" + c.literal) << c.in;
  }

  std::string out = "prefix:";
  appendHtmlSafeJson(out, R"({"a":"<x>","b":"&"})");
  EXPECT_EQ(out, R"(prefix:{"a":"\u003cx\u003e","b":"\u0026"})");
}

// The literal the JSON library writes for a text, made HTML-safe: what appendJsonString must give.
std::string libraryLiteral(const std::string& text) {
  std::string out;
  appendHtmlSafeJson(out, nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return out;
}

TEST(Json, PlainTexts) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true}, {"textures/e1u1/floor1_3.wal", true}, {"a \xE2\x86\x92 b", true}, {"caf\xC3\xA9", true},
      {"\"", false}, {"\\", false}, {"<", false}, {">", false}, {"&", false}, {"\x1F", false},
      {std::string("\0", 1), false}, {"\xFF", false}, {"\xC3", false}, {"\xED\xA0\x80", false}, {"ok\x80", false},
  };
  for (const auto& [text, plain] : cases) EXPECT_EQ(plainInJson(text), plain) << text;
}

// Texts of every length around the sizes the check takes at a time, with one byte or character
// that decides at every place: the first, the last and each between.
TEST(Json, PlainTextsOfEveryLengthAndPlace) {
  const std::vector<std::pair<std::string, bool>> inserts = {
      {"\"", false}, {"\\", false}, {"<", false}, {">", false}, {"&", false}, {"\x1F", false}, {"\x7F", false},
      {std::string("\0", 1), false}, {"\x80", false}, {"\xFF", false}, {"\xC3", false},
      {"\xC3\xA9", true}, {"\xE2\x86\x92", true}, {"\xF0\x9F\x98\x80", true}, {" ", true}, {"~", true},
  };
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string base(length, 'a');
    EXPECT_TRUE(plainInJson(base)) << length;
    for (std::size_t at = 0; at <= length; ++at) {
      for (const auto& [insert, plain] : inserts) {
        const std::string text = base.substr(0, at) + insert + base.substr(at);
        EXPECT_EQ(plainInJson(text), plain) << "length " << length << ", at " << at << ": " << insert;
      }
    }
  }
}

TEST(Json, TheTextAfterAWellFormedCharacterIsStillLookedAt) {
  // As in an archive's path: " → " somewhere, and what follows it decides.
  const std::string arrow = "\xE2\x86\x92";
  const std::vector<std::pair<std::string, bool>> after = {
      {"\"", false}, {"<", false}, {"\x01", false}, {"\x80", false}, {"\xE2\x86", false}, {"\xC3\xA9", true}, {"b", true},
  };
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string base(length, 'a');
    for (std::size_t at = 0; at <= length; ++at) {
      const std::string withArrow = base.substr(0, at) + arrow + base.substr(at);
      EXPECT_TRUE(plainInJson(withArrow)) << "length " << length << ", arrow at " << at;
      for (std::size_t later = at + arrow.size(); later <= withArrow.size(); ++later) {
        for (const auto& [insert, plain] : after) {
          const std::string text = withArrow.substr(0, later) + insert + withArrow.substr(later);
          EXPECT_EQ(plainInJson(text), plain) << "length " << length << ", arrow at " << at << ", then at " << later << ": " << insert;
        }
      }
    }
  }
}

TEST(Json, StringLiteralsAgreeWithTheJsonLibrary) {
  // Each UTF-8 rule at its edge: the copied path must take exactly what the library writes raw.
  const std::vector<std::string> cases = {
      "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF",  // shortest and longest
      "\xC0\xAF", "\xC1\xBF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF",                                 // overlong
      "\xED\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xEE\x80\x80",                            // around the surrogates
      "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFE", "\xFF",               // beyond U+10FFFF
      "\x80", "\xBF", "\xC3", "\xE2\x86", "\xF0\x9F\x98", "\xE2\x86\x92\x92", "\xC3\xA9\xA9",          // cut short, left over
      "a \xE2\x86\x92 b", "\x7F", "\x1F", " ", "~", "\"", "\\", "<", ">", "&", "'", "/",
  };
  for (const std::string& c : cases) {
    std::string out = "[";
    appendJsonString(out, c);
    EXPECT_EQ(out, "[" + libraryLiteral(c)) << c;
    // Plain only when the library's literal is the text between quotes.
    if (plainInJson(c)) {
      EXPECT_EQ(libraryLiteral(c), "\"" + c + "\"") << c;
    }
  }
  // Random texts from pieces that meet every branch, with a fixed seed.
  const std::vector<std::string> pieces = {"a", "Z", " ", "\"", "\\", "<", "&", "\x01", "\x7F", "\xC3\xA9",
                                           "\xE2\x86\x92", "\xF0\x9F\x98\x80", "\xC3", "\xA9", "\xED\xA0\x80", "\xFF"};
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 8);
    for (int k = 0; k < n; ++k) text += pieces[rng() % pieces.size()];
    std::string out;
    appendJsonString(out, text);
    ASSERT_EQ(out, libraryLiteral(text)) << text;
    if (plainInJson(text)) {
      ASSERT_EQ(out, "\"" + text + "\"") << text;
    }
  }
}

}  // namespace
