#include "app/picture_key.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// Eight bytes at a time: each word is mixed in by a step that is one-to-one in the running value
// (xor, multiplication by an odd constant, xor with a right shift of itself), so that two inputs of
// the same length that differ in one word always give different digests, and a changed bit spreads
// both up and down the running value.
constexpr std::uint64_t kStart = 14695981039346656037ull;
constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;  // odd
constexpr int kShift = 31;

struct Digest {
  std::uint64_t h = kStart;
  void word(std::uint64_t w) {
    h = (h ^ w) * kMultiplier;
    h ^= h >> kShift;
  }
  // The bytes in words of eight, the last one filled up with zeros (texts carry their length first,
  // so that the filling is never taken for bytes).
  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint64_t w = 0;
    for (; n >= sizeof w; n -= sizeof w, p += sizeof w) {
      std::memcpy(&w, p, sizeof w);
      word(w);
    }
    if (n > 0) {
      w = 0;
      std::memcpy(&w, p, n);
      word(w);
    }
  }
  // A text with its length, so that two fields never run into each other.
  void text(std::string_view s) {
    number(static_cast<std::int64_t>(s.size()));
    bytes(s.data(), s.size());
  }
  void number(std::int64_t v) { word(static_cast<std::uint64_t>(v)); }
};

}  // namespace

std::uint64_t textDigest(std::string_view text) {
  Digest d;
  d.text(text);
  return d.h;
}

std::uint64_t entryDigest(const Entry& e, std::uint64_t fileDigest) {
  // Each text and the numbers are digested on their own, so that the processor works on them side
  // by side, and their digests are joined in a fixed order.
  Digest numbers;
  numbers.number(static_cast<std::int64_t>(e.Kind));
  numbers.number(e.Size);
  numbers.number(e.Offset);
  numbers.number(static_cast<std::int64_t>(e.MemberAt));  // the member is the end of the path
  numbers.number(e.MemberIndex);
  numbers.number(e.SourceSize);
  numbers.number(e.SourceMtimeNs);
  Digest d;
  d.word(textDigest(e.Path));
  d.word(fileDigest);
  d.word(textDigest(e.Format));
  d.word(numbers.h);
  return d.h;
}

std::uint64_t EntryDigester::operator()(const Entry& e) {
  const std::string& file = e.File.str();
  if (&file != file_) {
    file_ = &file;
    fileDigest_ = textDigest(file);
  }
  return entryDigest(e, fileDigest_);
}

std::uint64_t joinedDigest(const std::string& root, const std::vector<std::uint64_t>& entryDigests) {
  Digest d;
  d.text(root);
  d.number(static_cast<std::int64_t>(entryDigests.size()));
  for (const std::uint64_t e : entryDigests) d.word(e);
  return d.h;
}

std::uint64_t entriesDigest(const std::string& root, const std::vector<Entry>& entries) {
  std::vector<std::uint64_t> digests;
  digests.reserve(entries.size());
  EntryDigester digest;
  for (const Entry& e : entries) digests.push_back(digest(e));
  return joinedDigest(root, digests);
}

std::string pictureKey(std::uint64_t entries, const std::optional<Palette>& palette) {
  Digest d;
  d.number(static_cast<std::int64_t>(entries));
  d.number(palette ? 1 : 0);
  if (palette) d.bytes(palette->data(), palette->size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key(16, '0');
  for (int i = 15; i >= 0; --i, d.h >>= 4) key[static_cast<std::size_t>(i)] = kHex[d.h & 15];
  return key;
}
