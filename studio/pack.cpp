/*
 * Turns a pack request into a ZIP archive held in memory. packStudio checks the whole request
 * first, then builds the colour table and a blank contact sheet that the worker threads share.
 * Each worker takes a texture from recipe to compressed members and writes only to that texture's
 * slot and its cell of the sheet. Assembly then runs on the calling thread in recipe order, so
 * neither the member order nor the reported error depends on which worker finishes first.
 */
#include "studio/pack.h"


#include <algorithm>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>

#include "common/limits.h"
#include "common/workers.h"
#include "imaging/png.h"
#include "studio/check.h"
#include "studio/presets.h"
#include "studio/quantize.h"
#include "studio/render.h"
#include "studio/wal_writer.h"
#include "studio/zip_writer.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Four cells of 260 fill the width of 1040, and 6 + 248 + 6 = 260 leaves the same border on both
// sides of a thumbnail. Change these numbers together.
constexpr int kSheetWidth = 1040;
constexpr int kSheetCell = 260;
constexpr int kSheetThumb = 248;
constexpr int kSheetBorder = 6;
constexpr std::uint8_t kSheetBackground[4] = {16, 26, 37, 255};

const char* const kWalWithoutPalette =
    "WAL export requires Quake II's original palette: load your Quake II installation containing "
    "baseq2/pak0.pak first. PNG export works without it.";

// Adds the time since start to one counter of the timings, when timings are kept.
class Stopwatch {
 public:
  explicit Stopwatch(PackTimings* t) : t_(t) {}
  void restart() { start_ = SteadyClock::now(); }
  // The next interval starts at the same clock reading that ended this one, so a chain of add
  // calls splits the elapsed time without gaps. With no timings the clock is read but nothing is
  // stored.
  void add(std::chrono::nanoseconds PackTimings::*field) {
    const auto now = SteadyClock::now();
    if (t_) t_->*field += now - start_;
    start_ = now;
  }

 private:
  PackTimings* t_;
  SteadyClock::time_point start_ = SteadyClock::now();
};

// ordered_json keeps keys in the order they are set, so the order of these lines is the order in
// manifest.json.
nlohmann::ordered_json manifestTexture(const StudioRequest& r) {
  nlohmann::ordered_json t;
  t["animName"] = r.AnimName;
  t["contents"] = r.Contents;
  t["flags"] = r.Flags;
  t["masterSize"] = masterSize(r.Size);
  t["name"] = r.Name;
  t["nativeSize"] = r.Size;
  t["seed"] = r.Seed;
  t["style"] = r.Style;
  t["theme"] = r.Theme;
  t["value"] = r.Value;
  return t;
}

Result<std::string> png(const Image& image) {
  std::string out;
  if (Status s = encodePNGInto(image, out); !s) return err(s.error());
  return out;
}

}  // namespace

// Keep this list in step with packRecipes: a mode accepted here but absent there would give no
// recipes at all.
bool knownPackMode(std::string_view mode) {
  return mode == "single" || mode == "starter" || mode == "collection" || mode == "creative" ||
         mode == "architecture";
}

std::string packRoot(std::string_view mode) {
  if (mode == "creative") return "Vantorel-Creative-Collection/";
  if (mode == "architecture") return "Vantorel-Architectural-Collection/";
  std::string m(mode);
  // Only ASCII letters are raised, independent of the locale: "starter" gives
  // "Vantorel-Industrial-Starter/".
  if (!m.empty() && m[0] >= 'a' && m[0] <= 'z') m[0] = static_cast<char>(m[0] - 'a' + 'A');
  return "Vantorel-Industrial-" + m + "/";
}

StudioRequest collectionVariant(const StudioRequest& preset, int p) {
  static constexpr const char* kThemes[6] = {"gunmetal", "rust", "olive", "navy", "concrete", "gunmetal"};
  StudioRequest v = preset;
  v.Name = preset.Name + "_" + std::to_string(p + 1);
  v.Theme = kThemes[std::clamp(p, 0, 5)];
  v.Seed = preset.Seed + 401 * p;
  // Pass 2 keeps the preset's wear. For wear 0.42, pass 0 gives 0.42 - 0.11 = 0.31 and pass 5
  // gives 0.42 + 0.165 = 0.585.
  v.Wear = std::clamp(preset.Wear + (p - 2) * 0.055, 0.0, 1.0);
  // Passes 0 and 5 share the gunmetal theme, so grime and accent, along with seed and wear, are
  // what set them apart.
  if (p == 5) {
    v.Grime = 0.62;
    v.Accent = 0.7;
  }
  return v;
}

std::vector<StudioRequest> collectionRecipes() {
  std::vector<StudioRequest> out;
  out.reserve(48);
  for (int p = 0; p < 6; ++p) {
    // The pass is the outer loop, so recipe 8p + k is preset k in pass p, and each pass fills two
    // full rows of the contact sheet.
    for (const StudioRequest& preset : industrialPresets()) out.push_back(collectionVariant(preset, p));
  }
  return out;
}

std::vector<StudioRequest> packRecipes(const StudioPackRequest& request) {
  if (request.Mode == "single") return {request.Single};
  if (request.Mode == "starter") return industrialPresets();
  if (request.Mode == "collection") return collectionRecipes();
  if (request.Mode == "creative") return creativePresets();
  if (request.Mode == "architecture") return architecturalPresets();
  return {};
}

int packWorkers(std::size_t textures) { return workerThreads(textures, limits::kMaxPackWorkers); }

// Size 32 gives 128, raised to 256; size 128 gives 512; size 512 gives 2048, cut to 1024. The
// clamp comes before the narrowing to int.
int masterSize(std::int64_t nativeSize) {
  return static_cast<int>(std::clamp<std::int64_t>(4 * nativeSize, 256, 1024));
}

Image contactSheet(int textures) {
  // Adding 3 rounds the division up: 8 textures take 2 rows and 9 take 3. A negative count is
  // treated as zero and gives a sheet without rows.
  const int rows = (std::max(textures, 0) + 3) / 4;
  Image sheet;
  sheet.width = kSheetWidth;
  sheet.height = kSheetCell * rows;
  sheet.rgba.resize(static_cast<std::size_t>(sheet.width) * static_cast<std::size_t>(sheet.height) * 4);
  for (std::size_t i = 0; i < sheet.rgba.size(); i += 4) std::memcpy(sheet.rgba.data() + i, kSheetBackground, 4);
  return sheet;
}

void drawThumbnail(Image& sheet, int i, const Image& master) {
  // Cells run left to right, then down: texture 5 is in column 1 of row 1, so its left and top are
  // both 260 + 6 = 266. Different indices never touch the same pixels, which lets workers draw
  // into one sheet at once.
  const int left = kSheetCell * (i % 4) + kSheetBorder;
  const int top = kSheetCell * (i / 4) + kSheetBorder;
  if (top + kSheetThumb > sheet.height || master.width <= 0 || master.height <= 0) return;
  const std::int64_t mw = master.width;
  const std::int64_t mh = master.height;
  for (int j = 0; j < kSheetThumb; ++j) {
    // The product is formed in 64 bits and rounds down, so the index stays below the master's
    // height: for a height of 512, the last row, 247, reads master row 509.
    const std::int64_t sy = j * mh / kSheetThumb;
    // The row stride is the constant kSheetWidth, not sheet.width, so the sheet must be one made
    // by contactSheet.
    std::uint8_t* dst = sheet.rgba.data() + (static_cast<std::size_t>(top + j) * kSheetWidth + left) * 4;
    for (int k = 0; k < kSheetThumb; ++k) {
      const std::int64_t sx = k * mw / kSheetThumb;
      std::memcpy(dst + 4 * static_cast<std::size_t>(k),
                  master.rgba.data() + (static_cast<std::size_t>(sy * mw + sx)) * 4, 4);
    }
  }
}

std::string rfc3339Local(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  // Seconds east of UTC. The sign is split off first so that the divisions work on a positive
  // number: -12600 gives 3 hours and 210 % 60 = 30 minutes, written "-03:30". Any zone with offset
  // 0 gets "Z".
  const long offset = tm.tm_gmtoff;
  if (offset == 0) return out + "Z";
  const long a = offset < 0 ? -offset : offset;
  char zone[48];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  return out + zone;
}

std::string installText(bool hasWAL) {
  std::string t =
      "VANTOREL \xE2\x80\x94 ORIGINAL EDITABLE TEXTURE SET\n"
      "\n"
      "All artwork is original and generated procedurally. Not affiliated with id Software.\n"
      "\n"
      "HOW TO INSTALL\n"
      "1. Extract this ZIP to a temporary directory.\n"
      "2. Copy the \"textures\" folder into Quake2/baseq2/ or your selected mod folder.\n"
      "3. In your Quake II level editor, assign textures using paths like \"vantorel/ir_panel01\" (without "
      "extension).\n"
      "4. Recompile the BSP to record surface flags, contents, and light values in texinfo.\n"
      "5. Q2Pro can automatically load the matching .png texture when a .wal texture is present.\n"
      "\n"
      "\"masters\" contains high-resolution editable raster masters. \"native-previews\" shows the downsampled "
      "native resolution. \n"
      "Native WAL files use Quake II's original palette loaded from the user's installation. The palette itself "
      "is not included.\n"
      "SURF_LIGHT / contents / value do not alter already compiled BSPs; recompile a map to apply those "
      "settings.\n"
      "A true brush/map test is not embedded: visual preview and structural file validation do not replace "
      "in-engine map testing.\n";
  if (!hasWAL) {
    t +=
        "\n"
        "NOTE: WAL files were NOT included because no local Quake II palette was loaded. Open your main Quake II "
        "directory in Viewer, then export again with Include WAL enabled.\n";
  }
  return t;
}

// Reformats in one pass without parsing: whitespace outside strings is dropped and new line breaks
// follow the brackets and commas. The input must be valid JSON, because depth is used directly as
// the indent and relies on balanced brackets.
std::string indentJSON(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 2);
  int depth = 0;
  auto newline = [&] {
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
  };
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    switch (c) {
      case '"': {
        const std::size_t start = i;
        // Strings are copied whole, so brackets, commas and spaces inside them never reach the
        // other cases. Skipping the character after a backslash keeps an escaped quote from ending
        // the string.
        for (++i; i < in.size() && in[i] != '"'; ++i) {
          if (in[i] == '\\') ++i;
        }
        out.append(in.substr(start, i - start + 1));
        break;
      }
      case '{':
      case '[': {
        // Empty containers stay on one line.
        std::size_t j = i + 1;
        while (j < in.size() && (in[j] == ' ' || in[j] == '\n' || in[j] == '\r' || in[j] == '\t')) ++j;
        if (j < in.size() && (in[j] == '}' || in[j] == ']')) {
          out += c;
          out += in[j];
          // The closing bracket is consumed here as well, so its own case does not run and depth
          // stays unchanged.
          i = j;
          break;
        }
        out += c;
        ++depth;
        newline();
        break;
      }
      case '}':
      case ']':
        --depth;
        newline();
        out += c;
        break;
      case ',':
        out += ',';
        newline();
        break;
      case ':':
        out += ": ";
        break;
      case ' ':
      case '\n':
      case '\r':
      case '\t':
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

// One texture's members, deflated, or the error that stopped it.
struct MadeTexture {
  // A texture that was never started keeps the default status, which reads as success. Results
  // must therefore be examined in recipe order, so that the failed texture is met before the ones
  // skipped after it.
  Status status;
  DeflatedData recipe, master, native, wal;
  PackTimings timings;
};

// On failure into keeps its former contents.
Status deflateInto(std::string_view bytes, DeflatedData& into) {
  Result<DeflatedData> d = deflateMember(bytes);
  if (!d) return std::move(d).takeError();
  into = std::move(*d);
  return {};
}

// Texture i of a pack from start to finish on the calling thread: render, PNG, native size, WAL
// (with lut, when given), deflated members, and its thumbnail drawn into its own cell of the sheet.
Status makeTexture(const StudioRequest& r, const ColorLUT* lut, Image& sheet, int i, MadeTexture& out) {
  Stopwatch w(&out.timings);
  const int n = static_cast<int>(r.Size);
  Result<Image> master = renderCheckedStudio(masterSize(r.Size), r, 1);
  if (!master) return err(master.error());
  w.add(&PackTimings::render);
  Result<std::string> masterPNG = png(*master);
  if (!masterPNG) return err(masterPNG.error());
  w.add(&PackTimings::png);
  // The native image is reduced from the master rather than rendered again, so both show the same
  // picture. At size 128 the master is 512 wide, a reduction by 4 each way.
  const Image native = rescaleBox(*master, n, n);
  w.add(&PackTimings::rescale);
  Result<std::string> nativePNG = png(native);
  if (!nativePNG) return err(nativePNG.error());
  w.add(&PackTimings::png);
  // A null lut means no WAL was asked for, and out.wal stays empty. The table is shared by all
  // workers and only read.
  if (lut) {
    Result<std::string> wal = walBytes(native, r.Name, r.AnimName, r.Flags, r.Contents, r.Value, *lut);
    if (!wal) return err(wal.error());
    w.add(&PackTimings::quantise);
    if (Status s = deflateInto(*wal, out.wal); !s) return s;
  }
  // The zip counter takes these three compressions and also the WAL's above, since the clock was
  // last read before it.
  if (Status s = deflateInto(indentJSON(studioJSON(r)), out.recipe); !s) return s;
  if (Status s = deflateInto(*masterPNG, out.master); !s) return s;
  if (Status s = deflateInto(*nativePNG, out.native); !s) return s;
  w.add(&PackTimings::zip);
  // Drawn last, so a texture that failed leaves its cell in the background colour.
  drawThumbnail(sheet, i, *master);
  w.add(&PackTimings::render);
  return {};
}

// Every texture made on one worker per core. The first failure in recipe order is the one that
// counts, as if the textures had been made one after the other: textures after a failed one are not
// started. madeOne, when given, is called after every texture made.
std::vector<MadeTexture> makeTextures(const std::vector<StudioRequest>& recipes, const ColorLUT* lut, Image& sheet,
                                      const std::function<void()>& madeOne) {
  // Sized before the workers start: each one writes only made[i], and no element moves while they
  // run.
  std::vector<MadeTexture> made(recipes.size());
  forEachItemUntilFailure(recipes.size(), packWorkers(recipes.size()), [&](std::size_t i) {
    made[i].status = makeTexture(recipes[i], lut, sheet, static_cast<int>(i), made[i]);
    if (madeOne) madeOne();
    return static_cast<bool>(made[i].status);
  });
  return made;
}

// The archive of the made textures, in member order, then the contact sheet, manifest.json and
// INSTALL.txt; the first failed texture's error instead, in recipe order.
Status assembleArchive(std::string& out, ZipWriter& zip, const StudioPackRequest& request,
                       const std::vector<StudioRequest>& recipes, std::vector<MadeTexture>& made, const Image& sheet,
                       const std::string& generated, Stopwatch& watch, PackTimings* timings) {
  const std::string root = packRoot(request.Mode);
  nlohmann::ordered_json textures = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < recipes.size(); ++i) {
    MadeTexture& m = made[i];
    // Members already added are simply dropped with the ZipWriter, as out has not been touched
    // yet.
    if (!m.status) return m.status;
    if (timings) {
      // Each worker kept its own counters, so no locking was needed; they are summed here. The
      // totals can exceed the real elapsed time when workers overlap. lut is left out because
      // packStudio times it directly.
      for (auto field : {&PackTimings::render, &PackTimings::png, &PackTimings::rescale, &PackTimings::quantise,
                         &PackTimings::zip}) {
        timings->*field += m.timings.*field;
      }
    }
    const std::string& name = recipes[i].Name;
    // The master is compressed once and stored under two paths, masters/ and textures/vantorel/.
    // The reference is still used after the recipe has been handed to keep, so it has to outlive
    // later keep calls.
    const DeflatedData& master = zip.keep(std::move(m.master));
    if (Status s = zip.add(root + "recipes/" + name + ".vantorel.json", zip.keep(std::move(m.recipe))); !s) return s;
    if (Status s = zip.add(root + "masters/" + name + ".png", master); !s) return s;
    if (Status s = zip.add(root + "textures/vantorel/" + name + ".png", master); !s) return s;
    if (Status s = zip.add(root + "native-previews/" + name + ".png", zip.keep(std::move(m.native))); !s) return s;
    if (request.IncludeWAL) {
      if (Status s = zip.add(root + "textures/vantorel/" + name + ".wal", zip.keep(std::move(m.wal))); !s) return s;
    }
    textures.push_back(manifestTexture(recipes[i]));
  }

  // Leaves the time spent making textures and adding their members out of the png counter.
  watch.restart();
  Result<std::string> sheetPNG = png(sheet);
  if (!sheetPNG) return err(sheetPNG.error());
  watch.add(&PackTimings::png);
  nlohmann::ordered_json manifest;
  manifest["version"] = kStudioVersion;
  manifest["generated"] = generated;
  manifest["mode"] = request.Mode;
  manifest["hasWAL"] = request.IncludeWAL;
  manifest["textures"] = std::move(textures);
  // With the replace handler, invalid UTF-8 in a string becomes the replacement character instead
  // of making dump throw.
  const std::string manifestText = manifest.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  auto addDeflated = [&](const std::string& path, std::string_view bytes) -> Status {
    DeflatedData d;
    if (Status s = deflateInto(bytes, d); !s) return s;
    return zip.add(root + path, zip.keep(std::move(d)));
  };
  if (Status s = addDeflated("contact-sheet.png", *sheetPNG); !s) return s;
  if (Status s = addDeflated("manifest.json", manifestText); !s) return s;
  if (Status s = addDeflated("INSTALL.txt", installText(request.IncludeWAL)); !s) return s;
  // Closed into a local string first, so a failure here still leaves the caller's out as it was.
  std::string archive;
  if (Status s = zip.close(archive); !s) return s;
  watch.add(&PackTimings::zip);
  out = std::move(archive);
  return {};
}

}  // namespace

Status packStudio(std::string& out, const StudioPackRequest& request, const std::optional<Palette>& palette,
                  std::time_t now, PackTimings* timings, const std::function<void()>& madeOne) {
  if (!knownPackMode(request.Mode)) return err("Unknown pack mode");
  if (request.IncludeWAL && !palette) return err(kWalWithoutPalette);
  const std::vector<StudioRequest> recipes = packRecipes(request);
  // Every recipe is checked before the first render, so a bad last recipe costs no rendering time.
  for (const StudioRequest& r : recipes) {
    if (Status s = checkStudio(r); !s) return s;
  }

  ZipWriter zip;
  if (Status s = zip.opened(); !s) return s;
  const std::string generated = rfc3339Local(now);
  Stopwatch watch(timings);

  std::unique_ptr<ColorLUT> lut;
  if (request.IncludeWAL) {
    watch.restart();
    // The palette is present here, because a WAL request without one was turned away above.
    lut = std::make_unique<ColorLUT>(makeColorLUT(*palette));
    watch.add(&PackTimings::lut);
  }
  // The sheet gets its full size before the workers start, since they draw into its buffer in
  // place.
  Image sheet = contactSheet(static_cast<int>(recipes.size()));
  std::vector<MadeTexture> made = makeTextures(recipes, lut.get(), sheet, madeOne);
  return assembleArchive(out, zip, request, recipes, made, sheet, generated, watch, timings);
}

Status packStudio(std::string& out, const StudioPackRequest& request, const std::optional<Palette>& palette) {
  return packStudio(out, request, palette, std::time(nullptr));
}
