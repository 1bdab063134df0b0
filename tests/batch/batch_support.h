// Helpers of the batch command tests: a ZIP read back through libzip, a WAL's header fields, small
// images built in code.
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/imaging_fixtures.h"
#include "support/library_fixtures.h"

namespace batchfix {

// Every member of the ZIP at path, in central-directory order: name and uncompressed bytes.
inline std::vector<std::pair<std::string, std::string>> zipMembers(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> out;
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!z) return out;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    std::string data(static_cast<std::size_t>(st.size), '\0');
    if (zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0)) {
      zip_fread(f, data.data(), st.size);
      zip_fclose(f);
    }
    out.emplace_back(st.name, std::move(data));
  }
  zip_discard(z);
  return out;
}

inline std::uint32_t le32At(const std::string& s, std::size_t at) {
  const auto* u = reinterpret_cast<const unsigned char*>(s.data() + at);
  return u[0] | u[1] << 8 | u[2] << 16 | static_cast<std::uint32_t>(u[3]) << 24;
}

// A zero-terminated name field of 32 bytes.
inline std::string nameField(const std::string& wal, std::size_t at) {
  const std::string field = wal.substr(at, 32);
  return field.substr(0, field.find('\0'));
}

// An uncompressed 24-bit TGA, rows from the top, of the RGB pixels.
inline std::string tgaOf(int width, int height, const std::vector<std::uint8_t>& rgb) {
  std::string out = fixtures::tgaHeader(0, 0, 2, width, height, 24, 0x20);
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    out += static_cast<char>(rgb[i + 2]);
    out += static_cast<char>(rgb[i + 1]);
    out += static_cast<char>(rgb[i]);
  }
  return out;
}

}  // namespace batchfix
