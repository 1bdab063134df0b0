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
  const Entry e = newEntry("textures\\e1u1\\floor1_3.wal", "p", "s", EntryKind::Pak, 5, "f", "m", 9);
  EXPECT_EQ(e.Name, "floor1_3.wal");
  EXPECT_EQ(e.Format, "wal");
  EXPECT_EQ(e.ID, 0);
  EXPECT_EQ(e.Path, "p");
  EXPECT_EQ(e.Source, "s");
  EXPECT_EQ(entryKindName(e.Kind), "pak");
  EXPECT_EQ(e.Size, 5);
  EXPECT_EQ(e.File, "f");
  EXPECT_EQ(e.Member, "m");
  EXPECT_EQ(e.Offset, 9);
  EXPECT_EQ(newEntry("plain.PCX", "", "", EntryKind::Loose, 0, "", "", 0).Name, "plain.PCX");
  EXPECT_EQ(newEntry("a/b\\C.Tga", "", "", EntryKind::Zip, 0, "", "", 0).Format, "tga");
  // Whichever separator comes last ends the folders; a name that ends in one has no name of its own.
  EXPECT_EQ(newEntry("x\\y/z.wal", "", "", EntryKind::Zip, 0, "", "", 0).Name, "z.wal");
  EXPECT_EQ(newEntry("x/y\\", "", "", EntryKind::Zip, 0, "", "", 0).Name, "");
  EXPECT_EQ(newEntry("/", "", "", EntryKind::Zip, 0, "", "", 0).Name, "");
}

}  // namespace
