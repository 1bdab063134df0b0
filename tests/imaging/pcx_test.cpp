// PCX decoding and palette extraction: every refusal in order, the palette choice, run rules, and
// pixels compared with Pillow.
#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/pcx.h"
#include "support/imaging_fixtures.h"

using fixtures::PcxHeader;
using fixtures::pcxHeader;
using fixtures::pcxRows;
using fixtures::pcxTrailer;

namespace {

using fixtures::kNoPalette;

std::vector<std::uint8_t> pattern(int width, int height) {
  std::vector<std::uint8_t> v(std::size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) v[std::size_t(y) * width + x] = std::uint8_t((x / 3 + 17 * y) & 255);
  }
  return v;
}

PcxHeader window(int width, int height, int bytesPerLine) {
  PcxHeader h;
  h.xmin = 10;
  h.ymin = 20;
  h.xmax = 10 + width - 1;
  h.ymax = 20 + height - 1;
  h.bytesPerLine = bytesPerLine;
  return h;
}

struct PcxCase {
  const char* what;
  std::string data;
  const char* message;
};

TEST(PcxDecode, RefusesBadFilesWithTheirMessage) {
  auto with = [](auto change) {
    PcxHeader h = window(4, 2, 4);
    change(h);
    return pcxHeader(h) + pcxRows(pattern(4, 2), 4, 2, 4);
  };
  const std::string good = with([](PcxHeader&) {});
  std::vector<PcxCase> cases = {
      {"127 bytes", good.substr(0, 127), "unsupported PCX encoding"},
      {"manufacturer 11", with([](PcxHeader& h) { h.manufacturer = 11; }), "unsupported PCX encoding"},
      {"encoding 0", with([](PcxHeader& h) { h.encoding = 0; }), "unsupported PCX encoding"},
      {"4 bits per pixel", with([](PcxHeader& h) { h.bitsPerPixel = 4; }), "unsupported PCX encoding"},
      {"3 planes", with([](PcxHeader& h) { h.planes = 3; }), "unsupported PCX encoding"},
      {"xmax = xmin - 1", with([](PcxHeader& h) { h.xmax = h.xmin - 1; }), "invalid PCX dimensions"},
      {"ymax below ymin", with([](PcxHeader& h) { h.ymax = 0; }), "invalid PCX dimensions"},
      {"bytes per line = width - 1", with([](PcxHeader& h) { h.bytesPerLine = 3; }), "invalid PCX dimensions"},
      {"bytes per line 8193", with([](PcxHeader& h) { h.xmax = h.xmin; h.bytesPerLine = 8193; }),
       "invalid PCX dimensions"},
      {"height 8193", with([](PcxHeader& h) { h.ymin = 0; h.ymax = 8192; }), "invalid PCX dimensions"},
      {"8192 x 2442 is over 20,000,000 pixels",
       with([](PcxHeader& h) { h.xmin = 0; h.xmax = 8191; h.bytesPerLine = 8192; h.ymin = 0; h.ymax = 2441; }),
       "invalid PCX dimensions"},
      {"header only", good.substr(0, 128), "truncated PCX data"},
      {"last row cut short", good.substr(0, good.size() - 1), "truncated PCX data"},
  };
  // A run byte that is the final byte of the image data has no value after it.
  cases.push_back({"run byte last", pcxHeader(window(4, 2, 4)) + std::string("\x01\x02\x03\x04\xc4", 5),
                   "truncated PCX run"});
  // With a palette trailer the image data ends at the marker: the marker is not a run value.
  cases.push_back({"run byte before the marker",
                   pcxHeader(window(4, 2, 4)) + std::string("\x01\x02\x03\x04\xc4", 5) + pcxTrailer(kNoPalette),
                   "truncated PCX run"});
  // Runs never continue into the next row: a run of 5 that starts 3 bytes before the row end.
  cases.push_back({"run overflows row", pcxHeader(window(8, 1, 8)) + std::string("\x01\x02\x03\x04\x05\xc5\x09", 7),
                   "PCX run overflows row"});
  cases.push_back({"run into the padding past the line", pcxHeader(window(2, 2, 4)) + std::string("\xc5\x01", 2),
                   "PCX run overflows row"});
  for (const auto& c : cases) {
    Result<Image> r = decodePCX(c.data, std::nullopt);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.message) << c.what;
  }
}

TEST(PcxDecode, DecodesWindowRunsAndPadding) {
  // 64 x 64 with 66 bytes per line: the two extra bytes per row are read and dropped.
  const auto indices = pattern(64, 64);
  const std::string data = pcxHeader(window(64, 64, 66)) + pcxRows(indices, 64, 64, 66, 0xee);
  Result<Image> r = decodePCX(data, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->width, 64);
  ASSERT_EQ(r->height, 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const std::uint8_t v = indices[std::size_t(y) * 64 + x];
      ASSERT_EQ(fixtures::pixel(*r, x, y), (std::array<std::uint8_t, 4>{v, v, v, 255}));
    }
  }
  // xmax = xmin: one pixel wide.
  Result<Image> narrow = decodePCX(pcxHeader(window(1, 3, 2)) + pcxRows({5, 6, 7}, 1, 3, 2), std::nullopt);
  ASSERT_TRUE(narrow.ok()) << narrow.error();
  EXPECT_EQ(narrow->width, 1);
  EXPECT_EQ(narrow->height, 3);
  EXPECT_EQ(fixtures::pixel(*narrow, 0, 2)[0], 7);
  // A run byte of 192 emits nothing; a value of 192 or more needs a run of one.
  const std::string odd = pcxHeader(window(3, 1, 3)) + std::string("\xc0\x63\xc1\xc8\xc0\x00\xc2\x09", 8);
  Result<Image> runs = decodePCX(odd, std::nullopt);
  ASSERT_TRUE(runs.ok()) << runs.error();
  EXPECT_EQ(fixtures::pixel(*runs, 0, 0)[0], 0xc8);
  EXPECT_EQ(fixtures::pixel(*runs, 1, 0)[0], 9);
  EXPECT_EQ(fixtures::pixel(*runs, 2, 0)[0], 9);
}

TEST(PcxDecode, OwnPaletteWinsOnlyForVersion5WithMarker) {
  const auto indices = pattern(16, 8);
  Palette own{};
  for (int i = 0; i < 768; ++i) own[i] = std::uint8_t((i * 5 + 1) & 255);
  const Palette caller = fixtures::testPalette();
  PcxHeader v5 = window(16, 8, 16);
  PcxHeader v3 = v5;
  v3.version = 3;
  const std::string rows = pcxRows(indices, 16, 8, 16);
  auto colourOf = [](const Palette& p, std::uint8_t v) {
    return std::array<std::uint8_t, 4>{p[3 * v], p[3 * v + 1], p[3 * v + 2], 255};
  };
  auto grey = [](const Palette&, std::uint8_t v) { return std::array<std::uint8_t, 4>{v, v, v, 255}; };
  struct Case {
    const char* what;
    std::string data;
    bool callerHas;
    bool wantOwn;
    bool wantCaller;
  };
  // The version-3 file's trailer is image data past the last row and is ignored.
  for (const Case& c : {Case{"v5 own, caller none", pcxHeader(v5) + rows + pcxTrailer(own), false, true, false},
                        Case{"v5 own, caller has one", pcxHeader(v5) + rows + pcxTrailer(own), true, true, false},
                        Case{"v3 trailer, caller has one", pcxHeader(v3) + rows + pcxTrailer(own), true, false, true},
                        Case{"v3 trailer, caller none", pcxHeader(v3) + rows + pcxTrailer(own), false, false, false},
                        Case{"v5 no trailer, caller has one", pcxHeader(v5) + rows, true, false, true}}) {
    Result<Image> r = decodePCX(c.data, c.callerHas ? std::optional<Palette>(caller) : std::nullopt);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    for (int i = 0; i < 16 * 8; ++i) {
      const std::uint8_t v = indices[i];
      const auto want = c.wantOwn ? colourOf(own, v) : c.wantCaller ? colourOf(caller, v) : grey(own, v);
      ASSERT_EQ(fixtures::pixel(*r, i % 16, i / 16), want) << c.what << " pixel " << i;
    }
  }
}

TEST(PcxPalette, FoundOnlyWithTheRightHeaderAndMarker) {
  Palette own{};
  for (int i = 0; i < 768; ++i) own[i] = std::uint8_t(255 - (i & 255));
  PcxHeader h = window(1, 1, 1);
  // 896 bytes: the marker 769 bytes before the end is the header's last byte; still nothing is found.
  std::string at896 = pcxHeader(h) + pcxTrailer(own).substr(1);
  at896[127] = 12;
  // Header, image bytes, marker, palette.
  auto file = [&](std::size_t imageBytes, PcxHeader header, char marker) {
    return pcxHeader(header) + std::string(imageBytes, '\x07') + std::string(1, marker) + pcxTrailer(own).substr(1);
  };
  struct Case {
    const char* what;
    std::string data;
    bool found;
  };
  PcxHeader v4 = h, planes3 = h, enc0 = h, bpp4 = h, man = h;
  v4.version = 4;
  planes3.planes = 3;
  enc0.encoding = 0;
  bpp4.bitsPerPixel = 4;
  man.manufacturer = 11;
  const std::vector<Case> cases = {
      {"896 bytes", at896, false},
      {"897 bytes", file(0, h, 12), true},
      {"898 bytes", file(1, h, 12), true},
      {"long file", file(5000, h, 12), true},
      {"marker 13", file(1, h, 13), false},
      {"version 4", file(1, v4, 12), false},
      {"3 planes", file(1, planes3, 12), false},
      {"encoding 0", file(1, enc0, 12), false},
      {"4 bits", file(1, bpp4, 12), false},
      {"manufacturer 11", file(1, man, 12), false},
  };
  for (const auto& c : cases) {
    Palette out;
    out.fill(99);
    EXPECT_EQ(pcxPalette(c.data, out), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(out, own) << c.what;
    } else {
      EXPECT_EQ(out, kNoPalette) << c.what << ": not all zero";
    }
  }
  EXPECT_EQ(at896.size(), 896u);
  EXPECT_EQ(file(0, h, 12).size(), 897u);
}

TEST(PcxDecode, MatchesPillow) {
  if (!fixtures::Pillow::available()) GTEST_SKIP() << "python3 with PIL (python3-pil) not found";
  Palette own{};
  for (int i = 0; i < 768; ++i) own[i] = std::uint8_t((i * 29 + 3) & 255);
  std::vector<std::string> files;
  std::vector<bool> callerPalette;
  // Pillow reads only version 5 and takes the line length as the width rounded up to even, so the
  // files compared here keep to that. Version 5 with its palette, an odd window and a pad byte,
  // values above 192 and long runs.
  {
    std::vector<std::uint8_t> v(std::size_t(37) * 21);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::uint8_t(i % 37 < 20 ? 200 + (i / 37) : (i * 7) & 255);
    files.push_back(pcxHeader(window(37, 21, 38)) + pcxRows(v, 37, 21, 38, 3) + pcxTrailer(own));
  }
  // Version 5 without a trailer: a grey ramp.
  files.push_back(pcxHeader(window(63, 40, 64)) + pcxRows(pattern(63, 40), 63, 40, 64));
  const std::string colormap = std::string(VANTOREL_FIXTURES) + "/colormap.pcx";
  if (std::filesystem::exists(colormap)) files.push_back(fixtures::readFile(colormap));
  const auto reference = fixtures::Pillow::decode(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(reference[i].has_value()) << "Pillow refused file " << i;
    Result<Image> r = decodePCX(files[i], std::nullopt);
    ASSERT_TRUE(r.ok()) << "file " << i << ": " << r.error();
    EXPECT_EQ(r->width, reference[i]->width) << "file " << i;
    EXPECT_EQ(r->height, reference[i]->height) << "file " << i;
    EXPECT_TRUE(r->rgba == reference[i]->rgba) << "file " << i << " differs from Pillow";
  }
}

}  // namespace
