// The game's view of an index without the server: editor names, flag names, the search order of
// archive names, and header facts of every format.
#include <gtest/gtest.h>

#include "imaging/decode.h"
#include "library/insight.h"
#include "library/quake2.h"
#include "support/library_fixtures.h"

namespace {

// The expected names show three rules at work. The leading "textures/" goes in whatever case it is
// written, another folder such as "pics/" stays, and the extension is dropped while the rest keeps
// its case. A path that is nothing but the folder gives an empty name.
TEST(Quake2Names, EditorNames) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"textures/e1u1/floor1_3.wal", "e1u1/floor1_3"},
      {"TEXTURES/E1U1/FLOOR1_3.WAL", "E1U1/FLOOR1_3"},
      {"textures/a.b/c", "a.b/c"},  // a dot in a folder is no extension
      {"pics/colormap.pcx", "pics/colormap"},
      {"x.wal", "x"},
      {"textures/", ""},
  };
  for (const auto& [path, want] : rows) EXPECT_EQ(editorName(path), want) << path;
}

TEST(Quake2Names, NegativeFlagsNameTheSignBit) {
  // As a 32-bit value, -1 has every bit set, so there is one name per bit, 32 in all. The sign bit
  // comes last and is written as the unsigned number 2147483648, not as a negative one.
  EXPECT_EQ(surfaceFlagNames(-1).size(), 32u);
  EXPECT_EQ(surfaceFlagNames(-1).back(), "2147483648");
  // A content bit without a name of its own is given as its decimal value: 0x4000 is 16384.
  EXPECT_EQ(contentNames(0x4000), std::vector<std::string>{"16384"});
  EXPECT_TRUE(surfaceFlagNames(0).empty());
}

// Entries of one PAK-like archive per name under baseq2, each holding textures/x.wal.
std::vector<Entry> archivesHolding(const std::vector<std::string>& archives) {
  // The entries stand in the order of the names, so an index into the result is also an index into
  // archives. The test below relies on this when it turns shadowedBy back into a name.
  std::vector<Entry> out;
  for (const auto& a : archives) {
    const std::string format = formatOf(a);
    // All the entries share one game path and differ in their archive, which makes them rival
    // copies of one texture. The three escaped bytes are the arrow between archive and member.
    Entry e = newEntry("textures/x.wal", "baseq2/" + a + " \xE2\x86\x92 textures/x.wal", "baseq2/" + a,
                       format == "pak" ? EntryKind::Pak : EntryKind::Zip, 100, "/nowhere/" + a, "textures/x.wal", 0);
    out.push_back(std::move(e));
  }
  return out;
}

TEST(Quake2View, ArchiveNamesInSearchOrder) {
  struct Row {
    std::vector<std::string> archives;
    std::string loaded;  // "" when none is
    std::vector<std::string> outside;
  };
  // Read together, the rows give the order. Numbered names count from pak0 to pak99 without a
  // leading zero, and the higher number wins within a format. Names that begin with "pak" but have
  // no such number are outside. An archive with a free name beats a numbered one, as maps.pak does
  // pak9.pak, and among numbered ones pak1.pk3 beats pak2.pak.
  const std::vector<Row> rows = {
      {{"pak0.pak", "pak1.pak", "pak2.pak"}, "pak2.pak", {}},
      {{"pak9.pak", "pak10.pak", "pak99.pak"}, "pak99.pak", {}},
      {{"pak100.pak", "pak05.pak", "pak.pak", "pakx.pak", "pak0.pak"}, "pak0.pak", {"pak100.pak", "pak05.pak", "pak.pak", "pakx.pak"}},
      {{"PAK3.PAK", "pak2.pak"}, "PAK3.PAK", {}},
      {{"pak0.zip", "pak5.pkz", "pak9.pak"}, "pak0.zip", {}},
      {{"pak9.pak", "maps.pak"}, "maps.pak", {}},
      {{"a.zip", "b.pkz", "c.pak"}, "a.zip", {}},
      {{"c.pak", "b.pk3"}, "b.pk3", {}},
      {{"pak9.pak", "pak0.pk3", "a.pkz"}, "a.pkz", {}},
      {{"pak1.pk3", "pak0.pk3", "pak2.pak"}, "pak1.pk3", {}},
      {{"a.pak", "b.pak"}, "b.pak", {}},
      {{"pakmaps.zip"}, "", {"pakmaps.zip"}},
  };
  for (const auto& r : rows) {
    const auto entries = archivesHolding(r.archives);
    const GameView view(entries);
    std::string loaded;
    std::vector<std::string> outside;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& c = view.copy(i);
      if (c.state == Loading::Loaded) loaded = r.archives[i];
      if (c.state == Loading::Outside) outside.push_back(r.archives[i]);
      // A shadowed copy must point at the copy that is loaded, not merely at the next better one.
      // With pak0, pak1 and pak2, both losers name pak2.pak.
      if (c.state == Loading::Shadowed) {
        EXPECT_EQ(r.archives[c.shadowedBy], r.loaded) << r.archives[i];
      }
    }
    EXPECT_EQ(loaded, r.loaded) << r.archives.front();
    EXPECT_EQ(outside, r.outside) << r.archives.front();
  }
}

TEST(Quake2Headers, FactsOfHeaderBytes) {
  std::string w = libfix::walBytes(32, 16);
  // Five bytes replace five, so the later header fields keep their offsets. This is the field for
  // the next animation frame, and a name in it is what makes the texture count as animated.
  w.replace(56, 5, "a/b_2");
  libfix::putLE32(w, 88, 8);
  libfix::putLE32(w, 92, 32);
  libfix::putLE32(w, 96, 5);
  // The first 100 bytes are the whole WAL header, so the facts must come out without any pixel
  // data. One byte less, as in the cut below, leaves the width at -1 and nothing animated.
  const HeaderFacts f = headerFacts(w.substr(0, 100), "wal");
  EXPECT_EQ(f.width, 32);
  EXPECT_EQ(f.height, 16);
  EXPECT_EQ(f.flags, 8);
  EXPECT_EQ(f.contents, 32);
  EXPECT_EQ(f.value, 5);
  EXPECT_TRUE(f.animated);
  const HeaderFacts cut = headerFacts(w.substr(0, 99), "wal");
  EXPECT_EQ(cut.width, -1);
  EXPECT_FALSE(cut.animated);
  const HeaderFacts pcx = headerFacts(libfix::pcxBytes(7, 3, libfix::testPalette(1)), "pcx");
  EXPECT_EQ(pcx.width, 7);
  EXPECT_EQ(pcx.height, 3);
  EXPECT_EQ(headerFacts("junk", "png").width, -1);
}

}  // namespace
