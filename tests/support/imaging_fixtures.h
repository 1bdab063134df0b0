// Builders of small WAL, PCX and TGA files for tests, and Pillow as an independent reference decoder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging/palette.h"

namespace fixtures {

// An all-black palette, for decoders that are not to use one.
inline const Palette kNoPalette{};

void putU16(std::string& data, std::size_t at, unsigned value);
void putU32(std::string& data, std::size_t at, std::uint32_t value);

// A WAL file: 100-byte header (name "test", the given size) and the four levels behind it, level 0 at
// offset 100. levels[i] must hold (width >> i) * (height >> i) indices for a well-formed file.
std::string makeWAL(std::uint32_t width, std::uint32_t height, const std::array<std::vector<std::uint8_t>, 4>& levels);
// Level i filled with (x + 3y + 50i) & 255 (each level different, so a wrong level shows).
std::array<std::vector<std::uint8_t>, 4> walPattern(std::uint32_t width, std::uint32_t height);
// makeWAL(width, height, walPattern(width, height)).
std::string patternWAL(std::uint32_t width, std::uint32_t height);

struct PcxHeader {
  int manufacturer = 10;
  int version = 5;
  int encoding = 1;
  int bitsPerPixel = 8;
  int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  int planes = 1;
  int bytesPerLine = 0;
};
std::string pcxHeader(const PcxHeader& h);
// Run-length encodes rows of bytesPerLine bytes (the first width from indices, the rest padValue).
// Values of 192 and above are always written as runs; runs never cross rows.
std::string pcxRows(const std::vector<std::uint8_t>& indices, int width, int height, int bytesPerLine,
                    std::uint8_t padValue = 0);
// The marker 12 and the 768 palette bytes.
std::string pcxTrailer(const Palette& palette);
// A whole version-5 PCX of width x height, with the palette trailer when palette is given.
std::string makePCX(const std::vector<std::uint8_t>& indices, int width, int height, const Palette* palette);

std::string tgaHeader(int idLength, int colorMapType, int imageType, int width, int height, int depth,
                      int descriptor);
// Run-length packets for stored pixels of bytesPerPixel bytes: runs for repeats, raw packets
// otherwise. Packets cross rows freely unless rowPixels is given (Pillow reads only packets that end
// with their row, as many writers make them).
std::string tgaRLE(const std::string& pixels, int bytesPerPixel, int rowPixels = 0);

// An 8-bit RGB PNG of width x height in one colour, deflated: a few kilobytes for millions of pixels.
std::string solidPNG(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 3> rgb);
// The same with row y in the colour (y mod 256, y div 256, 30): more than 256 colours from 257 rows on.
std::string stripedPNG(std::uint32_t width, std::uint32_t height);

// A palette whose entry i is (i, 255 - i, (7i) & 255): no two entries alike, none grey.
Palette testPalette();

// RGBA of pixel (x, y).
std::array<std::uint8_t, 4> pixel(const Image& image, int x, int y);

// Pillow as a reference decoder. available() is false when no python3 with PIL is found.
class Pillow {
 public:
  static bool available();
  // Decodes each file's bytes with Pillow (first frame, converted to 8-bit RGBA; 16-bit grey keeps its
  // high byte). nullopt for a file Pillow refuses.
  static std::vector<std::optional<Image>> decode(const std::vector<std::string>& files);
  // Runs the helper script with arguments; returns its exit status.
  static int run(const std::string& arguments);
  static std::string python();
  static std::string script();
};

// A fresh empty folder under $TMPDIR (or /tmp), removed with everything in it when this goes; its
// path is empty when none could be made.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);

}  // namespace fixtures
