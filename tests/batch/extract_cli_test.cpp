// "vantorel extract" against the real binary: a fixture install written as PNG and as stored bytes,
// compared with the server's own downloads; broken files, unsafe member names, globs, existing files,
// and the real game files checked with Pillow.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "support/imaging_fixtures.h"
#include "support/library_fixtures.h"
#include "support/raw_http.h"
#include "support/server_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using libfix::TempDir;

// A small install: loose WAL and PCX, a PAK and a ZIP with good, broken and unsafe members.
void writeExtractInstall(const std::string& root) {
  // The colour map and sub/t.pcx share this palette, while b.pcx is built from another one, so the
  // install does not rest on a single embedded palette.
  const auto pal = libfix::testPalette(7);
  // This file has two roles: it is the palette for the WALs and also a texture in the listing, so
  // the tests expect it among the extracted files.
  libfix::writeFile(root + "/baseq2/pics/colormap.pcx", libfix::pcxBytes(4, 4, pal, 9));
  libfix::writeFile(root + "/baseq2/textures/a.wal", libfix::walBytes(16, 8, 3));
  // Cannot be decoded to PNG, yet can still be copied as stored bytes.
  libfix::writeFile(root + "/baseq2/textures/bad.wal", "not a texture");
  libfix::writeFile(root + "/baseq2/textures/b.pcx", libfix::pcxBytes(8, 8, libfix::testPalette(40), 5));
  // broken.wal is cut to 300 bytes, so its 100-byte header still promises 64 x 64 pixels but only
  // 200 of the first level's 4096 follow. It therefore fails in another way than bad.wal, which
  // has no valid header.
  libfix::writeFile(root + "/baseq2/pak0.pak",
                    libfix::pakBytes({{"textures/p.wal", libfix::walBytes(8, 8, 200)},
                                      {"textures/broken.wal", libfix::walBytes(64, 64, 1).substr(0, 300)},
                                      {"../evil.wal", libfix::walBytes(8, 8, 4)}}));
  // The backslash in the first member name checks that it becomes a folder separator in the output
  // path.
  libfix::writeZip(root + "/baseq2/z.pkz", {{"textures\\q.wal", libfix::walBytes(8, 16, 77)},
                                            {"../escape.wal", libfix::walBytes(8, 8, 5)},
                                            {"sub/t.pcx", libfix::pcxBytes(8, 8, pal, 12)}});
}

// One row of the server's texture list. For a texture inside an archive, path is the archive and
// the member name joined by libfix::kArrow and source is the archive's own path; a kind of "loose"
// marks a plain file.
struct ListedEntry {
  std::int64_t id;
  std::string path, source, kind;
};

// Asks the running server for its list. A failed request or a status other than 200 gives an empty
// list instead of a test failure, so callers must check that they got what they need.
std::vector<ListedEntry> serverEntries(ServerProcess& srv) {
  auto r = srv.client()->Get("/api/entries");
  std::vector<ListedEntry> out;
  if (!r || r->status != 200) return out;
  for (const auto& e : nlohmann::json::parse(r->body)) {
    out.push_back({e["id"].get<std::int64_t>(), e["path"], e["source"], e["kind"]});
  }
  return out;
}

// Where the texture should land below the output folder.
std::string expectedOutput(const ListedEntry& e, bool png) {
  // A loose file keeps its path. An archive becomes a folder of its own name with the member below
  // it, so textures\q.wal in baseq2/z.pkz lands at baseq2/z.pkz/textures/q.png. Names holding ".."
  // pass through unchanged, so the comparison only holds when the listing gives none.
  std::string rel = e.path;
  if (e.kind != "loose") {
    std::string member = e.path.substr(e.path.find(libfix::kArrow) + libfix::kArrow.size());
    for (char& c : member) {
      if (c == '\\') c = '/';
    }
    rel = e.source + "/" + member;
  }
  // Only the last extension is replaced, and the path must have one.
  if (png) rel = rel.substr(0, rel.rfind('.')) + ".png";
  return rel;
}

std::set<std::string> filesBelow(const std::string& dir) {
  std::set<std::string> out;
  // The directory iterator throws on a missing folder. A run that matched nothing may not have
  // created its output folder, and that has to count as no files.
  if (!fs::exists(dir)) return out;
  for (const auto& f : fs::recursive_directory_iterator(dir)) {
    if (f.is_regular_file()) out.insert(fs::relative(f.path(), dir).string());
  }
  return out;
}

// The server is the reference: for every listed texture the file on disk must equal the bytes of
// the server's download in the same format, and where the server refuses, the command must fail
// with the same words.
TEST(ExtractCommand, WritesWhatTheServerServesAndListsBrokenFiles) {
  TempDir tmp;
  const std::string install = tmp / "install";
  writeExtractInstall(install);
  ServerProcess srv({"-no-browser", "-port", "0", "-dir", install});
  ASSERT_TRUE(srv.started()) << srv.stderrText();
  const auto entries = serverEntries(srv);
  // With an empty list the loops below would compare nothing and still pass.
  ASSERT_FALSE(entries.empty());

  for (const bool png : {true, false}) {
    SCOPED_TRACE(png ? "png" : "original");
    const std::string out = tmp / (png ? "png" : "orig");
    std::vector<std::string> args = {"extract", "--dir", install, "--out", out};
    if (!png) args.insert(args.end(), {"--format", "original"});
    const RunResult r = runBinary(args, 60s);
    std::set<std::string> expectedFiles;
    for (const auto& e : entries) {
      // Both undecodable textures are recognised by name; either one failing is enough to make the
      // PNG run exit with 1.
      const bool broken = e.path.find("bad.wal") != std::string::npos || e.path.find("broken.wal") != std::string::npos;
      const std::string file = out + "/" + expectedOutput(e, png);
      auto served = srv.client()->Get("/api/export?id=" + std::to_string(e.id) + "&as=" + (png ? "png" : "original"));
      ASSERT_TRUE(served);
      if (png && broken) {
        EXPECT_EQ(served->status, 422);
        EXPECT_FALSE(fs::exists(file)) << file;
        // The server's reply without its last character must follow the texture's path in the
        // failure line, so both ways of exporting give the same reason.
        EXPECT_NE(r.err.find("failed: " + e.path + ": " + served->body.substr(0, served->body.size() - 1)),
                  std::string::npos)
            << r.err;
        continue;
      }
      // As stored bytes the broken files count as expected output too, since copying needs no
      // decoding.
      expectedFiles.insert(expectedOutput(e, png));
      EXPECT_EQ(served->status, 200) << e.path;
      EXPECT_EQ(libfix::readFile(file), served->body) << e.path;
    }
    // Comparing whole sets catches a surplus file as well as a missing one.
    EXPECT_EQ(filesBelow(out), expectedFiles);
    EXPECT_EQ(r.status, png ? 1 : 0) << r.err;
    EXPECT_NE(r.out.find("Wrote " + std::to_string(expectedFiles.size()) + " of " + std::to_string(entries.size()) +
                         " textures to " + out),
              std::string::npos)
        << r.out;
  }
  // Nothing was written beside the output folders: the unsafe member names never left them.
  std::set<std::string> top;
  for (const auto& f : fs::directory_iterator(tmp.path())) top.insert(f.path().filename().string());
  EXPECT_EQ(top, (std::set<std::string>{"install", "png", "orig"}));
  for (const auto& f : fs::recursive_directory_iterator(tmp.path())) {
    // Looks by bare file name through the whole tree, output folders included, so the unsafe
    // members may not turn up under a cleaned path either.
    const std::string name = f.path().filename().string();
    EXPECT_TRUE(name != "evil.wal" && name != "escape.wal" && name != "evil.png" && name != "escape.png") << f.path();
  }
}

TEST(ExtractCommand, MatchChoosesTexturesByEitherPath) {
  TempDir tmp;
  writeExtractInstall(tmp / "install");
  const struct {
    const char* glob;
    std::set<std::string> files;
  } cases[] = {
      {"textures/*.wal",
       {"baseq2/pak0.pak/textures/p.wal", "baseq2/pak0.pak/textures/broken.wal", "baseq2/z.pkz/textures/q.wal"}},
      {"*.PCX", {"baseq2/textures/b.pcx", "baseq2/pics/colormap.pcx", "baseq2/z.pkz/sub/t.pcx"}},
      {"baseq2/z.pkz/*", {"baseq2/z.pkz/textures/q.wal", "baseq2/z.pkz/sub/t.pcx"}},
      {"baseq2/textures/?.wal", {"baseq2/textures/a.wal"}},
      {"nothing*", {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.glob);
    // Each case writes to a fresh folder, or files of an earlier case would be counted and would
    // be refused as already existing.
    const std::string out = tmp / ("m" + std::to_string(n++));
    const RunResult r =
        runBinary({"extract", "--dir", tmp / "install", "--out", out, "--format", "original", "--match", c.glob}, 60s);
    // The original format lets the broken WAL in the first case succeed. A glob without a match is
    // not an error either: status 0 and no files.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesBelow(out), c.files);
  }
}

TEST(ExtractCommand, ExistingFilesStayUnlessForced) {
  TempDir tmp;
  writeExtractInstall(tmp / "install");
  const std::string out = tmp / "out";
  // In this install the glob fits a.wal alone; bad.wal ends in "d.wal".
  const std::vector<std::string> args = {"extract", "--dir", tmp / "install", "--out", out, "--match", "*a.wal"};
  ASSERT_EQ(runBinary(args, 60s).status, 0);
  const std::string target = out + "/baseq2/textures/a.png";
  // Replaces the extracted PNG with a marker text, so that a later overwrite can be told from an
  // untouched file.
  libfix::writeFile(target, "mine");
  const RunResult again = runBinary(args, 60s);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("failed: baseq2/textures/a.wal: " + target + " already exists (use --force to overwrite it)"),
            std::string::npos)
      << again.err;
  EXPECT_EQ(libfix::readFile(target), "mine");
  std::vector<std::string> forced = args;
  forced.push_back("--force");
  EXPECT_EQ(runBinary(forced, 60s).status, 0);
  EXPECT_EQ(libfix::readFile(target).substr(1, 3), "PNG");
  // No temporary file is left beside it either way.
  EXPECT_EQ(filesBelow(out), (std::set<std::string>{"baseq2/textures/a.png"}));
}

TEST(ExtractCommand, MipLevelMatchesPillowsReadingOfThePreview) {
  if (!fixtures::Pillow::available()) GTEST_SKIP() << "python3 with Pillow is not installed";
  TempDir tmp;
  const std::string install = tmp / "install";
  writeExtractInstall(install);
  // A WAL whose levels differ, so that a wrong level shows.
  libfix::writeFile(install + "/baseq2/textures/a.wal", fixtures::patternWAL(16, 8));
  ServerProcess srv({"-no-browser", "-port", "0", "-dir", install});
  ASSERT_TRUE(srv.started());
  // Zero stands for "not found", so the check after the loop relies on the server's ids being
  // positive.
  std::int64_t id = 0;
  for (const auto& e : serverEntries(srv)) {
    if (e.path == "baseq2/textures/a.wal") id = e.id;
  }
  ASSERT_GT(id, 0);
  for (int mip = 0; mip < 4; ++mip) {
    SCOPED_TRACE(mip);
    const std::string out = tmp / ("mip" + std::to_string(mip));
    ASSERT_EQ(runBinary({"extract", "--dir", install, "--out", out, "--match", "*/a.wal", "--mip", std::to_string(mip)}, 60s)
                  .status,
              0);
    auto preview = srv.client()->Get("/api/image?id=" + std::to_string(id) + "&mip=" + std::to_string(mip));
    ASSERT_TRUE(preview && preview->status == 200);
    // The decoded pixels are compared, not the files, so the two PNGs may be compressed
    // differently.
    const auto decoded = fixtures::Pillow::decode({libfix::readFile(out + "/baseq2/textures/a.png"), preview->body});
    ASSERT_TRUE(decoded[0] && decoded[1]);
    // The width halves per level: 16, 8, 4, 2.
    EXPECT_EQ(decoded[0]->width, 16 >> mip);
    EXPECT_EQ(decoded[0]->rgba, decoded[1]->rgba);
  }
}

TEST(ExtractCommand, RealGameFilesHaveTheColoursPillowFinds) {
  const fs::path real = VANTOREL_FIXTURES;
  if (!fs::exists(real / "colormap.pcx")) GTEST_SKIP() << "no real game files at " << real;
  if (!fixtures::Pillow::available()) GTEST_SKIP() << "python3 with Pillow is not installed";
  TempDir tmp;
  const std::string install = tmp / "q2";
  // The game files are copied into the layout of an install, with the colour map under pics, where
  // the command looks for its palette.
  for (const char* f : {"b_pv_v1a1.wal", "lavatest.wal", "watertest.wal", "idpak.pak"}) {
    fs::create_directories(install + "/baseq2");
    fs::copy_file(real / f, install + "/baseq2/" + f);
  }
  fs::create_directories(install + "/baseq2/pics");
  fs::copy_file(real / "colormap.pcx", install + "/baseq2/pics/colormap.pcx");
  ASSERT_EQ(runBinary({"extract", "--dir", install, "--out", tmp / "png"}, 60s).status, 0);
  ASSERT_EQ(runBinary({"extract", "--dir", install, "--out", tmp / "orig", "--format", "original"}, 60s).status, 0);
  // The macro is a string literal that joins its neighbours at compile time. The script gets the
  // palette first and then pairs of stored file and PNG.
  std::string command = fixtures::Pillow::python() + " " VANTOREL_SOURCE_DIR "/tests/batch/pillow_compare.py " +
                        (real / "colormap.pcx").string();
  std::size_t pairs = 0;
  for (const std::string& rel : filesBelow(tmp / "orig")) {
    const std::string png = tmp / ("png/" + rel.substr(0, rel.rfind('.')) + ".png");
    ASSERT_TRUE(fs::exists(png)) << png;
    // Single quotes keep the shell from splitting or expanding the names, which therefore must not
    // contain a single quote themselves.
    command += " '" + (tmp / ("orig/" + rel)) + "' '" + png + "'";
    ++pairs;
  }
  // A lower bound, so that a run that extracted little or nothing cannot pass on a handful of
  // pairs.
  EXPECT_GE(pairs, 12u) << "three loose WALs, the palette and the archive's seven WALs and two PCX";
  std::string report;
  // If the script cannot be started the report stays empty, and the count below fails.
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) report.append(buf, n);
    pclose(p);
  }
  EXPECT_EQ(report.find("differs"), std::string::npos) << report;
  std::size_t same = 0;
  // Counts the script's verdicts; moving one character on after a hit keeps the search from
  // finding the same one again.
  for (std::size_t at = 0; (at = report.find("same ", at)) != std::string::npos; ++at) ++same;
  // Needed beside the search for "differs", which an empty or cut-off report would also pass.
  EXPECT_EQ(same, pairs) << report;
}

}  // namespace
