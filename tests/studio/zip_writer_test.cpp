// The in-memory ZIP writer over members deflated ahead of the archive: read back with libzip and
// zlib, including empty and incompressible members and one deflated member stored under two names.
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "studio/zip_writer.h"

namespace {

// The negative window size makes zlib expect bare deflate data with no zlib header or trailer, the
// form a ZIP member holds. size must be the exact original length: with Z_FINISH, a larger output
// would not fit and Z_STREAM_END would not come back.
std::string inflateRaw(const std::string& raw, std::size_t size) {
  std::string out(size, '\0');
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(z.total_out, size);
  inflateEnd(&z);
  return out;
}

// The fixed seed gives the same bytes on every run, so a failure can be repeated, and a shorter
// result is a prefix of a longer one.
std::string noiseBytes(std::size_t n) {
  std::mt19937 rng(5);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(DeflateMember, RoundTripsWithItsSizeAndCrc) {
  // The 70000 noise bytes are more than the 65535 that one stored deflate block can hold, so
  // incompressible data has to span several blocks.
  const std::vector<std::string> inputs = {"", "x", std::string(100000, 'a'), noiseBytes(70000),
                                           "{\n  \"name\": \"ir_panel01\"\n}"};
  for (const std::string& in : inputs) {
    Result<DeflatedData> d = deflateMember(in);
    ASSERT_TRUE(d.ok()) << d.error();
    EXPECT_EQ(d->size, in.size());
    EXPECT_EQ(d->crc, crc32_z(0, reinterpret_cast<const Bytef*>(in.data()), in.size()));
    EXPECT_EQ(inflateRaw(d->raw, in.size()), in) << in.size();
  }
  // A round trip would also pass with data merely stored, so this checks that it shrinks. A
  // deflate match covers at most 258 bytes, so 100000 equal bytes need about 388 matches.
  EXPECT_LT(deflateMember(std::string(100000, 'a'))->raw.size(), 1000u);
}

TEST(ZipWriter, MembersReadBackInOrderDeflatedAndUndated) {
  const std::string big = noiseBytes(300000), text = "hello, hello, hello", empty;
  std::string archive;
  {
    ZipWriter zip;
    ASSERT_TRUE(zip.opened().ok());
    // Both image names are added from this one kept member, so the noise is deflated once and must
    // read back in full under each name.
    const DeflatedData& shared = zip.keep(*deflateMember(big));
    ASSERT_TRUE(zip.add("a/first.png", shared).ok());
    ASSERT_TRUE(zip.add("b/again.png", shared).ok());
    ASSERT_TRUE(zip.add("c/text.txt", zip.keep(*deflateMember(text))).ok());
    ASSERT_TRUE(zip.add("d/empty", zip.keep(*deflateMember(empty))).ok());
    ASSERT_TRUE(zip.close(archive).ok());
  }
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller, so archive must stay alive and unchanged until
  // zip_discard.
  zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  ASSERT_NE(src, nullptr);
  // ZIP_CHECKCONS makes libzip compare the local headers with the central directory. Once the open
  // succeeds, the archive handle owns src.
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(z, nullptr) << zip_error_strerror(&error);
  const std::vector<std::pair<std::string, const std::string*>> want = {
      {"a/first.png", &big}, {"b/again.png", &big}, {"c/text.txt", &text}, {"d/empty", &empty}};
  ASSERT_EQ(zip_get_num_entries(z, 0), static_cast<zip_int64_t>(want.size()));
  // Reading by index, not by name, is what checks that members keep the order in which they were
  // added.
  for (std::size_t i = 0; i < want.size(); ++i) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(z, i, 0, &st), 0);
    EXPECT_EQ(std::string(st.name), want[i].first);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
    EXPECT_EQ(st.size, want[i].second->size());
    std::string got(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, i, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zip_fread(f, got.data(), got.size()), static_cast<zip_int64_t>(got.size()));
    zip_fclose(f);  // checks the CRC at the end of the data
    EXPECT_EQ(got, *want[i].second) << st.name;
  }
  zip_discard(z);
  zip_error_fini(&error);
  // Local headers carry no date or time (bytes 10..13 of each, the first at offset 0).
  EXPECT_EQ(archive.substr(10, 4), std::string(4, '\0'));
}

}  // namespace
