// Preview and download replies written through the HTTP layer: an in-process server whose routes
// hand the bytes to serveImage and exportData, as the library and remote endpoints do.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "app/reply.h"
#include "imaging/png.h"
#include "common/limits.h"
#include "app/image_replies.h"
#include "support/imaging_fixtures.h"

namespace {

// Runs a real server on a free loopback port for each test. The handlers run on the server's
// threads and read wal_ and palette_ without a lock, so both are filled before listening starts
// and left alone afterwards. The requests of a test share one budget_.
class ServeOverHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    wal_ = fixtures::patternWAL(512, 256);
    palette_ = fixtures::testPalette();
    server_.Get("/image", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string format = req.get_param_value("format");
      writeReply(res, serveImage(req.get_param_value("mip"), req.get_param_value("thumb"), bytesFor(format), format,
                                 palette_, budget_));
    });
    server_.Get("/export", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string format = req.get_param_value("format");
      writeReply(res, exportData(bytesFor(format), req.get_param_value("name"), format, req.get_param_value("as"),
                                 palette_, budget_));
    });
    // Binding comes before the thread starts, so port_ is known to the test and a failed bind ends
    // the setup with no thread running.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing until the server runs.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind() return, and only then can join() finish. Destroying a
  // std::thread that is still joinable would end the program. The joinable() test covers a setup
  // that failed before the thread was started.
  void TearDown() override {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  // Every format but "wal" gets the same 12 bytes of text, so decoding them fails while the format
  // name still chooses the error.
  std::string bytesFor(const std::string& format) { return format == "wal" ? wal_ : std::string("not an image"); }

  // The result is false when no reply arrived at all, so it has to be tested before it is
  // dereferenced. An HTTP error status still counts as a reply.
  httplib::Result get(const std::string& path) {
    httplib::Client client("127.0.0.1", port_);
    return client.Get(path);
  }

  std::string wal_;
  Palette palette_{};
  MemoryBudget budget_{limits::kBudgetCapBytes, limits::kBudgetSmallBytes};
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// ASSERT macros need a function returning void, so a failed decode is recorded with EXPECT and a
// default Image is returned instead of reading a value that is not there.
Image pngBody(const httplib::Result& r) {
  Result<Image> image = decodePNG(r->body);
  EXPECT_TRUE(image.ok()) << image.error();
  return image.ok() ? *image : Image{};
}

TEST_F(ServeOverHttp, PreviewsAndThumbnails) {
  struct Case {
    const char* query;
    int width, height;
  };
  // Each mip level halves the sides: level 2 of 512x256 is 128x64, and level 7, which a WAL lacks,
  // falls back to the full picture. A thumbnail has a longest side of 220, so 512x256 becomes
  // 220x110. Level 2 is already smaller and is not enlarged. Only "1" asks for a thumbnail; "yes"
  // does not.
  for (const Case c : {Case{"format=wal", 512, 256}, Case{"format=wal&mip=2", 128, 64}, Case{"format=wal&mip=7", 512, 256},
                       Case{"format=wal&thumb=1", 220, 110}, Case{"format=wal&thumb=1&mip=1", 220, 110},
                       Case{"format=wal&thumb=1&mip=2", 128, 64}, Case{"format=wal&thumb=yes", 512, 256}}) {
    auto r = get(std::string("/image?") + c.query);
    ASSERT_TRUE(r) << c.query;
    EXPECT_EQ(r->status, 200) << c.query;
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(r->get_header_value("Cache-Control"), "private, max-age=1800");
    const Image image = pngBody(r);
    EXPECT_EQ(image.width, c.width) << c.query;
    EXPECT_EQ(image.height, c.height) << c.query;
  }
}

TEST_F(ServeOverHttp, DecodeFailuresArePlainText422) {
  // A failure must carry no Cache-Control, or a browser could keep the error for the half hour
  // meant for pictures.
  for (const char* query : {"format=png", "format=bmp", "format=webp"}) {
    auto r = get(std::string("/image?") + query);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 422);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(r->has_header("Cache-Control"));
  }
  // The two wordings differ: for "png" the bytes are not recognised, for "webp" the format itself
  // is refused.
  EXPECT_EQ(get("/image?format=png")->body, "image: unknown format\n");
  EXPECT_EQ(get("/image?format=webp")->body, "unsupported format webp\n");
  auto r = get("/export?format=tga&name=x.tga&as=png");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 422);
  EXPECT_EQ(r->body, "truncated TGA\n");  // 12 bytes, shorter than a TGA header
}

TEST_F(ServeOverHttp, Downloads) {
  // The download's extension follows the converted format, so "wall.wal" is offered as "wall.png".
  auto png = get("/export?format=wal&name=wall.wal&as=png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->status, 200);
  EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(png->get_header_value("Content-Disposition"), "attachment; filename=\"wall.png\"");
  const Image image = pngBody(png);
  EXPECT_EQ(image.width, 512);
  EXPECT_EQ(image.height, 256);

  // The name decodes to "wäll;.wal". The non-ASCII letter and the semicolon are dropped from the
  // quoted file name, leaving "wll.wal".
  auto original = get("/export?format=wal&name=w%C3%A4ll%3B.wal&as=original");
  ASSERT_TRUE(original);
  EXPECT_EQ(original->status, 200);
  EXPECT_EQ(original->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(original->get_header_value("Content-Disposition"), "attachment; filename=\"wll.wal\"");
  // EXPECT_TRUE on the comparison keeps a failure from printing the whole binary body, as
  // EXPECT_EQ would.
  EXPECT_TRUE(original->body == wal_);

  // Not decodable, but "original" never decodes.
  auto raw = get("/export?format=pcx&name=x.pcx&as=original");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->status, 200);
  EXPECT_EQ(raw->body, "not an image");
}

}  // namespace
