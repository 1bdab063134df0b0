// Preview and download replies of one texture's bytes, and the file names downloads are offered under.
#include <gtest/gtest.h>

#include "app/image_replies.h"
#include "common/limits.h"
#include "imaging/png.h"
#include "support/imaging_fixtures.h"

namespace {


std::string header(const Reply& r, const std::string& name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return "<none>";
}

// On a decoding failure the test is marked failed and an empty image is returned, so the caller's
// size checks fail too and no missing value is read.
Image decodedBody(const Reply& r) {
  Result<Image> image = decodePNG(r.body);
  EXPECT_TRUE(image.ok()) << image.error();
  return image.ok() ? *image : Image{};
}

TEST(ServeImage, MipAndThumbParameters) {
  MemoryBudget budget{limits::kBudgetCapBytes, limits::kBudgetSmallBytes};
  const std::string wal = fixtures::patternWAL(64, 64);
  // Wider than the 220 pixels of a thumbnail, so shrinking shows in the width; the 64-pixel
  // texture is too small to be shrunk.
  const std::string big = fixtures::patternWAL(512, 512);
  const std::string pcx = fixtures::makePCX(std::vector<std::uint8_t>(64 * 64, 3), 64, 64, nullptr);
  struct Case {
    const char* mip;
    const char* thumb;
    const std::string* data;
    const char* format;
    int width;
  };
  // The width shows which level was served: 64 >> 2 is 16. "+3" and "03" count as 3, while a level
  // out of range, a negative, overflowing or non-numeric value falls back to level 0, and a PCX
  // has no smaller levels to pick. Only the exact thumb value "1" asks for a thumbnail. It is made
  // from the chosen level and never enlarges: level 1 of the big texture is 256 wide and comes out
  // at 220, level 3 is 64 and stays 64.
  for (const Case c : {Case{"2", "", &wal, "wal", 16}, Case{"", "", &wal, "wal", 64}, Case{"0", "", &wal, "wal", 64},
                       Case{"1", "", &wal, "wal", 32}, Case{"3", "", &wal, "wal", 8}, Case{"+3", "", &wal, "wal", 8},
                       Case{"03", "", &wal, "wal", 8}, Case{"9", "", &wal, "wal", 64}, Case{"-1", "", &wal, "wal", 64},
                       Case{"abc", "", &wal, "wal", 64}, Case{"2.0", "", &wal, "wal", 64}, Case{" 2", "", &wal, "wal", 64},
                       Case{"99999999999999999999", "", &wal, "wal", 64}, Case{"2", "", &pcx, "pcx", 64},
                       Case{"", "1", &wal, "wal", 64}, Case{"", "1", &big, "wal", 220}, Case{"", "true", &big, "wal", 512},
                       Case{"", "01", &big, "wal", 512}, Case{"1", "1", &big, "wal", 220}, Case{"3", "1", &big, "wal", 64}}) {
    const Reply r = serveImage(c.mip, c.thumb, *c.data, c.format, std::nullopt, budget);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(header(r, "Content-Type"), "image/png");
    EXPECT_EQ(header(r, "Cache-Control"), "private, max-age=1800");
    EXPECT_EQ(decodedBody(r).width, c.width) << "mip '" << c.mip << "' thumb '" << c.thumb << "'";
  }
}

TEST(ServeImage, ShowsThePixelsWithThePalette) {
  MemoryBudget budget{limits::kBudgetCapBytes, limits::kBudgetSmallBytes};
  const auto levels = fixtures::walPattern(32, 32);
  const Palette palette = fixtures::testPalette();
  const Reply r = serveImage("1", "", fixtures::makeWAL(32, 32, levels), "wal", palette, budget);
  ASSERT_EQ(r.status, 200);
  const Image image = decodedBody(r);
  ASSERT_EQ(image.width, 16);
  for (int i = 0; i < 16 * 16; ++i) {
    // Level 1 of a 32x32 texture is 16x16, stored row by row. The expected colour follows from the
    // index: 100 gives red 100, green 155 and blue 700 & 255 = 188, with full alpha.
    const int v = levels[1][i];
    ASSERT_EQ(fixtures::pixel(image, i % 16, i / 16),
              (std::array<std::uint8_t, 4>{std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t((7 * v) & 255), 255}));
  }
}

TEST(ServeImage, DecodeFailuresAre422WithTheMessage) {
  MemoryBudget budget{limits::kBudgetCapBytes, limits::kBudgetSmallBytes};
  // One byte over the limit, the smallest size that must be refused as too large.
  std::string huge(std::size_t(limits::kMaxFileBytes) + 1, '\0');
  struct Case {
    std::string data;
    const char* format;
    const char* message;
  };
  // The 99 zero bytes are one short of a WAL header. Each row reaches a different refusal, and
  // thumb is set throughout to show that it does not alter the message.
  for (const Case& c : {Case{std::string(99, '\0'), "wal", "invalid WAL header"}, Case{"BM", "bmp", "BMP not yet supported"},
                        Case{"x", "webp", "unsupported format webp"}, Case{"zzzz", "png", "image: unknown format"},
                        Case{huge, "tga", "image too large"}, Case{"short", "tga", "truncated TGA"}}) {
    const Reply r = serveImage("", "1", c.data, c.format, std::nullopt, budget);
    EXPECT_EQ(r.status, 422) << c.message;
    EXPECT_EQ(r.body, std::string(c.message) + "\n");
    EXPECT_EQ(header(r, "Content-Type"), "text/plain; charset=utf-8");
    // An error carries no caching header, unlike a served preview, which may be kept for 1800
    // seconds.
    EXPECT_EQ(header(r, "Cache-Control"), "<none>");
  }
}

TEST(ExportData, OriginalBytesOrPngOfLevelZeroUnderTheRightName) {
  MemoryBudget budget{limits::kBudgetCapBytes, limits::kBudgetSmallBytes};
  const std::string wal = fixtures::patternWAL(64, 32);
  struct Case {
    const char* name;
    const char* as;
    const char* offered;
  };
  // Only the exact word "original" returns the stored bytes; an empty value or "Original" gives a
  // PNG. For a PNG the extension is replaced first and unsuitable characters are dropped after: in
  // "dir.v2/noext" the dot belongs to the folder, so ".png" is appended and the slash then
  // disappears, giving "dir.v2noext.png". A name with nothing left becomes "texture".
  for (const Case c : {Case{"wall.wal", "png", "wall.png"}, Case{"wall.wal", "", "wall.png"},
                       Case{"wall.wal", "Original", "wall.png"}, Case{"a.b.tga", "png", "a.b.png"},
                       Case{"noext", "png", "noext.png"}, Case{"dir.v2/noext", "png", "dir.v2noext.png"},
                       Case{"e1u1/wall.wal", "png", "e1u1wall.png"}, Case{".hidden", "png", ".png"},
                       Case{"\"q\";x.wal", "png", "qx.png"}, Case{"wall.wal", "original", "wall.wal"},
                       Case{"\xc3\xa4\\/\t;.wal", "original", ".wal"}, Case{"\xc3\xa4/\";", "original", "texture"}}) {
    const Reply r = exportData(wal, c.name, "wal", c.as, std::nullopt, budget);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(header(r, "Content-Disposition"), std::string("attachment; filename=\"") + c.offered + "\"") << c.name;
    if (std::string(c.as) == "original") {
      EXPECT_EQ(header(r, "Content-Type"), "application/octet-stream");
      EXPECT_EQ(r.body, wal);
    } else {
      EXPECT_EQ(header(r, "Content-Type"), "image/png");
      const Image image = decodedBody(r);
      EXPECT_EQ(image.width, 64);  // always level 0, never a thumbnail
      EXPECT_EQ(image.height, 32);
    }
    EXPECT_EQ(header(r, "Cache-Control"), "<none>");
  }
}

TEST(ExportData, OriginalNeverDecodesAndIsNotLimitedHere) {
  MemoryBudget budget{limits::kBudgetCapBytes, limits::kBudgetSmallBytes};
  const std::string huge(std::size_t(limits::kMaxFileBytes) + 1, 'x');
  const std::string garbage = "garbage";
  for (const std::string* data : {&huge, &garbage}) {
    const Reply r = exportData(*data, "x.tga", "tga", "original", std::nullopt, budget);
    EXPECT_EQ(r.status, 200);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the whole oversized string.
    EXPECT_TRUE(r.body == *data);
  }
  // The same bytes fail as soon as a PNG is asked for, which shows that the size limit and the
  // format checks belong to decoding and not to the download itself.
  const Reply bad = exportData("garbage", "x.tga", "tga", "png", std::nullopt, budget);
  EXPECT_EQ(bad.status, 422);
  EXPECT_EQ(bad.body, "truncated TGA\n");
  const Reply tooBig = exportData(huge, "x.wal", "wal", "", std::nullopt, budget);
  EXPECT_EQ(tooBig.status, 422);
  EXPECT_EQ(tooBig.body, "image too large\n");
}

TEST(SafeFilename, KeepsPrintableAsciiOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Kept are the bytes from space to "~" except quote, semicolon, slash and backslash; 0x1f and
  // 0x7f lie just outside. A UTF-8 letter loses all its bytes, so "wäll.png" becomes "wll.png".
  // Some literals are split because a hex escape would otherwise swallow a following "a", "b", "c"
  // or "5".
  for (const Case c : {Case{"wall.png", "wall.png"}, Case{"w\xc3\xa4ll.png", "wll.png"}, Case{"\xc3\xbc" "a", "a"},
                       Case{"a;b/c\"d\\e\tf", "abcdef"}, Case{"\xc3\xa4\xc3\xbc;/\"\\\t", "texture"}, Case{"", "texture"},
                       Case{"\xff\xfe" "ok", "ok"}, Case{"\xe2\x82\xac" "5", "5"}, Case{" ~!", " ~!"},
                       Case{"a\x7f" "b\x1f" "c", "abc"}, Case{"it's (1).png", "it's (1).png"}}) {
    EXPECT_EQ(safeFilename(c.in), c.out) << c.in;
  }
}

}  // namespace
