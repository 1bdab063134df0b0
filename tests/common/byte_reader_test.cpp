// ByteReader: integers of both byte orders, sub-ranges, and "not enough bytes" at every edge.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/byte_reader.h"

namespace {

// The bytes 0x10, 0x21, 0x32 ... (each 0x11 more than the one before, wrapping).
std::string countingBytes(std::size_t n) {
  std::string out;
  // The sum is worked out in size_t and the cast keeps its low byte. From i = 7 on (0x87) the high
  // bit is set, so longer buffers also hold bytes that are negative where char is signed.
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(0x10 + 0x11 * i);
  return out;
}

TEST(ByteReader, IntegersInBothByteOrders) {
  const std::string data = countingBytes(6);  // 10 21 32 43 54 65
  const ByteReader r(data);
  struct Case {
    const char* what;
    std::optional<std::uint32_t> got;
    std::optional<std::uint32_t> want;
  };
  // The reads run while the table is built; the loop only compares. With 6 bytes, le16(4) takes
  // bytes 4 and 5, while le16(5) would need byte 6. The two largest offsets catch a bounds check
  // that adds: SIZE_MAX + 4 wraps to 3, which looks inside.
  const std::vector<Case> cases = {
      {"u8 at 0", r.u8(0), 0x10},
      {"u8 at the last byte", r.u8(5), 0x65},
      {"u8 past the end", r.u8(6), std::nullopt},
      {"le16 at 0", r.le16(0), 0x2110},
      {"be16 at 0", r.be16(0), 0x1021},
      {"le16 ending at the end", r.le16(4), 0x6554},
      {"be16 ending at the end", r.be16(4), 0x5465},
      {"le16 one byte short", r.le16(5), std::nullopt},
      {"be16 one byte short", r.be16(5), std::nullopt},
      {"le32 at 0", r.le32(0), 0x43322110u},
      {"be32 at 0", r.be32(0), 0x10213243u},
      {"le32 ending at the end", r.le32(2), 0x65544332u},
      {"be32 ending at the end", r.be32(2), 0x32435465u},
      {"le32 one byte short", r.le32(3), std::nullopt},
      {"be32 one byte short", r.be32(3), std::nullopt},
      {"le32 far past the end", r.le32(1000), std::nullopt},
      {"be32 at the largest offset", r.be32(SIZE_MAX), std::nullopt},
      {"le16 at the largest offset", r.le16(SIZE_MAX - 1), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(ByteReader, HighBitsAreUnsigned) {
  // Where char is signed, 0xFF is -1; widened without going through an unsigned byte, it would
  // fill the upper bits and u8 would give 0xFFFFFFFF.
  const std::string data(4, '\xFF');
  const ByteReader r(data);
  EXPECT_EQ(r.u8(0), 0xFFu);
  EXPECT_EQ(r.le16(0), 0xFFFFu);
  EXPECT_EQ(r.be16(2), 0xFFFFu);
  EXPECT_EQ(r.le32(0), 0xFFFFFFFFu);
  EXPECT_EQ(r.be32(0), 0xFFFFFFFFu);
}

TEST(ByteReader, RangesInsideAndOutside) {
  const std::string data = countingBytes(8);
  const ByteReader r(data);
  struct Case {
    std::size_t at, n;
    bool inside;
  };
  // An empty range may start at the end (8) but not beyond it (9). Two lengths are chosen so that
  // offset plus length wraps to 0: 1 + SIZE_MAX and 2 + (SIZE_MAX - 1).
  const std::vector<Case> cases = {
      {0, 0, true},  {0, 8, true},  {8, 0, true},         {7, 1, true},        {3, 5, true},
      {0, 9, false}, {8, 1, false}, {9, 0, false},        {4, 5, false},       {1, SIZE_MAX, false},
      {SIZE_MAX, 1, false},         {SIZE_MAX, 0, false}, {2, SIZE_MAX - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + " + " + std::to_string(c.n));
    EXPECT_EQ(r.has(c.at, c.n), c.inside);
    const auto text = r.text(c.at, c.n);
    const auto sub = r.sub(c.at, c.n);
    // Fatal checks, because the optionals are dereferenced below.
    ASSERT_EQ(text.has_value(), c.inside);
    ASSERT_EQ(sub.has_value(), c.inside);
    // Outside ranges must stop here: substr throws when the offset is past the end, as with 9.
    if (!c.inside) continue;
    EXPECT_EQ(*text, data.substr(c.at, c.n));
    EXPECT_EQ(sub->data(), data.substr(c.at, c.n));
    EXPECT_EQ(sub->size(), c.n);
  }
}

TEST(ByteReader, SubRangeReadsCountFromItsOwnStartAndStopAtItsOwnEnd) {
  const std::string data = countingBytes(10);
  const ByteReader r(data);
  const auto sub = r.sub(2, 4);  // 32 43 54 65
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->u8(0), 0x32u);
  EXPECT_EQ(sub->le32(0), 0x65544332u);
  EXPECT_EQ(sub->u8(4), std::nullopt);  // data goes on, the range does not
  EXPECT_EQ(sub->le16(3), std::nullopt);
  // Offsets add up through nesting: 2 + 1 + 1 is byte 4 of data, so this reads 54 65.
  EXPECT_EQ(sub->sub(1, 3)->be16(1), 0x5465u);
  // 1 + 4 passes the outer range's 4 bytes, though data itself has 10.
  EXPECT_EQ(sub->sub(1, 4), std::nullopt);
}

TEST(ByteReader, FromAnOffsetToTheEnd) {
  const std::string data = countingBytes(5);
  const ByteReader r(data);
  struct Case {
    std::size_t at;
    std::string want;
  };
  // Unlike sub, from gives an empty reader, not nullopt, for an offset past the end.
  for (const Case& c : std::vector<Case>{{0, data}, {3, data.substr(3)}, {5, ""}, {6, ""}, {SIZE_MAX, ""}}) {
    const ByteReader rest = r.from(c.at);
    EXPECT_EQ(rest.data(), c.want) << c.at;
    EXPECT_EQ(rest.size(), c.want.size()) << c.at;
    EXPECT_EQ(rest.u8(0).has_value(), !c.want.empty()) << c.at;
  }
}

TEST(ByteReader, EmptyBufferHasNothingToRead) {
  const ByteReader empty;
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_TRUE(empty.has(0, 0));
  EXPECT_EQ(empty.u8(0), std::nullopt);
  EXPECT_EQ(empty.le16(0), std::nullopt);
  EXPECT_EQ(empty.be32(0), std::nullopt);
  EXPECT_EQ(empty.text(0, 1), std::nullopt);
  // An empty range gives a present but empty text, distinct from the nullopt above.
  EXPECT_EQ(empty.text(0, 0), std::string_view());
}

}  // namespace
