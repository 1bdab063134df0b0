// Texture packs: modes and their recipes, the check order, contact sheet geometry, manifest,
// INSTALL.txt, and whole archives read back with Python's zipfile.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include <nlohmann/json.hpp>

#include "common/limits.h"
#include "imaging/png.h"
#include "imaging/wal.h"
#include "studio/check.h"
#include "studio/pack.h"
#include "studio/presets.h"
#include "studio/quantize.h"
#include "studio/render.h"
#include "studio/wal_writer.h"
#include "studio_fixtures.h"
#include "support/zip_probe.h"

namespace {

namespace fs = std::filesystem;
using fixtures::at;
using json = nlohmann::ordered_json;

// Works on document order: ordered_json keeps keys as they were parsed or inserted, so the
// returned list can be compared with the order in which the writer emitted them. With plain
// nlohmann::json the keys would come back sorted and the order checks below would prove nothing.
std::vector<std::string> keysOf(const json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// ---------------------------------------------------------------------------------------------
// Modes, folders, names and recipe lists.

TEST(PackModes, PresetModesIgnoreTheSingleRecipe) {
  // The single recipe stays filled in while the preset modes run, with a name no preset uses, so
  // any leak of it into their lists would show.
  StudioPackRequest r;
  r.Single = fixtures::recipe();
  r.Single.Name = "BAD NAME";
  const struct {
    const char* mode;
    const std::vector<StudioRequest>& presets;
  } cases[] = {{"starter", industrialPresets()}, {"creative", creativePresets()}, {"architecture", architecturalPresets()}};
  for (const auto& c : cases) {
    r.Mode = c.mode;
    const std::vector<StudioRequest> list = packRecipes(r);
    ASSERT_EQ(list.size(), c.presets.size()) << c.mode;
    // Comparing the serialised text covers every field that studioJSON writes and pins the list to
    // table order.
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(studioJSON(list[i]), studioJSON(c.presets[i]));
  }
  // Single mode hands the recipe back as it stands: packRecipes neither checks nor repairs the
  // name.
  r.Mode = "single";
  ASSERT_EQ(packRecipes(r).size(), 1u);
  EXPECT_EQ(packRecipes(r)[0].Name, "BAD NAME");
}

TEST(PackModes, IndustrialCollectionHasSixThemePasses) {
  // Eight presets times six passes, ordered pass by pass: entry 8 * p + k is preset k in pass p.
  const std::vector<StudioRequest> list = collectionRecipes();
  ASSERT_EQ(list.size(), 48u);
  const char* themes[6] = {"gunmetal", "rust", "olive", "navy", "concrete", "gunmetal"};
  // The step is 0.055 * (p - 2), so pass 2 leaves the preset's wear as it is.
  const double wearStep[6] = {-0.11, -0.055, 0, 0.055, 0.11, 0.165};
  for (int p = 0; p < 6; ++p) {
    for (int k = 0; k < 8; ++k) {
      const StudioRequest& v = list[static_cast<std::size_t>(8 * p + k)];
      const StudioRequest& preset = industrialPresets()[static_cast<std::size_t>(k)];
      SCOPED_TRACE(v.Name);
      EXPECT_EQ(v.Name, preset.Name + "_" + std::to_string(p + 1));
      EXPECT_EQ(v.Theme, themes[p]);
      // Pass 0 keeps the preset's seed. ir_panel01 with seed 101 gets 101 + 401 * 5 = 2106 in pass
      // 5.
      EXPECT_EQ(v.Seed, preset.Seed + 401 * p);
      // The expected value has no clamp, so this also relies on every industrial preset's wear
      // staying inside 0..1 after the largest steps either way. A preset near 0 or 1 would need a
      // clamped expectation here.
      EXPECT_NEAR(v.Wear, preset.Wear + wearStep[p], 1e-12);
      // Gunmetal appears twice, in passes 0 and 5. The last pass replaces grime and accent with
      // fixed numbers instead of shifting them, which together with seed and wear sets it apart
      // from the first.
      EXPECT_EQ(v.Grime, p == 5 ? 0.62 : preset.Grime);
      EXPECT_EQ(v.Accent, p == 5 ? 0.7 : preset.Accent);
      EXPECT_EQ(v.Style, preset.Style);
      EXPECT_EQ(v.Size, preset.Size);
      EXPECT_EQ(v.Flags, preset.Flags);
      EXPECT_EQ(v.Value, preset.Value);
      EXPECT_TRUE(checkStudio(v).ok());
    }
  }
  EXPECT_EQ(list[0].Name, "ir_panel01_1");
  EXPECT_EQ(list[47].Name, "ir_light01_6");
  EXPECT_NEAR(list[40].Wear, 0.585, 1e-12);  // ir_panel01 (wear 0.42) in pass 5
  EXPECT_EQ(list[47].Flags, 1);
  EXPECT_EQ(list[47].Value, 200);

  // Wear is clamped at both ends.
  StudioRequest low = industrialPresets()[0];
  // 0.05 - 0.11 and 0.05 - 0.055 both fall below zero and end at 0; 0.98 + 0.165 = 1.145 ends at
  // 1.
  low.Wear = 0.05;
  EXPECT_EQ(collectionVariant(low, 0).Wear, 0.0);
  EXPECT_NEAR(collectionVariant(low, 1).Wear, 0.0, 1e-12);
  low.Wear = 0.98;
  EXPECT_EQ(collectionVariant(low, 5).Wear, 1.0);
}

TEST(PackModes, MasterSizes) {
  // A master is four times the native size but never above 1024, so 512 gets only a factor of two.
  // The factor is a whole number in each case, which lets the native image average complete
  // blocks.
  EXPECT_EQ(masterSize(64), 256);
  EXPECT_EQ(masterSize(128), 512);
  EXPECT_EQ(masterSize(256), 1024);
  EXPECT_EQ(masterSize(512), 1024);
}

// ---------------------------------------------------------------------------------------------
// Contact sheet, text members.

constexpr std::uint8_t kBg[4] = {16, 26, 37, 255};

// Compares all four bytes, so a background pixel that lost its opacity counts as a mismatch too.
bool isBackground(const Image& im, int x, int y) { return std::memcmp(at(im, x, y), kBg, 4) == 0; }

// A master whose every pixel tells its own coordinates.
Image codedMaster(int m) {
  // Red and green hold the low eight bits of x and y, blue holds the bits above them. Pixel (300,
  // 513) becomes 44, 1, 18. Up to 1024 the high parts are 0..3 and fit side by side in blue, so no
  // two pixels are equal and a thumbnail sample taken from the wrong place can't pass by chance.
  Image im = fixtures::solid(m, m, 0, 0, 0);
  for (int y = 0; y < m; ++y)
    for (int x = 0; x < m; ++x) {
      at(im, x, y)[0] = static_cast<std::uint8_t>(x & 255);
      at(im, x, y)[1] = static_cast<std::uint8_t>(y & 255);
      at(im, x, y)[2] = static_cast<std::uint8_t>((x >> 8) * 16 + (y >> 8));
    }
  return im;
}

TEST(ContactSheet, SizesBackgroundAndThumbnailPlaces) {
  const struct {
    int textures, height;
  } sizes[] = {{1, 260}, {4, 260}, {5, 520}, {16, 1040}, {24, 1560}, {48, 3120}};
  // Four cells of 260 pixels make the fixed width of 1040, and each started row adds 260 to the
  // height: 5 textures need two rows, 520, and 48 need twelve, 3120. One texture still gets a
  // full-width sheet.
  for (const auto& s : sizes) {
    const Image sheet = contactSheet(s.textures);
    EXPECT_EQ(sheet.width, 1040);
    EXPECT_EQ(sheet.height, s.height) << s.textures;
    for (int y = 0; y < sheet.height; y += 7)
      for (int x = 0; x < sheet.width; x += 5) ASSERT_TRUE(isBackground(sheet, x, y));
  }

  // Texture 4 of a 16 sheet starts at (6, 266); texture 23 of a 24 sheet at (786, 1306).
  for (const auto& [count, i, left, top, m] : {std::tuple{16, 4, 6, 266, 256}, std::tuple{24, 23, 786, 1306, 1024},
                                               std::tuple{1, 0, 6, 6, 512}}) {
    // The cell is column i % 4, row i / 4, and the picture starts 6 pixels inside it. Texture 23
    // is column 3, row 5: 3 * 260 + 6 = 786 and 5 * 260 + 6 = 1306.
    SCOPED_TRACE("texture " + std::to_string(i) + " master " + std::to_string(m));
    Image sheet = contactSheet(count);
    const Image master = codedMaster(m);
    drawThumbnail(sheet, i, master);
    for (int j = 0; j < 248; ++j) {
      for (int k = 0; k < 248; ++k) {
        // Thumbnails take one master pixel per output pixel, with no averaging, and the division
        // rounds down. For a 1024 master the last column reads 247 * 1024 / 248 = 1019, so the
        // outermost master pixels are never shown.
        const int sx = k * m / 248, sy = j * m / 248;
        ASSERT_EQ(std::memcmp(at(sheet, left + k, top + j), at(master, sx, sy), 4), 0) << k << "," << j;
      }
    }
    // A 6-pixel frame of background on every side of the cell.
    for (int d = 0; d < 248; ++d) {
      // The cell is 6 + 248 + 6 = 260 wide. The probes touch the pixels directly beside the
      // picture, then the first and last columns of the cell (left - 6 and left + 253), so a
      // picture that is one pixel too large or shifted is caught.
      ASSERT_TRUE(isBackground(sheet, left - 1, top + d));
      ASSERT_TRUE(isBackground(sheet, left + 248, top + d));
      ASSERT_TRUE(isBackground(sheet, left + d, top - 1));
      ASSERT_TRUE(isBackground(sheet, left + d, top + 248));
      ASSERT_TRUE(isBackground(sheet, left - 6, top + d));
      ASSERT_TRUE(isBackground(sheet, left + 253, top + d));
    }
    // The bottom-right corner is filled up to its last pixel. For a 256 master the expected red is
    // 247 * 256 / 248 = 254.
    EXPECT_EQ(at(sheet, left + 247, top + 247)[0], ((247 * m / 248) & 255));
  }
}

TEST(PackText, InstallNotesLineByLine) {
  // The text is compared byte for byte, including the space before the line feed after "native
  // resolution." and the UTF-8 dash in the title. An editor that strips trailing blanks or changes
  // the encoding of either source would break the match.
  const std::string common =
      "VANTOREL — ORIGINAL EDITABLE TEXTURE SET\n"
      "\n"
      "All artwork is original and generated procedurally. Not affiliated with id Software.\n"
      "\n"
      "HOW TO INSTALL\n"
      "1. Extract this ZIP to a temporary directory.\n"
      "2. Copy the \"textures\" folder into Quake2/baseq2/ or your selected mod folder.\n"
      "3. In your Quake II level editor, assign textures using paths like \"vantorel/ir_panel01\" (without extension).\n"
      "4. Recompile the BSP to record surface flags, contents, and light values in texinfo.\n"
      "5. Q2Pro can automatically load the matching .png texture when a .wal texture is present.\n"
      "\n"
      "\"masters\" contains high-resolution editable raster masters. \"native-previews\" shows the downsampled native resolution. \n"
      "Native WAL files use Quake II's original palette loaded from the user's installation. The palette itself is not included.\n"
      "SURF_LIGHT / contents / value do not alter already compiled BSPs; recompile a map to apply those settings.\n"
      "A true brush/map test is not embedded: visual preview and structural file validation do not replace in-engine map testing.\n";
  EXPECT_EQ(installText(true), common);
  // Without WAL files the shared text stays whole and the note is only appended, set off by an
  // empty line.
  EXPECT_EQ(installText(false),
            common +
                "\nNOTE: WAL files were NOT included because no local Quake II palette was loaded. Open your main "
                "Quake II directory in Viewer, then export again with Include WAL enabled.\n");
}

TEST(PackText, IndentedJSON) {
  // The input covers the cases a text-level indenter can trip over: empty arrays and objects stay
  // on one line, and brackets, commas, colons and escaped quotes inside a string are copied
  // without being taken for structure. The result ends at the closing brace with no line feed.
  EXPECT_EQ(indentJSON(R"({"a":1,"b":[],"c":{},"d":[{"e":"x,\"y\":[z]{"}],"f":[1,2]})"),
            "{\n  \"a\": 1,\n  \"b\": [],\n  \"c\": {},\n  \"d\": [\n    {\n      \"e\": \"x,\\\"y\\\":[z]{\"\n    }\n  ],\n"
            "  \"f\": [\n    1,\n    2\n  ]\n}");
  // The first preset as a recipe file.
  EXPECT_EQ(indentJSON(studioJSON(industrialPresets()[0])),
            "{\n"
            "  \"name\": \"ir_panel01\",\n"
            "  \"style\": \"panel\",\n"
            "  \"theme\": \"gunmetal\",\n"
            "  \"size\": 128,\n"
            "  \"seed\": 101,\n"
            "  \"wear\": 0.42,\n"
            "  \"grime\": 0.39,\n"
            "  \"accent\": 0.42,\n"
            "  \"flags\": 0,\n"
            "  \"contents\": 0,\n"
            "  \"value\": 0,\n"
            "  \"animName\": \"\"\n"
            "}");
}

TEST(PackText, LocalTimeWithItsOffset) {
  // TZ belongs to the whole process, so it is put back at the end for the tests that run later.
  // The value is copied because setenv may invalidate the pointer from getenv; afterwards the
  // pointer is only tested for null.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  // POSIX zone strings count hours west of Greenwich, so the signs look reversed: "IST-5:30" is
  // printed as +05:30 and "EST+5" as -05:00. 86399 is 23:59:59 UTC, five hours earlier 18:59:59 on
  // the same day. A zero offset is written as Z, not as +00:00.
  const struct {
    const char* tz;
    std::time_t t;
    const char* text;
  } cases[] = {
      {"UTC0", 0, "1970-01-01T00:00:00Z"},
      {"IST-5:30", 0, "1970-01-01T05:30:00+05:30"},
      {"EST+5", 86399, "1970-01-01T18:59:59-05:00"},
      {"UTC0", 1700000000, "2023-11-14T22:13:20Z"},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    // Makes the C library read the changed TZ before the next conversion.
    tzset();
    EXPECT_EQ(rfc3339Local(c.t), c.text) << c.tz;
  }
  // An unset TZ and an empty one are different states, so a variable that was absent is removed
  // rather than set to "".
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// ---------------------------------------------------------------------------------------------
// Whole archives, read back with Python's zipfile.

struct Member {
  // One archive entry: the probe's report on its headers, and the bytes that Python extracted for
  // it.
  json info;
  std::string data;
};

class PackArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here keeps the test body from running, but googletest still calls TearDown. dir_ is
    // then still empty, which is why TearDown tests it before deleting.
    if (std::system("python3 -c 'import zipfile' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/vantorel-pack-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // The members in archive order, as zipfile sees them.
  std::vector<Member> readBack(const std::string& zip) {
    // The probe works inside dir_: it leaves a JSON report and the extracted entries under out/,
    // which are joined here into one list. Both stay on disk until TearDown removes the directory.
    const ZipProbe probe = probeZip(zip, dir_);
    const json& report = probe.report;
    // A discarded report means that the probe's output was not JSON. The raw text goes into the
    // failure message, and the empty list makes the callers' name comparison fail before they
    // index into it.
    EXPECT_FALSE(report.is_discarded()) << probe.text;
    std::vector<Member> members;
    if (report.is_discarded()) return members;
    EXPECT_TRUE(report["bad"].is_null()) << "CRC failure in " << report["bad"];
    for (std::size_t i = 0; i < report["members"].size(); ++i) {
      // Extracted files are named by their position in the archive, not by entry name, so the
      // index ties each one to its report.
      std::ifstream f(fs::path(dir_) / "out" / std::to_string(i), std::ios::binary);
      members.push_back({report["members"][i], std::string((std::istreambuf_iterator<char>(f)), {})});
    }
    return members;
  }

  // Checks each entry twice, in the central directory and in its local header, since readers may
  // trust either of them.
  static void expectPlainDeflate(const std::vector<Member>& members) {
    for (const Member& m : members) {
      SCOPED_TRACE(m.info["name"].get<std::string>());
      // 8 is the ZIP method number for deflate; entries are never merely stored, however small.
      EXPECT_EQ(m.info["method"], 8);
      EXPECT_EQ(m.info["local_method"], 8);
      EXPECT_TRUE(m.info["local_sig_ok"].get<bool>());
      // Both DOS date and time fields are zero, which zipfile shows as month 0 and day 0 of 1980.
      // The packing time therefore appears in the manifest and not in the entry headers.
      EXPECT_EQ(m.info["date_time"], json::parse("[1980,0,0,0,0,0]"));
      EXPECT_EQ(m.info["local_time"], 0);
      EXPECT_EQ(m.info["local_date"], 0);
      EXPECT_EQ(m.info["central_extra"], "");
      EXPECT_EQ(m.info["local_extra"], "");
      EXPECT_EQ(m.info["size"].get<std::size_t>(), m.data.size());
    }
  }

  std::string dir_;
};

std::vector<std::string> namesOf(const std::vector<Member>& members) {
  std::vector<std::string> names;
  for (const Member& m : members) names.push_back(m.info["name"]);
  return names;
}

// A decode error is recorded without stopping the test and yields an empty image. Callers that go
// on to index pixels must therefore assert the width first, as the tests below do.
Image decoded(const std::string& png) {
  Result<Image> im = decodePNG(png);
  EXPECT_TRUE(im.ok()) << (im.ok() ? "" : im.error());
  return im.ok() ? *im : Image{};
}

TEST_F(PackArchive, SingleWithWAL) {
  StudioPackRequest request;
  request.Mode = "single";
  request.IncludeWAL = true;
  request.Single = industrialPresets()[0];
  // The four texinfo fields get distinct, non-default values so that a swap between them is
  // visible in the WAL header and the manifest. 300 doesn't fit in one byte, which also exercises
  // the second byte of the light value.
  request.Single.Flags = 1;
  request.Single.Contents = 8;
  request.Single.Value = 300;
  request.Single.AnimName = "ir_panel02";
  const Palette palette = fixtures::packPalette();
  const std::time_t now = 1700000000;
  std::string zip;
  Status s = packStudio(zip, request, palette, now);
  ASSERT_TRUE(s.ok()) << s.error();
  const std::vector<Member> members = readBack(zip);
  const std::string f = "Vantorel-Industrial-Single/";
  // Each texture contributes five entries in this order, followed by three for the whole pack. The
  // fixed indexes used below depend on it.
  ASSERT_EQ(namesOf(members), (std::vector<std::string>{
                                  f + "recipes/ir_panel01.vantorel.json",
                                  f + "masters/ir_panel01.png",
                                  f + "textures/vantorel/ir_panel01.png",
                                  f + "native-previews/ir_panel01.png",
                                  f + "textures/vantorel/ir_panel01.wal",
                                  f + "contact-sheet.png",
                                  f + "manifest.json",
                                  f + "INSTALL.txt",
                              }));
  expectPlainDeflate(members);

  // Recipe: the bare recipe, indented, no trailing line feed, reading back to the same recipe.
  const std::string& recipe = members[0].data;
  EXPECT_EQ(recipe.substr(0, 26), "{\n  \"name\": \"ir_panel01\",\n");
  EXPECT_EQ(recipe.back(), '}');
  // Decoding and writing again must give the same text, so indentation costs the recipe nothing
  // and the file can be loaded back into the studio.
  Result<StudioRequest> back = decodeStudioRequest(recipe);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(studioJSON(*back), studioJSON(request.Single));

  // PNGs: opaque RGB at 512 and 128; the game-path copy is the master byte for byte.
  if (members[1].info.contains("png")) {
    EXPECT_EQ(members[1].info["png"], json::parse(R"([512,512,"RGB"])"));
    EXPECT_EQ(members[3].info["png"], json::parse(R"([128,128,"RGB"])"));
    EXPECT_EQ(members[5].info["png"], json::parse(R"([1040,260,"RGB"])"));
  }
  EXPECT_EQ(members[1].data, members[2].data);
  const Image master = decoded(members[1].data);
  const Image native = decoded(members[3].data);
  ASSERT_EQ(master.width, 512);
  ASSERT_EQ(native.width, 128);
  // The native image averages 4 x 4 master blocks, rounding down.
  for (int y = 0; y < 128; y += 9) {
    for (int x = 0; x < 128; x += 7) {
      for (int c = 0; c < 3; ++c) {
        // Summed as int and divided once at the end: rounding each pixel or row separately would
        // give smaller values than the packer's.
        int sum = 0;
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i) sum += at(master, 4 * x + i, 4 * y + j)[c];
        ASSERT_EQ(at(native, x, y)[c], sum / 16) << x << "," << y << " channel " << c;
      }
    }
  }

  // WAL: header values from the recipe, every level decodes, no index 255.
  const std::string& wal = members[4].data;
  // A 100-byte header, then four levels: 100 + 128 * 128 + 64 * 64 + 32 * 32 + 16 * 16 = 21860.
  ASSERT_EQ(wal.size(), 21860u);
  // Name fields are 32 bytes padded with NULs; "vantorel/ir_panel01" takes 19, leaving 13. The
  // animation name gets the same folder prefix although the recipe holds it without one.
  EXPECT_EQ(wal.substr(0, 32), std::string("vantorel/ir_panel01") + std::string(13, '\0'));
  EXPECT_EQ(wal.substr(56, 32), std::string("vantorel/ir_panel02") + std::string(13, '\0'));
  // Flags, contents and value as little-endian 32-bit integers; 300 is 0x12c, stored as 2c 01 00
  // 00. The explicit length 12 is needed because the literal would otherwise end at its first NUL.
  EXPECT_EQ(wal.substr(88, 12), std::string("\x01\0\0\0\x08\0\0\0\x2c\x01\0\0", 12));
  // Index 255 is Quake II's transparent colour, so an opaque texture must not use it. The scan
  // begins after the header, whose bytes may hold anything, and the cast keeps indexes above 127
  // from turning negative where char is signed.
  for (std::size_t i = 100; i < wal.size(); ++i) ASSERT_LT(static_cast<unsigned char>(wal[i]), 255);
  for (int m = 0; m < 4; ++m) {
    Result<Image> level = decodeWAL(wal, m, palette);
    ASSERT_TRUE(level.ok()) << level.error();
    EXPECT_EQ(level->width, 128 >> m);
  }
  // Level 0 is the native preview's image quantised: the WAL and the PNG come from the same pixels.
  const ColorLUT lut = makeColorLUT(palette);
  // The expectation is computed from the PNG read out of the archive, which works because PNG is
  // lossless.
  const std::vector<std::uint8_t> expected = indexedPalette(native, lut);
  EXPECT_EQ(wal.substr(100, 128 * 128), std::string(expected.begin(), expected.end()));

  // Contact sheet: the thumbnail from the master at (6, 6), background elsewhere.
  const Image sheet = decoded(members[5].data);
  ASSERT_EQ(sheet.width, 1040);
  ASSERT_EQ(sheet.height, 260);
  // Only three bytes are compared, as the files hold RGB; the steps of 13 and 11 sample the
  // picture rather than visit every pixel.
  for (int j = 0; j < 248; j += 13)
    for (int k = 0; k < 248; k += 11)
      ASSERT_EQ(std::memcmp(at(sheet, 6 + k, 6 + j), at(master, k * 512 / 248, j * 512 / 248), 3), 0);
  for (int y = 0; y < 260; y += 3)
    for (int x = 260; x < 1040; x += 3) ASSERT_TRUE(isBackground(sheet, x, y));

  // Manifest: key order, values, two-space indent, no trailing line feed.
  const std::string& manifestText = members[6].data;
  EXPECT_EQ(manifestText.substr(0, 25), "{\n  \"version\": \"1.4.1\",\n ");
  EXPECT_EQ(manifestText.back(), '}');
  const json manifest = json::parse(manifestText);
  EXPECT_EQ(keysOf(manifest), (std::vector<std::string>{"version", "generated", "mode", "hasWAL", "textures"}));
  // Both sides convert the same time in the same process, so the test holds in whatever time zone
  // it runs.
  EXPECT_EQ(manifest["generated"], rfc3339Local(now));
  EXPECT_TRUE(std::regex_match(manifest["generated"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")));
  EXPECT_EQ(manifest["mode"], "single");
  EXPECT_EQ(manifest["hasWAL"], true);
  ASSERT_EQ(manifest["textures"].size(), 1u);
  const json& t = manifest["textures"][0];
  // Texture entries list their keys alphabetically, unlike the top level. Equality of ordered_json
  // objects also depends on key order, so the literal below has to follow it.
  EXPECT_EQ(keysOf(t), (std::vector<std::string>{"animName", "contents", "flags", "masterSize", "name", "nativeSize",
                                                 "seed", "style", "theme", "value"}));
  EXPECT_EQ(t, json::parse(R"({"animName":"ir_panel02","contents":8,"flags":1,"masterSize":512,"name":"ir_panel01",
                               "nativeSize":128,"seed":101,"style":"panel","theme":"gunmetal","value":300})"));

  EXPECT_EQ(members[7].data, installText(true));
}

TEST_F(PackArchive, StarterPackWithWALHasEveryTextureInOrderAndItsThumbnail) {
  // Eight textures, made concurrently: members still in recipe order, each thumbnail in its own
  // cell of the contact sheet, each WAL the one of its own native image.
  StudioPackRequest request;
  request.Mode = "starter";
  request.IncludeWAL = true;
  const Palette palette = fixtures::packPalette();
  std::string zip;
  Status s = packStudio(zip, request, palette, 1700000000);
  ASSERT_TRUE(s.ok()) << s.error();
  const std::vector<Member> members = readBack(zip);
  const std::vector<StudioRequest> recipes = industrialPresets();
  const std::string f = "Vantorel-Industrial-Starter/";
  std::vector<std::string> want;
  for (const StudioRequest& r : recipes) {
    for (const std::string& m : {"recipes/" + r.Name + ".vantorel.json", "masters/" + r.Name + ".png",
                                 "textures/vantorel/" + r.Name + ".png", "native-previews/" + r.Name + ".png",
                                 "textures/vantorel/" + r.Name + ".wal"}) {
      want.push_back(f + m);
    }
  }
  for (const char* m : {"contact-sheet.png", "manifest.json", "INSTALL.txt"}) want.push_back(f + m);
  ASSERT_EQ(namesOf(members), want);
  expectPlainDeflate(members);

  const ColorLUT lut = makeColorLUT(palette);
  // Rebuilds the whole contact sheet from freshly rendered masters, one thumbnail per turn of the
  // loop, so a thumbnail drawn into a neighbour's cell or missing from the packed sheet shows up
  // as a difference.
  Image sheet = contactSheet(static_cast<int>(recipes.size()));
  for (std::size_t i = 0; i < recipes.size(); ++i) {
    const StudioRequest& r = recipes[i];
    SCOPED_TRACE(r.Name);
    const Member* m = &members[5 * i];
    EXPECT_EQ(json::parse(m[0].data)["name"], r.Name);
    EXPECT_EQ(m[1].data, m[2].data);
    // Rendering the recipe again, one at a time, must match the packed pixels exactly. This needs
    // renderStudio to depend on nothing but its arguments, with no state shared between textures
    // that are made at the same time.
    Result<Image> master = renderStudio(masterSize(r.Size), r);
    ASSERT_TRUE(master.ok());
    EXPECT_EQ(decoded(m[1].data).rgba, master->rgba);
    const Image native = rescaleBox(*master, static_cast<int>(r.Size), static_cast<int>(r.Size));
    EXPECT_EQ(decoded(m[3].data).rgba, native.rgba);
    // The WAL is rebuilt from the native image and the recipe's own fields, so one that was paired
    // with another texture's pixels or header would differ.
    EXPECT_EQ(m[4].data, *walBytes(native, r.Name, r.AnimName, r.Flags, r.Contents, r.Value, lut));
    drawThumbnail(sheet, static_cast<int>(i), *master);
  }
  // Eight textures with five entries each put the contact sheet at index 40.
  EXPECT_EQ(decoded(members[40].data).rgba, sheet.rgba);
  const json manifest = json::parse(members[41].data);
  ASSERT_EQ(manifest["textures"].size(), recipes.size());
  for (std::size_t i = 0; i < recipes.size(); ++i) EXPECT_EQ(manifest["textures"][i]["name"], recipes[i].Name);
}

TEST_F(PackArchive, SingleWithoutWALAtSize64KeepsImportAndPaint) {
  // A 64 recipe: 256 master. It carries an imported image, a paint overlay and paint layers; the
  // recipe file keeps all three.
  StudioPackRequest request;
  request.Mode = "single";
  request.Single = fixtures::recipe("import");
  request.Single.Name = "my_import";
  request.Single.Size = 64;
  request.Single.InputImage = fixtures::pngBase64(fixtures::solid(16, 16, 200, 40, 10));
  // A transparent 2 x 2 overlay with only its lower-right pixel opaque green, so stretched over
  // the master it covers just that quarter.
  Image paint = fixtures::solid(2, 2, 0, 0, 0, 0);
  at(paint, 1, 1)[1] = 255;
  at(paint, 1, 1)[3] = 255;
  request.Single.PaintPNG = fixtures::pngBase64(paint);
  // The layer reuses the overlay's image, so both paint paths put the same green in the same
  // quarter and the expected colours stay simple.
  request.Single.PaintLayers.push_back({"Layer 1", true, 1.0, "normal", request.Single.PaintPNG});
  std::string zip;
  // No palette is passed and IncludeWAL is left alone. Each texture then has four entries, which
  // moves the contact sheet to index 4, the manifest to 5 and INSTALL.txt to 6.
  Status s = packStudio(zip, request, std::nullopt, 0);
  ASSERT_TRUE(s.ok()) << s.error();
  const std::vector<Member> members = readBack(zip);
  const std::string f = "Vantorel-Industrial-Single/";
  ASSERT_EQ(namesOf(members), (std::vector<std::string>{
                                  f + "recipes/my_import.vantorel.json", f + "masters/my_import.png",
                                  f + "textures/vantorel/my_import.png", f + "native-previews/my_import.png",
                                  f + "contact-sheet.png", f + "manifest.json", f + "INSTALL.txt"}));
  expectPlainDeflate(members);
  const json recipe = json::parse(members[0].data);
  EXPECT_EQ(recipe["inputImage"], request.Single.InputImage);
  EXPECT_EQ(recipe["paintPNG"], request.Single.PaintPNG);
  EXPECT_EQ(recipe["paintLayers"].size(), 1u);
  // Matches the raw text to show that objects nested in an array are indented a level deeper,
  // which the parsed JSON can't tell.
  EXPECT_NE(members[0].data.find("\n  \"paintLayers\": [\n    {\n      \"name\": \"Layer 1\",\n"), std::string::npos);

  const Image master = decoded(members[1].data);
  const Image native = decoded(members[3].data);
  ASSERT_EQ(master.width, 256);
  ASSERT_EQ(native.width, 64);
  // Import colour on the upper-left quarter, paint green on the lower-right one; 4 x 4 blocks lie
  // wholly in one quarter, so the native pixels are the same colours.
  EXPECT_EQ(std::vector<int>(at(native, 0, 0), at(native, 0, 0) + 4), (std::vector<int>{200, 40, 10, 255}));
  EXPECT_EQ(std::vector<int>(at(native, 63, 63), at(native, 63, 63) + 4), (std::vector<int>{0, 255, 0, 255}));

  const json manifest = json::parse(members[5].data);
  EXPECT_EQ(manifest["hasWAL"], false);
  EXPECT_EQ(manifest["textures"][0]["masterSize"], 256);
  EXPECT_EQ(manifest["textures"][0]["nativeSize"], 64);
  EXPECT_EQ(manifest["textures"][0]["style"], "import");
  EXPECT_EQ(members[6].data, installText(false));
}

TEST_F(PackArchive, Size512HasA1024MasterAveragedIn2x2Blocks) {
  StudioPackRequest request;
  request.Mode = "single";
  request.IncludeWAL = true;
  request.Single = fixtures::recipe("blank");
  request.Single.Size = 512;
  std::string zip;
  Status s = packStudio(zip, request, fixtures::packPalette(), 0);
  ASSERT_TRUE(s.ok()) << s.error();
  const std::vector<Member> members = readBack(zip);
  ASSERT_EQ(members.size(), 8u);
  const Image master = decoded(members[1].data);
  const Image native = decoded(members[3].data);
  ASSERT_EQ(master.width, 1024);
  ASSERT_EQ(native.width, 512);
  for (int y = 0; y < 512; y += 17)
    for (int x = 0; x < 512; x += 13)
      for (int c = 0; c < 3; ++c) {
        // With the master capped at 1024 the factor is two, so native pixel (x, y) averages the
        // four master pixels from (2x, 2y), rounding down.
        const int sum = at(master, 2 * x, 2 * y)[c] + at(master, 2 * x + 1, 2 * y)[c] + at(master, 2 * x, 2 * y + 1)[c] +
                        at(master, 2 * x + 1, 2 * y + 1)[c];
        ASSERT_EQ(at(native, x, y)[c], sum / 4);
      }
  // 100 + 512 * 512 + 256 * 256 + 128 * 128 + 64 * 64 = 348260.
  EXPECT_EQ(members[4].data.size(), 348260u);
  EXPECT_EQ(json::parse(members[6].data)["textures"][0]["masterSize"], 1024);
}

}  // namespace
