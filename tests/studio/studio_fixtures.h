// Small builders shared by the studio tests: a valid recipe, Base64 text, images made in code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <zlib.h>

#include "imaging/image.h"
#include "imaging/palette.h"
#include "imaging/png.h"
#include "studio/recipe.h"

namespace fixtures {

// A palette of 256 different colours: entry n is (n, 37 n, 101 n), each modulo 256.
inline Palette packPalette() {
  Palette p{};
  for (int n = 0; n < 256; ++n) {
    p[3 * n] = static_cast<std::uint8_t>(n);
    p[3 * n + 1] = static_cast<std::uint8_t>((n * 37) & 255);
    p[3 * n + 2] = static_cast<std::uint8_t>((n * 101) & 255);
  }
  return p;
}

// A recipe that passes every check: industrial style, gunmetal, size 128.
inline StudioRequest recipe(const std::string& style = "panel") {
  StudioRequest r;
  r.Name = "test_tex";
  r.Style = style;
  r.Theme = "gunmetal";
  r.Size = 128;
  r.Seed = 42;
  r.Wear = 0.5;
  r.Grime = 0.4;
  r.Accent = 0.5;
  return r;
}

// Standard Base64 with padding, written here independently of the decoder under test.
inline std::string base64(std::string_view data) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const std::uint32_t n = static_cast<unsigned char>(data[i]) << 16 | static_cast<unsigned char>(data[i + 1]) << 8 |
                            static_cast<unsigned char>(data[i + 2]);
    out += a[n >> 18 & 63];
    out += a[n >> 12 & 63];
    out += a[n >> 6 & 63];
    out += a[n & 63];
  }
  if (i + 1 == data.size()) {
    const std::uint32_t n = static_cast<unsigned char>(data[i]) << 16;
    out += a[n >> 18 & 63];
    out += a[n >> 12 & 63];
    out += "==";
  } else if (i + 2 == data.size()) {
    const std::uint32_t n = static_cast<unsigned char>(data[i]) << 16 | static_cast<unsigned char>(data[i + 1]) << 8;
    out += a[n >> 18 & 63];
    out += a[n >> 12 & 63];
    out += a[n >> 6 & 63];
    out += '=';
  }
  return out;
}

inline Image solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  Image im;
  im.width = w;
  im.height = h;
  im.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < im.rgba.size(); i += 4) {
    im.rgba[i] = r;
    im.rgba[i + 1] = g;
    im.rgba[i + 2] = b;
    im.rgba[i + 3] = a;
  }
  return im;
}

inline std::uint8_t* at(Image& im, int x, int y) { return im.rgba.data() + (static_cast<std::size_t>(y) * im.width + x) * 4; }
inline const std::uint8_t* at(const Image& im, int x, int y) {
  return im.rgba.data() + (static_cast<std::size_t>(y) * im.width + x) * 4;
}

inline std::string pngBase64(const Image& im) {
  Result<std::string> png = encodePNG(im);
  return png ? base64(*png) : std::string();
}

// An opaque RGB PNG of one colour, compressed at the highest level (large sizes stay small),
// written here independently of the encoder under test.
inline std::string solidPNG(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  auto be32 = [](std::string& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(v >> s & 0xFF);
  };
  auto chunk = [&](std::string& out, const char* type, const std::string& data) {
    be32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  };
  std::string raw;
  raw.reserve(static_cast<std::size_t>(h) * (1 + 3 * static_cast<std::size_t>(w)));
  for (std::uint32_t y = 0; y < h; ++y) {
    raw += '\0';
    for (std::uint32_t x = 0; x < w; ++x) {
      raw += static_cast<char>(r);
      raw += static_cast<char>(g);
      raw += static_cast<char>(b);
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string z(size, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  z.resize(size);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

// Made with Pillow: a 16 x 16 GIF, left half red (index 1), right half the transparent index 0,
// whose palette entry is green.
inline constexpr const char* kGif16 =
    "R0lGODlhEAAQAIEAAAD/AP8AAAAAAAAAACH5BAEAAAAALAAAAAAQABAAQAg2AAMIHCgQgMGDBgkSRIhQ4UCGBx0WhAhAYgCKFSVitLhRI0WOHz1C"
    "BDlSJEOSJ002VBmRpcGAADs=";

// Made with Pillow: a 32 x 16 JPEG of the solid colour 200, 100, 50 (quality 95).
inline constexpr const char* kJpeg32x16 =
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAIBAQEBAQIBAQECAgICAgQDAgICAgUEBAMEBgUGBgYFBgYGBwkIBgcJBwYGCAsICQoKCgoKBggLDAsK"
    "DAkKCgr/2wBDAQICAgICAgUDAwUKBwYHCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgr/wAARCAAQACAD"
    "ASIAAhEBAxEB/8QAHwAAAQUBAQEBAQEAAAAAAAAAAAECAwQFBgcICQoL/8QAtRAAAgEDAwIEAwUFBAQAAAF9AQIDAAQRBRIhMUEGE1FhByJxFDKB"
    "kaEII0KxwRVS0fAkM2JyggkKFhcYGRolJicoKSo0NTY3ODk6Q0RFRkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqDhIWGh4iJipKTlJWWl5iZ"
    "mqKjpKWmp6ipqrKztLW2t7i5usLDxMXGx8jJytLT1NXW19jZ2uHi4+Tl5ufo6erx8vP09fb3+Pn6/8QAHwEAAwEBAQEBAQEBAQAAAAAAAAECAwQF"
    "BgcICQoL/8QAtREAAgECBAQDBAcFBAQAAQJ3AAECAxEEBSExBhJBUQdhcRMiMoEIFEKRobHBCSMzUvAVYnLRChYkNOEl8RcYGRomJygpKjU2Nzg5"
    "OkNERUZHSElKU1RVVldYWVpjZGVmZ2hpanN0dXZ3eHl6goOEhYaHiImKkpOUlZaXmJmaoqOkpaanqKmqsrO0tba3uLm6wsPExcbHyMnK0tPU1dbX"
    "2Nna4uPk5ebn6Onq8vP09fb3+Pn6/9oADAMBAAIRAxEAPwDPooor+Vz+2AooooA//9k=";

}  // namespace fixtures
