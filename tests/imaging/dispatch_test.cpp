// Format dispatch and thumbnails.
#include <gtest/gtest.h>

#include "common/limits.h"
#include "imaging/decode.h"
#include "imaging/png.h"
#include "imaging/thumbnail.h"
#include "support/imaging_fixtures.h"

namespace {


// These tests feed small in-memory pictures to decodeImage and thumbnail and compare the results
// with values worked out by hand. Decoding is exercised in the order its rules apply: the size
// limit, then the format word, then the signature of the bytes for the words that share signature
// detection. Thumbnail tests first fix the output sizes, then use pictures whose pixels encode
// their own coordinates to show which source pixel was sampled.
Image solid(int width, int height) {
  Image im;
  im.width = width;
  im.height = height;
  im.rgba.assign(std::size_t(width) * height * 4, 255);
  return im;
}

std::string pngOf(int width, int height) { return encodePNG(solid(width, height)).value(); }

// Smallest GIF: 1 x 1, global table of 2 colours, one frame.
const std::string kTinyGif = std::string(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff"
    ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    35);

// The refused words include near misses: other letter cases, a leading dot and a trailing space,
// so matching has to be exact.
TEST(IsImage, ExactlyTheSevenFormatWords) {
  for (const char* yes : {"wal", "pcx", "tga", "png", "jpg", "jpeg", "gif"}) EXPECT_TRUE(isImage(yes)) << yes;
  for (const char* no : {"bmp", "webp", "", "WAL", "Png", ".png", "jpe", "tif", "pak", "wal "}) {
    EXPECT_FALSE(isImage(no)) << no;
  }
}

TEST(DecodeImage, SizeLimitComesFirstForEveryFormat) {
  // A valid 8 x 8 WAL padded to exactly 32 MiB passes; one byte more is refused for every word.
  std::string wal = fixtures::patternWAL(8, 8);
  // Growing the file leaves its header and pixels intact, so the decoder also has to accept the
  // trailing zeros.
  wal.resize(std::size_t(limits::kMaxFileBytes), '\0');
  Result<Image> atLimit = decodeImage(wal, "wal", 0, std::nullopt);
  ASSERT_TRUE(atLimit.ok()) << atLimit.error();
  EXPECT_EQ(atLimit->width, 8);
  wal.push_back('\0');
  // The list includes words that are unsupported or empty; they too must report the size, which
  // proves that the limit is checked before the word.
  for (const char* format : {"wal", "pcx", "tga", "png", "jpg", "jpeg", "gif", "bmp", "webp", ""}) {
    Result<Image> r = decodeImage(wal, format, 0, std::nullopt);
    ASSERT_FALSE(r.ok()) << format;
    EXPECT_EQ(r.error(), "image too large") << format;
  }
}

TEST(DecodeImage, DispatchByWordAndBySignature) {
  const std::string png = pngOf(5, 3);
  // A row has one of three outcomes: a positive width means success, a message means that exact
  // error, and neither means an error that starts with "png: ".
  struct Case {
    const char* what;
    std::string data;
    const char* format;
    int width;  // 0: expect the error below
    const char* message;
  };
  // Words for PNG, JPEG and GIF are interchangeable because the signature picks the decoder, which
  // is why a PNG named "jpg" succeeds. The cut PNG keeps its signature and 25-byte IHDR chunk (33
  // bytes) and ends 7 bytes into the next chunk.
  const std::vector<Case> cases = {
      {"png as png", png, "png", 5, nullptr},
      {"png as jpg", png, "jpg", 5, nullptr},
      {"png as jpeg", png, "jpeg", 5, nullptr},
      {"gif as png", kTinyGif, "png", 1, nullptr},
      {"gif as gif", kTinyGif, "gif", 1, nullptr},
      {"random bytes as jpg", "\x01\x02\x03\x04 not an image", "jpg", 0, "image: unknown format"},
      {"empty as gif", "", "gif", 0, "image: unknown format"},
      // "wal", "pcx" and "tga" take their own decoders whatever the bytes are.
      {"png start as wal", png.substr(0, 60), "wal", 0, "invalid WAL header"},
      {"png as tga", png, "tga", 0, "unsupported TGA size or color map"},
      {"png as pcx", png, "pcx", 0, "unsupported PCX encoding"},
      {"bmp", "BM....", "bmp", 0, "BMP not yet supported"},
      {"webp", png, "webp", 0, "unsupported format webp"},
      {"empty word", png, "", 0, "unsupported format "},
      {"upper case", png, "PNG", 0, "unsupported format PNG"},
      // A decoder's own failure passes through.
      {"cut png", png.substr(0, 40), "png", 0, nullptr},
  };
  for (const auto& c : cases) {
    Result<Image> r = decodeImage(c.data, c.format, 0, std::nullopt);
    if (c.width > 0) {
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
      EXPECT_EQ(r->width, c.width) << c.what;
    } else if (c.message) {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error(), c.message) << c.what;
    } else {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error().rfind("png: ", 0), 0u) << c.what << ": " << r.error();
    }
  }
}

TEST(DecodeImage, MipOnlyForWalPaletteOnlyForWalAndPcx) {
  const std::string wal = fixtures::patternWAL(64, 64);
  const Palette palette = fixtures::testPalette();
  // Each level halves the sides, so level 2 of 64 is 64 / 4 = 16.
  Result<Image> level2 = decodeImage(wal, "wal", 2, palette);
  ASSERT_TRUE(level2.ok());
  EXPECT_EQ(level2->width, 16);
  // walPattern level 2 at (0,0) is index 100; testPalette entry 100 is (100, 155, 188).
  EXPECT_EQ(fixtures::pixel(*level2, 0, 0), (std::array<std::uint8_t, 4>{100, 155, 188, 255}));
  const std::string pcx = fixtures::makePCX(std::vector<std::uint8_t>(16 * 8, 100), 16, 8, nullptr);
  // Level 3 would shrink 16 to 2 if it applied to PCX; the width must stay 16. The file is made
  // without a palette of its own, so the colour checked below comes from the one passed in.
  Result<Image> pcxImage = decodeImage(pcx, "pcx", 3, palette);
  ASSERT_TRUE(pcxImage.ok()) << pcxImage.error();
  EXPECT_EQ(pcxImage->width, 16);
  EXPECT_EQ(fixtures::pixel(*pcxImage, 0, 0), (std::array<std::uint8_t, 4>{100, 155, 188, 255}));
}

TEST(Thumbnail, SidesAreCutNotRounded) {
  struct Case {
    int w, h, tw, th;
  };
  // The longer side is scaled towards 220 and fractions are dropped: 640 x 480 gives 480 * 220 /
  // 640 = 165. For 300 x 100 exact arithmetic would give 220, yet 219 is expected, so rounding or
  // reordering the calculation breaks this row. A side that would fall to 0 becomes 1, as with
  // 5000 x 3, and pictures already within 220 keep their size.
  for (const Case c : {Case{512, 256, 220, 110}, Case{640, 480, 220, 165}, Case{300, 100, 219, 73},
                       Case{100, 300, 73, 219}, Case{1000, 1, 220, 1}, Case{1, 1000, 1, 220}, Case{64, 64, 64, 64},
                       Case{220, 220, 220, 220}, Case{221, 221, 220, 220}, Case{220, 50, 220, 50},
                       Case{5000, 3, 220, 1}, Case{512, 512, 220, 220}}) {
    const Image t = thumbnail(solid(c.w, c.h), 220);
    EXPECT_EQ(t.width, c.tw) << c.w << " x " << c.h;
    EXPECT_EQ(t.height, c.th) << c.w << " x " << c.h;
    EXPECT_EQ(t.rgba.size(), std::size_t(c.tw) * c.th * 4);
  }
}

TEST(Thumbnail, NearestNeighbourSamples) {
  // Each source pixel carries its coordinates: R = x & 255, G = x >> 8, B = y & 255, A = y >> 8.
  auto coded = [](int w, int h) {
    // Coordinates reach 439, too large for one byte, so each takes two channels. Alpha is 0 for
    // rows below 256, so sampling must copy colours even from fully transparent pixels.
    Image im;
    im.width = w;
    im.height = h;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        im.rgba.insert(im.rgba.end(), {std::uint8_t(x & 255), std::uint8_t(x >> 8), std::uint8_t(y & 255),
                                       std::uint8_t(y >> 8)});
      }
    }
    return im;
  };
  auto source = [](const Image& t, int x, int y) {
    // Reverses the coding; the shift binds tighter than the or, so 182 and 1 give 182 + 256 = 438.
    // Blended neighbours would decode to wrong coordinates.
    const auto p = fixtures::pixel(t, x, y);
    return std::pair{p[0] | p[1] << 8, p[2] | p[3] << 8};
  };
  // 440 x 440 halves exactly: (x, y) comes from (2x, 2y).
  const Image half = thumbnail(coded(440, 440), 220);
  EXPECT_EQ(source(half, 0, 0), (std::pair{0, 0}));
  EXPECT_EQ(source(half, 219, 219), (std::pair{438, 438}));
  EXPECT_EQ(source(half, 100, 7), (std::pair{200, 14}));
  // 300 x 100 -> 219 x 73: column 218 comes from 218 * 300 / 219 = 298 (298.6 cut), row 72 from
  // 72 * 100 / 73 = 98 (98.6 cut), column 73 from exactly 100.
  const Image cut = thumbnail(coded(300, 100), 220);
  EXPECT_EQ(source(cut, 218, 72), (std::pair{298, 98}));
  EXPECT_EQ(source(cut, 73, 0), (std::pair{100, 0}));
  // 300 / 219 and 100 / 73 are both about 1.37, cut to 1.
  EXPECT_EQ(source(cut, 1, 1), (std::pair{1, 1}));
  // Small images come back unchanged, pixels included.
  const Image small = coded(30, 20);
  EXPECT_EQ(thumbnail(small, 220).rgba, small.rgba);
}

}  // namespace
