// PNG, JPEG and GIF through their libraries: every PNG colour type and depth against the pixels its
// writer meant and against Pillow, JPEG and GIF against Pillow, refusals of oversized headers before
// decoding, and failures that never print.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "imaging/gif.h"
#include "imaging/jpeg.h"
#include "imaging/png.h"
#include "support/imaging_fixtures.h"

namespace {

namespace fs = std::filesystem;

std::optional<Image> readRGBA(const std::string& path) {
  const std::string data = fixtures::readFile(path);
  const std::size_t nl = data.find('\n');
  if (nl == std::string::npos) return std::nullopt;
  Image image;
  if (std::sscanf(data.substr(0, nl).c_str(), "%d %d", &image.width, &image.height) != 2) return std::nullopt;
  image.rgba.assign(data.begin() + std::ptrdiff_t(nl) + 1, data.end());
  return image;
}

std::vector<std::string> filesIn(const std::string& dir, const std::string& ext) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ext) out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Count of pixels that differ; with ignoreHiddenColour, pixels transparent in both count as equal.
int differences(const Image& a, const Image& b, bool ignoreHiddenColour, bool ignoreAlpha = false) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return -1;
  int n = 0;
  for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
    if (ignoreHiddenColour && a.rgba[i + 3] == 0 && b.rgba[i + 3] == 0) continue;
    const int channels = ignoreAlpha ? 3 : 4;
    if (std::memcmp(&a.rgba[i], &b.rgba[i], std::size_t(channels)) != 0) ++n;
  }
  return n;
}

class Generated : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fixtures::Pillow::available()) GTEST_SKIP() << "python3 with PIL (python3-pil) not found";
    dir_ = folder_.path();
    ASSERT_FALSE(dir_.empty()) << "no temporary folder";
  }
  fixtures::TempFolder folder_;
  std::string dir_;
};

TEST_F(Generated, PngEveryColourTypeDepthInterlaceAndTransparency) {
  ASSERT_EQ(fixtures::Pillow::run("pngsuite " + dir_), 0);
  const auto files = filesIn(dir_, ".png");
  ASSERT_EQ(files.size(), 52u);  // the writer's table: 26 variants, plain and interlaced
  std::vector<std::string> bytes;
  for (const auto& f : files) bytes.push_back(fixtures::readFile(f));
  const auto pillow = fixtures::Pillow::decode(bytes);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = fs::path(files[i]).stem().string();
    Result<Image> ours = decodePNG(bytes[i]);
    ASSERT_TRUE(ours.ok()) << name << ": " << ours.error();
    const auto want = readRGBA(dir_ + "/" + name + ".want");
    ASSERT_TRUE(want.has_value());
    EXPECT_EQ(differences(*ours, *want, false), 0) << name << " differs from the pixels written";
    ASSERT_TRUE(pillow[i].has_value()) << "Pillow refused " << name;
    // Pillow does not apply a tRNS key to grey below 8 bits or to 16-bit colour; there the alpha is
    // checked against the writer's pixels above only.
    const bool pillowSkipsKey = name.find("_trns") != std::string::npos &&
                                (name.rfind("ct0_d1", 0) == 0 || name.rfind("ct0_d2", 0) == 0 ||
                                 name.rfind("ct0_d4", 0) == 0 || name.rfind("ct2_d16", 0) == 0);
    EXPECT_EQ(differences(*ours, *pillow[i], false, pillowSkipsKey), 0) << name << " differs from Pillow";
  }
}

TEST_F(Generated, JpegMatchesPillow) {
  ASSERT_EQ(fixtures::Pillow::run("jpeg " + dir_), 0);
  const auto files = filesIn(dir_, ".jpg");
  ASSERT_EQ(files.size(), 4u);
  std::vector<std::string> bytes;
  for (const auto& f : files) bytes.push_back(fixtures::readFile(f));
  const auto pillow = fixtures::Pillow::decode(bytes);
  for (std::size_t i = 0; i < files.size(); ++i) {
    Result<Image> ours = decodeJPEG(bytes[i]);
    ASSERT_TRUE(ours.ok()) << files[i] << ": " << ours.error();
    ASSERT_TRUE(pillow[i].has_value());
    // Both sides run libjpeg's default (islow) IDCT and fancy upsampling: identical pixels.
    EXPECT_EQ(differences(*ours, *pillow[i], false), 0) << files[i];
    // Cut in the middle of the scan: an error (as Pillow refuses it too), not a half-grey picture.
    ::testing::internal::CaptureStderr();
    Result<Image> cut = decodeJPEG(bytes[i].substr(0, bytes[i].size() / 2));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(cut.ok()) << files[i];
    EXPECT_EQ(cut.error().rfind("jpeg: ", 0), 0u) << cut.error();
  }
  EXPECT_FALSE(fixtures::Pillow::decode({bytes[0].substr(0, bytes[0].size() / 2)})[0].has_value());
}

TEST_F(Generated, GifFirstFrameMatchesPillow) {
  ASSERT_EQ(fixtures::Pillow::run("gif " + dir_), 0);
  const auto files = filesIn(dir_, ".gif");
  ASSERT_EQ(files.size(), 4u);
  std::vector<std::string> bytes;
  for (const auto& f : files) bytes.push_back(fixtures::readFile(f));
  const auto pillow = fixtures::Pillow::decode(bytes);
  bool sawTransparent = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    Result<Image> ours = decodeGIF(bytes[i]);
    ASSERT_TRUE(ours.ok()) << files[i] << ": " << ours.error();
    ASSERT_TRUE(pillow[i].has_value());
    EXPECT_EQ(differences(*ours, *pillow[i], true), 0) << files[i];
    for (std::size_t p = 3; p < ours->rgba.size(); p += 4) sawTransparent |= ours->rgba[p] == 0;
  }
  EXPECT_TRUE(sawTransparent) << "transparent.gif should have transparent pixels";
}

TEST_F(Generated, EncodedPngReadsBackIdenticallyInPillowAndHere) {
  // One opaque image (written as RGB) and one with varied alpha (RGBA).
  std::vector<Image> images(2);
  for (int k = 0; k < 2; ++k) {
    Image& im = images[k];
    im.width = 45;
    im.height = 31;
    for (int y = 0; y < im.height; ++y) {
      for (int x = 0; x < im.width; ++x) {
        im.rgba.insert(im.rgba.end(), {std::uint8_t(x * 5), std::uint8_t(y * 8), std::uint8_t(x ^ y),
                                       std::uint8_t(k == 0 ? 255 : (x * 7 + y) & 255)});
      }
    }
  }
  std::vector<std::string> encoded;
  for (const auto& im : images) {
    Result<std::string> png = encodePNG(im);
    ASSERT_TRUE(png.ok()) << png.error();
    ASSERT_TRUE(isPNG(*png));
    encoded.push_back(*png);
    Result<Image> back = decodePNG(*png);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(differences(*back, im, false), 0);
  }
  // Colour type byte of IHDR: 2 (RGB) for the opaque image, 6 (RGBA) for the other.
  EXPECT_EQ(encoded[0][25], 2);
  EXPECT_EQ(encoded[1][25], 6);
  const auto pillow = fixtures::Pillow::decode(encoded);
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(pillow[k].has_value());
    EXPECT_EQ(differences(*pillow[k], images[k], false), 0) << "image " << k;
  }
}

// --- hand-made headers ---

std::string pngChunk(const std::string& type, const std::string& body) {
  std::string out;
  const std::uint32_t n = std::uint32_t(body.size());
  out += char(n >> 24);
  out += char(n >> 16);
  out += char(n >> 8);
  out += char(n);
  const std::string typed = type + body;
  out += typed;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
  out += char(crc >> 24);
  out += char(crc >> 16);
  out += char(crc >> 8);
  out += char(crc);
  return out;
}

std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  std::string ihdr;
  for (std::uint32_t v : {width, height}) {
    ihdr += char(v >> 24);
    ihdr += char(v >> 16);
    ihdr += char(v >> 8);
    ihdr += char(v);
  }
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  // An IDAT that holds nothing useful: decoding pixels would fail with a zlib or data error.
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", "xx") + pngChunk("IEND", "");
}

std::string tinyPng() {
  Image im;
  im.width = 3;
  im.height = 2;
  im.rgba.assign(24, 200);
  return encodePNG(im).value();
}

TEST(PngDecode, RefusesOversizedHeadersBeforeDecoding) {
  // 5000 x 4001 = 20,005,000 pixels; 100000 x 100000 would need 40 GB.
  for (auto [w, h] : {std::pair{5000u, 4001u}, std::pair{100000u, 100000u}, std::pair{20000001u, 1u}}) {
    Result<Image> r = decodePNG(pngHeaderOnly(w, h));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "image dimensions too large") << w << " x " << h;
  }
  // Exactly 20,000,000 pixels passes the header check and then fails on its bad data.
  Result<Image> r = decodePNG(pngHeaderOnly(5000, 4000));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error(), "image dimensions too large");
  EXPECT_EQ(r.error().rfind("png: ", 0), 0u) << r.error();
}

TEST(Codecs, BrokenFilesFailWithTheLibraryMessageAndPrintNothing) {
  const std::string png = tinyPng();
  std::string badCrc = png;
  badCrc[29] ^= 1;  // last byte of IHDR's CRC
  std::string badIhdr = png;
  badIhdr[24] = 7;  // bit depth 7
  struct Case {
    const char* what;
    std::string data;
    Result<Image> (*decode)(std::string_view);
    const char* prefix;
  };
  // A minimal baseline JPEG header cut right after SOI and a bogus marker.
  const std::string jpegCut = std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  const std::vector<Case> cases = {
      {"png cut in the signature", png.substr(0, 5), decodePNG, "png: "},
      {"png cut after IHDR", png.substr(0, 33), decodePNG, "png: "},
      {"png cut in IDAT", png.substr(0, png.size() - 16), decodePNG, "png: "},
      {"png IHDR CRC", badCrc, decodePNG, "png: "},
      {"png bit depth 7", badIhdr, decodePNG, "png: "},
      {"jpeg SOI only", std::string("\xff\xd8", 2), decodeJPEG, "jpeg: "},
      {"jpeg header without frame", jpegCut, decodeJPEG, "jpeg: "},
      {"jpeg garbage after SOI", std::string("\xff\xd8") + std::string(100, '\x42'), decodeJPEG, "jpeg: "},
      {"not a jpeg", "hello", decodeJPEG, "jpeg: "},
      {"gif header only", "GIF89a", decodeGIF, "gif: "},
      {"gif screen without image", std::string("GIF89a\x02\x00\x02\x00\x00\x00\x00;", 14), decodeGIF, "gif: "},
      {"gif cut in the image", std::string("GIF89a\x02\x00\x02\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02", 30),
       decodeGIF, "gif: "},
      {"not a gif", "GIF90a", decodeGIF, "gif: "},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    Result<Image> r = c.decode(c.data);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << c.what << ": " << r.error();
    EXPECT_GT(r.error().size(), std::string(c.prefix).size()) << c.what;
    EXPECT_EQ(err, "") << c.what;
    EXPECT_EQ(out, "") << c.what;
  }
}

TEST_F(Generated, JpegAndGifOversizedHeadersAreRefusedBeforeDecoding) {
  ASSERT_EQ(fixtures::Pillow::run("jpeg " + dir_), 0);
  ASSERT_EQ(fixtures::Pillow::run("gif " + dir_), 0);
  // JPEG: rewrite the frame header's height and width (SOF0 or SOF2: FF C0 / FF C2, length, precision,
  // height, width) to 5000 x 4001.
  for (const char* name : {"colour.jpg", "progressive.jpg"}) {
    std::string jpeg = fixtures::readFile(dir_ + "/" + name);
    std::size_t sof = std::string::npos;
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
      if (std::uint8_t(jpeg[i]) == 0xff && (std::uint8_t(jpeg[i + 1]) == 0xc0 || std::uint8_t(jpeg[i + 1]) == 0xc2)) {
        sof = i;
        break;
      }
    }
    ASSERT_NE(sof, std::string::npos);
    jpeg[sof + 5] = char(4001 >> 8);
    jpeg[sof + 6] = char(4001 & 255);
    jpeg[sof + 7] = char(5000 >> 8);
    jpeg[sof + 8] = char(5000 & 255);
    Result<Image> r = decodeJPEG(jpeg);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), "image dimensions too large") << name;
  }
  // GIF: the logical screen, bytes 6 to 9.
  std::string gif = fixtures::readFile(dir_ + "/plain.gif");
  fixtures::putU16(gif, 6, 5000);
  fixtures::putU16(gif, 8, 4001);
  Result<Image> r = decodeGIF(gif);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "image dimensions too large");
  // A first frame standing out of a small screen widens the picture, within the same limit.
  std::string wide = fixtures::readFile(dir_ + "/plain.gif");
  fixtures::putU16(wide, 6, 4);
  fixtures::putU16(wide, 8, 4);
  Result<Image> widened = decodeGIF(wide);
  ASSERT_TRUE(widened.ok()) << widened.error();
  EXPECT_EQ(widened->width, 30);
  EXPECT_EQ(widened->height, 20);
}

}  // namespace
