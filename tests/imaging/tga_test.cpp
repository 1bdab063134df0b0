// TGA decoding: every refusal in order, orientation bits, alpha, run-length packets, and pixels
// compared with Pillow for all four types.
#include <gtest/gtest.h>

#include "imaging/tga.h"
#include "support/imaging_fixtures.h"

using fixtures::tgaHeader;
using fixtures::tgaRLE;

namespace {

using Px = std::array<std::uint8_t, 4>;

// The message is compared as a whole, so rewording an error in the decoder means changing it here
// too. The data is a std::string because headers and packets contain zero bytes.
struct TgaCase {
  const char* what;
  std::string data;
  const char* message;
};

// Several files have more than one fault, and the expected message shows which check comes first:
// size and colour map, then image type, then bit depth, then the pairing of type and depth. Many
// of them are bare headers, so these checks must also run before pixel data is looked for.
TEST(TgaDecode, RefusesBadFilesWithTheirMessage) {
  // The 12 bytes are exactly what a 2 x 2 picture at 24 bits needs, so dropping one is enough to
  // make it truncated.
  const std::string pixels24(2 * 2 * 3, '\x10');
  std::vector<TgaCase> cases = {
      {"17 bytes", tgaHeader(0, 0, 2, 2, 2, 24, 0).substr(0, 17), "truncated TGA"},
      {"colour-map type 1", tgaHeader(0, 1, 2, 2, 2, 24, 0) + pixels24, "unsupported TGA size or color map"},
      {"colour-map type 1 with image type 1", tgaHeader(0, 1, 1, 2, 2, 8, 0), "unsupported TGA size or color map"},
      {"width 0", tgaHeader(0, 0, 2, 0, 2, 24, 0), "unsupported TGA size or color map"},
      {"height 0", tgaHeader(0, 0, 2, 2, 0, 24, 0), "unsupported TGA size or color map"},
      {"65535 x 306 is over 20,000,000 pixels", tgaHeader(0, 0, 2, 65535, 306, 24, 0),
       "unsupported TGA size or color map"},
      {"image type 1", tgaHeader(0, 0, 1, 2, 2, 8, 0), "unsupported TGA type"},
      {"image type 9", tgaHeader(0, 0, 9, 2, 2, 8, 0), "unsupported TGA type"},
      {"image type 0", tgaHeader(0, 0, 0, 2, 2, 24, 0), "unsupported TGA type"},
      {"16-bit", tgaHeader(0, 0, 2, 2, 2, 16, 0), "unsupported TGA bit depth"},
      {"16-bit grey", tgaHeader(0, 0, 3, 2, 2, 16, 0), "unsupported TGA bit depth"},
      {"8-bit true colour", tgaHeader(0, 0, 2, 2, 2, 8, 0), "indexed TGA unsupported"},
      {"8-bit run-length true colour", tgaHeader(0, 0, 10, 2, 2, 8, 0), "indexed TGA unsupported"},
      {"24-bit grey", tgaHeader(0, 0, 3, 2, 2, 24, 0), "unsupported gray TGA bit depth"},
      {"32-bit run-length grey", tgaHeader(0, 0, 11, 2, 2, 32, 0), "unsupported gray TGA bit depth"},
      {"ID longer than the file", tgaHeader(10, 0, 2, 2, 2, 24, 0) + "abc", "truncated TGA ID"},
      {"one pixel byte missing", tgaHeader(0, 0, 2, 2, 2, 24, 0) + pixels24.substr(1), "truncated TGA pixels"},
      {"pixels missing after an ID", tgaHeader(3, 0, 3, 2, 2, 8, 0) + "abc" + "xyz", "truncated TGA pixels"},
      {"no packet after the ID", tgaHeader(2, 0, 10, 2, 2, 24, 0) + "id", "truncated TGA RLE"},
      // A run of 2 pixels, then the data stops with 2 pixels still missing.
      {"packets stop early", tgaHeader(0, 0, 10, 2, 2, 24, 0) + "\x81\x01\x02\x03", "truncated TGA RLE"},
      // Header 255: a run of 128 over an image of 100 pixels.
      {"run of 128 over 100 pixels", tgaHeader(0, 0, 11, 10, 10, 8, 0) + "\xff\x05", "TGA RLE overrun"},
      {"raw packet past the last pixel", tgaHeader(0, 0, 11, 2, 2, 8, 0) + std::string("\x04\x01\x02\x03\x04\x05", 6),
       "TGA RLE overrun"},
      {"run packet without its pixel", tgaHeader(0, 0, 10, 2, 2, 32, 0) + "\x83\x01\x02\x03", "truncated TGA RLE pixel"},
      {"raw packet short", tgaHeader(0, 0, 10, 2, 2, 24, 0) + std::string("\x03", 1) + std::string(11, '\x01'),
       "truncated TGA raw packet"},
  };
  // In a packet header the low seven bits plus one give the pixel count, and the top bit marks a
  // run. 0xff is thus a run of 128, and 0x04 is five raw pixels for a picture of four. All five
  // are present in the data, so that case is an overrun and not a short packet.
  for (const auto& c : cases) {
    Result<Image> r = decodeTGA(c.data);
    // An accepted file ends the test here, before its error is read, and the cases after it do not
    // run. A wrong message only marks the test as failed.
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.message) << c.what;
  }
}

// Bit 32 of the descriptor puts the first stored row at the top, and bit 16 puts the first stored
// pixel of a row at the right. With 0 the rows start at the bottom, so A and B land in the lower
// row and the layout reads 3, 4, 1, 2.
TEST(TgaDecode, DescriptorBitsPlaceTheFirstStoredPixel) {
  // 2 x 2, 24-bit, stored pixels blue-green-red: A, B, C, D.
  const std::string stored = std::string("\x01\x00\x00", 3) + std::string("\x02\x00\x00", 3) +
                             std::string("\x03\x00\x00", 3) + std::string("\x04\x00\x00", 3);
  struct Case {
    int descriptor;
    // Red value (= stored order) at (0,0), (1,0), (0,1), (1,1).
    std::array<int, 4> layout;
  };
  // The last case sets only the alpha-bit count, 8, and has to give the same layout as descriptor
  // 0.
  for (const Case c : {Case{0, {3, 4, 1, 2}}, Case{32, {1, 2, 3, 4}}, Case{48, {2, 1, 4, 3}}, Case{16, {4, 3, 2, 1}},
                       Case{8, {3, 4, 1, 2}}}) {
    // Raw and run-length files must place their pixels alike, so orientation has to be applied to
    // the run-length pixels as well.
    for (int type : {2, 10}) {
      const std::string body = type == 2 ? stored : tgaRLE(stored, 3);
      Result<Image> r = decodeTGA(tgaHeader(0, 0, type, 2, 2, 24, c.descriptor) + body);
      ASSERT_TRUE(r.ok()) << r.error();
      // Index 2 is blue, the first of the three stored bytes and the only one that differs between
      // the pixels, so it carries the stored order 1 to 4.
      const int got[4] = {fixtures::pixel(*r, 0, 0)[2], fixtures::pixel(*r, 1, 0)[2], fixtures::pixel(*r, 0, 1)[2],
                          fixtures::pixel(*r, 1, 1)[2]};
      for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.layout[i]) << "descriptor " << c.descriptor << " type " << type;
      // A 24-bit pixel has no alpha byte and comes out opaque, even where the descriptor claims 8
      // alpha bits.
      EXPECT_EQ(fixtures::pixel(*r, 0, 0)[3], 255);
    }
  }
}

TEST(TgaDecode, ChannelsAlphaIdAndTrailingBytes) {
  // 32-bit whose fourth bytes are all 0: fully transparent whatever the alpha-bit count says.
  for (int descriptor : {0, 8, 32 | 8}) {
    // The picture is a single row, so bit 32 cannot move a pixel and only the handling of alpha is
    // tested.
    Result<Image> r = decodeTGA(tgaHeader(0, 0, 2, 3, 1, 32, descriptor) + std::string("\x0a\x14\x1e\x00", 4) +
                                std::string("\x0b\x15\x1f\x00", 4) + std::string("\x0c\x16\x20\x00", 4));
    ASSERT_TRUE(r.ok()) << r.error();
    for (int x = 0; x < 3; ++x) EXPECT_EQ(fixtures::pixel(*r, x, 0)[3], 0);
    // The stored order is blue, green, red, alpha, and the colour has to survive although the
    // pixel is fully transparent.
    EXPECT_EQ(fixtures::pixel(*r, 0, 0), (Px{0x1e, 0x14, 0x0a, 0}));
  }
  // Grey 8-bit, with an image ID that must be skipped, and a footer after the pixels.
  Result<Image> grey = decodeTGA(tgaHeader(4, 0, 3, 2, 1, 8, 32) + "IDID" + "\x07\xf0" + "TRUEVISION-XFILE.");
  ASSERT_TRUE(grey.ok()) << grey.error();
  // If the four ID bytes were not skipped, the first grey value would be 73, the letter I, instead
  // of 7.
  EXPECT_EQ(fixtures::pixel(*grey, 0, 0), (Px{7, 7, 7, 255}));
  EXPECT_EQ(fixtures::pixel(*grey, 1, 0), (Px{240, 240, 240, 255}));
  // Run-length grey with extra bytes after the last pixel, and a run spanning the row boundary.
  Result<Image> rle = decodeTGA(tgaHeader(0, 0, 11, 3, 2, 8, 32) + std::string("\x83\x09\x01\x05\x06", 5) + "junk");
  ASSERT_TRUE(rle.ok()) << rle.error();
  // 0x83 is a run of four 9s: three fill the top row and the fourth lands here. 0x01 then starts a
  // raw packet with the two pixels 5 and 6, which completes the six, so "junk" is never needed.
  EXPECT_EQ(fixtures::pixel(*rle, 0, 1), (Px{9, 9, 9, 255}));
  EXPECT_EQ(fixtures::pixel(*rle, 1, 1), (Px{5, 5, 5, 255}));
  EXPECT_EQ(fixtures::pixel(*rle, 2, 1), (Px{6, 6, 6, 255}));
}

// The bytes come in stored order, without regard to orientation, so one pattern serves all four
// descriptors.
std::string storedPixels(int width, int height, int bpp) {
  std::string out;
  for (int i = 0; i < width * height; ++i) {
    const int x = i % width, y = i / width;
    // Long flat stretches (runs) between changing ones (raw packets).
    const bool flat = (x / 5 + y) % 3 == 0;
    // The channel offsets of 40 and 70 make the channels differ, so swapped channels would show up
    // in the comparison. Outside the flat stretches a step in x adds 31 modulo 256, so neighbours
    // there are not equal and form no run.
    for (int c = 0; c < bpp; ++c) out += char(flat ? 40 * c + 7 : (x * 31 + y * 17 + c * 70) & 255);
  }
  return out;
}

TEST(TgaDecode, MatchesPillowForAllTypesAndOrientations) {
  if (!fixtures::Pillow::available()) GTEST_SKIP() << "python3 with PIL (python3-pil) not found";
  std::vector<std::string> files;
  std::vector<std::string> names;
  for (int type : {2, 3, 10, 11}) {
    for (int depth : {8, 24, 32}) {
      const bool grey = type == 3 || type == 11;
      // Grey types are paired with 8 bits only, and colour types with 24 and 32 only; the decoder
      // refuses the other pairs. That leaves six pairs, and with four orientations 24 files.
      if (grey != (depth == 8)) continue;
      for (int descriptor : {0, 16, 32, 48}) {
        // The sides are unequal and the pattern is not symmetric, so a missing flip or exchanged
        // sides cannot pass unnoticed.
        const int w = 13, h = 7, bpp = depth / 8;
        const std::string pixels = storedPixels(w, h, bpp);
        const bool rle = type >= 10;
        // The three ID bytes must be skipped in both raw and run-length files. The 32-bit files
        // also declare 8 alpha bits, which leaves the orientation bits untouched.
        files.push_back(tgaHeader(3, 0, type, w, h, depth, descriptor | (depth == 32 ? 8 : 0)) + "abc" +
                        (rle ? tgaRLE(pixels, bpp, w) : pixels));
        names.push_back("type " + std::to_string(type) + " depth " + std::to_string(depth) + " descriptor " +
                        std::to_string(descriptor));
      }
    }
  }
  const auto reference = fixtures::Pillow::decode(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The reference is read through its pointer below, so a refusal has to stop the test here.
    // files, names and reference share one index.
    ASSERT_TRUE(reference[i].has_value()) << "Pillow refused " << names[i];
    Result<Image> r = decodeTGA(files[i]);
    ASSERT_TRUE(r.ok()) << names[i] << ": " << r.error();
    EXPECT_EQ(r->width, reference[i]->width) << names[i];
    EXPECT_EQ(r->height, reference[i]->height) << names[i];
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both pixel arrays; the name is
    // enough to find the file.
    EXPECT_TRUE(r->rgba == reference[i]->rgba) << names[i] << " differs from Pillow";
  }
}

}  // namespace
