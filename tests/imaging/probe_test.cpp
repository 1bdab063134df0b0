// Picture sizes read from headers before decoding, and the memory estimates of previews and
// downloads built on them.
#include <gtest/gtest.h>

#include "common/limits.h"
#include "imaging/probe.h"
#include "imaging/serve.h"
#include "support/imaging_fixtures.h"

namespace {

// A JPEG header up to its frame header (marker FF C0 or FF C2), with a fill byte before the frame.
std::string jpegHead(unsigned char frame, int width, int height, int components) {
  // The explicit length of 20 keeps the zero bytes, which would otherwise end the literal. The
  // segment length 0x0010 counts its own two bytes and the 14 after them, so the next marker
  // starts exactly at offset 20.
  std::string d("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  // Two fill bytes go in front of the marker's own FF, so the frame reads FF FF FF C0. A reader
  // that takes the byte right after the first FF as the marker code would miss the frame.
  d += std::string("\xff\xff", 2);
  d += '\xff';
  d += static_cast<char>(frame);
  // 17 is 2 for the length, 1 for the precision, 4 for the sides, 1 for the component count and 9
  // for three components. The nine bytes are written for one component too, so the segment stays
  // as long as it says. The whole header is 41 bytes.
  d += std::string("\x00\x11\x08", 3);  // length 17, precision 8
  d += static_cast<char>(height >> 8);
  d += static_cast<char>(height & 255);
  d += static_cast<char>(width >> 8);
  d += static_cast<char>(width & 255);
  d += static_cast<char>(components);
  d += std::string(9, '\x01');
  return d;
}

// A GIF with a 10 x 20 screen, no colour table, a graphic control extension and a first frame of
// 30 x 10 at (5, 0).
std::string gifHead() {
  std::string d = "GIF89a";
  // Width 10 and height 20 are little-endian. The flags byte after them is 0, which means no
  // global colour table, so the extension follows directly at offset 13.
  d += std::string("\x0a\x00\x14\x00\x00\x00\x00", 7);
  d += std::string("\x21\xf9\x04\x01\x00\x00\x00\x00", 8);
  // The frame reaches 5 + 30 = 35 across, wider than the screen's 10, but only 0 + 10 = 10 down,
  // less than 20. The expected size is therefore 35 x 20. With these ten bytes the data is 31
  // bytes long, so a cut at 29 removes the last byte of the frame height and the flags.
  d += std::string("\x2c\x05\x00\x00\x00\x1e\x00\x0a\x00\x00", 10);
  return d;
}

// No format name is passed here, so WAL and TGA data give nothing even with a complete header:
// neither starts with a signature. The 12-byte GIF does hold both screen sides (bytes 6 to 9) but
// is still refused, because the screen descriptor runs to byte 13.
TEST(ProbePicture, SignedPicturesAreToldBySignatureAlone) {
  const struct {
    const char* name;
    std::string data;
    std::optional<PictureSize> want;
  } cases[] = {
      {"png", fixtures::solidPNG(300, 200, {1, 2, 3}), PictureSize{300, 200, 0}},
      {"jpeg", jpegHead(0xc2, 512, 256, 3), PictureSize{512, 256, 6}},
      {"gif widened by its first frame", gifHead(), PictureSize{35, 20, 1}},
      {"gif cut inside its first frame: the screen", gifHead().substr(0, 29), PictureSize{10, 20, 1}},
      {"gif shorter than its screen", gifHead().substr(0, 12), std::nullopt},
      {"png cut before IHDR ends", fixtures::solidPNG(3, 3, {1, 2, 3}).substr(0, 23), std::nullopt},
      {"wal", fixtures::patternWAL(64, 32), std::nullopt},
      {"tga", fixtures::tgaHeader(0, 0, 2, 7, 9, 24, 0), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<PictureSize> got = probeSignedPicture(c.data);
    // This also protects the reads of c.want below: once the two agree, a filled result means a
    // filled expectation.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->width, c.want->width);
    EXPECT_EQ(got->height, c.want->height);
    EXPECT_EQ(got->workBytesPerPixel, c.want->workBytesPerPixel);
  }
}

// The format name matters only for data without a signature: a PNG passed as "jpg" is still
// measured as a PNG. The short inputs stop just before a needed byte: a WAL height ends at byte
// 40, a PCX ymax at 12 and a TGA header at 18. Damaged JPEG segments do not end the search for the
// frame header, but a scan marker before it does.
TEST(ProbePicture, SizesFromHeaders) {
  const struct {
    const char* name;
    std::string data;
    std::string format;
    // The third number is working memory per pixel on top of the decoded picture. A progressive
    // JPEG keeps its coefficients, two bytes for each component, until the last scan: 3 x 2 = 6 in
    // colour and 2 in grey. A baseline JPEG needs none, and the indexed formats count one byte.
    std::optional<PictureSize> want;
  } cases[] = {
      {"wal", fixtures::patternWAL(64, 32), "wal", PictureSize{64, 32, 1}},
      {"pcx", fixtures::makePCX(std::vector<std::uint8_t>(15, 1), 5, 3, nullptr), "pcx", PictureSize{5, 3, 1}},
      {"tga", fixtures::tgaHeader(0, 0, 2, 7, 9, 24, 0), "tga", PictureSize{7, 9, 0}},
      {"png", fixtures::solidPNG(300, 200, {1, 2, 3}), "png", PictureSize{300, 200, 0}},
      {"png under jpg", fixtures::solidPNG(300, 200, {1, 2, 3}), "jpg", PictureSize{300, 200, 0}},
      {"baseline jpeg", jpegHead(0xc0, 512, 256, 3), "jpeg", PictureSize{512, 256, 0}},
      {"progressive jpeg", jpegHead(0xc2, 512, 256, 3), "jpg", PictureSize{512, 256, 6}},
      {"grey progressive jpeg", jpegHead(0xc2, 40, 30, 1), "jpg", PictureSize{40, 30, 2}},
      {"gif widened by its first frame", gifHead(), "gif", PictureSize{35, 20, 1}},
      {"jpeg cut inside its frame header", jpegHead(0xc0, 512, 256, 3).substr(0, 26), "jpg", std::nullopt},
      {"jpeg scan before any frame", std::string("\xff\xd8\xff\xda\x00\x02", 6), "jpg", std::nullopt},
      {"jpeg without markers", std::string("\xff\xd8", 2) + std::string(40, 'x'), "jpg", std::nullopt},
      {"jpeg with a segment length too short to cover itself",
       std::string("\xff\xd8\xff\xe0\x00\x00", 6) + jpegHead(0xc0, 64, 48, 1).substr(2), "jpg", PictureSize{64, 48, 0}},
      {"jpeg with a stuffed zero between segments",
       std::string("\xff\xd8\xff\x00", 4) + jpegHead(0xc0, 64, 48, 1).substr(2), "jpg", PictureSize{64, 48, 0}},
      {"jpeg with stray bytes before its frame", std::string("\xff\xd8", 2) + "junk" + jpegHead(0xc0, 64, 48, 1).substr(2),
       "jpg", PictureSize{64, 48, 0}},
      {"png cut before IHDR ends", fixtures::solidPNG(3, 3, {1, 2, 3}).substr(0, 20), "png", std::nullopt},
      {"short wal", std::string(39, '\0'), "wal", std::nullopt},
      {"short pcx", std::string(11, '\0'), "pcx", std::nullopt},
      {"short tga", std::string(17, '\0'), "tga", std::nullopt},
      {"no known signature", "hello, world", "png", std::nullopt},
      {"bmp", std::string(100, '\0'), "bmp", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<PictureSize> got = probePicture(c.data, c.format);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->width, c.want->width);
    EXPECT_EQ(got->height, c.want->height);
    EXPECT_EQ(got->workBytesPerPixel, c.want->workBytesPerPixel);
  }
}

// An estimate of 0 means that no decoding will take place, either because the original bytes are
// sent or because the input is turned away first. Data with a known signature but no readable size
// gets the highest estimate instead, so an unknown size is not counted as free.
TEST(ProbePicture, MemoryEstimates) {
  // Exactly 20,000,000 pixels, which is still accepted; the WAL below, with one more row, is not.
  const std::string big = fixtures::solidPNG(5000, 4000, {1, 2, 3});
  const std::int64_t pixels = 5000 * 4000;
  // The thumbnail is counted as the full square of 48,400 pixels even for this 5:4 picture, so
  // that case comes to 80,000,000 + 387,200 bytes. The 64 x 64 picture already fits the square and
  // needs no second copy.
  const std::int64_t thumb = 220 * 220;
  const std::string wal = fixtures::patternWAL(64, 64);
  std::string tooLarge = fixtures::patternWAL(64, 64);
  // Only the two sides in the header change, to 5000 x 4001 = 20,005,000 pixels. The pixel data
  // stays that of a 64 x 64 file, so the estimate of 0 has to come from the header alone.
  fixtures::putU32(tooLarge, 32, 5000);
  fixtures::putU32(tooLarge, 36, 4001);
  // The signature is that of a PNG, but x bytes stand where IHDR should be. At 38 bytes the data
  // is long enough to hold a size, so this is a bad header and not a short one.
  const std::string unreadable = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(30, 'x');
  const struct {
    const char* name;
    std::int64_t got;
    // For mip level 2 the sides are shifted right twice, 64 to 16, giving 16 x 16 x 8 = 2,048
    // bytes. The index work is still charged for the full 64 x 64 picture, 4,096 more, so the sum
    // is 6,144.
    std::int64_t want;
  } cases[] = {
      // The decoded picture (4 bytes a pixel) and its stored PNG (at most 4 more).
      {"full preview", previewMemory(big, "png", 0, false), pixels * 8},
      // The decoded picture, the thumbnail and its PNG.
      {"thumbnail", previewMemory(big, "png", 0, true), pixels * 4 + thumb * 8},
      {"thumbnail of a small picture is the picture", previewMemory(wal, "wal", 0, true), 64 * 64 * (4 + 1 + 4)},
      {"wal mip level 2", previewMemory(wal, "wal", 2, false), 16 * 16 * 8 + 64 * 64},
      {"mip level of a png is ignored", previewMemory(big, "png", 2, false), pixels * 8},
      {"png download", exportMemory(big, "png", "png"), pixels * 10},
      {"original download decodes nothing", exportMemory(big, "png", "original"), 0},
      {"header over the pixel limit is refused before decoding", previewMemory(tooLarge, "wal", 0, false), 0},
      {"unreadable header counts as the largest picture", previewMemory(unreadable, "png", 0, false),
       limits::kMaxPixels * 8},
      {"short wal fails before decoding", previewMemory(std::string(20, '\0'), "wal", 0, false), 0},
      {"no known signature fails before decoding", previewMemory("hello", "jpg", 0, false), 0},
      {"input over the file limit is refused before decoding",
       previewMemory(big + std::string(std::size_t(limits::kMaxFileBytes), '\0'), "png", 0, false), 0},
  };
  // The estimates were already computed while the table was being built, so the trace names a
  // wrong value but not a crash inside one of the calls.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

}  // namespace
