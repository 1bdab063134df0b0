// "vantorel wal" against the real binary: WAL files read back and checked pixel by pixel against the
// quantisation rule worked out here, header fields, refusals with their messages, and the same bytes
// as the WAL of a studio pack.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "batch/batch_support.h"
#include "support/server_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using libfix::TempDir;

// Judges the WAL files of the real binary by a second, separate calculation. gradient makes a
// picture, reduced its smaller levels, and expectedIndex the palette index each pixel should get,
// with this table as the dither offsets; expectLevels puts them together and compares every level.
// WalFixture gives each test a temporary folder and a palette file. The later tests read header
// fields, colour errors, refusals and palette sources, and finally compare a WAL with the one
// inside a pack.
constexpr int kBayer[4][4] = {{-7, 1, -5, 3}, {5, -3, 7, -1}, {-4, 4, -6, 2}, {8, 0, 6, -2}};

// The index the game palette gives one pixel: its dithered colour's 15-bit cell, whose centre's
// nearest entry among 0..254 by 3 dr^2 + 5 dg^2 + 2 db^2 wins, the lower index on a tie.
int expectedIndex(const std::vector<std::uint8_t>& pal, int r, int g, int b, int offset) {
  // Adds the dither offset, clamps, and moves the value to the centre of its 8-wide cell: 100 with
  // offset -7 gives 93, cell 11, centre 92. The clamp keeps the top cell at 31, centre 252.
  auto cell = [&](int v) { return (std::clamp(v + offset, 0, 255) >> 3) * 8 + 4; };
  const int cr = cell(r), cg = cell(g), cb = cell(b);
  int best = 0;
  long bestDist = -1;
  // Stops before entry 255, which must not be used for any pixel.
  for (int n = 0; n < 255; ++n) {
    const long dr = cr - pal[3 * n], dg = cg - pal[3 * n + 1], db = cb - pal[3 * n + 2];
    const long d = 3 * dr * dr + 5 * dg * dg + 2 * db * db;
    // The strict comparison lets the lower index keep a tie; the negative start value makes the
    // first entry win without a distance to beat.
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = n;
    }
  }
  return best;
}

// Rows run from the top without padding, so channel c of pixel (x, y) is at 3 * (y * width + x) +
// c and rgb holds 3 * width * height bytes.
struct WalTestImage {
  int width, height;
  std::vector<std::uint8_t> rgb;
};

WalTestImage gradient(int w, int h) {
  WalTestImage im{w, h, {}};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The cast wraps at 256, so red drops from 247 at x = 19 to 4 at x = 20 in the top row. The
      // picture thus has hard edges as well as smooth slopes.
      im.rgb.push_back(static_cast<std::uint8_t>(x * 13 + y));
      im.rgb.push_back(static_cast<std::uint8_t>(255 - y * 9));
      im.rgb.push_back(static_cast<std::uint8_t>((x + y) * 7));
    }
  }
  return im;
}

// Level `level` of the image as the box average of 2^level square blocks (floor of the mean).
WalTestImage reduced(const WalTestImage& im, int level) {
  // Each level is averaged from the full image, not from the level above, because rounding down
  // twice gives other values. Four 2 x 2 blocks with sums 3, 7, 7, 7 give 24 / 16 = 1 directly,
  // but 0, 1, 1, 1 and then 3 / 4 = 0 in steps.
  const int k = 1 << level;
  WalTestImage out{im.width / k, im.height / k, {}};
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < k; ++dy) {
          // (y * k + dy) is the row and (x * k + dx) the column in the full image. Both sides must
          // be multiples of k, or the pixels beyond the last whole block would be left out.
          for (int dx = 0; dx < k; ++dx) sum += im.rgb[3 * ((y * k + dy) * im.width + x * k + dx) + c];
        }
        out.rgb.push_back(static_cast<std::uint8_t>(sum / (k * k)));
      }
    }
  }
  return out;
}

void expectLevels(const std::string& wal, const WalTestImage& im, const std::vector<std::uint8_t>& pal, bool dither) {
  // The header takes 100 bytes and the four levels take 1 + 1/4 + 1/16 + 1/64 = 85/64 of the area:
  // for 32 x 16 that is 512 * 85 / 64 = 680, so 780 in all. The assertion leaves this function
  // before a short file is read out of range.
  ASSERT_EQ(wal.size(), 100u + static_cast<std::size_t>(im.width * im.height) * 85 / 64);
  for (int level = 0; level < 4; ++level) {
    SCOPED_TRACE(level);
    const WalTestImage r = reduced(im, level);
    // The four level offsets lie one after another from byte 40, four bytes each.
    const std::size_t offset = batchfix::le32At(wal, 40 + 4 * level);
    // Counting the wrong pixels gives one failure per level instead of one per pixel.
    int wrong = 0;
    for (int y = 0; y < r.height; ++y) {
      for (int x = 0; x < r.width; ++x) {
        const std::size_t p = static_cast<std::size_t>(y * r.width + x);
        // The dither table is indexed with the level's own coordinates, so its pattern starts anew
        // at the top left of each level. The three channels of a pixel share one offset.
        const int want = expectedIndex(pal, r.rgb[3 * p], r.rgb[3 * p + 1], r.rgb[3 * p + 2], dither ? kBayer[y & 3][x & 3] : 0);
        // Plain char may be signed, in which case index 200 would read as -56 without the cast.
        wrong += static_cast<unsigned char>(wal[offset + p]) != want;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  // The search starts after the header, whose fields may well contain that byte.
  EXPECT_EQ(wal.substr(100).find(static_cast<char>(255)), std::string::npos) << "index 255 is never used";
}

// The order of the members matters: palette is initialised from tmp, so tmp must be declared
// before it. The file is written from pal, which gives the test's own calculation and the binary
// the same colours.
struct WalFixture {
  TempDir tmp;
  std::vector<std::uint8_t> pal = libfix::testPalette(7);
  std::string palette = tmp / "colormap.pcx";
  WalFixture() { libfix::writeFile(palette, libfix::pcxBytes(4, 4, pal, 0)); }
};

TEST(WalCommand, LevelsAreThePaletteColoursTheQuantiserChooses) {
  WalFixture f;
  // The sides differ so that mixing up width and height shows; the smallest level is still 4 x 2
  // pixels.
  const WalTestImage im = gradient(32, 16);
  // Uncompressed TGA hands the binary exactly these pixels. The WAL is named after the file alone,
  // without the "in" folder.
  libfix::writeFile(f.tmp / "in/grad.tga", batchfix::tgaOf(im.width, im.height, im.rgb));
  for (const bool dither : {true, false}) {
    SCOPED_TRACE(dither);
    const std::string out = f.tmp / (dither ? "d" : "n");
    std::vector<std::string> args = {"wal", "--palette", f.palette, "--out", out, f.tmp / "in/grad.tga"};
    if (!dither) args.push_back("--no-dither");
    const RunResult r = runBinary(args, 60s);
    ASSERT_EQ(r.status, 0) << r.err;
    expectLevels(libfix::readFile(out + "/grad.wal"), im, f.pal, dither);
  }
}

TEST(WalCommand, HeaderFieldsAreAsGiven) {
  WalFixture f;
  libfix::writeFile(f.tmp / "pic.png", fixtures::solidPNG(64, 16, {10, 200, 30}));
  // The cases use both ways to give a value, "--flags 9" and "--flags=2147483647". The prefix also
  // goes in front of the --anim name, so pic2 is stored as vantorel/pic2, and an empty prefix is
  // allowed.
  const struct {
    std::vector<std::string> extra;
    std::string name, anim;
    std::uint32_t flags, contents, value;
  } cases[] = {
      {{}, "vantorel/pic", "", 0, 0, 0},
      {{"--flags", "9", "--contents", "8", "--value", "700", "--anim", "pic2"}, "vantorel/pic", "vantorel/pic2", 9, 8, 700},
      {{"--name-prefix", "e1u1/", "--flags=2147483647"}, "e1u1/pic", "", 2147483647u, 0, 0},
      {{"--name-prefix", ""}, "pic", "", 0, 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = f.tmp / ("o" + std::to_string(n++));
    std::vector<std::string> args = {"wal", "--palette", f.palette, "--out", out};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(f.tmp / "pic.png");
    ASSERT_EQ(runBinary(args, 60s).status, 0);
    const std::string wal = libfix::readFile(out + "/pic.wal");
    // Must come before the reads at fixed offsets, which do not check the length themselves.
    ASSERT_GE(wal.size(), 100u);
    EXPECT_EQ(batchfix::nameField(wal, 0), c.name);
    EXPECT_EQ(batchfix::nameField(wal, 56), c.anim);
    EXPECT_EQ(batchfix::le32At(wal, 32), 64u);
    EXPECT_EQ(batchfix::le32At(wal, 36), 16u);
    EXPECT_EQ(batchfix::le32At(wal, 40), 100u);
    // Each offset is the previous one plus that level's area: 100 + 1024 = 1124, then + 256 =
    // 1380, then + 64 = 1444.
    EXPECT_EQ(batchfix::le32At(wal, 44), 100u + 64 * 16);
    EXPECT_EQ(batchfix::le32At(wal, 48), 100u + 64 * 16 + 32 * 8);
    EXPECT_EQ(batchfix::le32At(wal, 52), 100u + 64 * 16 + 32 * 8 + 16 * 4);
    EXPECT_EQ(batchfix::le32At(wal, 88), c.flags);
    EXPECT_EQ(batchfix::le32At(wal, 92), c.contents);
    EXPECT_EQ(batchfix::le32At(wal, 96), c.value);
  }
}

TEST(WalCommand, ColourErrorIsZeroOnlyForExactPaletteColours) {
  WalFixture f;
  // Entry 100 is (100, 155, 107); its cell's nearest entry is itself.
  libfix::writeFile(f.tmp / "exact.png", fixtures::solidPNG(16, 16, {100, 155, 107}));
  libfix::writeFile(f.tmp / "off.png", fixtures::solidPNG(16, 16, {250, 20, 20}));
  const RunResult r =
      runBinary({"wal", "--json", "--no-dither", "--palette", f.palette, "--out", f.tmp / "o", f.tmp / "exact.png",
                 f.tmp / "off.png"},
                60s);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  // The summary lists the files in the order they were given, so 0 is exact.png and 1 is off.png.
  ASSERT_EQ(j["written"].size(), 2u);
  // Without dither the colour (100, 155, 107) falls into the cell centred at (100, 156, 108).
  // Entry 100 is only 5 + 2 = 7 away from that centre and wins, so the pixel keeps its exact
  // colour.
  EXPECT_EQ(j["written"][0]["meanDeltaE"].get<double>(), 0.0);
  EXPECT_EQ(j["written"][0]["maxDeltaE"].get<double>(), 0.0);
  // A solid colour without dither becomes one palette colour: every pixel has the same error.
  EXPECT_GT(j["written"][1]["meanDeltaE"].get<double>(), 1.0);
  // The mean comes from adding up 256 equal values, so a small rounding difference from the
  // maximum is tolerated.
  EXPECT_NEAR(j["written"][1]["meanDeltaE"].get<double>(), j["written"][1]["maxDeltaE"].get<double>(), 1e-9);
  const RunResult text =
      runBinary({"wal", "--no-dither", "--palette", f.palette, "--out", f.tmp / "t", f.tmp / "exact.png"}, 60s);
  EXPECT_NE(text.out.find(f.tmp / "exact.png" + " -> " + f.tmp / "t/exact.wal" + "  16x16  CIEDE2000 mean 0.00 max 0.00"),
            std::string::npos)
      << text.out;
}

TEST(WalCommand, RefusalsNameTheFileAndTheRule) {
  WalFixture f;
  libfix::writeFile(f.tmp / "good.png", fixtures::solidPNG(8, 8, {1, 2, 3}));
  libfix::writeFile(f.tmp / "odd.png", fixtures::solidPNG(100, 60, {1, 2, 3}));
  // 2056 is 8 * 257, so this picture breaks only the upper limit, while odd.png breaks only the
  // multiple of 8.
  libfix::writeFile(f.tmp / "wide.png", fixtures::solidPNG(2056, 8, {1, 2, 3}));
  libfix::writeFile(f.tmp / "tiny.png", fixtures::solidPNG(4, 8, {1, 2, 3}));
  libfix::writeFile(f.tmp / "junk.png", "not an image at all");
  libfix::writeFile(f.tmp / "pic.bmp", "BM");
  // With the nine characters of "vantorel/" the name has 46. The header field holds 32 bytes
  // including its closing zero, which leaves 31.
  libfix::writeFile(f.tmp / "a_name_that_is_far_too_long_for_a_wal.png", fixtures::solidPNG(8, 8, {1, 2, 3}));
  // Folder and extension do not count for the output name, so this becomes good.wal as well and
  // loses to good.png, which stands earlier in the arguments.
  libfix::writeFile(f.tmp / "sub/good.tga", batchfix::tgaOf(8, 8, std::vector<std::uint8_t>(192, 9)));
  const std::string out = f.tmp / "out";
  const std::string rule = ": each side of a WAL must be a multiple of 8 from 8 to 2048";
  const struct {
    std::string input, reason;
  } cases[] = {
      {f.tmp / "odd.png", "100 x 60 pixels" + rule},
      {f.tmp / "wide.png", "2056 x 8 pixels" + rule},
      {f.tmp / "tiny.png", "4 x 8 pixels" + rule},
      {f.tmp / "junk.png", ""},  // the decoder's own words
      {f.tmp / "pic.bmp", "not a PNG, JPEG, GIF, TGA or PCX file name"},
      {f.tmp / "missing.png", "open " + f.tmp / "missing.png" + ": No such file or directory"},
      {f.tmp / "a_name_that_is_far_too_long_for_a_wal.png",
       "texture name \"vantorel/a_name_that_is_far_too_long_for_a_wal\" must be 1 to 31 printable characters without "
       "spaces or \"\\\""},
      {f.tmp / "sub/good.tga", "same output file " + out + "/good.wal as " + f.tmp / "good.png"},
  };
  // One valid picture goes ahead of eight bad ones: the failures must not undo it, and each of
  // them must still be reported.
  std::vector<std::string> args = {"wal", "--palette", f.palette, "--out", out, f.tmp / "good.png"};
  for (const auto& c : cases) args.push_back(c.input);
  const RunResult r = runBinary(args, 60s);
  EXPECT_EQ(r.status, 1);
  for (const auto& c : cases) {
    // With the empty reason of junk.png this checks only that the file is named as failed.
    EXPECT_NE(r.err.find("vantorel wal: failed: " + c.input + ": " + c.reason), std::string::npos) << c.input << "\n" << r.err;
  }
  EXPECT_NE(r.out.find("Wrote 1 of 9 WAL files to " + out + " (8 failed)"), std::string::npos) << r.out;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(out)) files.push_back(e.path().filename().string());
  // No refused input may leave a file, not even a partial one.
  EXPECT_EQ(files, std::vector<std::string>{"good.wal"});
}

TEST(WalCommand, PaletteSources) {
  WalFixture f;
  libfix::writeFile(f.tmp / "pic.png", fixtures::solidPNG(8, 8, {90, 90, 90}));
  // The palette is reachable only inside the archive, so --dir has to look there and not just for
  // a loose file.
  libfix::writeFile(f.tmp / "q2/baseq2/pak0.pak", libfix::pakBytes({{"pics/colormap.pcx", libfix::readFile(f.palette)}}));
  // A PCX keeps its 256-colour palette in the last 769 bytes; cutting the file to 200 bytes
  // removes it while leaving the header.
  libfix::writeFile(f.tmp / "nopal.pcx", libfix::readFile(f.palette).substr(0, 200));
  fs::create_directories(f.tmp / "empty");
  // The palette from a folder's archive gives the same file as the palette file itself.
  ASSERT_EQ(runBinary({"wal", "--palette", f.palette, "--out", f.tmp / "a", f.tmp / "pic.png"}, 60s).status, 0);
  ASSERT_EQ(runBinary({"wal", "--dir", f.tmp / "q2", "--out", f.tmp / "b", f.tmp / "pic.png"}, 60s).status, 0);
  EXPECT_EQ(libfix::readFile(f.tmp / "a/pic.wal"), libfix::readFile(f.tmp / "b/pic.wal"));
  const struct {
    std::vector<std::string> source;
    std::string message;
  } failures[] = {
      {{"--palette", f.tmp / "nopal.pcx"}, f.tmp / "nopal.pcx" + ": no 256-colour palette at the end of this PCX file"},
      {{"--palette", f.tmp / "none.pcx"}, "open " + f.tmp / "none.pcx" + ": No such file or directory"},
      {{"--dir", f.tmp / "empty"}, f.tmp / "empty" + ": no pics/colormap.pcx with a palette in this folder or its archives"},
  };
  for (const auto& c : failures) {
    std::vector<std::string> args = {"wal", "--out", f.tmp / "c"};
    args.insert(args.end(), c.source.begin(), c.source.end());
    args.push_back(f.tmp / "pic.png");
    const RunResult r = runBinary(args, 60s);
    EXPECT_EQ(r.status, 1);
    // The whole error text is compared: a missing palette stops the job with a single line and no
    // separate failure for the picture.
    EXPECT_EQ(r.err, "vantorel wal: " + c.message + "\n");
    EXPECT_FALSE(fs::exists(f.tmp / "c/pic.wal"));
  }
}

TEST(WalCommand, SameBytesAsThePacksWal) {
  WalFixture f;
  const std::string recipe = f.tmp / "r.vantorel.json";
  libfix::writeFile(recipe, R"({"name":"tread_two","style":"floor","theme":"rust","size":64,"seed":77,"wear":0.3,)"
                            R"("grime":0.2,"accent":0.5,"flags":1,"contents":8,"value":300,"animName":"tread_three"})");
  const RunResult packed =
      runBinary({"pack", "--mode", "single", "--recipe", recipe, "--palette", f.palette, "--out", f.tmp / "p.zip"}, 120s);
  ASSERT_EQ(packed.status, 0) << packed.err;
  std::string native, packWal;
  // Members are matched by the end of their names, so the folder at the top of the pack is not
  // pinned here.
  for (const auto& [name, data] : batchfix::zipMembers(f.tmp / "p.zip")) {
    if (name.ends_with("native-previews/tread_two.png")) native = data;
    if (name.ends_with("textures/vantorel/tread_two.wal")) packWal = data;
  }
  // If the pack's layout changed, the test stops here instead of going on with empty data.
  ASSERT_FALSE(native.empty());
  ASSERT_FALSE(packWal.empty());
  // The file name has to be tread_two, since the texture name in the WAL header is derived from
  // it.
  libfix::writeFile(f.tmp / "in/tread_two.png", native);
  // A PNG carries none of these values, so the recipe's flags, contents, value and animation name
  // are given again. Neither command gets a dither option, so their defaults must agree too.
  const RunResult r = runBinary({"wal", "--palette", f.palette, "--flags", "1", "--contents", "8", "--value", "300", "--anim",
                                 "tread_three", "--out", f.tmp / "w", f.tmp / "in/tread_two.png"},
                                60s);
  ASSERT_EQ(r.status, 0) << r.err;
  // Compares the complete file, so the header and all four levels must be the same.
  EXPECT_EQ(libfix::readFile(f.tmp / "w/tread_two.wal"), packWal);
}

}  // namespace
