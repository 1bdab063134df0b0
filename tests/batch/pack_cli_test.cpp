// "vantorel pack" against the real binary: the same archive as the page's export of the same
// request apart from the manifest's time stamp; failures leave no file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "batch/batch_support.h"
#include "support/raw_http.h"
#include "support/server_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using libfix::TempDir;

// Feeds this one recipe to the pack command as a file and to a running server inside a request,
// then compares the two ZIPs member by member and, up to the manifest, byte by byte. The manifest
// records when it was made, so manifestWithoutTime takes that key out before the comparison. The
// second test runs requests that must fail, checks that the folder holds just the files it held
// before, and ends with --force replacing an existing file.
const std::string kPackRecipe =
    R"({"name":"hull_plate","style":"panel","theme":"navy","size":64,"seed":4242,"wear":0.5,"grime":0.25,)"
    R"("accent":0.4,"flags":1,"contents":8,"value":120,"animName":""})";

// The manifest without its "generated" time stamp.
nlohmann::ordered_json manifestWithoutTime(const std::string& text) {
  // The ordered JSON type keeps the keys in file order, so two manifests with the same keys in
  // another order count as different.
  auto j = nlohmann::ordered_json::parse(text);
  // Checked first because erase accepts a missing key silently, and a manifest without a time
  // stamp would go unnoticed.
  EXPECT_TRUE(j.contains("generated"));
  j.erase("generated");
  return j;
}

TEST(PackCommand, SameArchiveAsTheHttpExport) {
  TempDir tmp;
  const std::string install = tmp / "q2";
  libfix::writeFile(install + "/baseq2/pics/colormap.pcx", libfix::pcxBytes(4, 4, libfix::testPalette(3), 0));
  libfix::writeFile(tmp / "r.vantorel.json", kPackRecipe);
  ServerProcess srv({"-no-browser", "-port", "0", "-dir", install});
  ASSERT_TRUE(srv.started()) << srv.stderrText();
  for (const bool wal : {true, false}) {
    SCOPED_TRACE(wal);
    // The recipe is spliced in as a JSON object, not as a quoted string, so both sides work from
    // the same text.
    const std::string body =
        std::string(R"({"mode":"single","includeWAL":)") + (wal ? "true" : "false") + R"(,"single":)" + kPackRecipe + "}";
    const RawResponse http = rawRequest(
        srv.port(), "POST", "/api/studio/export",
        {{"Host", srv.host()}, {"X-Vantorel", "1"}, {"Content-Type", "application/json"}}, body, 120s);
    ASSERT_EQ(http.status, 200) << http.body;
    // zipMembers opens its archive by path, so the reply has to be on disk.
    libfix::writeFile(tmp / "http.zip", http.body);
    const std::string out = tmp / (wal ? "wal.zip" : "nowal.zip");
    std::vector<std::string> args = {"pack", "--mode", "single", "--recipe", tmp / "r.vantorel.json", "--out", out};
    // The command takes the palette from the folder the server also uses. Without WAL files no
    // palette is needed, and the run shows that none is asked for.
    if (wal) args.insert(args.end(), {"--dir", install});
    else args.push_back("--no-wal");
    const RunResult r = runBinary(args, 120s);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cli = libfix::readFile(out);
    // The deflated manifest may take a byte more or less with other digits in its time stamp, so
    // the archives' sizes are not compared; their members and everything before the manifest are.
    const auto a = batchfix::zipMembers(out);
    const auto b = batchfix::zipMembers(tmp / "http.zip");
    ASSERT_EQ(a.size(), b.size());
    // The one member of difference is the WAL file.
    ASSERT_EQ(a.size(), wal ? 8u : 7u);
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].first, b[i].first);
      if (a[i].first.ends_with("/manifest.json")) {
        EXPECT_EQ(manifestWithoutTime(a[i].second), manifestWithoutTime(b[i].second));
      } else {
        EXPECT_EQ(a[i].second, b[i].second) << a[i].first;
      }
    }
    // Before the manifest member's local header (30 bytes, then its name), not one byte differs.
    const std::size_t manifestName = cli.find("/manifest.json");
    ASSERT_NE(manifestName, std::string::npos);
    const std::size_t manifestAt = cli.rfind("PK\x03\x04", manifestName);
    ASSERT_NE(manifestAt, std::string::npos);
    std::size_t firstDiff = 0;
    while (firstDiff < cli.size() && firstDiff < http.body.size() && cli[firstDiff] == http.body[firstDiff]) ++firstDiff;
    // The first difference may already lie in the manifest's header, as its checksum and size can
    // change with the time stamp, but not before it. If one archive is the start of the other, the
    // loop stops at the shorter one's end.
    EXPECT_GE(firstDiff, manifestAt) << "the archives differ before the manifest";
  }
}

TEST(PackCommand, FailuresLeaveNoFile) {
  TempDir tmp;
  libfix::writeFile(tmp / "pal.pcx", libfix::pcxBytes(4, 4, libfix::testPalette(3), 0));
  libfix::writeFile(tmp / "badname.vantorel.json", R"({"name":"Bad Name","style":"panel","theme":"navy","size":64})");
  libfix::writeFile(tmp / "notjson.vantorel.json", "{nope");
  libfix::writeFile(tmp / "r.vantorel.json", kPackRecipe);
  libfix::writeFile(tmp / "taken.zip", "keep me");
  // Each message is matched as a fragment, so a case can stop where wording from another library
  // begins, as after the path of notjson.vantorel.json.
  const struct {
    std::vector<std::string> args;
    std::string out, message;
  } cases[] = {
      {{"--recipe", tmp / "badname.vantorel.json"}, tmp / "a.zip",
       "Texture name must be 2\u201322 lowercase letters, digits or underscores, starting with a letter"},
      {{"--recipe", tmp / "notjson.vantorel.json"}, tmp / "b.zip", tmp / "notjson.vantorel.json: "},
      {{"--recipe", tmp / "missing.json"}, tmp / "c.zip", "open " + tmp / "missing.json" + ": No such file or directory"},
      {{"--recipe", tmp / "r.vantorel.json"}, tmp / "taken.zip",
       tmp / "taken.zip" + " already exists (use --force to overwrite it)"},
      {{"--recipe", tmp / "r.vantorel.json"}, tmp / "nofolder/d.zip", "create " + tmp / "nofolder/d.zip" + ": No such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    // Palette and mode are valid in every case, so the recipe or the output path is what fails.
    std::vector<std::string> args = {"pack", "--mode", "single", "--palette", tmp / "pal.pcx", "--out", c.out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = runBinary(args, 120s);
    // The command line itself is well formed, hence 1 and not the 2 of a usage error.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("vantorel pack: " + c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(libfix::readFile(tmp / "taken.zip"), "keep me");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp.path())) left.push_back(e.path().filename().string());
  // The order of a directory iterator is unspecified. The full listing is compared so that a
  // leftover temporary file fails the test just like an unfinished ZIP.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"badname.vantorel.json", "notjson.vantorel.json", "pal.pcx", "r.vantorel.json",
                                            "taken.zip"}));
  // With --force the existing file is replaced by the pack.
  const RunResult forced = runBinary({"pack", "--mode", "single", "--no-wal", "--recipe", tmp / "r.vantorel.json", "--out",
                                      tmp / "taken.zip", "--force"},
                                     120s);
  EXPECT_EQ(forced.status, 0) << forced.err;
  // Every ZIP with members starts with the letters PK, so this tells the pack from the marker
  // text.
  EXPECT_EQ(libfix::readFile(tmp / "taken.zip").substr(0, 2), "PK");
}

}  // namespace
