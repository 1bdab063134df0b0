// The folder scan: walk order, IDs, archives, palette choice, links and failures.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <tuple>

#include "common/limits.h"
#include "common/text.h"
#include "library/pak.h"
#include "library/scan.h"
#include "library/zip.h"
#include "library/walk.h"
#include "support/library_fixtures.h"

namespace fs = std::filesystem;
using libfix::Member;
using libfix::TempDir;
using libfix::writeFile;

namespace {

using libfix::kArrow;

std::vector<std::string> paths(const LibraryIndex& idx) {
  std::vector<std::string> out;
  for (const auto& e : idx.entries) out.push_back(e.Path);
  return out;
}

// The copy does not check lengths: p must not be longer than a Palette. A shorter p would leave
// zeros at the end.
Palette asPalette(const std::vector<std::uint8_t>& p) {
  Palette out{};
  std::copy(p.begin(), p.end(), out.begin());
  return out;
}

TEST(Load, PathFailures) {
  TempDir dir;
  writeFile(dir / "file.wal", "x");
  struct Case {
    std::string path;
    std::string error;
  };
  // Blank input is answered before the file system is asked, while a missing path and a path below
  // a plain file carry the system's own message. The NULs are built with std::string(1, '\0')
  // because a plain literal would end at the NUL when turned into a string.
  const std::vector<Case> cases = {
      {"", "Enter a directory"},
      {"   ", "Enter a directory"},
      {" \t\n", "Enter a directory"},
      {dir / "missing", "stat " + (dir / "missing") + ": No such file or directory"},
      {dir / "file.wal", "The selected path is not a directory"},
      {dir / "file.wal/x", "stat " + (dir / "file.wal/x") + ": Not a directory"},
      // The system would stop reading at the NUL and list the folder before it.
      {dir.path() + std::string(1, '\0') + "y", "The path contains a NUL character"},
      {std::string(1, '\0'), "The path contains a NUL character"},
      {dir.path() + "/" + std::string(1, '\0'), "The path contains a NUL character"},
  };
  for (const auto& c : cases) {
    auto r = load(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
}

TEST(Load, LooseEntryFields) {
  TempDir dir;
  // Capitals in the folder, name and extension show which fields keep the case on disk (Path,
  // Name, File) and which are lowered (Format).
  writeFile(dir / "Textures/E1U1/Floor1_3.WAL", std::string(300, 'w'));
  auto r = load(dir.path() + "/Textures/..");  // the root is the cleaned absolute path
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->root, dir.path());
  ASSERT_EQ(r->entries.size(), 1u);
  const Entry& e = r->entries[0];
  EXPECT_EQ(e.ID, 1);
  EXPECT_EQ(e.Name, "Floor1_3.WAL");
  EXPECT_EQ(e.Format, "wal");
  EXPECT_EQ(e.Path, "Textures/E1U1/Floor1_3.WAL");
  EXPECT_EQ(e.Source, "Loose file");
  EXPECT_EQ(entryKindName(e.Kind), "loose");
  EXPECT_EQ(e.Size, 300);
  EXPECT_EQ(e.File, dir / "Textures/E1U1/Floor1_3.WAL");
  // A loose file has no member name, because File alone says where its bytes are.
  EXPECT_EQ(e.Member(), "");
  EXPECT_EQ(r->archives, 0);
  EXPECT_EQ(r->readErrors, 0);
}

TEST(Load, OrderAndIds) {
  TempDir dir;
  for (const char* p : {"Walls/b.wal", "floor/c.wal", "Z.wal"}) writeFile(dir / p, "x");
  auto r = load(dir.path());
  ASSERT_TRUE(r.ok()) << r.error();
  // By plain byte order the capitals would come first: "Walls", "Z.wal", "floor". Lower-cased, the
  // keys run f, w, z. The IDs are given after sorting, so each is the place in the list plus one.
  EXPECT_EQ(paths(*r), (std::vector<std::string>{"floor/c.wal", "Walls/b.wal", "Z.wal"}));
  for (std::size_t i = 0; i < r->entries.size(); ++i) EXPECT_EQ(r->entries[i].ID, static_cast<std::int64_t>(i + 1));
}

TEST(Load, SortMovesWholeEntriesAlongLongCycles) {
  // Discovery order: B.wal, C/e.wal, a.wal, b.wal, d.wal, then A.pak's z, y and c.pak's x. Sorting
  // by lower-cased path moves almost every entry; each must arrive with its own fields.
  TempDir dir;
  // The contents are 1 to 8 bytes long, no two alike, so the size alone tells which file an entry
  // came from, even if its path and name were moved without the other fields.
  writeFile(dir / "d.wal", "1");
  writeFile(dir / "B.wal", "22");
  writeFile(dir / "a.wal", "333");
  writeFile(dir / "C/e.wal", "4444");
  writeFile(dir / "b.wal", "55555");
  writeFile(dir / "A.pak", libfix::pakBytes({{"z.wal", "666666"}, {"y.wal", "7777777"}}));
  writeFile(dir / "c.pak", libfix::pakBytes({{"x.wal", "88888888"}}));
  auto r = load(dir.path());
  ASSERT_TRUE(r.ok()) << r.error();
  struct Want {
    std::string path, name, kind;
    std::int64_t size;
  };
  // Two neighbours depend on single bytes of the key: "c.pak" comes before "c/e.wal" because '.'
  // (2E) is below '/' (2F), and "a.pak" before "a.wal" because 'p' is below 'w'.
  const std::vector<Want> want = {
      {"A.pak" + kArrow + "y.wal", "y.wal", "pak", 7}, {"A.pak" + kArrow + "z.wal", "z.wal", "pak", 6},
      {"a.wal", "a.wal", "loose", 3},                  {"B.wal", "B.wal", "loose", 2},
      {"b.wal", "b.wal", "loose", 5},                  {"c.pak" + kArrow + "x.wal", "x.wal", "pak", 8},
      {"C/e.wal", "e.wal", "loose", 4},                {"d.wal", "d.wal", "loose", 1},
  };
  ASSERT_EQ(r->entries.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Entry& e = r->entries[i];
    EXPECT_EQ(e.Path, want[i].path) << i;
    EXPECT_EQ(e.Name, want[i].name) << i;
    EXPECT_EQ(entryKindName(e.Kind), want[i].kind) << i;
    EXPECT_EQ(e.Size, want[i].size) << i;
    EXPECT_EQ(e.ID, static_cast<std::int64_t>(i + 1));
  }
}

TEST(Load, EqualKeysKeepDiscoveryOrder) {
  // "A.wal" and "a.wal" have the same key; the walk meets "A.wal" first (byte order), and loose
  // files come before archive members with the same key.
  TempDir dir;
  // The lower-case file is created first, so an order that followed creation would give the wrong
  // answer. 'A' is 41 and 'a' is 61 in byte order, which puts "A.wal" first in the walk.
  writeFile(dir / "a.wal", "lower");
  writeFile(dir / "A.wal", "upper");
  auto r = load(dir.path());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(paths(*r), (std::vector<std::string>{"A.wal", "a.wal"}));
}

TEST(Load, EqualKeysAcrossLooseFilesAndArchives) {
  // Four entries with the key "p.pak → a.wal": a loose file named so, and a member of each of three
  // archives. The loose file comes first, then the archives by the bytes of their paths, and in an
  // archive its own order.
  TempDir dir;
  // The arrow is part of this file's real name, which gives a loose file the same key as the
  // archive members below.
  writeFile(dir / ("P.PAK" + kArrow + "A.WAL"), "loose");
  writeFile(dir / "p.pak", libfix::pakBytes({{"A.wal", "1"}, {"a.WAL", "22"}}));
  writeFile(dir / "P.pak", libfix::pakBytes({{"a.wal", "333"}}));
  writeFile(dir / "z.pak", libfix::pakBytes({{"b.wal", "4444"}}));
  auto r = load(dir.path());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(paths(*r), (std::vector<std::string>{"P.PAK" + kArrow + "A.WAL", "P.pak" + kArrow + "a.wal",
                                                 "p.pak" + kArrow + "A.wal", "p.pak" + kArrow + "a.WAL",
                                                 "z.pak" + kArrow + "b.wal"}));
  // The paths differ in case alone, so the sizes confirm which content each entry belongs to:
  // "loose" is 5 bytes, "333" from P.pak is 3, then "1" and "22" from p.pak in the archive's
  // order, and "4444" last.
  std::vector<std::int64_t> sizes;
  for (const Entry& e : r->entries) sizes.push_back(e.Size);
  EXPECT_EQ(sizes, (std::vector<std::int64_t>{5, 3, 1, 2, 4}));
}

TEST(Load, LargeListsKeepDiscoveryOrderAmongEqualKeys) {
  // 6,000 members in descending order, each key twice ("t/…" before "T/…" in the archive), the
  // second of each pair 3,000 places after the first.
  TempDir dir;
  std::vector<Member> members;
  const std::string wal = libfix::walBytes(1, 1, 0);
  constexpr int kPairs = 3000;
  // Padding to four digits makes text order equal number order: 7 becomes "0007" and sorts before
  // "0010". k must stay below 10000, or the subtraction of the lengths would wrap around.
  const auto number = [](int k) {
    std::string digits = std::to_string(k);
    return std::string(4 - digits.size(), '0') + digits;
  };
  // Two separate loops put the halves of a pair far apart: k = 2999 is member 0 in lower case and
  // member 3000 in upper case. A sort that is not stable could easily swap them.
  for (int k = kPairs - 1; k >= 0; --k) members.push_back({"t/" + number(k) + ".wal", wal});
  for (int k = kPairs - 1; k >= 0; --k) members.push_back({"T/" + number(k) + ".wal", wal});
  writeFile(dir / "big.pak", pakBytes(members));
  auto r = load(dir.path());
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->entries.size(), static_cast<std::size_t>(2 * kPairs));
  // Sorted, pair k fills places 2k and 2k + 1. The lower-case member must come first because it
  // stood first in the archive, although 'T' is below 't' in byte order.
  for (int k = 0; k < kPairs; ++k) {
    EXPECT_EQ(r->entries[2 * k].Member(), "t/" + number(k) + ".wal");
    EXPECT_EQ(r->entries[2 * k + 1].Member(), "T/" + number(k) + ".wal");
  }
}

TEST(Load, SortKeyIsUnicodeLowerCase) {
  // With only ASCII folded, "Éz" (C3 89) would sort before "éa" (C3 A9); folded, "éa" < "éz".
  TempDir dir;
  writeFile(dir / "\xC3\x89z.wal", "x");
  // The literal is split because a hex escape takes as many hex digits as follow, and the 'a' of
  // "a.wal" is one.
  writeFile(dir / "\xC3\xA9" "a.wal", "x");
  auto r = load(dir.path());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(paths(*r), (std::vector<std::string>{"\xC3\xA9" "a.wal", "\xC3\x89z.wal"}));
  // The key function also has to cope with bytes that are no UTF-8: FF becomes the replacement
  // character EF BF BD instead of being dropped or kept.
  EXPECT_EQ(lowerUnicode("\xC3\x89Z\xFF"), "\xC3\xA9z\xEF\xBF\xBD");
}

TEST(Load, ArchivesByExtension) {
  TempDir dir;
  const std::string wal = libfix::walBytes(8, 8);
  // The sound is in the archive but is no image, so it yields no entry. The upper-case extension
  // must be recognised all the same.
  writeFile(dir / "baseq2/pak0.PAK", libfix::pakBytes({{"textures/a.wal", wal}, {"sound/x.wav", "RIFF"}}));
  libfix::writeZip(dir / "baseq2/mods.pkz", {{"textures/b.wal", wal}});
  libfix::writeZip(dir / "baseq2/more.zip", {{"c.tga", "t"}});
  libfix::writeZip(dir / "baseq2/engine.PK3", {{"d.wal", wal}});
  libfix::writeZip(dir / "baseq2/ignored.pk4", {{"e.wal", wal}});
  writeFile(dir / "baseq2/readme.txt", "text");
  auto r = load(dir.path());
  ASSERT_TRUE(r.ok()) << r.error();
  // The four are the .PAK, .pkz, .zip and .PK3 files. The .pk4 holds a valid ZIP, but the
  // extension decides, so it is neither counted nor reported as an error.
  EXPECT_EQ(r->archives, 4);
  EXPECT_EQ(r->readErrors, 0);
  EXPECT_EQ(paths(*r), (std::vector<std::string>{"baseq2/engine.PK3" + kArrow + "d.wal",
                                                  "baseq2/mods.pkz" + kArrow + "textures/b.wal",
                                                  "baseq2/more.zip" + kArrow + "c.tga",
                                                  "baseq2/pak0.PAK" + kArrow + "textures/a.wal"}));
  // The kind tells how the bytes are stored, not the extension: .PK3, .pkz and .zip are all "zip".
  EXPECT_EQ(entryKindName(r->entries[0].Kind), "zip");
  EXPECT_EQ(r->entries[0].Source, "baseq2/engine.PK3");
  EXPECT_EQ(entryKindName(r->entries[1].Kind), "zip");
  EXPECT_EQ(entryKindName(r->entries[2].Kind), "zip");
  EXPECT_EQ(entryKindName(r->entries[3].Kind), "pak");
  EXPECT_EQ(r->entries[3].Source, "baseq2/pak0.PAK");
}

TEST(Load, CorruptArchivesAreCountedAndSkipped) {
  TempDir dir;
  writeFile(dir / "a.wal", "x");
  // The first four bytes are the right magic for a PAK, so the reader has to get past that check
  // and refuse what follows.
  writeFile(dir / "bad.pak", "PACK but not really");
  writeFile(dir / "bad.zip", "not a zip");
  writeFile(dir / "good.pak", libfix::pakBytes({{"g.wal", "g"}}));
  auto r = load(dir.path());
  ASSERT_TRUE(r.ok()) << r.error();
  // A broken archive still counts as an archive. It adds a read error as well, and the other files
  // load as usual.
  EXPECT_EQ(r->archives, 3);
  EXPECT_EQ(r->readErrors, 2);
  EXPECT_EQ(paths(*r), (std::vector<std::string>{"a.wal", "good.pak" + kArrow + "g.wal"}));
  // Each one is listed with the reader's reason.
  ASSERT_EQ(r->problems.size(), 2u);
  EXPECT_EQ(r->problems[0].path, "bad.pak");
  EXPECT_EQ(r->problems[1].path, "bad.zip");
  // The expected reason is taken from the reader itself, called with the same file and shown name,
  // so this test keeps holding when the wording of a message changes.
  EXPECT_EQ(r->problems[0].reason, readPAK(dir / "bad.pak", "bad.pak").error());
  EXPECT_EQ(r->problems[1].reason, readZIP(dir / "bad.zip", "bad.zip").error());
  for (const auto& p : r->problems) EXPECT_FALSE(p.reason.empty()) << p.path;
}

TEST(Load, ProblemsAreListedUpToTheirLimitAndAllCounted) {
  TempDir dir;
  // Three more than the list may hold, so the count of errors and the length of the list must
  // differ by exactly three.
  const int broken = static_cast<int>(limits::kMaxListedProblems) + 3;
  // Starting at 1000 keeps the numbers at four digits, so the names sort in the order of i and the
  // first problem listed is known to be bad1000.zip.
  for (int i = 0; i < broken; ++i) writeFile(dir / ("bad" + std::to_string(1000 + i) + ".zip"), "not a zip");
  auto r = load(dir.path());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->readErrors, broken);
  ASSERT_EQ(r->problems.size(), limits::kMaxListedProblems);
  EXPECT_EQ(r->problems.front().path, "bad1000.zip");
}

TEST(Load, TypedPathsAreReadAsMeant) {
  TempDir dir;
  writeFile(dir / "Quake II/baseq2/a.wal", "x");
  const std::string root = dir / "Quake II";
  struct Case {
    const char* what;
    std::string typed;
  };
  // Every form must lead to the same root, whose name has a space inside it. That space has to
  // survive the trimming of the outer ones, and in the URLs it comes from decoding %20.
  const std::vector<Case> cases = {
      {"double quotes", "\"" + root + "\""},
      {"single quotes and spaces", "  '" + root + "'  "},
      {"spaces around", " \t" + root + " \n"},
      {"file URL", "file://" + (dir / "Quake%20II")},
      {"file URL on localhost", "file://localhost" + (dir / "Quake%20II")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = load(c.typed);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->root, root);
    EXPECT_EQ(paths(*r), (std::vector<std::string>{"baseq2/a.wal"}));
  }
  // A folder whose name really ends in a space is still read as it is named.
  writeFile(dir / "spaced /b.wal", "x");
  // No folder "spaced" without the space exists here, so trimming the path before trying it as it
  // stands would fail.
  auto exact = load(dir / "spaced ");
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(paths(*exact), (std::vector<std::string>{"b.wal"}));
  // The error names what was typed.
  const std::string typed = "\"" + (dir / "none") + "\"";
  // The spaces around the input are gone from the message, but the quotes stay, so it shows the
  // text as it was typed and not the path tried after unquoting.
  auto missing = load(" " + typed + " ");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "stat " + typed + ": No such file or directory");
  // What is left inside the quotes is blank, so this is treated as empty input and not as a path
  // made of two spaces.
  auto quotesOnly = load("\"  \"");
  ASSERT_FALSE(quotesOnly.ok());
  EXPECT_EQ(quotesOnly.error(), "Enter a directory");
}

TEST(Load, PaletteChoice) {
  // Each source gets a palette from a different seed, so comparing the colours shows which file
  // was taken, independently of the origin text.
  const auto loosePal = libfix::testPalette(1), pak0Pal = libfix::testPalette(2), pak1Pal = libfix::testPalette(3);
  const std::string loose = libfix::pcxBytes(4, 4, loosePal);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // relative path -> bytes
    bool has;
    std::vector<std::uint8_t> palette;
    std::string origin;
  };
  // The rows fix the order of candidates: loose files in walk order, then archives, and the first
  // one that decodes wins. An unusable candidate does not end the search. The origin keeps the
  // case of a loose path, while for an archive it ends in the lower-case "pics/colormap.pcx" even
  // if the member is written in capitals. In the pak0 and pak1 row and the walk-order row, the
  // file that must lose is created first.
  const std::vector<Case> cases = {
      {"loose file beats the archive",
       {{"mod/pics/colormap.pcx", loose}, {"mod/pak0.pak", libfix::pakBytes({{"pics/colormap.pcx", libfix::pcxBytes(4, 4, pak0Pal)}})}},
       true, loosePal, "mod/pics/colormap.pcx"},
      {"archive alone",
       {{"mod/pak0.pak", libfix::pakBytes({{"PICS/COLORMAP.PCX", libfix::pcxBytes(4, 4, pak0Pal)}})}},
       true, pak0Pal, "mod/pak0.pak" + kArrow + "pics/colormap.pcx"},
      {"pak0 before pak1",
       {{"pak1.pak", libfix::pakBytes({{"pics/colormap.pcx", libfix::pcxBytes(4, 4, pak1Pal)}})},
        {"pak0.pak", libfix::pakBytes({{"pics/colormap.pcx", libfix::pcxBytes(4, 4, pak0Pal)}})}},
       true, pak0Pal, "pak0.pak" + kArrow + "pics/colormap.pcx"},
      {"a loose file that is no 256-colour PCX is passed over",
       {{"pics/colormap.pcx", "not a pcx"}, {"pak0.pak", libfix::pakBytes({{"pics/colormap.pcx", libfix::pcxBytes(4, 4, pak0Pal)}})}},
       true, pak0Pal, "pak0.pak" + kArrow + "pics/colormap.pcx"},
      {"any folder ending in pics", {{"mypics/colormap.pcx", loose}}, true, loosePal, "mypics/colormap.pcx"},
      {"case of the loose path is kept in the origin", {{"Mod/PICS/ColorMap.PCX", loose}}, true, loosePal, "Mod/PICS/ColorMap.PCX"},
      {"walk order among loose files", {{"b/pics/colormap.pcx", libfix::pcxBytes(4, 4, pak1Pal)}, {"a/pics/colormap.pcx", loose}},
       true, loosePal, "a/pics/colormap.pcx"},
      {"no candidate passes", {{"pics/colormap.pcx", "short"}}, false, std::vector<std::uint8_t>(768, 0), ""},
      {"no candidate at all", {{"pics/other.pcx", loose}}, false, std::vector<std::uint8_t>(768, 0), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [rel, bytes] : c.files) writeFile(dir / rel, bytes);
    auto r = load(dir.path());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->palette.has_value(), c.has);
    // Without a palette the comparison falls back to all zeros, which is what the two rows without
    // a palette list as 768 zero bytes. The check of has_value above keeps a missing palette apart
    // from a black one.
    EXPECT_EQ(r->palette.value_or(Palette{}), asPalette(c.palette));
    EXPECT_EQ(r->paletteOrigin, c.origin);
  }
}

TEST(Load, LooseColormapIsAlsoAnEntry) {
  TempDir dir;
  writeFile(dir / "pics/colormap.pcx", libfix::pcxBytes(4, 4, libfix::testPalette(9)));
  auto r = load(dir.path());
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->entries.size(), 1u);
  // Being chosen as the palette does not take the file out of the list of images.
  EXPECT_EQ(r->entries[0].Path, "pics/colormap.pcx");
  EXPECT_EQ(r->entries[0].Format, "pcx");
  EXPECT_TRUE(r->palette.has_value());
}

TEST(Load, EmptyFolder) {
  TempDir dir;
  auto r = load(dir.path());
  // An empty folder is a valid result with nothing in it, not an error.
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->entries.empty());
  EXPECT_FALSE(r->palette.has_value());
  EXPECT_EQ(r->paletteOrigin, "");
  EXPECT_EQ(r->archives, 0);
}

TEST(Load, SymbolicLinksAreNeverFollowed) {
  TempDir outside, dir;
  writeFile(outside / "textures/far.wal", "x");
  writeFile(outside / "pak0.pak", libfix::pakBytes({{"p.wal", "p"}}));
  writeFile(outside / "pics/colormap.pcx", libfix::pcxBytes(4, 4, libfix::testPalette(5)));
  writeFile(dir / "near.wal", "x");
  // The links cover each thing a scan could pick up through them: a folder, an image, an archive
  // and the palette. The last one points at itself and can never be resolved.
  fs::create_directory_symlink(outside / "textures", dir / "linked");
  fs::create_symlink(outside / "textures/far.wal", dir / "file-link.wal");
  fs::create_symlink(outside / "pak0.pak", dir / "link.pak");
  fs::create_directories(dir / "pics");
  fs::create_symlink(outside / "pics/colormap.pcx", dir / "pics/colormap.pcx");
  fs::create_symlink(dir / "loop", dir / "loop");
  auto r = load(dir.path());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(paths(*r), (std::vector<std::string>{"near.wal"}));
  EXPECT_EQ(r->archives, 0);
  EXPECT_FALSE(r->palette.has_value());

  // A root that is itself a link to a folder loads, with nothing in it.
  fs::create_directory_symlink(outside.path(), dir / "rootlink");
  auto viaLink = load(dir / "rootlink");
  ASSERT_TRUE(viaLink.ok()) << viaLink.error();
  // The root is reported under the path of the link, not replaced by the folder it points to.
  EXPECT_EQ(viaLink->root, dir / "rootlink");
  EXPECT_TRUE(viaLink->entries.empty());
  EXPECT_EQ(viaLink->archives, 0);
}

TEST(Load, SpecialFilesDoNotBlock) {
  // Pipes named like a texture, an archive and the palette: opening any of them for reading would
  // wait for a writer forever. They are neither listed nor read.
  TempDir dir;
  fs::create_directories(dir / "pics");
  // Creating the pipes does not block; opening one for reading would. If the scan did so, this
  // test would hang instead of failing.
  for (const char* p : {"x.wal", "y.pak", "z.zip", "pics/colormap.pcx"}) ASSERT_EQ(mkfifo((dir / p).c_str(), 0600), 0);
  writeFile(dir / "ok.wal", "x");
  auto r = load(dir.path());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(paths(*r), (std::vector<std::string>{"ok.wal"}));
  EXPECT_EQ(r->archives, 0);
}

TEST(Load, UnlistableFolderIsAReadError) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: permissions do not stop reading";
  TempDir dir;
  writeFile(dir / "locked/inside.wal", "x");
  writeFile(dir / "open.wal", "x");
  fs::permissions(dir / "locked", fs::perms::none);
  auto r = load(dir.path());
  // Permissions are given back before the first assertion, so that a failure cannot end the test
  // with a folder that can no longer be entered or cleared away.
  fs::permissions(dir / "locked", fs::perms::owner_all);
  ASSERT_TRUE(r.ok());
  // The folder counts as one error. The file inside it is unknown to the scan and adds nothing.
  EXPECT_EQ(r->readErrors, 1);
  EXPECT_EQ(paths(*r), (std::vector<std::string>{"open.wal"}));
}

TEST(Load, OversizedLooseColormapIsNoCandidate) {
  TempDir dir;
  // A real palette PCX padded (sparse) past 32 MiB: the tail no longer fits the test anyway, but the
  // file must not be read at all; a valid archive palette after it is taken.
  const std::string pcx = libfix::pcxBytes(4, 4, libfix::testPalette(1));
  writeFile(dir / "pics/colormap.pcx", pcx);
  // 33554433 is 32 × 1024 × 1024 + 1, one byte past the limit. Growing the file this way appends
  // zeros without writing them out, so it stays small on disk.
  fs::resize_file(dir / "pics/colormap.pcx", 33554433);
  writeFile(dir / "pak0.pak", libfix::pakBytes({{"pics/colormap.pcx", libfix::pcxBytes(4, 4, libfix::testPalette(2))}}));
  auto r = load(dir.path());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->paletteOrigin, "pak0.pak" + kArrow + "pics/colormap.pcx");
}

TEST(Walk, RootWithNulEndsWithoutEntries) {
  // Cut at the NUL, every path built below such a root names the root folder again.
  TempDir dir;
  writeFile(dir / "a.wal", "x");
  // load refuses such a root itself, so the walk is called directly here. If the path were cut at
  // the NUL, a.wal would be found, and that is why the file is there.
  const FolderWalk w = walkFolder(dir.path() + std::string(1, '\0') + "y", 16);
  EXPECT_TRUE(w.entries.empty());
  EXPECT_TRUE(w.archives.empty());
  EXPECT_EQ(w.readErrors, 1);
}

TEST(Walk, FoldersBelowTheDepthLimitAreNotEntered) {
  TempDir dir;
  std::string deepest;  // at the limit: still entered
  // One "d/" per level makes the folder at exactly the limit, which must still be read. The folder
  // inside it is one too deep.
  for (int level = 1; level <= limits::kMaxFolderDepth; ++level) deepest += "d/";
  writeFile(dir / (deepest + "last.wal"), "x");
  writeFile(dir / (deepest + "d/below.wal"), "x");
  writeFile(dir / (deepest + "d/d/further.wal"), "x");
  const FolderWalk w = walkFolder(dir.path(), 16);
  std::vector<std::string> names;
  for (const auto& e : w.entries) names.push_back(e.Name);
  EXPECT_EQ(names, std::vector<std::string>{"last.wal"});
  // The folder holding further.wal lies below the refused one and is never reached, so it adds no
  // second error.
  EXPECT_EQ(w.readErrors, 1);  // the one folder not entered
}

// The quick pass that starts the archives early finds what the walk finds as archives, and no more.
TEST(Walk, TheArchiveFinderFindsTheArchivesTheWalkFinds) {
  TempDir dir, outside;
  writeFile(dir / "pak0.pak", "p");  // sizes that differ, for those handed over
  writeFile(dir / "baseq2/pak1.PAK", "pp");
  writeFile(dir / "mods/a/b/pack.pkz", "zzz");
  writeFile(dir / "mods/x.pk3", "zzzz");
  writeFile(dir / "mods/y.zip", "zzzzz");
  writeFile(dir / "mods/readme.txt", "t");
  writeFile(dir / "mods/t.wal", "w");
  fs::create_directories(dir / "folder.pak");  // a folder named like an archive
  writeFile(outside / "far.pak", "p");
  writeFile(outside / "sub/deep.pak", "p");
  fs::create_symlink(outside / "far.pak", dir / "link.pak");
  fs::create_directory_symlink(outside / "sub", dir / "linked");
  ASSERT_EQ(::mkfifo((dir / "pipe.pak").c_str(), 0600), 0);
  std::string deep;
  // One level more than the limit: neither the finder nor the walk may reach deep.pak, so it is
  // missing from the expected list.
  for (int level = 1; level <= limits::kMaxFolderDepth + 1; ++level) deep += "d/";
  writeFile(dir / (deep + "deep.pak"), "p");

  std::vector<std::string> found;
  findArchiveFiles(dir.path(), [&](const std::string& f, std::int64_t bytes) {
    found.push_back(f);
    EXPECT_EQ(bytes, static_cast<std::int64_t>(fs::file_size(f))) << f;  // handed over with its size
  });
  // The order in which the finder reports archives is not part of what is tested, so both lists
  // are sorted before they are compared.
  std::sort(found.begin(), found.end());
  std::vector<std::string> walked = walkFolder(dir.path(), 16).archives;
  std::sort(walked.begin(), walked.end());
  EXPECT_EQ(found, walked);
  EXPECT_EQ(found, (std::vector<std::string>{dir / "baseq2/pak1.PAK", dir / "mods/a/b/pack.pkz", dir / "mods/x.pk3",
                                             dir / "mods/y.zip", dir / "pak0.pak"}));

  // Fewer levels: the folders down to that depth below the root are listed, none deeper.
  const std::vector<std::pair<int, std::vector<std::string>>> levels = {
      {0, {dir / "pak0.pak"}},
      {1, {dir / "baseq2/pak1.PAK", dir / "mods/x.pk3", dir / "mods/y.zip", dir / "pak0.pak"}},
      {2, {dir / "baseq2/pak1.PAK", dir / "mods/x.pk3", dir / "mods/y.zip", dir / "pak0.pak"}},
      {3, {dir / "baseq2/pak1.PAK", dir / "mods/a/b/pack.pkz", dir / "mods/x.pk3", dir / "mods/y.zip", dir / "pak0.pak"}},
  };
  // Depth 0 lists the root alone. Depth 1 adds baseq2 and mods. Depth 2 reaches mods/a, which
  // holds no archive itself, so the result stays the same, and depth 3 reaches pack.pkz in
  // mods/a/b.
  for (const auto& [depth, expected] : levels) {
    found.clear();
    findArchiveFiles(dir.path(), [&](const std::string& f, std::int64_t) { found.push_back(f); }, depth);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected) << depth << " levels";
  }

  // A root that is a link, or holds a NUL, yields nothing, as for the walk.
  found.clear();
  // The link is made in the other folder, so the tree being searched stays as it was. The list is
  // cleared once for both calls, and neither may add to it.
  fs::create_directory_symlink(dir.path(), outside / "rootlink");
  findArchiveFiles(outside / "rootlink", [&](const std::string& f, std::int64_t) { found.push_back(f); });
  findArchiveFiles(dir.path() + std::string(1, '\0'), [&](const std::string& f, std::int64_t) { found.push_back(f); });
  EXPECT_TRUE(found.empty());
}

// The walk hands over each archive as it meets it: exactly the archives it lists, in its order.
TEST(Walk, HandsOverEachArchiveAsItMeetsIt) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> archives;  // in walk order
  };
  // In the last case z.pk3 is created first but expected last, because the walk goes by name: the
  // folders a and m are finished before z.pk3 is met.
  const std::vector<Case> cases = {
      {{"a.wal", "b/c.wal"}, {}},
      {{"pak0.pak"}, {"pak0.pak"}},
      {{"z.pk3", "a/pak1.PAK", "a/b.wal", "m/x.zip", "m/y.pkz", "m/n/readme.txt"}, {"a/pak1.PAK", "m/x.zip", "m/y.pkz", "z.pk3"}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    TempDir dir;
    // Each file as long as its path, for the sizes handed over with the archives.
    for (const auto& f : cases[c].files) writeFile(dir / f, f);
    std::vector<std::string> handed;
    std::vector<std::int64_t> sizes;
    // A file's content is its own relative path, so the size handed over can be computed from the
    // name: "m/x.zip" must come with 7 bytes. A size paired with the wrong archive would show
    // wherever the lengths differ.
    const FolderWalk w = walkFolder(dir.path(), 16, [&](const std::string& file, std::int64_t bytes) {
      handed.push_back(file);
      sizes.push_back(bytes);
    });
    std::vector<std::string> expected;
    std::vector<std::int64_t> expectedSizes;
    for (const auto& a : cases[c].archives) {
      expected.push_back(dir / a);
      expectedSizes.push_back(static_cast<std::int64_t>(a.size()));
    }
    EXPECT_EQ(handed, expected) << "case " << c;
    EXPECT_EQ(sizes, expectedSizes) << "case " << c;
    EXPECT_EQ(w.archives, expected) << "case " << c;
  }
}

TEST(Walk, LooseEntriesCarryTheFileStamp) {
  TempDir dir;
  writeFile(dir / "a.wal", "12345");
  const FolderWalk w = walkFolder(dir.path(), 16);
  ASSERT_EQ(w.entries.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a.wal").c_str(), &st), 0);
  EXPECT_EQ(w.entries[0].SourceSize, 5);
  // The time is kept as nanoseconds since the epoch. The cast comes before the multiplication so
  // that the product is computed in 64 bits whatever the width of time_t.
  EXPECT_EQ(w.entries[0].SourceMtimeNs, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
  // A file just written has a time far from the epoch, so zero would mean that no time was taken.
  EXPECT_NE(w.entries[0].SourceMtimeNs, 0);
}

// Unmounts a bind mount when it goes away.
class BindMount {
 public:
  BindMount(const std::string& from, const std::string& to) : to_(to) {
    // Mounting needs privileges a test run often lacks. A failure is not reported here but
    // remembered, so the caller must ask mounted() before relying on it.
    mounted_ = ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~BindMount() {
    // MNT_DETACH takes the mount out of the tree at once even if something still uses it. If
    // mounting failed, there is nothing of this object's to undo.
    if (mounted_) ::umount2(to_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same path a second time.
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string to_;
  bool mounted_ = false;
};

TEST(Walk, AFolderIsNeverEnteredTwice) {
  // A folder mounted inside itself: the same folder (device and inode) under an endless number of
  // paths, with no symbolic link to skip.
  TempDir dir;
  writeFile(dir / "a/t.wal", "x");
  fs::create_directory(dir / "a/loop");
  // Declared after dir, so it is destroyed first: the mount is gone before the temporary folder
  // is, and clearing that folder does not run through the loop.
  BindMount bind(dir / "a", dir / "a/loop");
  if (!bind.mounted()) GTEST_SKIP() << "bind mounts are not permitted here";
  const FolderWalk w = walkFolder(dir.path(), 16);
  std::vector<std::string> names;
  for (const auto& e : w.entries) names.push_back(e.Path);
  // The walk enters a, then meets a/loop, which has the device and inode of a, and stops there.
  // Without that check the file would turn up again as a/loop/t.wal and so on, down to the depth
  // limit.
  EXPECT_EQ(names, std::vector<std::string>{"a/t.wal"});
  EXPECT_EQ(w.readErrors, 1);  // the folder met again
}

// What a walk yields, by a plain walk written apart from it: each folder listed by its path, each
// item examined by its full path, the same rules for links, other files, depth and folders met again.
struct PlainWalk {
  std::string root;
  std::vector<std::string> entries;  // every field of each entry, in one line
  std::vector<std::string> archives;
  std::vector<std::string> problems;
  int readErrors = 0;
  // Inode numbers are unique within one device only, so both are needed to identify a folder.
  std::set<std::pair<dev_t, ino_t>> visited;

  // One string per entry lets whole lists be compared at once, and a mismatch prints the differing
  // fields. The stamp, offset and member index are included, so they must agree as well.
  static std::string line(const Entry& e) {
    return e.Path + "|" + e.Name + "|" + e.Format + "|" + e.Source.str() + "|" + e.File.str() + "|" + std::string(e.Member()) + "|" +
           std::to_string(e.Size) + "|" + std::to_string(static_cast<int>(e.Kind)) + "|" + std::to_string(e.Offset) + "|" +
           std::to_string(e.MemberIndex) + "|" + std::to_string(e.SourceSize) + "|" + std::to_string(e.SourceMtimeNs);
  }
  // Counting and recording happen together, so here the count equals the length of the list. The
  // root must be set before the first call, as paths are reported relative to it.
  void problem(const std::string& full, const std::string& reason) {
    ++readErrors;
    problems.push_back(relativeTo(root, full) + ": " + reason);
  }
  // The caller passes the result of its lstat, and depth is 0 for the root. The depth is checked
  // before the folder is remembered, so a folder refused for its depth is not marked as read and
  // may still be read under a shorter path.
  void folder(const std::string& dir, const struct stat& st, int depth) {
    if (depth > limits::kMaxFolderDepth) return problem(dir, "folder more than " + std::to_string(limits::kMaxFolderDepth) + " levels deep: not read");
    if (!visited.insert({st.st_dev, st.st_ino}).second) return problem(dir, "folder already read under another path: not read again");
    DIR* d = ::opendir(dir.c_str());
    if (!d) return problem(dir, osError("open", dir, errno));
    // All names are read and the directory closed before any is examined, so the recursion holds
    // no open handles however deep it goes.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    // readdir gives names in no fixed order. Strings compare by unsigned byte values, so capitals
    // come before small letters and bytes above 7F after all ASCII.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      const std::string full = dir + "/" + n;
      struct stat item {};
      // lstat describes a link itself and not its target. A link is therefore neither a folder nor
      // a regular file below and is skipped, and a dangling one is no error.
      if (::lstat(full.c_str(), &item) != 0) {
        problem(full, osError("lstat", full, errno));
        continue;
      }
      if (S_ISDIR(item.st_mode)) {
        // A folder is read at its own place among the sorted names, so its contents come before
        // the siblings that follow it.
        folder(full, item, depth + 1);
        continue;
      }
      if (!S_ISREG(item.st_mode)) continue;  // links, pipes
      const std::string format = formatOf(n);
      if (format == "pak" || format == "pk3" || format == "pkz" || format == "zip") {
        archives.push_back(full);
        continue;
      }
      if (!isImage(format)) continue;
      Entry e;
      e.Path = relativeTo(root, full);
      // For a file directly in the root there is no slash: rfind gives npos, adding one wraps it
      // to 0, and the whole path is the name.
      e.Name = e.Path.substr(e.Path.rfind('/') + 1);
      e.Format = format;
      e.Source = "Loose file";
      e.File = full;
      e.Size = item.st_size;
      e.SourceSize = item.st_size;
      e.SourceMtimeNs = static_cast<std::int64_t>(item.st_mtim.tv_sec) * 1000000000 + item.st_mtim.tv_nsec;
      entries.push_back(line(e));
    }
  }
};

// The walk against the plain walk over folders of every kind the walk must get right.
TEST(Walk, YieldsWhatAPlainWalkYields) {
  std::string deep;
  // Counting from 0 makes this two levels deeper than the limit. The first folder too deep is
  // reported, the one inside it is never seen, and near.wal gives the case something to find.
  for (int level = 0; level <= limits::kMaxFolderDepth + 1; ++level) deep += "d/";
  const std::vector<std::pair<const char*, std::function<void(const TempDir&)>>> cases = {
      {"nested folders, other files and archives",
       [](const TempDir& d) {
         writeFile(d / "a/b/c/deep.wal", "123");
         writeFile(d / "a/B.PCX", "1234567");
         writeFile(d / "a/readme.txt", "x");
         writeFile(d / "a/b/Tex.PNG", "xy");
         writeFile(d / "pak0.pak", libfix::pakBytes({{"p.wal", "p"}}));
         writeFile(d / "a/mod.PK3", "not read by the walk");
         // An empty file is still listed, with size 0: the walk goes by the name and does not look
         // at the content.
         writeFile(d / "top.tga", "");
         fs::create_directories(d / "empty/inner");
       }},
      {"links to files and folders",
       [](const TempDir& d) {
         writeFile(d / "real/t.wal", "x");
         fs::create_directory_symlink(d / "real", d / "folder-link");
         fs::create_symlink(d / "real/t.wal", d / "file-link.wal");
         // This link sits beside its target, so following it would list the same file twice within
         // one folder.
         fs::create_symlink(d / "real/t.wal", d / "real/same.wal");
         fs::create_symlink(d / "missing", d / "dangling.wal");
       }},
      {"pipes",
       [](const TempDir& d) {
         fs::create_directories(d / "p");
         ASSERT_EQ(mkfifo((d / "p/fifo.wal").c_str(), 0600), 0);
         ASSERT_EQ(mkfifo((d / "fifo.pak").c_str(), 0600), 0);
         writeFile(d / "p/ok.wal", "x");
       }},
      {"folders below the depth limit",
       [&deep](const TempDir& d) {
         writeFile(d / (deep + "x.wal"), "x");
         writeFile(d / "d/d/near.wal", "x");
       }},
      {"names that are no UTF-8 or hold a backslash",
       [](const TempDir& d) {
         writeFile(d / "bad\xFF\xFEname.wal", "x");
         // On Linux a backslash is an ordinary character in a name. The entry must be named
         // "back\slash.WAL" and not be split as if it lay in a folder.
         writeFile(d / "back\\slash.WAL", "xy");
         writeFile(d / "f\xC3/inner\\b.jpg", "xyz");
         writeFile(d / "\xE2\x86\x92.pcx", "x");
       }},
      {"a folder that cannot be listed",
       [](const TempDir& d) {
         writeFile(d / "locked/inside.wal", "x");
         writeFile(d / "open.wal", "x");
         // A run as root can list this folder anyway. The test need not be skipped then, because
         // both walks see the same and are compared with each other, not with a fixed list.
         fs::permissions(d / "locked", fs::perms::none);
       }},
  };
  for (const auto& [name, make] : cases) {
    TempDir dir;
    make(dir);
    const FolderWalk w = walkFolder(dir.path(), 4);
    PlainWalk plain;
    plain.root = dir.path();
    struct stat rootStat {};
    ASSERT_EQ(::lstat(dir.path().c_str(), &rootStat), 0);
    // The plain walk must run while the folder is still locked, or it would find inside.wal where
    // the first walk reported an error. Permissions are restored after it.
    plain.folder(dir.path(), rootStat, 0);
    if (fs::exists(dir / "locked")) fs::permissions(dir / "locked", fs::perms::owner_all);
    std::vector<std::string> entries, problems;
    for (const auto& e : w.entries) entries.push_back(PlainWalk::line(e));
    for (const auto& p : w.problems) problems.push_back(p.path + ": " + p.reason);
    // The lists are compared unsorted, so the order of entries, archives and problems has to match
    // too.
    EXPECT_EQ(entries, plain.entries) << name;
    EXPECT_EQ(w.archives, plain.archives) << name;
    EXPECT_EQ(problems, plain.problems) << name;
    EXPECT_EQ(w.readErrors, plain.readErrors) << name;
    EXPECT_FALSE(entries.empty() && plain.archives.empty()) << name << ": a case that finds nothing tells nothing";
  }
}

}  // namespace
