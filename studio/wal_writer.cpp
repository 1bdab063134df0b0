/*
 * Turns an RGBA image into the bytes of a WAL texture: a fixed header, then four palette-indexed
 * levels, each half the side of the one before. walBytes takes a bare studio name, adds the prefix
 * and hands over to walFile, which checks names and sizes before it builds anything. The header is
 * written in place into a zero-filled string, and the pixels are appended after it.
 */
#include "studio/wal_writer.h"

#include <cstring>

#include "imaging/wal.h"
#include "studio/check.h"

namespace {

constexpr const char* kBadName = "Invalid WAL texture name or animation target";
constexpr std::size_t kNameField = 32;

// Stores v low byte first, whatever the machine's byte order: 0x0140 becomes 40 01 00 00. It
// overwrites, so out must already reach at + 4.
void putU32(std::string& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<char>(v & 0xff);
  out[at + 1] = static_cast<char>(v >> 8 & 0xff);
  out[at + 2] = static_cast<char>(v >> 16 & 0xff);
  out[at + 3] = static_cast<char>(v >> 24 & 0xff);
}

// The name into a 32-byte zero-padded field (validWalName keeps it shorter than the field).
void putName(std::string& out, std::size_t at, std::string_view name) {
  // Only the name's own bytes are copied; the padding is the zero fill that walFile gave the
  // buffer.
  std::memcpy(out.data() + at, name.data(), name.size() < kNameField ? name.size() : kNameField);
}

}  // namespace

bool walSideFits(int side) { return side >= kWalSideStep && side <= kMaxWalWriteSide && side % kWalSideStep == 0; }

bool validWalName(std::string_view name) {
  if (name.empty() || name.size() > kMaxWalNameBytes || name.front() == '/') return false;
  for (char c : name) {
    // Bytes above 127 fail whether char is signed (negative, so below the space) or unsigned
    // (above '~').
    if (c <= ' ' || c > '~' || c == '\\') return false;
  }
  return true;
}

Result<std::string> walFile(const Image& image, const WalHeader& header, const ColorLUT& lut, bool dither) {
  if (!validWalName(header.name) || (!header.animName.empty() && !validWalName(header.animName))) return err(kBadName);
  const int w = image.width;
  const int h = image.height;
  if (!walSideFits(w) || !walSideFits(h)) return err("WAL size must be multiples of 8");
  if (image.rgba.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) {
    return err("WAL size must be multiples of 8");
  }

  const std::size_t area = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  std::string out(static_cast<std::size_t>(kWalHeaderBytes), '\0');
  // The four levels take 1 + 1/4 + 1/16 + 1/64 = 85/64 of the area: 4096 pixels need 5440 bytes.
  out.reserve(static_cast<std::size_t>(kWalHeaderBytes) + area * 85 / 64);
  putName(out, 0, header.name);
  putU32(out, 32, static_cast<std::uint32_t>(w));
  putU32(out, 36, static_cast<std::uint32_t>(h));
  std::size_t offset = static_cast<std::size_t>(kWalHeaderBytes);
  for (int m = 0; m < 4; ++m) {
    // These offsets must match the order and sizes of the appends below: for 64 x 64 the levels
    // start 0, 4096, 5120 and 5376 bytes after the header.
    putU32(out, 40 + 4 * static_cast<std::size_t>(m), static_cast<std::uint32_t>(offset));
    offset += static_cast<std::size_t>(w >> m) * static_cast<std::size_t>(h >> m);
  }
  if (!header.animName.empty()) putName(out, 56, header.animName);
  putU32(out, 88, static_cast<std::uint32_t>(header.flags));
  putU32(out, 92, static_cast<std::uint32_t>(header.contents));
  putU32(out, 96, static_cast<std::uint32_t>(header.value));

  // Every level is reduced from the native image itself, and dithered from its own top-left corner.
  for (int m = 0; m < 4; ++m) {
    std::vector<std::uint8_t> indices = m == 0 ? indexedPalette(image, lut, dither)
                                               : indexedPalette(rescaleBox(image, w >> m, h >> m), lut, dither);
    out.append(reinterpret_cast<const char*>(indices.data()), indices.size());
  }
  return out;
}

Result<std::string> walBytes(const Image& image, std::string_view name, std::string_view animName,
                             std::int32_t flags, std::int32_t contents, std::int32_t value, const ColorLUT& lut) {
  // The bare names are checked here, before the prefix; walFile then checks the prefixed ones,
  // length included.
  if (!validStudioName(name) || (!animName.empty() && !validStudioName(animName))) return err(kBadName);
  WalHeader header;
  header.name = std::string(kWalNamePrefix) + std::string(name);
  if (!animName.empty()) header.animName = std::string(kWalNamePrefix) + std::string(animName);
  header.flags = flags;
  header.contents = contents;
  header.value = value;
  return walFile(image, header, lut);
}
