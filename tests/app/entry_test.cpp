#include <gtest/gtest.h>

#include "imaging/decode.h"
#include "library/entry.h"

namespace {

TEST(FormatOf, ExtensionRules) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Floor.WAL", "wal"},        {"textures/a.b/file", ""},  {"pics/.pcx", "pcx"},    {"name.", ""},
      {"noext", ""},               {"a.tar.GZ", "gz"},         {"dir\\x.y\\file", ""},  {"x.JpEg", "jpeg"},
      {"", ""},                    {".", ""},                  {"a/b.c/d.TGA", "tga"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(formatOf(name), want) << name;
}

TEST(NewEntry, NameIsTheLastElementAfterBackslashesBecomeSlashes) {
  const Entry e = newEntry("textures\\e1u1\\floor1_3.wal", "s \xE2\x86\x92 m", "s", EntryKind::Pak, 5, "f", "m", 9);
  EXPECT_EQ(e.Name, "floor1_3.wal");
  EXPECT_EQ(e.Format, "wal");
  EXPECT_EQ(e.ID, 0);
  EXPECT_EQ(e.Path, "s \xE2\x86\x92 m");
  EXPECT_EQ(e.Source, "s");
  EXPECT_EQ(entryKindName(e.Kind), "pak");
  EXPECT_EQ(e.Size, 5);
  EXPECT_EQ(e.File, "f");
  EXPECT_EQ(e.Member(), "m");
  EXPECT_EQ(e.Offset, 9);
  EXPECT_EQ(newEntry("plain.PCX", "", "", EntryKind::Loose, 0, "", "", 0).Name, "plain.PCX");
  EXPECT_EQ(newEntry("a/b\\C.Tga", "", "", EntryKind::Zip, 0, "", "", 0).Format, "tga");
  // Whichever separator comes last ends the folders; a name that ends in one has no name of its own.
  EXPECT_EQ(newEntry("x\\y/z.wal", "", "", EntryKind::Zip, 0, "", "", 0).Name, "z.wal");
  EXPECT_EQ(newEntry("x/y\\", "", "", EntryKind::Zip, 0, "", "", 0).Name, "");
  EXPECT_EQ(newEntry("/", "", "", EntryKind::Zip, 0, "", "", 0).Name, "");
}

// The member is read from the end of the path: it stays right in copies and moves of short paths
// (kept inside the string) and long ones, and a loose file has none.
TEST(NewEntry, TheMemberIsTheEndOfThePathInCopiesAndMoves) {
  const std::string arrow = " \xE2\x86\x92 ";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.pak", "b.wal"},
      {"baseq2/pak0.pak", "textures/e1u1/floor1_3.wal"},
      {"mods/m.pkz", "Textures\\E1U1\\Back.WAL"},
  };
  for (const auto& [source, member] : cases) {
    Entry made = newEntry(member, source + arrow + member, source, EntryKind::Zip, 1, source, member, 0);
    EXPECT_EQ(made.Member(), member);
    const Entry copy = made;
    Entry moved = std::move(made);
    EXPECT_EQ(copy.Member(), member);
    EXPECT_EQ(moved.Member(), member);
    std::vector<Entry> grown;
    for (int i = 0; i < 100; ++i) grown.push_back(copy);
    EXPECT_EQ(grown.front().Member(), member);
  }
  EXPECT_EQ(newEntry("d/t.wal", "d/t.wal", "Loose file", EntryKind::Loose, 1, "/q2/d/t.wal", "", 0).Member(), "");
  EXPECT_EQ(Entry{}.Member(), "");
}

}  // namespace
