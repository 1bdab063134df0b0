/*
 * Builds image files byte by byte in strings, so tests can feed decoders exact and, where wanted,
 * malformed input without stored samples. The header, row and trailer builders can be used alone
 * or through the functions that join them into whole files. For comparison, Pillow runs as a
 * separate process that exchanges files with the test through a temporary folder. The builders do
 * not validate sizes, so callers must pass buffers that match the dimensions they give.
 */
#include "support/imaging_fixtures.h"

#include <stdlib.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fixtures {

namespace {

// PNG stores integers with the high byte first: 258 becomes 00 00 01 02.
void appendBE32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 255);
}

// The length counts only the data, while the CRC covers the type and the data, so the two are
// joined before the checksum.
void appendChunk(std::string& out, const char* type, const std::string& data) {
  appendBE32(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  appendBE32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

}  // namespace

namespace {

// An 8-bit RGB PNG whose row y is all colourOf(y), deflated at level 9.
template <typename RowColour>
std::string rowsPNG(std::uint32_t width, std::uint32_t height, RowColour colourOf) {
  std::string row(1 + std::size_t(width) * 3, '\0');  // filter byte 0, then the pixels
  z_stream z{};
  deflateInit(&z, 9);
  std::string idat;
  char buf[65536];
  // Runs one pass beyond the last row: that pass has no input and uses Z_FINISH to flush what
  // deflate still holds and end the stream.
  for (std::uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    if (!last) {
      const std::array<std::uint8_t, 3> rgb = colourOf(y);
      for (std::size_t x = 0; x < width; ++x) std::memcpy(&row[1 + 3 * x], rgb.data(), 3);
    }
    z.next_in = last ? nullptr : reinterpret_cast<Bytef*>(row.data());
    z.avail_in = last ? 0 : uInt(row.size());
    // A completely filled buffer may mean more output is waiting, so deflate is called again until
    // it leaves room.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      idat.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::string header;
  appendBE32(header, width);
  appendBE32(header, height);
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  appendChunk(png, "IHDR", header);
  appendChunk(png, "IDAT", idat);
  appendChunk(png, "IEND", "");
  return png;
}

}  // namespace

std::string solidPNG(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 3> rgb) {
  return rowsPNG(width, height, [&](std::uint32_t) { return rgb; });
}

// The row number is split over red and green: row 300 is (44, 1, 30), since 300 = 256 + 44.
std::string stripedPNG(std::uint32_t width, std::uint32_t height) {
  return rowsPNG(width, height, [](std::uint32_t y) {
    return std::array<std::uint8_t, 3>{std::uint8_t(y & 255), std::uint8_t((y >> 8) & 255), 30};
  });
}

// Low byte first: 0x1234 is stored as 34 12. The bytes must already exist, as data is not grown.
void putU16(std::string& data, std::size_t at, unsigned value) {
  data[at] = char(value & 255);
  data[at + 1] = char((value >> 8) & 255);
}

void putU32(std::string& data, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) data[at + i] = char((value >> (8 * i)) & 255);
}

std::string makeWAL(std::uint32_t width, std::uint32_t height,
                    const std::array<std::vector<std::uint8_t>, 4>& levels) {
  std::string data(100, '\0');
  data.replace(0, 4, "test");
  putU32(data, 32, width);
  putU32(data, 36, height);
  for (int i = 0; i < 4; ++i) {
    // The offset is the size before the level is appended, so this must come first. For 16 x 16
    // with full levels the offsets are 100, 356, 420 and 436, and the file ends at 440.
    putU32(data, 40 + 4 * i, std::uint32_t(data.size()));
    data.append(reinterpret_cast<const char*>(levels[i].data()), levels[i].size());
  }
  return data;
}

std::array<std::vector<std::uint8_t>, 4> walPattern(std::uint32_t width, std::uint32_t height) {
  std::array<std::vector<std::uint8_t>, 4> levels;
  for (int i = 0; i < 4; ++i) {
    // A side below 8 shifts down to 0 at the smallest level, which is then empty: a width of 4
    // gives 4, 2, 1, 0.
    const std::uint32_t w = width >> i, h = height >> i;
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) levels[i].push_back(std::uint8_t((x + 3 * y + 50 * i) & 255));
    }
  }
  return levels;
}

std::string patternWAL(std::uint32_t width, std::uint32_t height) {
  return makeWAL(width, height, walPattern(width, height));
}

// Values are cut to their field width without checks, so a test can also write a header that
// contradicts its pixels.
std::string pcxHeader(const PcxHeader& h) {
  std::string data(128, '\0');
  data[0] = char(h.manufacturer);
  data[1] = char(h.version);
  data[2] = char(h.encoding);
  data[3] = char(h.bitsPerPixel);
  putU16(data, 4, unsigned(h.xmin));
  putU16(data, 6, unsigned(h.ymin));
  putU16(data, 8, unsigned(h.xmax));
  putU16(data, 10, unsigned(h.ymax));
  putU16(data, 12, 72);
  putU16(data, 14, 72);
  data[65] = char(h.planes);
  putU16(data, 66, unsigned(h.bytesPerLine));
  putU16(data, 68, 1);
  return data;
}

std::string pcxRows(const std::vector<std::uint8_t>& indices, int width, int height, int bytesPerLine,
                    std::uint8_t padValue) {
  std::string out;
  for (int y = 0; y < height; ++y) {
    // bytesPerLine must be at least width. Encoding each padded line by itself is what stops runs
    // at the row end.
    std::vector<std::uint8_t> line(std::size_t(bytesPerLine), padValue);
    for (int x = 0; x < width; ++x) line[x] = indices[std::size_t(y) * width + x];
    for (std::size_t x = 0; x < line.size();) {
      std::size_t run = 1;
      while (x + run < line.size() && line[x + run] == line[x] && run < 63) ++run;
      if (run > 1 || line[x] >= 192) {
        out += char(192 | run);
        out += char(line[x]);
      } else {
        out += char(line[x]);
      }
      x += run;
    }
  }
  return out;
}

std::string pcxTrailer(const Palette& palette) {
  std::string out(1, char(12));
  out.append(reinterpret_cast<const char*>(palette.data()), palette.size());
  return out;
}

std::string makePCX(const std::vector<std::uint8_t>& indices, int width, int height, const Palette* palette) {
  PcxHeader h;
  // The PCX limits are inclusive, so a width of 5 gives xmax 4. The line length is rounded up to
  // an even number, here 6, and pcxRows fills the extra byte.
  h.xmax = width - 1;
  h.ymax = height - 1;
  h.bytesPerLine = width + (width & 1);
  std::string data = pcxHeader(h) + pcxRows(indices, width, height, h.bytesPerLine);
  if (palette) data += pcxTrailer(*palette);
  return data;
}

// Bytes 3 to 11, the colour map specification and the origin, stay zero; a file with a colour map
// needs its specification filled in by the caller.
std::string tgaHeader(int idLength, int colorMapType, int imageType, int width, int height, int depth,
                      int descriptor) {
  std::string data(18, '\0');
  data[0] = char(idLength);
  data[1] = char(colorMapType);
  data[2] = char(imageType);
  putU16(data, 12, unsigned(width));
  putU16(data, 14, unsigned(height));
  data[16] = char(depth);
  data[17] = char(descriptor);
  return data;
}

std::string tgaRLE(const std::string& pixels, int bpp, int rowPixels) {
  // Each row is encoded by a call of its own with rowPixels left at 0, so no packet can reach into
  // the next row.
  if (rowPixels > 0) {
    std::string out;
    const std::size_t rowBytes = std::size_t(rowPixels) * std::size_t(bpp);
    for (std::size_t at = 0; at < pixels.size(); at += rowBytes) out += tgaRLE(pixels.substr(at, rowBytes), bpp);
    return out;
  }
  const std::size_t n = pixels.size() / std::size_t(bpp);
  auto same = [&](std::size_t a, std::size_t b) {
    return pixels.compare(a * bpp, std::size_t(bpp), pixels, b * bpp, std::size_t(bpp)) == 0;
  };
  std::string out;
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < 128 && same(i, i + run)) ++run;
    if (run > 1) {
      // The top bit marks a run and the low seven bits hold the count less one: 3 equal pixels
      // give 82, and the limit of 128 gives FF.
      out += char(0x80 | (run - 1));
      out.append(pixels, i * bpp, std::size_t(bpp));
      i += run;
      continue;
    }
    // A raw packet stops before a pair of equal pixels so that the pair can start a run. Pixels A
    // B C C become 01 A B, then 81 C.
    std::size_t raw = 1;
    while (i + raw < n && raw < 128 && !(i + raw + 1 < n && same(i + raw, i + raw + 1))) ++raw;
    out += char(raw - 1);
    out.append(pixels, i * bpp, raw * std::size_t(bpp));
    i += raw;
  }
  return out;
}

// Red and green add up to 255, an odd number, so they are never equal and no entry is grey. Entry
// 40 is (40, 215, 24), as 280 & 255 is 24.
Palette testPalette() {
  Palette p{};
  for (int i = 0; i < 256; ++i) {
    p[3 * i] = std::uint8_t(i);
    p[3 * i + 1] = std::uint8_t(255 - i);
    p[3 * i + 2] = std::uint8_t((7 * i) & 255);
  }
  return p;
}

// Does no bounds check. In an image 10 wide, pixel (1, 2) starts at byte (2 * 10 + 1) * 4 = 84.
std::array<std::uint8_t, 4> pixel(const Image& image, int x, int y) {
  const std::size_t at = (std::size_t(y) * image.width + x) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

std::string Pillow::python() {
  // The Debian interpreter carries python3-pil; a python3 earlier on PATH may not.
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    // Importing PIL tests both that the interpreter exists and that it has the library. With
    // neither candidate usable the result is empty.
    const std::string command = std::string(candidate) + " -c 'import PIL' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) return candidate;
  }
  return {};
}

std::string Pillow::script() {
#ifdef VANTOREL_SOURCE_DIR
  return std::string(VANTOREL_SOURCE_DIR) + "/tests/imaging/pillow_ref.py";
#else
  return {};
#endif
}

bool Pillow::available() {
  // Looking for an interpreter starts processes, so the answer is kept for the rest of the run.
  static const bool found = !python().empty();
  return found;
}

int Pillow::run(const std::string& arguments) {
  // The shell splits this line at spaces, so paths within arguments must not contain any unless
  // quoted.
  const std::string command = python() + " " + script() + " " + arguments;
  return std::system(command.c_str());
}

// All inputs go to one interpreter run as in0, in1 and so on, and the result for each is read from
// the same name with .rgba added. Results keep the order of files.
std::vector<std::optional<Image>> Pillow::decode(const std::vector<std::string>& files) {
  const TempFolder folder;
  const std::string& dir = folder.path();
  std::string arguments = "decode";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string path = dir + "/in" + std::to_string(i);
    writeFile(path, files[i]);
    arguments += " " + path;
  }
  std::vector<std::optional<Image>> out(files.size());
  // A failed run gives nullopt for every file, while a missing .rgba below affects only its own
  // entry.
  if (run(arguments) != 0) return out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::ifstream in(dir + "/in" + std::to_string(i) + ".rgba", std::ios::binary);
    if (!in) continue;
    Image image;
    in >> image.width >> image.height;
    // Skips the single separator after the height. Skipping whitespace in general could swallow
    // pixel bytes that look like it.
    in.get();
    image.rgba.resize(std::size_t(image.width) * image.height * 4);
    in.read(reinterpret_cast<char*>(image.rgba.data()), std::streamsize(image.rgba.size()));
    // A short read sets the stream's fail state, so a truncated result stays nullopt.
    if (in) out[i] = std::move(image);
  }
  return out;
}

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp then replaces the X characters within pattern itself.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vantorel-imaging-XXXXXX";
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  // With an error code remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces existing content. The stream closes on return, so decode can start Pillow on the files
// right after.
void writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), std::streamsize(data.size()));
}

}  // namespace fixtures
