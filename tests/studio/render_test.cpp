// The render pipeline: sizes, the imported base, the paint overlay, thread independence.
#include <gtest/gtest.h>

#include <cstring>

#include "common/limits.h"
#include "imaging/png.h"
#include "imaging/probe.h"
#include "studio/construction.h"
#include "studio/creative.h"
#include "studio/import.h"
#include "studio/layers.h"
#include "studio/material.h"
#include "studio/render.h"
#include "studio/vocab.h"
#include "studio_fixtures.h"

using fixtures::at;

namespace {

// The text is stored unchecked, so the tests can also pass input that is not base64 at all.
StudioRequest importRecipe(const std::string& base64) {
  StudioRequest r = fixtures::recipe("import");
  r.InputImage = base64;
  return r;
}

// A source whose pixel (x, y) is (x, y, x ^ y) with alpha 255.
Image importGradient(int w, int h) {
  Image im = fixtures::solid(w, h, 0, 0, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = at(im, x, y);
      // The cast keeps the low 8 bits, so a channel names its coordinate uniquely only up to 256
      // pixels on a side.
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      // Ties the two coordinates together: source pixel (99, 49) gets 82 here.
      p[2] = static_cast<std::uint8_t>(x ^ y);
    }
  }
  return im;
}

}  // namespace

TEST(Render, OutputEdgeAndCheckOrder) {
  const StudioRequest r = fixtures::recipe();
  // 7 and 1025 lie just outside the accepted range, whose ends 8 and 1024 are rendered below.
  for (int n : {7, 1025, 0, -8}) {
    auto img = renderStudio(n, r);
    ASSERT_FALSE(img) << n;
    EXPECT_EQ(img.error(), "Invalid output dimensions");
  }
  for (int n : {8, 1024}) {
    auto img = renderStudio(n, r);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, n);
    EXPECT_EQ(img->height, n);
    // Four bytes a pixel with no row padding: 256 bytes at edge 8, 4194304 at edge 1024.
    EXPECT_EQ(img->rgba.size(), static_cast<std::size_t>(n) * n * 4);
  }
  StudioRequest bad = r;
  bad.Size = 100;
  // Both the edge and the recipe are wrong here, and the recipe's message must win, which pins the
  // order of the two checks. Size is the recipe's native size and is separate from the edge passed
  // in.
  auto img = renderStudio(7, bad);
  ASSERT_FALSE(img);
  EXPECT_EQ(img.error(), "Native size must be 64, 128, 256 or 512");
}

TEST(Render, PixelsAreGeneratedAtTheirCentres) {
  StudioRequest r = fixtures::recipe("floor");
  r.Fasteners = 0.7;
  auto img = renderStudio(256, r);
  ASSERT_TRUE(img);
  // Three corners and one inner pixel. A mistake in the half-pixel offset or a swap of x and y
  // would show at (17, 200) or (255, 0).
  for (auto [x, y] : {std::pair{0, 0}, {255, 255}, {17, 200}, {255, 0}}) {
    // The half moves the sample from the pixel's corner to its middle: pixel 0 is taken at 0.5 /
    // 256 = 0.00195 and pixel 255 at 0.99805, so neither 0 nor 1 is sampled.
    const Pixel p = materialPixel((x + 0.5) / 256, (y + 0.5) / 256, r);
    const std::uint8_t* q = at(*img, x, y);
    EXPECT_EQ(q[0], p.r);
    EXPECT_EQ(q[1], p.g);
    EXPECT_EQ(q[2], p.b);
    EXPECT_EQ(q[3], 255);
  }
}

TEST(Render, SameBytesForAnyThreadCount) {
  for (std::string_view style : industrialStyles) {
    StudioRequest r = fixtures::recipe(std::string(style));
    r.Fasteners = 0.8;
    r.Wear = 0.9;
    // The single-threaded picture is the reference. An edge of 203 does not divide evenly by 2, 3
    // or 8, so the rows cannot be shared out equally for those counts.
    auto one = renderStudio(203, r, 1);
    ASSERT_TRUE(one) << one.error();
    // 203 threads is one for each row, and 1000 is more than there are rows, so some threads would
    // have nothing to paint.
    for (int threads : {2, 3, 8, 203, 1000}) {
      auto many = renderStudio(203, r, threads);
      ASSERT_TRUE(many);
      EXPECT_TRUE(one->rgba == many->rgba) << style << " with " << threads << " threads";
    }
    // Without a count the render chooses its own, which must not show in the bytes either.
    auto automatic = renderStudio(203, r);
    ASSERT_TRUE(automatic);
    EXPECT_TRUE(one->rgba == automatic->rgba) << style;
  }
}

// The layers are drawn over each band of the base by the thread that painted it: for every family
// painted in bands, any number of threads gives the bytes of the whole base painted first and the
// layers drawn over it afterwards.
TEST(Render, LayersDrawnOverEachBandGiveTheBytesOfLayersOverTheWholeBase) {
  struct Case {
    const char* style;
    int n;
  };
  // The sizes include 8, the smallest edge accepted, where the bands are at their thinnest.
  const Case cases[] = {{"stone", 203}, {"armored", 64}, {"panel", 97}, {"stone", 8}, {"floor", 130}};
  for (const Case& c : cases) {
    StudioRequest layered = fixtures::recipe(c.style);
    // Varies the layers from one counter. The sixth, stains, has k = 5: opacity 0.75, scale 8,
    // angle 30, normal blend and seed 10.
    int k = 0;
    for (const char* type : {"grain", "panelgrid", "marble", "cracks", "dots", "stains", "hex", "chevron"}) {
      StudioLayer l;
      l.Type = type;
      l.Color = k % 2 ? "#40c0e0" : "#a02010";
      l.Opacity = 0.4 + 0.07 * k;
      l.Scale = 3 + k;
      l.Width = 0.05;
      // Falls to k = 0, 3 and 6, so grain, cracks and hex multiply and the others blend normally.
      l.Blend = k % 3 == 0 ? "multiply" : "normal";
      l.Angle = k == 5 ? 30 : 0;
      // The counter moves on here, so a line that uses k has to stand above this one to belong to
      // the same layer.
      l.Seed = 5 + k++;
      l.Enabled = true;
      layered.Layers.push_back(l);
    }
    // Copied from the layered recipe and then stripped, so the two differ in their layers and
    // nothing else.
    StudioRequest plain = layered;
    plain.Layers.clear();
    auto base = renderStudio(c.n, plain, 1);
    ASSERT_TRUE(base) << base.error();
    // The reference is made in two separate steps: the whole base on one thread, then the layers
    // over the finished picture.
    const Image want = applyCreativeLayers(*base, layered);
    // If the layers drew nothing, the comparison below would pass without testing them.
    ASSERT_NE(want.rgba, base->rgba) << c.style;
    // The last count equals the edge, one thread for each row.
    for (int threads : {1, 2, 3, 7, c.n}) {
      auto got = renderStudio(c.n, layered, threads);
      ASSERT_TRUE(got) << got.error();
      EXPECT_TRUE(got->rgba == want.rgba) << c.style << " " << c.n << " with " << threads << " threads";
    }
  }
}

TEST(Render, EveryFamilyAndLayeredRecipesRender) {
  StudioRequest arch = fixtures::recipe("armored");
  auto a = renderStudio(64, arch);
  EXPECT_TRUE(a) << a.error();
  auto c = renderStudio(64, fixtures::recipe("stone"));
  EXPECT_TRUE(c) << c.error();
  StudioRequest layered = fixtures::recipe();
  StudioLayer l;
  l.Type = "dots";
  l.Color = "#ffffff";
  l.Opacity = 1;
  l.Scale = 2;
  l.Width = 0.2;
  l.Blend = "normal";
  l.Enabled = true;
  layered.Layers = {l};
  auto withLayer = renderStudio(64, layered);
  EXPECT_TRUE(withLayer) << withLayer.error();
  // Disabled or invisible layers draw nothing, so they never stop a render.
  layered.Layers[0].Enabled = false;
  EXPECT_TRUE(renderStudio(64, layered));
  layered.Layers[0].Enabled = true;
  layered.Layers[0].Opacity = 0;
  // Opacity 0 on an enabled layer must give the same bytes as the recipe with no layer at all, not
  // merely a picture that looks alike.
  auto invisible = renderStudio(64, layered);
  ASSERT_TRUE(invisible);
  EXPECT_TRUE(invisible->rgba == renderStudio(64, fixtures::recipe())->rgba);
}

TEST(Import, SourceSizeLimits) {
  struct Case {
    int w, h;
    bool ok;
  };
  // A side of 16 passes and 15 fails, however long the other side is. 4096 x 3072 is 12582912
  // pixels and passes; one more column makes 12585984 and fails, and so does the same size turned
  // on its side.
  for (Case c : {Case{16, 16, true}, {15, 200, false}, {200, 15, false}, {4096, 3072, true}, {4097, 3072, false},
                 {3072, 4097, false}}) {
    const std::string b64 = fixtures::base64(fixtures::solidPNG(c.w, c.h, 9, 8, 7));
    ASSERT_FALSE(b64.empty());
    auto img = renderStudio(64, importRecipe(b64));
    if (c.ok) {
      ASSERT_TRUE(img) << c.w << "x" << c.h << ": " << img.error();
      // The source is one flat colour, so the expected value does not depend on which source pixel
      // is sampled.
      EXPECT_EQ(at(*img, 10, 10)[0], 9);
      EXPECT_EQ(at(*img, 63, 63)[2], 7);
    } else {
      ASSERT_FALSE(img) << c.w << "x" << c.h;
      EXPECT_EQ(img.error(), "Imported source dimensions not supported");
    }
  }
}

TEST(Import, HeaderDeclaringTooManyPixelsIsRefusedBeforeDecoding) {
  // A PNG header claiming 5000 x 5000 with no pixel data behind it.
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += std::string("\0\0\0\x0dIHDR", 8);
  // 0x1388 is 5000, first for the width and then for the height. Next come bit depth 8 and colour
  // type 6, which is RGBA, and three zero bytes, 13 in all as the chunk length above declares.
  png += std::string("\0\0\x13\x88\0\0\x13\x88\x08\x06\0\0\0", 13);
  // Fills the four bytes of the chunk's checksum; nothing follows it.
  png += std::string(4, '\0');
  auto img = renderStudio(64, importRecipe(fixtures::base64(png)));
  ASSERT_FALSE(img);
  // A decoder could only have failed on this input with the message for unreadable pictures.
  // Getting the one about dimensions shows that the header's size was judged first.
  EXPECT_EQ(img.error(), "Imported source dimensions not supported");
  auto size = probeSignedPicture(png);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 5000);
  EXPECT_EQ(size->height, 5000);
}

TEST(Import, Refusals) {
  struct Case {
    std::string input;
    const char* message;
  };
  const std::string png = *encodePNG(fixtures::solid(20, 20, 1, 2, 3));
  // Text that is not base64 gets one message, and bytes that decode but are not a readable picture
  // get the other. In the second row QUJD is already a full group of four, so the = has nothing to
  // pad. A correct signature is not enough: the cut PNG, the GIF and the JPEG fail while being
  // read.
  const std::vector<Case> cases = {
      {"not base64!", "Invalid imported image"},
      {"QUJD\n\n=", "Invalid imported image"},
      {fixtures::base64("just some text, not an image"), "Import PNG, JPEG, or GIF images"},
      {fixtures::base64(png.substr(0, 40)), "Import PNG, JPEG, or GIF images"},  // damaged PNG
      {fixtures::base64("GIF89a\x10\x00\x10\x00garbage"), "Import PNG, JPEG, or GIF images"},
      {fixtures::base64("\xff\xd8\xff\xe0 broken jpeg"), "Import PNG, JPEG, or GIF images"},
  };
  for (const Case& c : cases) {
    auto img = renderStudio(32, importRecipe(c.input));
    ASSERT_FALSE(img) << c.input.substr(0, 30);
    // Only the start of the input is printed, to keep failure output short.
    EXPECT_EQ(img.error(), c.message) << c.input.substr(0, 30);
  }
  // More than 4 MiB once decoded (the recipe check allows only less through the render, so the
  // import is asked directly).
  const std::string big = fixtures::base64(std::string(4194305, 'x'));
  auto img = importStudioImage(32, importRecipe(big));
  ASSERT_FALSE(img);
  EXPECT_EQ(img.error(), "Invalid imported image");
  // Zero bytes after the picture's end bring it to exactly 4194304. The limit is inclusive, and
  // the reader ignores what follows the PNG.
  const std::string exact = fixtures::base64(png + std::string(4194304 - png.size(), '\0'));
  img = importStudioImage(32, importRecipe(exact));  // 4 MiB exactly: a PNG with trailing bytes
  EXPECT_TRUE(img) << img.error();
}

TEST(Import, NearestNeighbourStretch) {
  auto img = renderStudio(256, importRecipe(fixtures::pngBase64(importGradient(100, 50))));
  ASSERT_TRUE(img) << img.error();
  // Output pixel (255, 255) takes source (99, 49); (0, 0) takes (0, 0); a source column spans
  // 2.56 output columns: output column 3 is source column 1 (3 x 100 / 256 = 1.17).
  struct Case {
    int x, y, sx, sy;
  };
  // The source index is x times the source side divided by 256, rounded down. Rows 5 and 6 lie on
  // either side of a step: 5 x 50 / 256 = 0.98 gives 0 and 6 x 50 / 256 = 1.17 gives 1. The
  // middle, 128, lands exactly on 50 and 25.
  for (Case c : {Case{255, 255, 99, 49}, {0, 0, 0, 0}, {3, 0, 1, 0}, {2, 5, 0, 0}, {2, 6, 0, 1}, {128, 128, 50, 25}}) {
    const std::uint8_t* p = at(*img, c.x, c.y);
    EXPECT_EQ(p[0], c.sx) << c.x << "," << c.y;
    EXPECT_EQ(p[1], c.sy) << c.x << "," << c.y;
    EXPECT_EQ(p[2], c.sx ^ c.sy);
    EXPECT_EQ(p[3], 255);
  }
}

TEST(Import, TransparencyIsDropped) {
  // Straight alpha: a transparent pixel keeps the colour stored in the file.
  Image src = fixtures::solid(16, 16, 200, 150, 100, 255);
  for (int y = 0; y < 16; ++y)
    for (int x = 8; x < 16; ++x) {
      // The right half gets its own colour and alpha 0, so a loader that multiplied by alpha would
      // turn it black.
      std::uint8_t* p = at(src, x, y);
      p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 0;
    }
  auto img = renderStudio(32, importRecipe(fixtures::pngBase64(src)));
  ASSERT_TRUE(img) << img.error();
  // These bytes are 200, 150, 100 with alpha 255. The far corner below samples source pixel 15 and
  // must show 10, 20, 30, with its alpha raised from 0 to 255.
  EXPECT_EQ(std::memcmp(at(*img, 0, 0), "\xc8\x96\x64\xff", 4), 0);
  EXPECT_EQ(std::memcmp(at(*img, 31, 31), "\x0a\x14\x1e\xff", 4), 0);
  // A GIF's transparent index comes out black, not in its palette colour (green).
  img = renderStudio(32, importRecipe(fixtures::kGif16));
  ASSERT_TRUE(img) << img.error();
  // memcmp with a length is needed since the expected bytes contain zeros.
  EXPECT_EQ(std::memcmp(at(*img, 0, 0), "\xff\x00\x00\xff", 4), 0);
  EXPECT_EQ(std::memcmp(at(*img, 31, 31), "\x00\x00\x00\xff", 4), 0);
}

TEST(Import, Jpeg) {
  auto img = renderStudio(64, importRecipe(fixtures::kJpeg32x16));
  ASSERT_TRUE(img) << img.error();
  const std::uint8_t* p = at(*img, 40, 20);
  // JPEG is lossy, so the colour is only close to the one encoded. Alpha does not come from the
  // file and is compared exactly.
  EXPECT_NEAR(p[0], 200, 3);
  EXPECT_NEAR(p[1], 100, 3);
  EXPECT_NEAR(p[2], 50, 3);
  EXPECT_EQ(p[3], 255);
}

TEST(Paint, BlendByAlphaTruncating) {
  // Paint over a black import: alpha 0 leaves it, 255 replaces it, 128 of 255 gives 128 and 128 of 1
  // gives 0 (truncated, not rounded).
  Image paint = fixtures::solid(4, 1, 0, 0, 0, 0);
  // One paint column for each case named above. For the last, 1 x 128 / 255 is about 0.502, which
  // rounding would turn into 1 and truncation makes 0.
  const std::uint8_t px[4][4] = {{255, 255, 255, 0}, {12, 34, 56, 255}, {255, 255, 255, 128}, {1, 1, 1, 128}};
  for (int x = 0; x < 4; ++x) std::memcpy(at(paint, x, 0), px[x], 4);
  // The import is called directly, so the blend can be tested by itself on a small base of known
  // colour.
  auto base = importStudioImage(8, importRecipe(fixtures::pngBase64(fixtures::solid(16, 16, 0, 0, 0))));
  ASSERT_TRUE(base);
  auto img = blendStudioPaint(*base, fixtures::pngBase64(paint));
  ASSERT_TRUE(img) << img.error();
  // 8 output columns over 4 paint columns: output x uses paint x * 4 / 8.
  const std::uint8_t want[4][4] = {{0, 0, 0, 255}, {12, 34, 56, 255}, {128, 128, 128, 255}, {0, 0, 0, 255}};
  for (int x = 0; x < 8; ++x) {
    // Output columns 4 and 5 both take paint column 2. The paint is one row high, so row 3 samples
    // its row 0, since 3 x 1 / 8 rounds down to 0.
    EXPECT_EQ(std::memcmp(at(*img, x, 3), want[x / 2], 4), 0) << x;
  }
  // Over a grey of 100: alpha 128 of 255 gives 255 x 128/255 + 100 x 127/255 = 177.8 -> 177.
  auto grey = importStudioImage(8, importRecipe(fixtures::pngBase64(fixtures::solid(16, 16, 100, 100, 100))));
  img = blendStudioPaint(*grey, fixtures::pngBase64(paint));
  ASSERT_TRUE(img);
  EXPECT_EQ(at(*img, 4, 0)[0], 177);
  // Paint column 0 is white with alpha 0, so the grey must come through unchanged.
  EXPECT_EQ(at(*img, 0, 0)[0], 100);
}

TEST(Paint, OverlaySizeIsSampledNotMatched) {
  // A 512 x 512 overlay on a 256 render uses every second paint pixel: even columns opaque white,
  // odd columns opaque black -> all white.
  Image paint = fixtures::solid(512, 512, 0, 0, 0, 255);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; x += 2) std::memset(at(paint, x, y), 255, 3);
  // The fill above sets three bytes of each even pixel and leaves alpha at 255, so the paint is
  // opaque everywhere and hides the generated material completely.
  StudioRequest r = fixtures::recipe();
  r.PaintPNG = fixtures::pngBase64(paint);
  auto img = renderStudio(256, r);
  ASSERT_TRUE(img) << img.error();
  // Alpha is compared along with the colours. ASSERT stops at the first wrong byte, where EXPECT
  // could report up to 262144 of them.
  for (std::size_t i = 0; i < img->rgba.size(); ++i) ASSERT_EQ(img->rgba[i], 255) << i;
  // On a 1024 master each paint pixel covers 2 x 2 output pixels.
  auto master = renderStudio(1024, r);
  ASSERT_TRUE(master);
  // Output column x takes paint column x / 2, so columns 0 and 1 are white, 2 and 3 black, and so
  // on.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(at(*master, x, 7)[1], (x / 2) % 2 == 0 ? 255 : 0) << x;
}

TEST(Paint, Refusals) {
  struct Case {
    std::string paint;
    const char* message;
  };
  // 2097153 is 2 MiB plus one byte, so paint has half the limit of an imported picture. The JPEG
  // is one that the import test reads successfully, yet paint accepts PNG alone. The side limit is
  // tested on each axis separately, with the other side kept small.
  const std::vector<Case> cases = {
      {"%%%%", "Invalid paint layer"},
      {fixtures::base64(std::string(2097153, 'p')), "Invalid paint layer"},
      {fixtures::kJpeg32x16, "Paint layer must be PNG"},
      {fixtures::base64("\x89PNG\r\n\x1a\n damaged"), "Paint layer must be PNG"},
      {fixtures::pngBase64(fixtures::solid(2049, 10, 0, 0, 0, 255)), "Invalid paint dimensions"},
      {fixtures::pngBase64(fixtures::solid(10, 2049, 0, 0, 0, 255)), "Invalid paint dimensions"},
  };
  for (const Case& c : cases) {
    StudioRequest r = fixtures::recipe();
    r.PaintPNG = c.paint;
    auto img = renderStudio(16, r);
    ASSERT_FALSE(img) << c.message;
    EXPECT_EQ(img.error(), c.message);
  }
  // 2048 on a side is allowed.
  StudioRequest r = fixtures::recipe();
  // The overlay is stretched on each axis by itself: output pixel (15, 15) takes paint column 15 x
  // 2048 / 16 = 1920 and row 0.
  r.PaintPNG = fixtures::pngBase64(fixtures::solid(2048, 1, 5, 6, 7, 255));
  auto img = renderStudio(16, r);
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(at(*img, 15, 15)[2], 7);
}

TEST(Paint, EmptyOverlayChangesNothingWhateverThePaintLayers) {
  StudioRequest r = fixtures::recipe("ceiling");
  auto plain = renderStudio(64, r);
  // The layer is visible, fully opaque and solid red, so it would show at once if the render drew
  // from PaintLayers. Only PaintPNG is blended, and it is left empty here.
  r.PaintLayers = {{"layer", true, 1, "normal", fixtures::pngBase64(fixtures::solid(4, 4, 255, 0, 0, 255))}};
  auto with = renderStudio(64, r);
  // Both results are checked together before either is dereferenced.
  ASSERT_TRUE(plain && with);
  EXPECT_TRUE(plain->rgba == with->rgba);
}
