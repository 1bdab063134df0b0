// The online archive endpoints of the running program against a loopback HTTPS archive.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>

#include <nlohmann/json.hpp>

#include "support/https_archive.h"
#include "support/imaging_fixtures.h"
#include "support/server_process.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Percent-encodes what is not a letter, a digit or one of - . _ ~ /. The slash stays as it is,
// while a backslash (0x5C) becomes %5C and a zero byte %00, so the refusal tests can send such
// characters through a URL.
std::string query(const std::string& value) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters twice: std::isalnum is undefined for negative values other than EOF,
  // and c >> 4 must give an index from 0 to 15.
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// An 8 x 8 WAL whose every pixel, at every level, is index 1.
std::string walOfIndexOne() {
  std::array<std::vector<std::uint8_t>, 4> levels;
  // The shift gives 64, 16, 4 and 1 pixels, the sizes of the 8 × 8, 4 × 4, 2 × 2 and 1 × 1 levels.
  // With the same index on all of them, a preview of any level has the same colour.
  for (int i = 0; i < 4; ++i) levels[i].assign(std::size_t(64 >> (2 * i)), 1);
  return fixtures::makeWAL(8, 8, levels);
}

// A colormap.pcx whose palette maps index 1 to rgb.
std::string colormapWith(std::array<std::uint8_t, 3> rgb) {
  // The palette holds three bytes per colour, so index 1 takes bytes 3 to 5. The rest stays black,
  // and a wrong index would therefore not show rgb.
  Palette p{};
  p[3] = rgb[0];
  p[4] = rgb[1];
  p[5] = rgb[2];
  return fixtures::makePCX(std::vector<std::uint8_t>(16, 0), 4, 4, &p);
}

// Pairs a loopback archive with the program under test. A test first fills the archive, then calls
// start(), and then sends requests through get() or http; counters and recorded targets in the
// archive show what the program asked for. The archive may still be changed after start(), which
// the palette tests use to let it recover.
class RemoteHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The archive speaks HTTPS, so without a certificate no test here could work; this message
    // names the reason.
    ASSERT_FALSE(testCertificate().certFile.empty()) << "the openssl command could not make a certificate";
    ASSERT_TRUE(archive.running());
  }
  void start(std::vector<std::string> extra = {}) {
    // The program is pointed at the loopback archive and given the test certificate as an
    // additional authority, so that it accepts the connection.
    std::vector<std::string> args = {"-no-browser", "-port", "0", "-remote-base", archive.base(), "-remote-ca",
                                     testCertificate().certFile};
    args.insert(args.end(), extra.begin(), extra.end());
    srv = std::make_unique<ServerProcess>(args);
    ASSERT_TRUE(srv->started()) << srv->stderrText();
    // Set only once the program has started, so a test has to call start() before it uses get() or
    // http.
    http = srv->client();
  }
  // Only `path` is encoded. `more` is appended as it is, so it must begin with & and be fit for a
  // URL already.
  httplib::Result get(const std::string& route, const std::string& path, const std::string& more = "") {
    return http->Get(route + "?path=" + query(path) + more);
  }
  // The RGBA of pixel (0, 0) of a PNG answer, read by Pillow.
  std::array<std::uint8_t, 4> firstPixel(const std::string& png) {
    // Pillow is a decoder independent of the program, so a mistake in the program's PNG writer
    // cannot cancel itself out. If decoding fails, the zero pixel returned differs from the
    // expected ones, which all have alpha 255.
    auto decoded = fixtures::Pillow::decode({png});
    EXPECT_TRUE(decoded[0].has_value());
    if (!decoded[0]) return {};
    return fixtures::pixel(*decoded[0], 0, 0);
  }

  // Declared first so that it is destroyed last: the client and the program go before the archive
  // they talk to.
  HttpsArchive archive;
  std::unique_ptr<ServerProcess> srv;
  std::unique_ptr<httplib::Client> http;
};

// Only folders and textures below the requested folder may remain. The parent, the path above it,
// the other host, the sort link, the fragment and the text file are dropped. Folders come first,
// and each group is sorted without regard to case, so alpha stands before Beta.
TEST_F(RemoteHttp, ListsATrickyIndexPage) {
  archive.setPage("textures/metal/", R"(<html><body><pre>
<a href="../">Parent Directory</a>
<a href='/~quake2/baseq2/textures/'>root</a>
<a href="https://evil.example/x.wal">absolute</a>
<a href="?C=N;O=D">Name</a> <a href="#top">top</a>
<a href="rust%20y.wal">rust y.wal</a>
<a href='Tom&amp;Jerry.PCX'>Tom &amp; Jerry</a>
<a href="zeta.png"><img src="/icons/image2.gif" alt="[IMG]"></a>
<a href="zeta.png">zeta text</a>
<A HREF="Beta/">Beta/</A>
<a href="alpha/">alpha/</a>
<a href="readme.txt">readme.txt</a>
<a href="a.wal">a.wal</a>
</pre></body></html>)");
  start();
  // Asked for without the closing slash; the reply's path has it added.
  auto res = get("/api/remote-list", "textures/metal");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
  // "&" is written as \u0026 inside JSON strings.
  EXPECT_NE(res->body.find(R"("Tom \u0026 Jerry")"), std::string::npos) << res->body;
  // The name is the link text and the path comes from the decoded href, so Tom & Jerry belongs to
  // Tom&Jerry.PCX. zeta.png is linked twice and listed once: the first link has only an image, so
  // the file name serves as its name and the later text is not used.
  const json want = json::parse(R"({"items":[
    {"name":"alpha/","path":"textures/metal/alpha/","directory":true,"format":""},
    {"name":"Beta/","path":"textures/metal/Beta/","directory":true,"format":""},
    {"name":"a.wal","path":"textures/metal/a.wal","directory":false,"format":"wal"},
    {"name":"rust y.wal","path":"textures/metal/rust y.wal","directory":false,"format":"wal"},
    {"name":"Tom & Jerry","path":"textures/metal/Tom&Jerry.PCX","directory":false,"format":"pcx"},
    {"name":"zeta.png","path":"textures/metal/zeta.png","directory":false,"format":"png"}
  ],"path":"textures/metal/"})");
  // This comparison ignores the order of keys, because parsed JSON objects compare by content. The
  // order is therefore checked on the raw text below.
  EXPECT_EQ(json::parse(res->body), want);
  // The key order of the reply is fixed.
  EXPECT_EQ(res->body.rfind(R"({"items":[{"name":"alpha/","path":"textures/metal/alpha/","directory":true,"format":""},)", 0),
            0u);

  // The item with a space is fetched with %20 again.
  archive.setFile("textures/metal/rust y.wal", walOfIndexOne());
  // The space travels as %20 to the program, which decodes it and has to encode it anew for the
  // archive.
  auto file = get("/api/remote-export", "textures/metal/rust y.wal", "&as=original");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  const auto targets = archive.targets();
  // The recorded targets are the request lines as sent, so this shows the encoding itself; a
  // status of 200 alone would not.
  EXPECT_NE(std::find(targets.begin(), targets.end(), "/~quake2/baseq2/textures/metal/rust%20y.wal"), targets.end());
}

TEST_F(RemoteHttp, EmptyParameterListsTheTexturesFolder) {
  archive.setPage("textures/", "<p>no links</p>");
  start();
  // A missing parameter, an empty one and the folder without its slash must all lead to textures/.
  // http is used directly because get() would add a path parameter each time.
  for (const std::string route : {"/api/remote-list", "/api/remote-list?path=", "/api/remote-list?path=textures"}) {
    auto res = http->Get(route);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(json::parse(res->body), json::parse(R"({"items":[],"path":"textures/"})")) << route;
  }
}

// Separates two kinds of failure. A bad path is refused with 400 before a request goes out, while
// an error from the archive becomes 502 with the archive's own status in the text.
TEST_F(RemoteHttp, RefusalsAndArchiveFailures) {
  archive.setFile("textures/m/a.wal", walOfIndexOne());
  start();
  struct Case {
    std::string route, path;
    int status;
    std::string body;
  };
  // The prefix is compared with regard to case, so Textures/metal is refused. The length 12 keeps
  // the zero byte inside the string, which would otherwise end at "textures/a". The # is sent as
  // %23, so it reaches the check and is not cut off as a fragment.
  const Case refused[] = {
      {"/api/remote-list", "textures/../pics", 400, "path must be inside textures\n"},
      {"/api/remote-list", "pics/", 400, "path must be inside textures\n"},
      {"/api/remote-list", "Textures/metal", 400, "path must be inside textures\n"},
      {"/api/remote-list", "textures\\metal", 400, "invalid remote path\n"},
      {"/api/remote-list", "textures/a:b", 400, "invalid remote path\n"},
      {"/api/remote-list", std::string("textures/a\0b", 12), 400, "invalid remote path\n"},
      {"/api/remote-image", "pics/colormap.pcx", 400, "invalid image path\n"},
      {"/api/remote-image", "textures/readme.txt", 400, "invalid image path\n"},
      {"/api/remote-image", "textures/", 400, "invalid image path\n"},
      {"/api/remote-image", "textures/x.wal#", 400, "invalid image path\n"},
      {"/api/remote-export", "textures/../../x.wal", 400, "invalid image path\n"},
  };
  for (const auto& c : refused) {
    auto res = get(c.route, c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.route << " " << c.path;
    EXPECT_EQ(res->body, c.body) << c.route << " " << c.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  }
  // None of these reached the archive.
  EXPECT_TRUE(archive.targets().empty());

  for (const std::string route : {"/api/remote-list", "/api/remote-image", "/api/remote-export"}) {
    // The list route needs a folder and the other two need a texture name. With the wrong kind the
    // path check would answer 400 and the archive would not be asked.
    auto res = get(route, route == "/api/remote-list" ? "textures/none/" : "textures/none.wal");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 502) << route;
    EXPECT_EQ(res->body, "remote HTTP 404\n") << route;
  }
  HttpsArchive::Answer broken;
  broken.status = 500;
  archive.set("textures/broken/", broken);
  auto res = get("/api/remote-list", "textures/broken");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 502);
  EXPECT_EQ(res->body, "remote HTTP 500\n");
}

// Checks both limits on redirects: their number, with three followed and a fourth refused, and
// their host, which must stay the same.
TEST_F(RemoteHttp, RedirectPolicy) {
  // textures/r<k>/ redirects k times within the host before reaching the page.
  for (int k : {3, 4}) {
    const std::string dir = "textures/r" + std::to_string(k);
    for (int i = 0; i < k; ++i) {
      HttpsArchive::Answer a;
      a.status = 302;
      // Answer i points at hop i + 1. For k = 3 the way is r3/, hop1, hop2, hop3, and the last of
      // these is the page.
      a.location = archive.base() + dir + "/hop" + std::to_string(i + 1) + "/";
      // The first answer sits at the folder itself, the others at the hop that the answer before
      // them named.
      archive.set(i == 0 ? dir + "/" : dir + "/hop" + std::to_string(i) + "/", a);
    }
    archive.setPage(dir + "/hop" + std::to_string(k) + "/", R"(<a href="x.wal">x</a>)");
  }
  HttpsArchive::Answer away;
  away.status = 301;
  // The same archive under another host name. The refusal must come from comparing names, since
  // the address could well be reached.
  away.location = archive.baseWithHost("localhost") + "textures/away/";
  archive.set("textures/away/", away);
  start();

  auto three = get("/api/remote-list", "textures/r3");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->status, 200) << three->body;
  // The listing keeps the folder that was asked for.
  EXPECT_EQ(json::parse(three->body)["items"][0]["path"], "textures/r3/x.wal");

  auto four = get("/api/remote-list", "textures/r4");
  ASSERT_TRUE(four);
  EXPECT_EQ(four->status, 502);
  // Only the end is compared, because the message may have the failed request in front of it.
  EXPECT_TRUE(four->body.ends_with("too many redirects\n")) << four->body;
  // The redirect to hop4 was received but not followed, so the limit acts before the request and
  // not after it.
  EXPECT_EQ(archive.hits("textures/r4/hop4/"), 0);

  const int before = static_cast<int>(archive.targets().size());
  auto other = get("/api/remote-list", "textures/away");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 502);
  EXPECT_TRUE(other->body.ends_with("unexpected redirect host\n")) << other->body;
  // One more target than before proves that the other host name was not contacted, as it would
  // have been counted by the same archive.
  EXPECT_EQ(static_cast<int>(archive.targets().size()), before + 1);  // only the first request
}

// Follows the palette through three stages by counting its requests: missing, found, and changed
// later in the archive. Pixel (0, 0) tells which palette was used, because the texture holds only
// index 1.
TEST_F(RemoteHttp, ArchivePaletteFetchedOnceAfterGreyWhileMissing) {
  archive.setFile("textures/m/a.wal", walOfIndexOne());
  archive.setFile("textures/m/p.png", "");  // only its palette lookup matters here
  // Failures are not remembered here: every lookup asks the archive again.
  start({"-remote-palette-retry", "0"});
  if (!fixtures::Pillow::available()) GTEST_SKIP() << "python3 with PIL is needed to read the previews";

  // No palette anywhere: index 1 shows as grey 1.
  auto grey = get("/api/remote-image", "textures/m/a.wal");
  ASSERT_TRUE(grey);
  ASSERT_EQ(grey->status, 200) << grey->body;
  EXPECT_EQ(grey->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(firstPixel(grey->body), (std::array<std::uint8_t, 4>{1, 1, 1, 255}));
  EXPECT_EQ(archive.hits("pics/colormap.pcx"), 1);

  // A PNG path looks the palette up too (and fails to decode: 422).
  auto png = get("/api/remote-image", "textures/m/p.png");
  ASSERT_TRUE(png);
  // The file is empty, so decoding fails, but the palette count still rises to 2: the lookup does
  // not depend on the file's format or on the decoder.
  EXPECT_EQ(png->status, 422);
  EXPECT_EQ(archive.hits("pics/colormap.pcx"), 2);

  // The archive recovers: its palette is used and kept.
  archive.setFile("pics/colormap.pcx", colormapWith({200, 40, 10}));
  // The first of these requests fetches the palette, the other two find it kept. The thumbnail and
  // level 2 must show the same colour as the full image.
  for (const std::string more : {"", "&thumb=1", "&mip=2"}) {
    auto res = get("/api/remote-image", "textures/m/a.wal", more);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(firstPixel(res->body), (std::array<std::uint8_t, 4>{200, 40, 10, 255})) << more;
  }
  auto exported = get("/api/remote-export", "textures/m/a.wal", "&as=png");
  ASSERT_TRUE(exported);
  ASSERT_EQ(exported->status, 200);
  EXPECT_EQ(firstPixel(exported->body), (std::array<std::uint8_t, 4>{200, 40, 10, 255}));
  // Even when the archive changes its file later, the kept palette stays.
  archive.setFile("pics/colormap.pcx", colormapWith({1, 2, 3}));
  auto again = get("/api/remote-image", "textures/m/a.wal");
  ASSERT_TRUE(again);
  EXPECT_EQ(firstPixel(again->body), (std::array<std::uint8_t, 4>{200, 40, 10, 255}));
  // Two lookups that failed and one that succeeded. The previews, the export and the change of the
  // archive's file added none.
  EXPECT_EQ(archive.hits("pics/colormap.pcx"), 3);
}

// Starts with a palette only in the local folder and then adds one to the archive. The preview
// must change from the local colour to the archive's, which shows that the local one is used just
// while the other is missing.
TEST_F(RemoteHttp, LocalPaletteIsTheFallback) {
  const fixtures::TempFolder folder;
  const std::string& dir = folder.path();
  std::filesystem::create_directories(dir + "/pics");
  fixtures::writeFile(dir + "/pics/colormap.pcx", colormapWith({30, 60, 90}));
  archive.setFile("textures/m/a.wal", walOfIndexOne());
  // The retry time of 0 is needed for the second half: with a remembered failure, the archive's
  // new palette would not be asked for.
  start({"-dir", dir, "-remote-palette-retry", "0"});
  if (!fixtures::Pillow::available()) GTEST_SKIP() << "python3 with PIL is needed to read the previews";
  auto status = http->Get("/api/status");
  ASSERT_TRUE(status);
  // Makes sure that the program found the local palette; otherwise a wrong colour below could not
  // be told from a folder that was not read.
  ASSERT_TRUE(json::parse(status->body)["palette"].get<bool>()) << status->body;

  auto local = get("/api/remote-image", "textures/m/a.wal");
  ASSERT_TRUE(local);
  ASSERT_EQ(local->status, 200) << local->body;
  // The archive has no colormap yet, so this colour can come only from the local file.
  EXPECT_EQ(firstPixel(local->body), (std::array<std::uint8_t, 4>{30, 60, 90, 255}));

  archive.setFile("pics/colormap.pcx", colormapWith({200, 40, 10}));
  auto remote = get("/api/remote-image", "textures/m/a.wal");
  ASSERT_TRUE(remote);
  EXPECT_EQ(firstPixel(remote->body), (std::array<std::uint8_t, 4>{200, 40, 10, 255}));
}

// Repeats the colour check with a real texture and a real palette, where indices and colours are
// not made up by the helpers above.
TEST_F(RemoteHttp, RealGameTextureWithTheArchivesColormap) {
  const std::string fx = VANTOREL_FIXTURES;
  if (!std::filesystem::exists(fx + "/colormap.pcx")) GTEST_SKIP() << "no Quake II fixtures at " << fx;
  if (!fixtures::Pillow::available()) GTEST_SKIP() << "python3 with PIL is needed to read the previews";
  const std::string wal = fixtures::readFile(fx + "/b_pv_v1a1.wal");
  archive.setFile("pics/colormap.pcx", fixtures::readFile(fx + "/colormap.pcx"));
  archive.setFile("textures/e1u1/b_pv_v1a1.wal", wal);
  start();
  auto res = get("/api/remote-image", "textures/e1u1/b_pv_v1a1.wal");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  // The colour of pixel (0, 0) is the palette.txt line of the index stored at offset 100.
  const int index = static_cast<unsigned char>(wal[100]);
  std::ifstream lines(fx + "/palette.txt");
  int r = -1, g = -1, b = -1;
  // Reads index + 1 lines and keeps the last one, since the first line belongs to index 0: index 2
  // takes three reads.
  for (int i = 0; i <= index; ++i) lines >> r >> g >> b;
  EXPECT_EQ(firstPixel(res->body),
            (std::array<std::uint8_t, 4>{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 255}));
}

TEST_F(RemoteHttp, DownloadsOriginalAndPng) {
  const std::string wal = walOfIndexOne();
  archive.setFile("textures/metal/a.wal", wal);
  archive.setFile("pics/colormap.pcx", colormapWith({5, 6, 7}));
  start();
  auto original = get("/api/remote-export", "textures/metal/a.wal", "&as=original");
  ASSERT_TRUE(original);
  ASSERT_EQ(original->status, 200);
  // The original must come back byte for byte, without passing through the decoder.
  EXPECT_EQ(original->body, wal);
  EXPECT_EQ(original->get_header_value("Content-Disposition"), "attachment; filename=\"a.wal\"");
  auto png = get("/api/remote-export", "textures/metal/a.wal", "&as=png");
  ASSERT_TRUE(png);
  ASSERT_EQ(png->status, 200);
  EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
  // The download is named after the last part of the path, with its extension replaced by .png.
  EXPECT_EQ(png->get_header_value("Content-Disposition"), "attachment; filename=\"a.png\"");
  EXPECT_EQ(png->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // A broken texture: 422 with the decoder's message, for previews and PNG downloads alike.
  archive.setFile("textures/metal/bad.wal", "short");
  // Five bytes cannot hold a WAL header. The archive did answer, so the status is 422 for an
  // unusable file and not 502.
  for (const std::string route : {"/api/remote-image", "/api/remote-export"}) {
    auto res = get(route, "textures/metal/bad.wal", "&as=png");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 422) << route;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  }
}

// Tests both sides of the limit: 33,554,432 bytes pass and one byte more gives 413.
TEST_F(RemoteHttp, FileLimitIs32MiB) {
  const std::size_t limit = 32u * 1024u * 1024u;
  archive.setFile("textures/exact.png", std::string(limit, 'e'));
  archive.setFile("textures/over.png", std::string(limit + 1, 'o'));
  archive.setFile("pics/colormap.pcx", colormapWith({5, 6, 7}));
  start();
  // Asking for the original avoids decoding, which these filler bytes would not survive despite
  // their .png name.
  auto exact = get("/api/remote-export", "textures/exact.png", "&as=original");
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->status, 200);
  EXPECT_EQ(exact->body.size(), limit);
  for (const std::string route : {"/api/remote-image", "/api/remote-export"}) {
    auto over = get(route, "textures/over.png", "&as=original");
    ASSERT_TRUE(over);
    // The preview route also gives 413 and not 422, so the size is judged before the content is
    // decoded.
    EXPECT_EQ(over->status, 413) << route;
    EXPECT_EQ(over->body, "remote image too large\n") << route;
  }
}

// Holds one listing open at the archive and shows that the program still answers a status request
// and another listing in the meantime.
TEST_F(RemoteHttp, StalledArchiveBlocksNothingElse) {
  HttpsArchive::Answer stall;
  stall.stallBeforeHeaders = true;
  stall.body = R"(<a href="late.wal">late</a>)";
  archive.set("textures/slow/", stall);
  archive.setPage("textures/fast/", R"(<a href="f.wal">f</a>)");
  start();
  // The slow request gets a client of its own, so that http stays free for the requests sent while
  // it waits. It is declared before the future, whose destructor waits for the thread, and so
  // outlives the thread's use of it.
  auto slowClient = srv->client();
  // launch::async is required: a deferred call would not begin until get(), and the archive would
  // wait for a request that was never sent.
  auto slow = std::async(std::launch::async, [&] { return slowClient->Get("/api/remote-list?path=textures/slow"); });
  // Waits until the archive has received the slow request. Without this the quick ones might be
  // answered before anything is stalled, and the test would prove nothing.
  ASSERT_TRUE(archive.waitForHits("textures/slow/", 1, 10s));
  auto status = http->Get("/api/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  auto fast = get("/api/remote-list", "textures/fast");
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->status, 200);
  EXPECT_EQ(json::parse(fast->body)["items"].size(), 1u);
  // Has to come before slow.get(), which would otherwise wait for an answer that the archive is
  // still holding back.
  archive.releaseStalls();
  auto late = slow.get();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 200);
  EXPECT_EQ(json::parse(late->body)["items"][0]["name"], "late");
}

TEST_F(RemoteHttp, AFailedPaletteFetchIsRemembered) {
  archive.setFile("textures/m/a.wal", walOfIndexOne());
  // Started without the retry option, unlike the earlier palette tests, so the default time for
  // remembering a failure applies.
  start();
  if (!fixtures::Pillow::available()) GTEST_SKIP() << "python3 with PIL is needed to read the previews";
  auto first = get("/api/remote-image", "textures/m/a.wal");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200) << first->body;
  EXPECT_EQ(archive.hits("pics/colormap.pcx"), 1);
  // The archive could answer now, but the failure is remembered for a minute: grey, no new fetch.
  archive.setFile("pics/colormap.pcx", colormapWith({200, 40, 10}));
  for (const std::string more : {"", "&thumb=1"}) {
    auto res = get("/api/remote-image", "textures/m/a.wal", more);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(firstPixel(res->body), (std::array<std::uint8_t, 4>{1, 1, 1, 255})) << more;
  }
  // Still the single request from the first preview, although the archive has had a palette since
  // then.
  EXPECT_EQ(archive.hits("pics/colormap.pcx"), 1);
}

// An archive whose palette never answers holds no image back for the client's whole time limit
// (18 s): the one fetch in flight is shared, and the images are made with the local palette
// meanwhile; the failure, once it comes, is remembered.
TEST_F(RemoteHttp, StalledPaletteDoesNotSerialiseImages) {
  const fixtures::TempFolder folder;
  const std::string& dir = folder.path();
  std::filesystem::create_directories(dir + "/pics");
  fixtures::writeFile(dir + "/pics/colormap.pcx", colormapWith({30, 60, 90}));
  HttpsArchive::Answer stalled;
  // The stalled answer carries another colour than the local file, so a preview made with it would
  // be noticed.
  stalled.body = colormapWith({200, 40, 10});
  stalled.stallBeforeHeaders = true;
  archive.set("pics/colormap.pcx", stalled);
  // Five separate textures, so that each request needs an image of its own.
  for (int i = 0; i < 5; ++i) archive.setFile("textures/m/a" + std::to_string(i) + ".wal", walOfIndexOne());
  start({"-dir", dir});
  if (!fixtures::Pillow::available()) GTEST_SKIP() << "python3 with PIL is needed to read the previews";

  const auto began = std::chrono::steady_clock::now();
  std::vector<std::future<std::pair<int, std::string>>> thumbs;
  for (int i = 0; i < 5; ++i) {
    thumbs.push_back(std::async(std::launch::async, [this, i] {
      auto client = srv->client();
      // Longer than the 18 s of a stalled fetch, so that an image held behind one arrives late and
      // fails the time check, rather than ending as a client timeout.
      client->set_read_timeout(60, 0);
      auto res = client->Get("/api/remote-image?path=textures/m/a" + std::to_string(i) + ".wal&thumb=1");
      // Status 0 stands for no answer at all. The result is turned into plain values here because
      // the client ends with the thread.
      return res ? std::make_pair(res->status, res->body) : std::make_pair(0, std::string());
    }));
  }
  for (auto& t : thumbs) {
    const auto [status, body] = t.get();
    ASSERT_EQ(status, 200) << body;
    EXPECT_EQ(firstPixel(body), (std::array<std::uint8_t, 4>{30, 60, 90, 255}));
  }
  // Before the 18 s one stalled fetch lasts: an image held behind it could not be answered sooner
  // (they took 18, 36, 54, 71 and 89 s one after the other). A busy machine only needs the margin.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 18s);
  // Five images needed a palette at about the same time, and the archive saw one request for it.
  EXPECT_EQ(archive.hits("pics/colormap.pcx"), 1);
  // A status request is not held up either.
  auto status = http->Get("/api/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
}

// A certificate file that was asked for but cannot be read must end the program with status 1 and
// name the path, rather than let it run without the file.
TEST(RemoteStartup, UnreadableCertificateFileStopsStartUp) {
  const RunResult r = runBinary({"-no-browser", "-port", "0", "-remote-ca", "/nonexistent/extra-ca.pem"}, 20s);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("/nonexistent/extra-ca.pem"), std::string::npos) << r.err;
}

// Only a regular file is read as the certificate file: a pipe would block start-up for good, so it
// is refused at once, like a folder.
TEST(RemoteStartup, CertificateFileMustBeARegularFile) {
  const fixtures::TempFolder folder;
  const std::string& dir = folder.path();
  // With an empty folder name the pipe below would be created at the root of the file system.
  ASSERT_FALSE(dir.empty());
  const std::string fifo = dir + "/ca.pem";
  // Opening a pipe for reading blocks until a writer opens it, and none does here. The program
  // therefore has to look at the kind of file before it opens or reads it in the usual way.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {fifo, "remote CA: read " + fifo + ": not a regular file"},
      {dir, "remote CA: read " + dir + ": Is a directory"},
  };
  for (const auto& c : cases) {
    // Adds the path to each failure message, since both cases run through the same lines.
    SCOPED_TRACE(c.path);
    const auto began = std::chrono::steady_clock::now();
    const RunResult r = runBinary({"-no-browser", "-port", "0", "-remote-ca", c.path}, 20s);
    EXPECT_EQ(r.status, 1);
    // The bound lies under the 20 s given to runBinary, so a start-up that hangs on the pipe fails
    // here whatever its exit status is.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 15s);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
