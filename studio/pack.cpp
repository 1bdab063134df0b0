#include "studio/pack.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

#include <nlohmann/json.hpp>

#include "imaging/png.h"
#include "studio/check.h"
#include "studio/presets.h"
#include "studio/quantize.h"
#include "studio/render.h"
#include "studio/wal_writer.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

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
  void add(std::chrono::nanoseconds PackTimings::*field) {
    const auto now = SteadyClock::now();
    if (t_) t_->*field += now - start_;
    start_ = now;
  }

 private:
  PackTimings* t_;
  SteadyClock::time_point start_ = SteadyClock::now();
};

std::uint16_t getU16(const std::string& d, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) | static_cast<unsigned char>(d[at + 1]) << 8);
}
std::uint32_t getU32(const std::string& d, std::size_t at) {
  return static_cast<std::uint32_t>(getU16(d, at)) | static_cast<std::uint32_t>(getU16(d, at + 2)) << 16;
}

// libzip turns a DOS date of 0 (not a valid calendar date) into 1980-ish values; members must carry
// no modification time at all, so the date and time fields of every local header and central
// directory record are cleared after the archive is complete. CRCs do not cover them.
Status clearDosTimes(std::string& zip) {
  constexpr std::size_t kEocd = 22;
  if (zip.size() < kEocd || getU32(zip, zip.size() - kEocd) != 0x06054b50u) {
    return err("ZIP writer: unexpected archive layout");
  }
  const std::size_t eocd = zip.size() - kEocd;
  const std::size_t count = getU16(zip, eocd + 10);
  std::size_t at = getU32(zip, eocd + 16);
  for (std::size_t i = 0; i < count; ++i) {
    if (at + 46 > eocd || getU32(zip, at) != 0x02014b50u) return err("ZIP writer: unexpected archive layout");
    const std::size_t local = getU32(zip, at + 42);
    if (local + 30 > eocd || getU32(zip, local) != 0x04034b50u) return err("ZIP writer: unexpected archive layout");
    std::memset(zip.data() + at + 12, 0, 4);    // central record: time, date
    std::memset(zip.data() + local + 10, 0, 4);  // local header: time, date
    at += 46 + static_cast<std::size_t>(getU16(zip, at + 28)) + getU16(zip, at + 30) + getU16(zip, at + 32);
  }
  return {};
}

// A ZIP archive built in memory with libzip. Members are deflated when the archive is closed, so
// their data is kept here until then. The archive is discarded when close() is never reached.
class ZipWriter {
 public:
  ZipWriter() {
    zip_error_init(&error_);
    source_ = zip_source_buffer_create(nullptr, 0, 0, &error_);
    if (!source_) return;
    zip_source_keep(source_);
    archive_ = zip_open_from_source(source_, ZIP_TRUNCATE, &error_);
  }
  ~ZipWriter() {
    if (archive_) zip_discard(archive_);
    if (source_) zip_source_free(source_);
    zip_error_fini(&error_);
  }
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  Status opened() const {
    if (!archive_) return err(std::string("ZIP writer: ") + zip_error_strerror(const_cast<zip_error_t*>(&error_)));
    return {};
  }

  // Keeps the bytes for the archive and returns a stable reference to them.
  const std::string& keep(std::string data) {
    data.shrink_to_fit();
    return kept_.emplace_back(std::move(data));
  }

  // One deflated member without a modification time over bytes that live until close().
  Status add(const std::string& path, const std::string& kept) {
    zip_source_t* s = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
    if (!s) return err(std::string("ZIP writer: ") + zip_strerror(archive_));
    const zip_int64_t index = zip_file_add(archive_, path.c_str(), s, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(s);
      return err(std::string("ZIP writer: ") + zip_strerror(archive_));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive_, i, ZIP_CM_DEFLATE, 1) != 0 || zip_file_set_dostime(archive_, i, 0, 0, 0) != 0) {
      return err(std::string("ZIP writer: ") + zip_strerror(archive_));
    }
    return {};
  }

  // Writes the central directory and hands out the archive's bytes.
  Status close(std::string& out) {
    if (zip_close(archive_) != 0) {
      std::string message = std::string("ZIP writer: ") + zip_strerror(archive_);
      return err(message);
    }
    archive_ = nullptr;
    kept_.clear();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(source_, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(source_) != 0) {
      return err("ZIP writer: cannot read the archive back");
    }
    std::string data(static_cast<std::size_t>(st.size), '\0');
    const zip_int64_t n = zip_source_read(source_, data.data(), st.size);
    zip_source_close(source_);
    zip_source_free(source_);
    source_ = nullptr;
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) return err("ZIP writer: cannot read the archive back");
    if (Status s = clearDosTimes(data); !s) return s;
    out = std::move(data);
    return {};
  }

 private:
  zip_error_t error_;
  zip_source_t* source_ = nullptr;
  zip_t* archive_ = nullptr;
  std::deque<std::string> kept_;
};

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

bool knownPackMode(std::string_view mode) {
  return mode == "single" || mode == "starter" || mode == "collection" || mode == "creative" ||
         mode == "architecture";
}

std::string packRoot(std::string_view mode) {
  if (mode == "creative") return "Vantorel-Creative-Collection/";
  if (mode == "architecture") return "Vantorel-Architectural-Collection/";
  std::string m(mode);
  if (!m.empty() && m[0] >= 'a' && m[0] <= 'z') m[0] = static_cast<char>(m[0] - 'a' + 'A');
  return "Vantorel-Industrial-" + m + "/";
}

StudioRequest collectionVariant(const StudioRequest& preset, int p) {
  static constexpr const char* kThemes[6] = {"gunmetal", "rust", "olive", "navy", "concrete", "gunmetal"};
  StudioRequest v = preset;
  v.Name = preset.Name + "_" + std::to_string(p + 1);
  v.Theme = kThemes[std::clamp(p, 0, 5)];
  v.Seed = preset.Seed + 401 * p;
  v.Wear = std::clamp(preset.Wear + (p - 2) * 0.055, 0.0, 1.0);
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

int masterSize(std::int64_t nativeSize) {
  return static_cast<int>(std::clamp<std::int64_t>(4 * nativeSize, 256, 1024));
}

Image contactSheet(int textures) {
  const int rows = (std::max(textures, 0) + 3) / 4;
  Image sheet;
  sheet.width = kSheetWidth;
  sheet.height = kSheetCell * rows;
  sheet.rgba.resize(static_cast<std::size_t>(sheet.width) * static_cast<std::size_t>(sheet.height) * 4);
  for (std::size_t i = 0; i < sheet.rgba.size(); i += 4) std::memcpy(sheet.rgba.data() + i, kSheetBackground, 4);
  return sheet;
}

void drawThumbnail(Image& sheet, int i, const Image& master) {
  const int left = kSheetCell * (i % 4) + kSheetBorder;
  const int top = kSheetCell * (i / 4) + kSheetBorder;
  if (top + kSheetThumb > sheet.height || master.width <= 0 || master.height <= 0) return;
  const std::int64_t mw = master.width;
  const std::int64_t mh = master.height;
  for (int j = 0; j < kSheetThumb; ++j) {
    const std::int64_t sy = j * mh / kSheetThumb;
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

std::string packFileName(const StudioPackRequest& request) {
  std::string name;
  if (request.Mode == "single") {
    name = "Vantorel-" + request.Single.Name + "-v" + kStudioVersion + ".zip";
  } else if (request.Mode == "creative") {
    name = std::string("Vantorel-Creative-Collection-v") + kStudioVersion + ".zip";
  } else if (request.Mode == "architecture") {
    name = std::string("Vantorel-Architectural-Collection-v") + kStudioVersion + ".zip";
  } else {
    name = "Vantorel-Industrial-" + request.Mode + "-v" + kStudioVersion + ".zip";
  }
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

Status packStudio(std::string& out, bool hasPalette, const StudioPackRequest& request, const Palette& palette,
                  std::time_t now, PackTimings* timings) {
  if (!knownPackMode(request.Mode)) return err("Unknown pack mode");
  if (request.IncludeWAL && !hasPalette) return err(kWalWithoutPalette);
  const std::vector<StudioRequest> recipes = packRecipes(request);
  for (const StudioRequest& r : recipes) {
    if (Status s = checkStudio(r); !s) return s;
  }

  ZipWriter zip;
  if (Status s = zip.opened(); !s) return s;
  const std::string root = packRoot(request.Mode);
  const std::string generated = rfc3339Local(now);
  Stopwatch watch(timings);

  std::unique_ptr<ColorLUT> lut;
  if (request.IncludeWAL) {
    watch.restart();
    lut = std::make_unique<ColorLUT>(makeColorLUT(palette));
    watch.add(&PackTimings::lut);
  }

  Image sheet = contactSheet(static_cast<int>(recipes.size()));
  nlohmann::ordered_json textures = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < recipes.size(); ++i) {
    const StudioRequest& r = recipes[i];
    const int m = masterSize(r.Size);
    const int n = static_cast<int>(r.Size);

    watch.restart();
    Result<Image> master = renderStudio(m, r);
    if (!master) return err(master.error());
    watch.add(&PackTimings::render);
    Result<std::string> masterPNG = png(*master);
    if (!masterPNG) return err(masterPNG.error());
    watch.add(&PackTimings::png);
    const Image native = rescaleBox(*master, n, n);
    watch.add(&PackTimings::rescale);
    Result<std::string> nativePNG = png(native);
    if (!nativePNG) return err(nativePNG.error());
    watch.add(&PackTimings::png);

    const std::string& recipeText = zip.keep(indentJSON(studioJSON(r)));
    const std::string& masterBytes = zip.keep(std::move(*masterPNG));
    const std::string& nativeBytes = zip.keep(std::move(*nativePNG));
    if (Status s = zip.add(root + "recipes/" + r.Name + ".vantorel.json", recipeText); !s) return s;
    if (Status s = zip.add(root + "masters/" + r.Name + ".png", masterBytes); !s) return s;
    if (Status s = zip.add(root + "textures/vantorel/" + r.Name + ".png", masterBytes); !s) return s;
    if (Status s = zip.add(root + "native-previews/" + r.Name + ".png", nativeBytes); !s) return s;
    watch.add(&PackTimings::zip);
    if (request.IncludeWAL) {
      Result<std::string> wal = walBytes(native, r.Name, r.AnimName, r.Flags, r.Contents, r.Value, *lut);
      if (!wal) return err(wal.error());
      watch.add(&PackTimings::quantise);
      if (Status s = zip.add(root + "textures/vantorel/" + r.Name + ".wal", zip.keep(std::move(*wal))); !s) return s;
      watch.add(&PackTimings::zip);
    }
    drawThumbnail(sheet, static_cast<int>(i), *master);
    textures.push_back(manifestTexture(r));
    watch.add(&PackTimings::render);
  }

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
  const std::string manifestText = manifest.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (Status s = zip.add(root + "contact-sheet.png", zip.keep(std::move(*sheetPNG))); !s) return s;
  if (Status s = zip.add(root + "manifest.json", zip.keep(manifestText)); !s) return s;
  if (Status s = zip.add(root + "INSTALL.txt", zip.keep(installText(request.IncludeWAL))); !s) return s;
  std::string archive;
  if (Status s = zip.close(archive); !s) return s;
  watch.add(&PackTimings::zip);
  out = std::move(archive);
  return {};
}

Status packStudio(std::string& out, bool hasPalette, const StudioPackRequest& request, const Palette& palette) {
  return packStudio(out, hasPalette, request, palette, std::time(nullptr));
}

Reply studioExport(std::string_view body, bool hasPalette, const Palette& palette) {
  Result<StudioPackRequest> request = decodeStudioPackRequest(body);
  if (!request) return Reply::text(400, request.error());
  Reply reply;
  if (Status s = packStudio(reply.body, hasPalette, *request, palette); !s) return Reply::text(400, s.error());
  std::string quoted;
  for (char c : packFileName(*request)) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  reply.status = 200;
  // Content-Length is written by the server from the body's size.
  reply.headers = {{"Content-Type", "application/zip"},
                   {"Content-Disposition", "attachment; filename=\"" + quoted + "\""}};
  return reply;
}
