#include "app/picture_key.h"

#include <cstdint>
#include <string_view>

namespace {

// 64-bit FNV-1a.
constexpr std::uint64_t kOffsetBasis = 14695981039346656037ull;
constexpr std::uint64_t kPrime = 1099511628211ull;

struct Digest {
  std::uint64_t h = kOffsetBasis;
  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * kPrime;
  }
  // A text with its length, so that two fields never run into each other.
  void text(std::string_view s) {
    number(static_cast<std::int64_t>(s.size()));
    bytes(s.data(), s.size());
  }
  void number(std::int64_t v) { bytes(&v, sizeof v); }
};

}  // namespace

std::uint64_t entriesDigest(const std::string& root, const std::vector<Entry>& entries) {
  Digest d;
  d.text(root);
  d.number(static_cast<std::int64_t>(entries.size()));
  for (const Entry& e : entries) {
    d.text(e.Path);
    d.text(e.File);
    d.text(e.Member);
    d.text(e.Format);
    d.number(static_cast<std::int64_t>(e.Kind));
    d.number(e.Size);
    d.number(e.Offset);
    d.number(e.MemberIndex);
    d.number(e.SourceSize);
    d.number(e.SourceMtimeNs);
  }
  return d.h;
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
