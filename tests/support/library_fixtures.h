// Builders for library fixtures (namespace libfix): PAK archives, ZIP archives (through libzip), WAL and PCX files,
// and temporary Quake II folders. Header-only, so that benchmarks can use it too.
#pragma once

#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace libfix {

// " → " between an archive and a member name in entry paths.
inline const std::string kArrow = " \xE2\x86\x92 ";

inline void putLE32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void appendLE32(std::string& s, std::uint32_t v) {
  s.append(4, '\0');
  putLE32(s, s.size() - 4, v);
}
inline void appendLE16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

// A folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vantorel-lib-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Writes bytes to path, creating its folders.
inline void writeFile(const std::string& path, const std::string& bytes) {
  const auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One directory record as it is written: name field (at most 56 bytes, zero padded), position, length.
struct PakRecord {
  std::string nameField;
  std::uint32_t position = 0;
  std::uint32_t length = 0;
};

// A PAK file laid out by hand: the header (with the given directory offset and length), then body
// bytes from offset 12, then the records at the directory offset (the file grows to hold them).
inline std::string pakRaw(std::uint32_t dirOffset, std::uint32_t dirLength, const std::string& body,
                          const std::vector<PakRecord>& records) {
  std::string out = "PACK";
  appendLE32(out, dirOffset);
  appendLE32(out, dirLength);
  out += body;
  std::string dir;
  for (const auto& r : records) {
    std::string name = r.nameField.substr(0, 56);
    name.resize(56, '\0');
    dir += name;
    appendLE32(dir, r.position);
    appendLE32(dir, r.length);
  }
  if (!dir.empty()) {
    if (out.size() < dirOffset + dir.size()) out.resize(dirOffset + dir.size(), '\0');
    out.replace(dirOffset, dir.size(), dir);
  }
  return out;
}

struct Member {
  std::string name;
  std::string data;
};

// A well-formed PAK: member data from offset 12 in order, the directory after it.
inline std::string pakBytes(const std::vector<Member>& members) {
  std::string body;
  std::vector<PakRecord> records;
  for (const auto& m : members) {
    records.push_back({m.name, static_cast<std::uint32_t>(12 + body.size()), static_cast<std::uint32_t>(m.data.size())});
    body += m.data;
  }
  return pakRaw(static_cast<std::uint32_t>(12 + body.size()), static_cast<std::uint32_t>(records.size() * 64), body,
                records);
}

struct ZipMember {
  std::string name;  // stored as given, byte for byte
  std::string data;
  bool deflate = true;
  bool folder = false;  // added as a folder entry (name should end in "/")
};

// Writes a ZIP through libzip; members in the given order (the central-directory order).
inline void writeZip(const std::string& path, const std::vector<ZipMember>& members) {
  const auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!z) throw std::runtime_error("zip_open failed for " + path);
  for (const auto& m : members) {
    zip_int64_t idx;
    if (m.folder) {
      idx = zip_dir_add(z, m.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      // libzip keeps the buffer until zip_close; it frees nothing (freep 0) and members outlive it.
      zip_source_t* src = zip_source_buffer(z, m.data.data(), m.data.size(), 0);
      idx = zip_file_add(z, m.name.c_str(), src, ZIP_FL_ENC_RAW);
      if (idx < 0) zip_source_free(src);
    }
    if (idx < 0) {
      zip_discard(z);
      throw std::runtime_error("zip add failed: " + m.name);
    }
    if (!m.folder) zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), m.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 9);
  }
  if (zip_close(z) != 0) {
    zip_discard(z);
    throw std::runtime_error("zip_close failed for " + path);
  }
}

// Changes, in both the local header and the central-directory record of the named member, the
// compression method and/or the recorded uncompressed size (negative: unchanged).
inline std::string patchZipMember(std::string zip, const std::string& name, int method, std::int64_t uncompressed) {
  auto patch16 = [&](std::size_t at, std::uint32_t v) {
    zip[at] = static_cast<char>(v & 0xFF);
    zip[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  auto le16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(zip[at]) | static_cast<unsigned char>(zip[at + 1]) << 8);
  };
  for (std::size_t i = 0; i + 46 <= zip.size(); ++i) {
    if (zip.compare(i, 4, "PK\x03\x04") == 0 && i + 30 <= zip.size()) {
      const std::size_t n = le16(i + 26);
      if (zip.compare(i + 30, n, name) == 0 && n == name.size()) {
        if (method >= 0) patch16(i + 8, static_cast<std::uint32_t>(method));
        if (uncompressed >= 0) putLE32(zip, i + 22, static_cast<std::uint32_t>(uncompressed));
      }
    } else if (zip.compare(i, 4, "PK\x01\x02") == 0) {
      const std::size_t n = le16(i + 28);
      if (n == name.size() && zip.compare(i + 46, n, name) == 0) {
        if (method >= 0) patch16(i + 10, static_cast<std::uint32_t>(method));
        if (uncompressed >= 0) putLE32(zip, i + 24, static_cast<std::uint32_t>(uncompressed));
      }
    }
  }
  return zip;
}

// A WAL texture of width × height (multiples of 8) whose every pixel of every level is `index`.
inline std::string walBytes(std::uint32_t width, std::uint32_t height, std::uint8_t index = 1,
                            const std::string& name = "test") {
  std::string out(100, '\0');
  out.replace(0, std::min<std::size_t>(name.size(), 31), name.substr(0, 31));
  putLE32(out, 32, width);
  putLE32(out, 36, height);
  std::uint32_t offset = 100;
  for (int level = 0; level < 4; ++level) {
    putLE32(out, 40 + 4 * level, offset);
    offset += (width >> level) * (height >> level);
  }
  out.resize(offset, static_cast<char>(index));
  return out;
}

// A version-5, 8-bit PCX of width × height, all pixels `index`, with a 256-colour palette trailer.
inline std::string pcxBytes(std::uint16_t width, std::uint16_t height, const std::vector<std::uint8_t>& palette,
                            std::uint8_t index = 0) {
  std::string out(128, '\0');
  out[0] = 10;
  out[1] = 5;
  out[2] = 1;
  out[3] = 8;
  out[8] = static_cast<char>((width - 1) & 0xFF);
  out[9] = static_cast<char>((width - 1) >> 8);
  out[10] = static_cast<char>((height - 1) & 0xFF);
  out[11] = static_cast<char>((height - 1) >> 8);
  out[65] = 1;
  const std::uint16_t bpl = static_cast<std::uint16_t>(width + (width & 1));
  out[66] = static_cast<char>(bpl & 0xFF);
  out[67] = static_cast<char>(bpl >> 8);
  out[68] = 1;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < bpl; ++x) {
      out += static_cast<char>(0xC1);  // a run of one: valid for any index
      out += static_cast<char>(index);
    }
  }
  out += static_cast<char>(12);
  std::string pal(768, '\0');
  for (std::size_t i = 0; i < 768 && i < palette.size(); ++i) pal[i] = static_cast<char>(palette[i]);
  return out + pal;
}

// A palette whose colour i is (i, 255 - i, seed + i), so that two palettes with different seeds differ.
inline std::vector<std::uint8_t> testPalette(std::uint8_t seed) {
  std::vector<std::uint8_t> p(768);
  for (int i = 0; i < 256; ++i) {
    p[3 * i] = static_cast<std::uint8_t>(i);
    p[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    p[3 * i + 2] = static_cast<std::uint8_t>(seed + i);
  }
  return p;
}

// The colour of pixel (0, 0) of a PNG, read by Pillow: "r g b a".
inline std::string pillowPixel(const std::string& png) {
  TempDir dir;
  writeFile(dir / "p.png", png);
  const std::string cmd = "/usr/bin/python3 -c \"from PIL import Image; im=Image.open('" + (dir / "p.png") +
                          "').convert('RGBA'); print(*im.getpixel((0,0)))\" 2>&1";
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[128];
    while (fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace libfix
