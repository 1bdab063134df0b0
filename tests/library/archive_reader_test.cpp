// The archive readers' table: archive types by extension, one reader per kind of entry, and each
// reader's limit.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "library/archive_reader.h"
#include "library/scan.h"
#include "library/zip_cache.h"
#include "support/library_fixtures.h"

namespace {

TEST(ArchiveTypes, KindByFormatWord) {
  struct Case {
    const char* format;
    std::optional<EntryKind> kind;
  };
  const std::vector<Case> cases = {
      {"pak", EntryKind::Pak}, {"pkz", EntryKind::Zip}, {"zip", EntryKind::Zip}, {"wal", std::nullopt},
      {"pcx", std::nullopt},   {"", std::nullopt},      {"PAK", std::nullopt},   {"pak ", std::nullopt},
      {"pa", std::nullopt},    {"zipx", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(archiveKind(c.format), c.kind) << c.format;
}

TEST(ArchiveTypes, OneReaderPerKind) {
  struct Case {
    EntryKind kind;
    const char* name;
    bool lists;
  };
  const std::vector<Case> cases = {
      {EntryKind::Loose, "loose", false}, {EntryKind::Pak, "pak", true}, {EntryKind::Zip, "zip", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(entryKindName(c.kind), c.name);
    const EntryReader& reader = entryReader(c.kind);
    EXPECT_EQ(reader.kind, c.kind) << c.name;
    EXPECT_EQ(reader.list != nullptr, c.lists) << c.name;
    EXPECT_NE(reader.read, nullptr) << c.name;
  }
  // Every archive type names a kind whose reader can list it.
  for (const ArchiveType& t : kArchiveTypes) EXPECT_NE(entryReader(t.kind).list, nullptr) << t.extension;
}

TEST(ArchiveReaders, EachKindReadsWithinTheLimit) {
  const std::string content = "0123456789";
  libfix::TempDir dir;
  libfix::writeFile(dir / "loose.wal", content);
  libfix::writeFile(dir / "pak0.pak", libfix::pakBytes({{"in/pak.wal", content}}));
  libfix::writeZip(dir / "z.zip", {{"in/zip.wal", content}});
  auto index = load(dir.path());
  ASSERT_TRUE(index.ok()) << index.error();
  ASSERT_EQ(index->entries.size(), 3u);
  ZipCache zips;

  struct Case {
    EntryKind kind;
    std::int64_t limit;
    std::optional<std::string> bytes;  // nothing: fails with kEntryTooLarge
  };
  const std::vector<Case> cases = {
      // A loose file or a PAK member known to be larger fails before anything is read.
      {EntryKind::Loose, 9, std::nullopt},
      {EntryKind::Pak, 9, std::nullopt},
      // A ZIP member is read one byte past the limit, which tells that it is larger.
      {EntryKind::Zip, 4, "01234"},
      {EntryKind::Loose, 10, content},
      {EntryKind::Pak, 10, content},
      {EntryKind::Zip, 10, content},
      {EntryKind::Loose, 100, content},
      {EntryKind::Pak, 100, content},
      {EntryKind::Zip, 100, content},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(entryKindName(c.kind)) + " within " + std::to_string(c.limit));
    const Entry* entry = nullptr;
    for (const Entry& e : index->entries) {
      if (e.Kind == c.kind) entry = &e;
    }
    ASSERT_NE(entry, nullptr);
    auto got = entryReader(c.kind).read(*entry, zips, c.limit);
    if (!c.bytes) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), kEntryTooLarge);
    } else {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, *c.bytes);
    }
  }
}

}  // namespace
