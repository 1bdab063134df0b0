#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "library/entry.h"

namespace {

// The list as the JSON library writes the entries' objects, html-safe, for comparison.
std::string viaJsonValue(const std::vector<Entry>& entries) {
  std::string out;
  appendHtmlSafeJson(out, nlohmann::ordered_json(entries).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  return out;
}

// An entry whose four texts are each given apart (newEntry makes the name and format of the path).
Entry textsOf(std::int64_t id, std::string name, std::string path, std::string source, std::string format) {
  Entry e;
  e.ID = id;
  e.Name = std::move(name);
  e.Path = std::move(path);
  e.Source = std::move(source);
  e.Format = std::move(format);
  return e;
}

Entry entryOf(std::int64_t id, std::string name, std::string source, EntryKind kind, std::int64_t size) {
  Entry e = newEntry(name, name, std::move(source), kind, size, "/lib/file", "", 0);
  e.ID = id;
  return e;
}

TEST(EntriesJson, WrittenAsTheJsonValueWouldBe) {
  const std::vector<std::vector<Entry>> lists = {
      {},
      {entryOf(1, "textures/e1u1/floor1_3.wal", "baseq2/pak0.pak", EntryKind::Pak, 21804)},
      {entryOf(1, "a.pcx", "Loose file", EntryKind::Loose, 0), entryOf(2, "b/c.tga", "mods/x.pk3", EntryKind::Zip, 9)},
      {entryOf(7, "caf\xC3\xA9/\xE2\x86\x92.png", "Loose file", EntryKind::Loose, 1)},           // UTF-8
      {entryOf(8, "bad\xFF\xFE.wal", "p\xC0\xAF.pak", EntryKind::Pak, 2)},                       // invalid UTF-8
      {entryOf(9, "<script>&amp;\".jpg", "q\\uote\"s.zip", EntryKind::Zip, 3)},                  // escapes
      {entryOf(10, std::string("ctl\x01\t\n\x1f\x7f.gif", 12), "Loose file", EntryKind::Loose, 4)},  // control bytes
      {entryOf(INT64_MAX, "big.wal", "Loose file", EntryKind::Loose, INT64_MIN)},
      // Plain objects and ones that need escapes one after another, either way round.
      {entryOf(11, "a.wal", "Loose file", EntryKind::Loose, 1), entryOf(12, "b&.wal", "Loose file", EntryKind::Loose, 2),
       entryOf(13, "c.wal", "x.pak", EntryKind::Pak, 3)},
      // Texts too long to be put together in one buffer, plain and not, and one just short of it.
      {entryOf(14, std::string(3000, 'n') + ".wal", "Loose file", EntryKind::Loose, 5)},
      {entryOf(15, std::string(1500, 'm') + "<.wal", "Loose file", EntryKind::Loose, 6)},
      {entryOf(16, std::string(420, 'k') + ".wal", std::string(20, 's'), EntryKind::Zip, 7)},
      // Only one of the four texts needs an escape.
      {textsOf(18, "n&.wal", "p/n.wal", "Loose file", "wal")},
      {textsOf(19, "n.wal", "p/<n.wal", "Loose file", "wal")},
      {textsOf(20, "n.wal", "p/n.wal", "s\".pak", "wal")},
      {textsOf(21, "n.wal", "p/n.wal", "Loose file", "w\xFF")},
      // An empty format and an empty source.
      {entryOf(17, "noformat", "", EntryKind::Loose, 0)},
  };
  for (const auto& list : lists) {
    std::string out = "prefix";
    appendEntriesJson(out, list);
    EXPECT_EQ(out, "prefix" + viaJsonValue(list));
  }
}

TEST(EntriesJson, PartsJoinedInOrderMakeTheArray) {
  std::vector<Entry> list;
  for (int i = 0; i < 7; ++i) list.push_back(entryOf(i + 1, "t/" + std::to_string(i) + ".wal", "Loose file", EntryKind::Loose, i));
  std::string whole;
  appendEntriesJson(whole, list);
  // Every way of cutting the list into three parts, empty parts included.
  for (std::size_t a = 0; a <= list.size(); ++a) {
    for (std::size_t b = a; b <= list.size(); ++b) {
      std::string joined = "[";
      for (auto [first, last] : {std::pair{std::size_t{0}, a}, std::pair{a, b}, std::pair{b, list.size()}}) {
        std::string part;
        appendEntryObjects(part, list, first, last);
        joined += part;
      }
      joined += ']';
      EXPECT_EQ(joined, whole) << a << " " << b;
    }
  }
}

}  // namespace
