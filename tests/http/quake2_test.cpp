// Quake II-aware browsing against the real binary: "/api/texture" (game paths, the copy the game
// loads, WAL surfaces, animation chains) and "/api/headers" (the background header scan).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/library_fixtures.h"
#include "support/server_process.h"

using libfix::TempDir;
using libfix::writeFile;
using namespace std::chrono_literals;

namespace {

// The bytes E2 86 92 are the UTF-8 form of the arrow U+2192, with a space on each side. It stands
// between an archive's path and the name inside it in the entry paths, so the paths built here
// must match the server's byte for byte.
const std::string kQ2Arrow = " \xE2\x86\x92 ";
// The chain test writes 70 frames, t0 to t69, and expects t0 to t63 back. With a limit above 70
// the walk would reach t70, which has no file, and end as "missing" instead.
constexpr int kChainLimit = 64;  // frames followed at most

// An 8 × 8 WAL naming `next` as its next frame, with these surface values.
std::string surfaceWal(const std::string& next, std::uint32_t flags = 0, std::uint32_t contents = 0,
                       std::uint32_t value = 0, std::uint32_t width = 8, std::uint32_t height = 8) {
  std::string w = libfix::walBytes(width, height);
  // Overwrites as many bytes as it inserts, so the size and the later offsets stay as they were.
  // The name field runs from 56 to 88, which leaves room for 31 characters and a closing zero
  // byte; an empty name changes nothing.
  w.replace(56, next.size(), next);
  // The three numbers follow the name field directly, at 88, 92 and 96, and end the 100-byte
  // header. The pixels come after them and are left alone.
  libfix::putLE32(w, 88, flags);
  libfix::putLE32(w, 92, contents);
  libfix::putLE32(w, 96, value);
  return w;
}

// A Quake II root: baseq2 with loose files, numbered and other PAKs, a ZIP and a PKZ; two mods.
struct Q2Install {
  TempDir dir;
  // Each file name is planted in several places to test one rule: numbered for PAK numbers, case
  // for letter case, types for archive kinds, other for archives of one kind, mod for mod folders,
  // outside for places that are not searched. The texture bytes are the same throughout, so a copy
  // can be told apart only by where it lies.
  Q2Install() {
    const std::string b = dir / "baseq2/";
    const std::string w = libfix::walBytes(8, 8);
    writeFile(b + "textures/numbered.wal", w);
    writeFile(b + "textures/outside.wal", w);
    writeFile(b + "pak0.pak", libfix::pakBytes({{"textures/numbered.wal", w}, {"textures/case.wal", w}, {"textures/mod.wal", w}}));
    // TEXTURES/CASE.WAL has to shadow the lower-case name in pak0.pak, which works only if names
    // are compared without regard to case.
    writeFile(b + "pak1.pak", libfix::pakBytes({{"textures/numbered.wal", w}, {"TEXTURES/CASE.WAL", w}, {"textures/types.wal", w}}));
    writeFile(b + "pak10.pak", libfix::pakBytes({{"textures/numbered.wal", w}}));
    writeFile(b + "zz.pak", libfix::pakBytes({{"textures/types.wal", w}, {"textures/other.wal", w}}));
    writeFile(b + "aa.pak", libfix::pakBytes({{"textures/other.wal", w}}));
    libfix::writeZip(b + "extra.zip", {{"textures/types.wal", w}});
    // The name is stored with a backslash. The entry path keeps it, while the game path is
    // expected as textures/types.wal, so this copy competes with the others of that name.
    libfix::writeZip(b + "more.pkz", {{"textures\\types.wal", w}});
    // The next four archives hold a texture that also lies loose in baseq2. If one of them were
    // searched, it would take the "loaded" state from the loose file.
    writeFile(b + "pakextra.pak", libfix::pakBytes({{"textures/outside.wal", w}}));
    writeFile(b + "pak01.pak", libfix::pakBytes({{"textures/outside.wal", w}}));
    writeFile(b + "sub/pak0.pak", libfix::pakBytes({{"textures/outside.wal", w}}));
    writeFile(dir / "pak0.pak", libfix::pakBytes({{"textures/outside.wal", w}}));
    // mymod has the texture both packed and loose, othermod only loose. That shows the order
    // inside one mod and the independence of two mods.
    writeFile(dir / "mymod/pak0.pak", libfix::pakBytes({{"textures/mod.wal", w}}));
    writeFile(dir / "mymod/textures/mod.wal", w);
    writeFile(dir / "othermod/textures/mod.wal", w);
  }
};

// Runs the server on a fresh Q2Install for each test and reads its JSON answers. A test looks up
// an entry's id by its path and then asks for the texture with that id; facts from the background
// scan go through headers(), which waits for the scan to finish.
class Quake2 : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no request is sent to a server
  // that did not start.
  void SetUp() override { ASSERT_TRUE(srv.started()) << srv.stderrText(); }

  // Returns the parsed body for status 200 and the raw text as a JSON string for another status.
  // Without an answer it returns null, and the early return is needed because EXPECT_TRUE does not
  // stop the function.
  nlohmann::json get(const std::string& url, int expected = 200) {
    auto r = srv.client()->Get(url);
    EXPECT_TRUE(r) << url;
    if (!r) return {};
    EXPECT_EQ(r->status, expected) << url << ": " << r->body;
    return r->status == 200 ? nlohmann::json::parse(r->body) : nlohmann::json(r->body);
  }
  std::int64_t idOf(const std::string& path) {
    // The list is fetched anew on each call. The loop keeps the returned temporary alive until it
    // ends, so the references to its entries stay valid.
    for (const auto& e : get("/api/entries")) {
      if (e["path"] == path) return e["id"].get<std::int64_t>();
    }
    ADD_FAILURE() << "no entry " << path;
    // The failure is already recorded here; the 0 only lets the caller go on.
    return 0;
  }
  nlohmann::json texture(const std::string& path) { return get("/api/texture?id=" + std::to_string(idOf(path))); }
  // Headers of every entry, once the scan is done.
  nlohmann::json headers() {
    // Sleeps for at most 500 × 20 ms = 10 s in total. An earlier reply may cover only part of the
    // entries, so nothing is compared until known equals total.
    for (int i = 0; i < 500; ++i) {
      auto h = get("/api/headers");
      if (h["known"] == h["total"]) return h;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the header scan did not finish";
    return {};
  }

  // Must stay before srv: members are built in order of declaration, so the files exist before the
  // server scans the folder, and they are destroyed in reverse, so the server goes before its
  // folder.
  Q2Install inst;
  ServerProcess srv{{"-no-browser", "-port", "0", "-dir", inst.dir.path()}};
};

// Asks for each copy on its own, then checks the full list of copies for one texture, and last the
// bulk list of copies that are not loaded. All three views must agree on the same search order.
TEST_F(Quake2, EveryCopyIsLoadedShadowedOrOutsideInTheGamesSearchOrder) {
  struct Row {
    std::string path;     // the entry
    std::string state;    // loaded, shadowed, outside
    std::string by;       // where the copy the game loads instead lies
    std::string gamePath;
  };
  const std::string p = kQ2Arrow;
  // One row for each of the 21 textures that Q2Install writes. A texture added there needs a row
  // here, or its state goes unchecked.
  const std::vector<Row> rows = {
      // Numbered PAKs: the higher number first (pak10 before pak1, not byte order), all before loose files.
      {"baseq2/pak10.pak" + p + "textures/numbered.wal", "loaded", "", "textures/numbered.wal"},
      {"baseq2/pak1.pak" + p + "textures/numbered.wal", "shadowed", "baseq2/pak10.pak", "textures/numbered.wal"},
      {"baseq2/pak0.pak" + p + "textures/numbered.wal", "shadowed", "baseq2/pak10.pak", "textures/numbered.wal"},
      {"baseq2/textures/numbered.wal", "shadowed", "baseq2/pak10.pak", "textures/numbered.wal"},
      // Names compare without regard to case.
      {"baseq2/pak1.pak" + p + "TEXTURES/CASE.WAL", "loaded", "", "TEXTURES/CASE.WAL"},
      {"baseq2/pak0.pak" + p + "textures/case.wal", "shadowed", "baseq2/pak1.pak", "textures/case.wal"},
      // Archives not named pakN come before the numbered ones: zip, then pkz, then pak.
      {"baseq2/extra.zip" + p + "textures/types.wal", "loaded", "", "textures/types.wal"},
      {"baseq2/more.pkz" + p + "textures\\types.wal", "shadowed", "baseq2/extra.zip", "textures/types.wal"},
      {"baseq2/zz.pak" + p + "textures/types.wal", "shadowed", "baseq2/extra.zip", "textures/types.wal"},
      {"baseq2/pak1.pak" + p + "textures/types.wal", "shadowed", "baseq2/extra.zip", "textures/types.wal"},
      // Of two such archives, the one listed last is searched first.
      {"baseq2/zz.pak" + p + "textures/other.wal", "loaded", "", "textures/other.wal"},
      {"baseq2/aa.pak" + p + "textures/other.wal", "shadowed", "baseq2/zz.pak", "textures/other.wal"},
      // A mod folder before baseq2; mods never shadow one another.
      {"mymod/pak0.pak" + p + "textures/mod.wal", "loaded", "", "textures/mod.wal"},
      {"mymod/textures/mod.wal", "shadowed", "mymod/pak0.pak", "textures/mod.wal"},
      {"othermod/textures/mod.wal", "loaded", "", "textures/mod.wal"},
      {"baseq2/pak0.pak" + p + "textures/mod.wal", "shadowed", "mymod/pak0.pak", "textures/mod.wal"},
      // Not searched: pak* archives that are not pak0 ... pak99 as the engines spell them, archives in subfolders, the root itself.
      {"baseq2/textures/outside.wal", "loaded", "", "textures/outside.wal"},
      {"baseq2/pakextra.pak" + p + "textures/outside.wal", "outside", "", "textures/outside.wal"},
      {"baseq2/pak01.pak" + p + "textures/outside.wal", "outside", "", "textures/outside.wal"},
      {"baseq2/sub/pak0.pak" + p + "textures/outside.wal", "outside", "", "textures/outside.wal"},
      {"pak0.pak" + p + "textures/outside.wal", "outside", "", "textures/outside.wal"},
  };
  for (const auto& row : rows) {
    const auto t = texture(row.path);
    EXPECT_EQ(t["loading"]["state"], row.state) << row.path << ": " << t.dump();
    EXPECT_EQ(t["gamePath"], row.gamePath) << row.path;
    // An empty `by` stands for a null in the reply. It applies to loaded copies and to those
    // outside the search, since neither is replaced by another copy.
    if (row.by.empty()) {
      EXPECT_TRUE(t["loading"]["by"].is_null()) << row.path;
    } else {
      // `where` names the archive that holds the winning copy, not the file inside it: pak10.pak
      // for all three shadowed copies of numbered.wal.
      EXPECT_EQ(t["loading"]["by"]["where"], row.by) << row.path;
    }
  }
  // Every copy is listed, searched first first: mods, baseq2, then those not searched.
  const auto t = texture("baseq2/pak0.pak" + p + "textures/mod.wal");
  // Joining path and state into one string lets a single comparison check which copies are listed,
  // their order and their states.
  std::vector<std::string> copies;
  for (const auto& c : t["loading"]["copies"]) copies.push_back(c["path"].get<std::string>() + " " + c["state"].get<std::string>());
  EXPECT_EQ(copies, (std::vector<std::string>{"mymod/pak0.pak" + p + "textures/mod.wal loaded",
                                              "mymod/textures/mod.wal shadowed",
                                              "othermod/textures/mod.wal loaded",
                                              "baseq2/pak0.pak" + p + "textures/mod.wal shadowed"}));
  // The bulk reply names exactly the copies the game does not load.
  const auto h = headers();
  // The ids are collected in a set because only membership counts here, not the order of the
  // reply.
  std::set<std::int64_t> notLoaded;
  for (const auto& id : h["notLoaded"]) notLoaded.insert(id.get<std::int64_t>());
  // Shadowed and outside copies must both be in the list, loaded ones must not. For numbered.wal
  // that means three ids listed and the one in pak10.pak left out.
  for (const auto& row : rows) EXPECT_EQ(notLoaded.count(idOf(row.path)), row.state == "loaded" ? 0u : 1u) << row.path;
}

// Writes WALs with known bits and compares the numbers and names in the reply. Names are expected
// from the lowest bit up, and a bit without a name appears as its decimal value.
TEST(Quake2Surface, MetadataNamesEveryFlagAndContentBit) {
  TempDir dir;
  struct Row {
    std::string file;
    std::uint32_t flags, contents;
    std::int32_t value;
    std::vector<std::string> flagNames, contentNames;
  };
  // 9 is 1 + 8, so lava.wal gives Light and Warp. In all.wal, 0x3FF covers the ten named flags,
  // while 0x400 and 0x80000000 come out as 1024 and 2147483648. Its contents hold seven low names,
  // 0x80 as 128, and the fifteen names of bits 15 to 29.
  const std::vector<Row> rows = {
      {"none.wal", 0, 0, 0, {}, {}},
      {"lava.wal", 9, 8, 700, {"Light", "Warp"}, {"Lava"}},
      {"all.wal", 0x3FF | 0x400 | 0x80000000u, 0x7F | 0x80 | 0x3FFF8000u, -5,
       {"Light", "Slick", "Sky", "Warp", "Trans33", "Trans66", "Flowing", "No draw", "Hint", "Skip", "1024", "2147483648"},
       {"Solid", "Window", "Aux", "Lava", "Slime", "Water", "Mist", "128", "Area portal", "Player clip", "Monster clip",
        "Current 0", "Current 90", "Current 180", "Current 270", "Current up", "Current down", "Origin", "Monster",
        "Dead monster", "Detail", "Translucent", "Ladder"}},
  };
  // The value -5 is stored as 0xFFFFFFFB and has to come back as -5. The size 16 × 8 is not
  // square, so a swapped width would show.
  for (const auto& r : rows) writeFile(dir / ("textures/" + r.file), surfaceWal("", r.flags, r.contents, static_cast<std::uint32_t>(r.value), 16, 8));
  ServerProcess srv({"-no-browser", "-port", "0", "-dir", dir.path()});
  ASSERT_TRUE(srv.started()) << srv.stderrText();
  const auto list = nlohmann::json::parse(srv.client()->Get("/api/entries")->body);
  for (const auto& r : rows) {
    std::int64_t id = 0;
    for (const auto& e : list) {
      // Matching by name alone is enough because the three file names differ.
      if (e["name"] == r.file) id = e["id"];
    }
    const auto t = nlohmann::json::parse(srv.client()->Get("/api/texture?id=" + std::to_string(id))->body);
    const auto& s = t["surface"];
    // The reply shows the stored 32 bits as a signed number. For all.wal the flags are 0x800007FF,
    // so the top bit makes them -2147481601.
    EXPECT_EQ(s["flags"], static_cast<std::int32_t>(r.flags)) << r.file;
    EXPECT_EQ(s["contents"], static_cast<std::int32_t>(r.contents)) << r.file;
    EXPECT_EQ(s["value"], r.value) << r.file;
    EXPECT_EQ(s["flagNames"], r.flagNames) << r.file;
    EXPECT_EQ(s["contentNames"], r.contentNames) << r.file;
    EXPECT_EQ(s["width"], 16);
    EXPECT_EQ(s["next"], "");
    // The editor name drops the textures/ folder and the four characters of ".wal":
    // textures/lava.wal becomes lava.
    EXPECT_EQ(t["editorName"], r.file.substr(0, r.file.size() - 4));
    EXPECT_TRUE(t["chain"].is_null());
  }
}

// Each group of files ends its chain in a different way. The test checks the reason given for the
// end, the frames in order, and which copy a frame was resolved to.
TEST(Quake2Surface, AnimationChains) {
  TempDir dir;
  // The frame names stored in the WALs are relative to textures/ and have no extension: anim/c3
  // stands for textures/anim/c3.wal.
  const std::string t = dir / "baseq2/textures/anim/";
  // Closed, named in another letter case.
  writeFile(t + "c1.wal", surfaceWal("anim/C2"));
  writeFile(t + "c2.wal", surfaceWal("anim/c3"));
  writeFile(t + "c3.wal", surfaceWal("anim/c1"));
  // Ends.
  writeFile(t + "e1.wal", surfaceWal("anim/e2"));
  writeFile(t + "e2.wal", surfaceWal(""));
  // A missing frame.
  writeFile(t + "m1.wal", surfaceWal("anim/m2"));
  writeFile(t + "m2.wal", surfaceWal("anim/gone"));
  // Loops elsewhere.
  writeFile(t + "l1.wal", surfaceWal("anim/l2"));
  // l2 and l3 point at each other, so the walk that starts at l1 runs into a loop that does not
  // contain its start.
  writeFile(t + "l2.wal", surfaceWal("anim/l3"));
  writeFile(t + "l3.wal", surfaceWal("anim/l2"));
  // Longer than the limit.
  for (int i = 0; i < 70; ++i) writeFile(t + "t" + std::to_string(i) + ".wal", surfaceWal("anim/t" + std::to_string(i + 1)));
  // Resolved in the game's order: the PAK's r2 (no next frame) shadows the loose r2 (back to r1).
  writeFile(t + "r1.wal", surfaceWal("anim/r2"));
  writeFile(t + "r2.wal", surfaceWal("anim/r1"));
  // The two copies of r2 give different results on purpose. Following the loose one would lead
  // back to r1 and report "closed"; following the packed one ends the chain.
  writeFile(dir / "baseq2/pak0.pak", libfix::pakBytes({{"textures/anim/r2.wal", surfaceWal("")}}));
  ServerProcess srv({"-no-browser", "-port", "0", "-dir", dir.path()});
  ASSERT_TRUE(srv.started()) << srv.stderrText();
  const auto list = nlohmann::json::parse(srv.client()->Get("/api/entries")->body);
  auto idOf = [&](const std::string& path) {
    for (const auto& e : list) {
      if (e["path"] == path) return e["id"].get<std::int64_t>();
    }
    ADD_FAILURE() << path;
    // The type is spelled out because both returns of a lambda without a declared return type must
    // have the same type.
    return std::int64_t{0};
  };
  auto chainOf = [&](const std::string& name) {
    const auto id = idOf("baseq2/textures/anim/" + name + ".wal");
    // The lambda returns by value, so the chain is copied out of the parsed reply before that
    // temporary goes away.
    return nlohmann::json::parse(srv.client()->Get("/api/texture?id=" + std::to_string(id))->body)["chain"];
  };
  std::vector<std::string> tooLong;
  for (int i = 0; i < kChainLimit; ++i) tooLong.push_back("anim/t" + std::to_string(i));
  struct Row {
    std::string start, end;
    std::vector<std::string> frames;  // "name" or "name?" for a missing one
  };
  // The first frame is named after the entry asked for, later ones as the WAL before them spells
  // them; hence anim/C2 from c1 but anim/c2 when c2 is the start. A closed chain does not repeat
  // its start, while one that loops elsewhere ends with the frame met a second time.
  const std::vector<Row> rows = {
      {"c1", "closed", {"anim/c1", "anim/C2", "anim/c3"}},
      {"c2", "closed", {"anim/c2", "anim/c3", "anim/c1"}},
      {"e1", "ends", {"anim/e1", "anim/e2"}},
      {"m1", "missing", {"anim/m1", "anim/m2", "anim/gone?"}},
      {"l1", "loops elsewhere", {"anim/l1", "anim/l2", "anim/l3", "anim/l2"}},
      {"t0", "too long", tooLong},
      {"r1", "ends", {"anim/r1", "anim/r2"}},
  };
  for (const auto& r : rows) {
    const auto chain = chainOf(r.start);
    // Stops before the fields are read, since a reply without a chain has null here.
    ASSERT_TRUE(chain.is_object()) << r.start;
    EXPECT_EQ(chain["end"], r.end) << r.start;
    std::vector<std::string> frames;
    for (const auto& f : chain["frames"]) frames.push_back(f["name"].get<std::string>() + (f["id"].is_null() ? "?" : ""));
    EXPECT_EQ(frames, r.frames) << r.start;
  }
  // The frame's id must be that of the copy in the PAK, which the name alone could not show.
  EXPECT_EQ(chainOf("r1")["frames"][1]["id"], idOf("baseq2/pak0.pak" + kQ2Arrow + "textures/anim/r2.wal"));
  EXPECT_TRUE(chainOf("e2").is_null());  // names no next frame: no chain
}

// Builds the smallest headers that carry a size, since the scan needs no pixels, and puts them in
// loose files, a PAK and a ZIP. It then checks the paging and the error replies of the same
// endpoints.
TEST(Quake2Headers, SizesOfEveryFormatFromLooseFilesAndArchives) {
  TempDir dir;
  // TGA and GIF store their sizes with the low byte first, PNG with the high byte first, hence the
  // two helpers.
  auto le16 = [](std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  // A bare 18-byte TGA header: type 2 is uncompressed true colour, width and height are at 12 and
  // 14, and the pixel depth is at 16.
  std::string tga(18, '\0');
  tga[2] = 2;
  tga.replace(12, 4, le16(7) + le16(3));
  tga[16] = 24;
  // The 13 bytes of IHDR are the width, the height and five more. The checksum that follows in a
  // full PNG is left out.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(9) + be32(5) + std::string(5, '\0');
  // An APP0 segment comes before the frame header, so the reader has to step over it by its
  // length. The frame header stores the height before the width: 6, then 10. The explicit lengths
  // keep the zero bytes, which would otherwise end the literals.
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x0B\x08", 13) + std::string("\x00\x06\x00\x0A\x01", 5);
  const std::string gif = "GIF89a" + le16(11) + le16(4) + std::string("\x00\x00\x00", 3);
  const auto pcx = libfix::pcxBytes(5, 3, libfix::testPalette(3));
  struct Row {
    std::string path;
    int width, height, flags, animated;
  };
  writeFile(dir / "a/t.tga", tga);
  writeFile(dir / "a/p.png", png);
  writeFile(dir / "a/j.jpg", jpeg);
  writeFile(dir / "a/g.gif", gif);
  writeFile(dir / "a/x.pcx", pcx);
  // There is no a/w2 in the folder, yet the row expects animated to be 1: the scan goes by the
  // name in the header and does not look for the frame.
  writeFile(dir / "a/w.wal", surfaceWal("a/w2", 9, 8, 700, 64, 32));
  // A file whose header cannot be read still counts as known. It gets -1 for both sizes, so the
  // scan can reach its total.
  writeFile(dir / "a/bad.png", "not a png");
  writeFile(dir / "pak0.pak", libfix::pakBytes({{"b/w.wal", surfaceWal("", 4, 0, 0, 24, 16)}, {"b/p.png", png}}));
  libfix::writeZip(dir / "z.zip", {{"c/w.wal", surfaceWal("", 0, 0, 0, 8, 40)}, {"c/g.gif", gif}});
  const std::vector<Row> rows = {
      {"a/t.tga", 7, 3, 0, 0},
      {"a/p.png", 9, 5, 0, 0},
      {"a/j.jpg", 10, 6, 0, 0},
      {"a/g.gif", 11, 4, 0, 0},
      {"a/x.pcx", 5, 3, 0, 0},
      {"a/w.wal", 64, 32, 9, 1},
      {"a/bad.png", -1, -1, 0, 0},
      {"pak0.pak" + kQ2Arrow + "b/w.wal", 24, 16, 4, 0},
      {"pak0.pak" + kQ2Arrow + "b/p.png", 9, 5, 0, 0},
      {"z.zip" + kQ2Arrow + "c/w.wal", 8, 40, 0, 0},
      {"z.zip" + kQ2Arrow + "c/g.gif", 11, 4, 0, 0},
  };
  ServerProcess srv({"-no-browser", "-port", "0", "-dir", dir.path()});
  ASSERT_TRUE(srv.started()) << srv.stderrText();
  const auto list = nlohmann::json::parse(srv.client()->Get("/api/entries")->body);
  nlohmann::json h;
  // Leaves the loop quietly after the last attempt; the comparison of known with the list size
  // then reports an unfinished scan.
  for (int i = 0; i < 500; ++i) {
    h = nlohmann::json::parse(srv.client()->Get("/api/headers")->body);
    if (h["known"] == h["total"]) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(h["known"], list.size());
  ASSERT_EQ(h["items"].size(), list.size());
  for (const auto& r : rows) {
    // The list size stands for "not found", because no index can reach it.
    std::size_t at = list.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i]["path"] == r.path) at = i;
    }
    ASSERT_LT(at, list.size()) << r.path;
    // The items carry no id or path. They stand in the order of the entry list, so the index found
    // there selects the facts.
    EXPECT_EQ(h["items"][at], nlohmann::json({r.width, r.height, r.flags, r.animated})) << r.path;
  }
  // Paging: the facts from an id on; a generation of another index is refused.
  const auto later = nlohmann::json::parse(srv.client()->Get("/api/headers?from=3")->body);
  EXPECT_EQ(later["items"].size(), list.size() - 3);
  EXPECT_EQ(later["items"][0], h["items"][3]);
  // The whole reply lists the copies that are not loaded, as the search order test relies on; this
  // later page does not.
  EXPECT_FALSE(later.contains("notLoaded"));
  struct Bad {
    std::string url;
    int status;
    std::string body;
  };
  // The bodies are compared in full, with the closing line break. A generation that does not match
  // gives 409, an unreadable number 400 and an unknown id 404.
  const std::vector<Bad> bad = {
      {"/api/headers?generation=999", 409, "The library was reopened; reload the page\n"},
      {"/api/headers?from=x", 400, "parsing \"x\": invalid syntax\n"},
      {"/api/texture?id=x", 400, "parsing \"x\": invalid syntax\n"},
      {"/api/texture?id=999", 404, "texture not found\n"},
      {"/api/texture?id=1&generation=999", 409, "The library was reopened; reload the page\n"},
  };
  for (const auto& b : bad) {
    auto r = srv.client()->Get(b.url);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, b.status) << b.url;
    EXPECT_EQ(r->body, b.body) << b.url;
  }
}

TEST(Quake2Fixtures, RealWalsShowTheirRealValues) {
  const std::string fixtures = VANTOREL_FIXTURES;
  // Skipped where the game files are not at hand, so the suite can still run there.
  if (!std::filesystem::exists(fixtures + "/lavatest.wal")) GTEST_SKIP() << "no fixtures at " << fixtures;
  ServerProcess srv({"-no-browser", "-port", "0", "-dir", fixtures});
  ASSERT_TRUE(srv.started()) << srv.stderrText();
  const auto list = nlohmann::json::parse(srv.client()->Get("/api/entries")->body);
  std::int64_t id = 0;
  for (const auto& e : list) {
    if (e["path"] == "lavatest.wal") id = e["id"];
  }
  // Here 0 means that the list had no such path. Stopping keeps the checks below from describing
  // another texture.
  ASSERT_NE(id, 0);
  const auto t = nlohmann::json::parse(srv.client()->Get("/api/texture?id=" + std::to_string(id))->body);
  EXPECT_EQ(t["surface"]["flags"], 9);
  EXPECT_EQ(t["surface"]["flagNames"], nlohmann::json({"Light", "Warp"}));
  EXPECT_EQ(t["surface"]["contents"], 8);
  EXPECT_EQ(t["surface"]["contentNames"], nlohmann::json({"Lava"}));
  EXPECT_EQ(t["surface"]["value"], 700);
  // A loose texture at the top of the scanned folder counts as loaded, unlike the one in the PAK
  // at the top of Q2Install.
  EXPECT_EQ(t["loading"]["state"], "loaded");
  EXPECT_EQ(t["editorName"], "lavatest");
}

}  // namespace
