// Viewer pictures of at most 256 colours travel as indexed PNGs: the colour table holds every
// colour once, each pixel names its own colour, alphas go into tRNS, and every decoder (ours,
// Pillow) gets back exactly the pixels the RGB or RGBA encoding of the same picture gives. Pictures
// of more colours keep the RGB or RGBA encoding.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "imaging/decode.h"
#include "imaging/indexed.h"
#include "imaging/png.h"
#include "imaging/serve.h"
#include "imaging/thumbnail.h"
#include "support/imaging_fixtures.h"

namespace {

// A picture whose pixel i has colour(i).
template <typename Colour>
Image pictureOf(int width, int height, Colour colour) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
  for (int i = 0; i < width * height; ++i) {
    const std::array<std::uint8_t, 4> c = colour(i);
    std::memcpy(&image.rgba[std::size_t(i) * 4], c.data(), 4);
  }
  return image;
}

// The PNG's colour type byte (IHDR) and whether it holds a chunk of this type.
int colourType(const std::string& png) { return static_cast<unsigned char>(png.at(25)); }
bool hasChunk(const std::string& png, const char* type) { return png.find(type) != std::string::npos; }

struct IndexedCase {
  const char* name;
  Image picture;
  bool indexed;      // expected: written as an indexed PNG
  bool transparent;  // expected: with a tRNS chunk
};

std::vector<IndexedCase> indexedCases() {
  const Palette palette = fixtures::testPalette();
  auto fromPalette = [&](int i) {
    const int k = (i * 37 + i / 7) & 255;
    return std::array<std::uint8_t, 4>{palette[k * 3], palette[k * 3 + 1], palette[k * 3 + 2], 255};
  };
  return {
      {"one colour", pictureOf(5, 3, [](int) { return std::array<std::uint8_t, 4>{9, 8, 7, 255}; }), true, false},
      {"all 256 palette colours", pictureOf(64, 40, fromPalette), true, false},
      {"256 colours with alphas",
       pictureOf(32, 32, [](int i) { return std::array<std::uint8_t, 4>{std::uint8_t(i & 255), 3, 4, std::uint8_t(i & 255)}; }),
       true, true},
      {"same colour, two alphas",
       pictureOf(4, 4, [](int i) { return std::array<std::uint8_t, 4>{10, 20, 30, std::uint8_t(i % 2 ? 0 : 255)}; }),
       true, true},
      {"257 colours",
       pictureOf(257, 2, [](int i) { return std::array<std::uint8_t, 4>{std::uint8_t(i & 255), std::uint8_t(i >> 8), 0, 255}; }),
       false, false},
      {"257 colours with alphas",
       pictureOf(257, 1, [](int i) { return std::array<std::uint8_t, 4>{std::uint8_t(i & 255), std::uint8_t(i >> 8), 0, 128}; }),
       false, false},
      {"one pixel", pictureOf(1, 1, [](int) { return std::array<std::uint8_t, 4>{1, 2, 3, 0}; }), true, true},
  };
}

TEST(IndexedColours, EveryPixelNamesItsOwnColourOnce) {
  for (const IndexedCase& c : indexedCases()) {
    SCOPED_TRACE(c.name);
    const std::optional<IndexedImage> indexed = indexColours(c.picture);
    ASSERT_EQ(indexed.has_value(), c.indexed);
    if (!indexed) continue;
    EXPECT_EQ(indexed->width, c.picture.width);
    EXPECT_EQ(indexed->height, c.picture.height);
    EXPECT_EQ(indexed->opaque, !c.transparent);
    std::set<std::array<std::uint8_t, 4>> distinct(indexed->colours.begin(), indexed->colours.end());
    EXPECT_EQ(distinct.size(), indexed->colours.size()) << "a colour listed twice";
    ASSERT_EQ(indexed->indices.size(), c.picture.rgba.size() / 4);
    for (std::size_t i = 0; i < indexed->indices.size(); ++i) {
      ASSERT_LT(indexed->indices[i], indexed->colours.size());
      ASSERT_EQ(0, std::memcmp(indexed->colours[indexed->indices[i]].data(), &c.picture.rgba[i * 4], 4)) << "pixel " << i;
    }
  }
}

TEST(IndexedColours, RefusesPicturesWithoutPixels) {
  Image empty;
  EXPECT_FALSE(indexColours(empty).has_value());
  Image shortRows = pictureOf(2, 2, [](int) { return std::array<std::uint8_t, 4>{0, 0, 0, 255}; });
  shortRows.rgba.pop_back();
  EXPECT_FALSE(indexColours(shortRows).has_value());
}

// The viewer's PNG of each picture: indexed or not as expected, and decoded by us to exactly the
// pixels of the picture, as the preview encoding of the same picture is.
TEST(IndexedColours, ViewerPNGHoldsTheSamePixels) {
  for (const IndexedCase& c : indexedCases()) {
    SCOPED_TRACE(c.name);
    std::string viewer, plain;
    ASSERT_TRUE(encodePNGWith(c.picture, kViewerPng, viewer));
    ASSERT_TRUE(encodePNGWith(c.picture, kPreviewPng, plain));
    EXPECT_EQ(colourType(viewer) == 3, c.indexed);
    EXPECT_EQ(hasChunk(viewer, "tRNS"), c.transparent);
    // The colour table costs up to 1,280 bytes: smaller once there are more pixels than that.
    if (c.indexed && c.picture.width * c.picture.height >= 1024) {
      EXPECT_LT(viewer.size(), plain.size());
    }
    const Result<Image> ours = decodePNG(viewer);
    ASSERT_TRUE(ours) << ours.error();
    EXPECT_EQ(ours->rgba, c.picture.rgba);
  }
}

// A WAL and a PCX drawn through the palette, as full previews and thumbnails (a 256 x 128 WAL is cut
// to 220 x 110): Pillow decodes the indexed replies to exactly the pixels of the RGB replies.
TEST(IndexedColours, PaletteTexturesMatchPillow) {
  if (!fixtures::Pillow::available()) GTEST_SKIP() << "python3 with PIL (python3-pil) not found";
  const Palette palette = fixtures::testPalette();
  std::vector<std::uint8_t> pcxIndices(40 * 30);
  for (std::size_t i = 0; i < pcxIndices.size(); ++i) pcxIndices[i] = std::uint8_t((i * 13) & 255);
  struct Texture {
    const char* name;
    std::string bytes;
    std::string format;
    int mip;
    bool thumb;
  };
  const std::vector<Texture> textures = {
      {"WAL thumbnail", fixtures::patternWAL(256, 128), "wal", 0, true},
      {"WAL preview", fixtures::patternWAL(64, 64), "wal", 0, false},
      {"WAL mip 2", fixtures::patternWAL(64, 32), "wal", 2, false},
      {"PCX preview", fixtures::makePCX(pcxIndices, 40, 30, &palette), "pcx", 0, false},
  };
  std::vector<std::string> replies;
  std::vector<Image> expected;
  for (const Texture& t : textures) {
    const Result<std::string> png = previewPNG(t.bytes, t.format, t.mip, t.thumb, palette);
    ASSERT_TRUE(png) << t.name;
    EXPECT_EQ(colourType(*png), 3) << t.name << " is an indexed PNG";
    replies.push_back(*png);
    // The picture itself, straight from the decoder, as the RGB encoding held it.
    const Result<Image> decoded = decodeImage(t.bytes, t.format, t.mip, palette);
    ASSERT_TRUE(decoded) << t.name;
    expected.push_back(t.thumb ? thumbnail(*decoded, kThumbnailBound) : *decoded);
    const Result<Image> ours = decodePNG(*png);
    ASSERT_TRUE(ours) << t.name;
    EXPECT_EQ(ours->rgba, expected.back().rgba) << t.name;
  }
  EXPECT_EQ(expected[0].width, 220);
  EXPECT_EQ(expected[0].height, 110);
  const auto pillow = fixtures::Pillow::decode(replies);
  for (std::size_t i = 0; i < textures.size(); ++i) {
    SCOPED_TRACE(textures[i].name);
    ASSERT_TRUE(pillow[i].has_value());
    EXPECT_EQ(pillow[i]->width, expected[i].width);
    EXPECT_EQ(pillow[i]->height, expected[i].height);
    EXPECT_EQ(pillow[i]->rgba, expected[i].rgba);
  }
}

}  // namespace
