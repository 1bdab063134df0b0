// JPEG data that ends before the picture is complete: an error, the same for every way it ends, and
// found without filling the memory of the whole declared picture first.
#include <gtest/gtest.h>
#include <sys/resource.h>

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <string>
#include <vector>

#include "imaging/jpeg.h"

namespace {

// A baseline JPEG of width x height, every sample the same value, made with libjpeg.
std::string uniformJPEG(int width, int height, int components) {
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 75, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(std::size_t(width) * std::size_t(components), 128);
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::string data(reinterpret_cast<char*>(out), size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return data;
}

// The offset of the baseline frame header (FF C0).
std::size_t frameHeader(const std::string& jpeg) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (static_cast<unsigned char>(jpeg[i]) == 0xff && static_cast<unsigned char>(jpeg[i + 1]) == 0xc0) return i;
  }
  return std::string::npos;
}

// The same file declaring another height.
std::string withHeight(std::string jpeg, int height) {
  const std::size_t sof = frameHeader(jpeg);
  if (sof == std::string::npos) return {};
  jpeg[sof + 5] = char(height >> 8);
  jpeg[sof + 6] = char(height & 255);
  return jpeg;
}

long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

TEST(JpegTruncation, DataEndingBeforeThePictureIsAnError) {
  const std::string end = "\xff\xd9";
  for (const int components : {1, 3}) {
    SCOPED_TRACE(components);
    const std::string small = uniformJPEG(300, 64, components);
    ASSERT_NE(frameHeader(small), std::string::npos);
    // The file as written decodes.
    Result<Image> whole = decodeJPEG(small);
    ASSERT_TRUE(whole.ok()) << whole.error();
    EXPECT_EQ(whole->height, 64);

    // Declaring 300 x 65,000 pixels (just under the pixel limit): the scan covers 64 rows only.
    const std::string tall = withHeight(small, 65000);
    const struct {
      const char* name;
      std::string data;
    } cases[] = {
        {"whole scan, then the end-of-image marker", tall},
        {"whole scan, no end-of-image marker", tall.substr(0, tall.size() - 2)},
        {"cut to 633 bytes, end-of-image marker added", tall.substr(0, 631) + end},
        {"cut to 633 bytes", tall.substr(0, 633)},
        {"64 rows, cut inside the scan, end-of-image marker added", small.substr(0, small.size() - 40) + end},
        {"64 rows, cut inside the scan", small.substr(0, small.size() - 40)},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ::testing::internal::CaptureStderr();
      const long before = minorFaults();
      Result<Image> r = decodeJPEG(c.data);
      // The declared picture is 78 MB (19,043 pages): the decoder touches what it decoded, and far
      // less than the whole picture (an address sanitizer's own bookkeeping adds a few thousand).
      const long faults = minorFaults() - before;
      const long picturePages = 300L * 65000L * 4L / 4096L;
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
      EXPECT_LT(faults, picturePages / 2);
      EXPECT_FALSE(r.ok()) << r->width << " x " << r->height;
      if (r.ok()) continue;
      EXPECT_EQ(r.error(), "jpeg: Premature end of JPEG file");
    }
  }
}

}  // namespace
