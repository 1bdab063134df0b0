// ZIP archives built in memory with libzip. Member data is deflated ahead of the archive (on any
// thread, once even when it goes in twice), so closing the archive only copies bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include <zip.h>

#include "common/result.h"

// A member's content as raw DEFLATE (zlib level 1), with the CRC-32 and size its headers carry.
struct DeflatedData {
  std::string raw;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

// Deflates data. Pure: safe on any thread.
Result<DeflatedData> deflateMember(std::string_view data);

class ZipWriter {
 public:
  ZipWriter();
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  Status opened() const;

  // Keeps deflated data for the archive and returns a stable reference to it.
  const DeflatedData& keep(DeflatedData data);

  // One deflated member without a modification time; data lives until close() (see keep()).
  Status add(const std::string& path, const DeflatedData& data);

  // Writes the central directory and hands out the archive's bytes, with the DOS date and time of
  // every member cleared.
  Status close(std::string& out);

 private:
  zip_error_t error_;
  zip_source_t* source_ = nullptr;
  zip_t* archive_ = nullptr;
  std::deque<DeflatedData> kept_;
};
