// The picture key: the same for the same entries, root and palette; another one when anything the
// pictures are drawn from changes; always 16 lower-case hexadecimal digits.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/picture_key.h"

namespace {

std::vector<Entry> keyEntries() {
  Entry pak = newEntry("textures/e1u1/floor1_3.wal", "baseq2/pak0.pak \xE2\x86\x92 textures/e1u1/floor1_3.wal",
                       "baseq2/pak0.pak", EntryKind::Pak, 21804, "/q2/baseq2/pak0.pak", "textures/e1u1/floor1_3.wal", 4096);
  pak.SourceSize = 48000000;
  pak.SourceMtimeNs = 1700000000123456789;
  Entry loose = newEntry("mod/pics/a.pcx", "mod/pics/a.pcx", "Loose file", EntryKind::Loose, 900, "/q2/mod/pics/a.pcx", "", 0);
  loose.SourceSize = 900;
  loose.SourceMtimeNs = 1700000000000000000;
  Entry zip = newEntry("b.tga", "m.pkz \xE2\x86\x92 b.tga", "m.pkz", EntryKind::Zip, 70, "/q2/m.pkz", "b.tga", 0);
  zip.MemberIndex = 3;
  zip.SourceSize = 5000;
  zip.SourceMtimeNs = 1;
  return {pak, loose, zip};
}

Palette keyPalette(int seed) {
  Palette p{};
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(seed));
  return p;
}

std::string keyOf(const std::string& root, const std::vector<Entry>& entries, const std::optional<Palette>& palette) {
  return pictureKey(entriesDigest(root, entries), palette);
}

TEST(PictureKey, SameInputsSameKeyInHexadecimal) {
  const auto entries = keyEntries();
  const std::string key = keyOf("/q2", entries, keyPalette(1));
  EXPECT_EQ(key, keyOf("/q2", keyEntries(), keyPalette(1)));
  EXPECT_EQ(key.size(), 16u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
}

// A file's text counts, not whether entries share one copy of it: entries of one archive that
// share its path, with another file between them, digest as entries that each hold a copy.
TEST(PictureKey, ASharedFileDigestsAsItsText) {
  std::vector<Entry> shared = keyEntries();
  shared.push_back(shared[0]);  // shares the PAK's path with the first entry, after other files
  shared[3].Offset += 64;
  std::vector<Entry> copies = shared;
  for (Entry& e : copies) e.File = std::string(e.File.str());
  EXPECT_EQ(keyOf("/q2", shared, keyPalette(1)), keyOf("/q2", copies, keyPalette(1)));
  // And one entry's file is never taken for the one before it.
  std::vector<Entry> other = copies;
  other[3].File = "/q2/baseq2/pak1.pak";
  EXPECT_NE(keyOf("/q2", other, keyPalette(1)), keyOf("/q2", copies, keyPalette(1)));
}

TEST(PictureKey, EveryChangeGivesAnotherKey) {
  struct Change {
    const char* what;
    std::function<void(std::string& root, std::vector<Entry>& entries, std::optional<Palette>& palette)> apply;
  };
  const std::vector<Change> changes = {
      {"root", [](std::string& r, auto&, auto&) { r = "/q3"; }},
      {"root longer", [](std::string& r, auto&, auto&) { r += "/"; }},
      {"no palette", [](auto&, auto&, std::optional<Palette>& p) { p.reset(); }},
      {"another palette", [](auto&, auto&, std::optional<Palette>& p) { p = keyPalette(2); }},
      {"one palette byte", [](auto&, auto&, std::optional<Palette>& p) { (*p)[767] ^= 1; }},
      {"an entry less", [](auto&, std::vector<Entry>& e, auto&) { e.pop_back(); }},
      {"an entry more", [](auto&, std::vector<Entry>& e, auto&) { e.push_back(e.front()); }},
      {"order", [](auto&, std::vector<Entry>& e, auto&) { std::swap(e[0], e[1]); }},
      {"path", [](auto&, std::vector<Entry>& e, auto&) { e[0].Path.back() = 'x'; }},
      {"path's ninth byte", [](auto&, std::vector<Entry>& e, auto&) { e[0].Path[8] = '_'; }},
      {"file", [](auto&, std::vector<Entry>& e, auto&) { e[1].File = "/q2/mod/pics/b.pcx"; }},
      {"where the member begins", [](auto&, std::vector<Entry>& e, auto&) { --e[2].MemberAt; }},
      {"format", [](auto&, std::vector<Entry>& e, auto&) { e[2].Format = "png"; }},
      {"kind", [](auto&, std::vector<Entry>& e, auto&) { e[1].Kind = EntryKind::Pak; }},
      {"size", [](auto&, std::vector<Entry>& e, auto&) { ++e[0].Size; }},
      {"offset", [](auto&, std::vector<Entry>& e, auto&) { e[0].Offset += 64; }},
      {"member index", [](auto&, std::vector<Entry>& e, auto&) { e[2].MemberIndex = 4; }},
      {"file size", [](auto&, std::vector<Entry>& e, auto&) { --e[0].SourceSize; }},
      {"modification time", [](auto&, std::vector<Entry>& e, auto&) { e[0].SourceMtimeNs += 1; }},
      {"modification time's high bit", [](auto&, std::vector<Entry>& e, auto&) { e[1].SourceMtimeNs ^= INT64_MIN; }},
      // A byte moved from one text to another keeps the bytes but not the key.
      {"field boundary", [](auto&, std::vector<Entry>& e, auto&) {
         e[2].Path.pop_back();
         e[2].Format = "atga";
       }},
  };
  const std::string base = keyOf("/q2", keyEntries(), keyPalette(1));
  std::set<std::string> seen = {base};
  for (const Change& c : changes) {
    std::string root = "/q2";
    auto entries = keyEntries();
    std::optional<Palette> palette = keyPalette(1);
    c.apply(root, entries, palette);
    const std::string key = keyOf(root, entries, palette);
    EXPECT_NE(key, base) << c.what;
    EXPECT_TRUE(seen.insert(key).second) << c.what << " gives the key of another change";
  }
}

}  // namespace
