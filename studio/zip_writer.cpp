/*
 * Builds a ZIP archive in memory from members that are already deflated, then returns its bytes
 * with the times cleared. deflateMember compresses the content and records its CRC and size; add
 * wraps that result in a libzip callback source, and libzip pulls the bytes through deflatedSource
 * only when close runs. The order is therefore opened, then keep and add, then close once, with
 * the deflated data staying in place until then. close reads the finished archive back from the
 * writer's own buffer source and passes it to clearDosTimes before handing it out.
 */
#include "studio/zip_writer.h"

#include <zlib.h>

#include <cstring>
#include <limits>

namespace {

// Little-endian, as ZIP stores its numbers: bytes 50 4b give 0x4b50. The casts to unsigned char
// stop a byte of 0x80 or more from being sign-extended into the high bits.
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
  // The end record is 22 bytes when the archive has no comment, so it must be the last 22 bytes
  // here; anything else is refused.
  constexpr std::size_t kEocd = 22;
  if (zip.size() < kEocd || getU32(zip, zip.size() - kEocd) != 0x06054b50u) {
    return err("ZIP writer: unexpected archive layout");
  }
  const std::size_t eocd = zip.size() - kEocd;
  const std::size_t count = getU16(zip, eocd + 10);
  std::size_t at = getU32(zip, eocd + 16);
  for (std::size_t i = 0; i < count; ++i) {
    // Each record must fit before the end record and carry its signature before its fields are
    // used, so a wrong offset ends in an error and not in a stray write.
    if (at + 46 > eocd || getU32(zip, at) != 0x02014b50u) return err("ZIP writer: unexpected archive layout");
    const std::size_t local = getU32(zip, at + 42);
    if (local + 30 > eocd || getU32(zip, local) != 0x04034b50u) return err("ZIP writer: unexpected archive layout");
    std::memset(zip.data() + at + 12, 0, 4);    // central record: time, date
    std::memset(zip.data() + local + 10, 0, 4);  // local header: time, date
    // Skips the 46 fixed bytes plus name, extra field and comment. A record with an 8-byte name
    // and nothing else moves the position by 54.
    at += 46 + static_cast<std::size_t>(getU16(zip, at + 28)) + getU16(zip, at + 30) + getU16(zip, at + 32);
  }
  return {};
}

// A libzip source over data that is already deflated: libzip copies it as it stands.
struct DeflatedSource {
  const DeflatedData* data;
  std::size_t at = 0;
  zip_error_t error;
};

zip_int64_t deflatedSource(void* state, void* out, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<DeflatedSource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      s->at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // Hands out at most what is left, and 0 at the end, which libzip takes as end of data: 10
      // bytes read with len 8 come as 8, 2, 0.
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), s->data->raw.size() - s->at);
      std::memcpy(out, s->data->raw.data() + s->at, n);
      s->at += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(out);
      zip_stat_init(st);
      // Declaring the method as deflate, with both sizes and the CRC, is what lets libzip take the
      // bytes as compressed already.
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
      st->size = s->data->size;
      st->comp_size = s->data->raw.size();
      st->crc = s->data->crc;
      st->comp_method = ZIP_CM_DEFLATE;
      st->encryption_method = ZIP_EM_NONE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, out, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s->error);
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

Result<DeflatedData> deflateMember(std::string_view data) {
  DeflatedData out;
  out.size = data.size();
  z_stream z{};
  // Raw DEFLATE (no zlib header), level 1: the speed libzip would use at level 1.
  if (deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) return err("ZIP writer: deflate failed");
  // deflateBound is the worst case, so a single Z_FINISH call has room to complete; the string is
  // cut to the real length afterwards.
  out.raw.resize(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.raw.data());
  z.avail_out = static_cast<uInt>(out.raw.size());
  const int rc = deflate(&z, Z_FINISH);
  out.raw.resize(z.total_out);
  deflateEnd(&z);
  // avail_in holds 32 bits, so a longer input would be cut and could still end in Z_STREAM_END: of
  // 4 GiB + 5 bytes only 5 would be compressed. The length check turns that into an error.
  if (rc != Z_STREAM_END || data.size() > std::numeric_limits<uInt>::max()) return err("ZIP writer: deflate failed");
  out.raw.shrink_to_fit();
  out.crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  return out;
}

ZipWriter::ZipWriter() {
  zip_error_init(&error_);
  source_ = zip_source_buffer_create(nullptr, 0, 0, &error_);
  if (!source_) return;
  // zip_close drops the archive's reference to the source; this second one keeps the buffer alive
  // so that close can read it.
  zip_source_keep(source_);
  archive_ = zip_open_from_source(source_, ZIP_TRUNCATE, &error_);
}

ZipWriter::~ZipWriter() {
  if (archive_) zip_discard(archive_);
  if (source_) zip_source_free(source_);
  zip_error_fini(&error_);
}

Status ZipWriter::opened() const {
  if (!archive_) return err(std::string("ZIP writer: ") + zip_error_strerror(const_cast<zip_error_t*>(&error_)));
  return {};
}

const DeflatedData& ZipWriter::keep(DeflatedData data) { return kept_.emplace_back(std::move(data)); }

Status ZipWriter::add(const std::string& path, const DeflatedData& data) {
  auto* state = new DeflatedSource{&data, 0, {}};
  zip_error_init(&state->error);
  zip_source_t* s = zip_source_function(archive_, deflatedSource, state);
  // Without a source nothing will send ZIP_SOURCE_FREE, so the state is deleted by hand. Once the
  // source exists, freeing it deletes the state through the callback.
  if (!s) {
    zip_error_fini(&state->error);
    delete state;
    return err(std::string("ZIP writer: ") + zip_strerror(archive_));
  }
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

Status ZipWriter::close(std::string& out) {
  if (zip_close(archive_) != 0) return err(std::string("ZIP writer: ") + zip_strerror(archive_));
  // A successful zip_close has freed the archive, so the destructor must not discard it. The kept
  // data can go only now, because zip_close was still reading it.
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
