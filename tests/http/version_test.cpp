// The version texts against the real binary: the page's, written into the page and its scripts by
// the build, the studio's in its presets reply, and none of the build's placeholders left behind.
#include <gtest/gtest.h>

#include <string>

#include "support/raw_http.h"
#include "support/server_process.h"

namespace {

class Versions : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(srv.started()) << srv.stderrText(); }
  ServerProcess srv{{"-no-browser", "-port", "0"}};
};

TEST_F(Versions, ServedTextsCarryTheirVersions) {
  struct Case {
    const char* path;
    const char* text;
  };
  const Case cases[] = {
      {"/", "VIEWER + ADVANCED ARTIST WORKSPACE \xC2\xB7 1.4.4"},
      {"/", "<span>Vantorel v1.4.4</span>"},
      {"/", "TEXTURE WORKSHOP \xC2\xB7 1.4.4"},
      {"/", "Vantorel 1.4.4 \xC2\xB7 portable \xC2\xB7 local-only"},
      {"/studio.js", "const PAGE_VERSION = \"1.4.4\";"},
      {"/api/studio/presets", "\"studioVersion\":\"1.4.1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + std::string(" ") + c.text);
    const RawResponse r = rawRequest(srv.port(), "GET", c.path, {{"Host", srv.host()}});
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
    EXPECT_NE(r.body.find(c.text), std::string::npos);
  }
}

TEST_F(Versions, NoPlaceholderIsLeftInThePageOrItsScripts) {
  for (const char* path : {"/", "/studio.js", "/paint.js", "/ux.js"}) {
    SCOPED_TRACE(path);
    const RawResponse r = rawRequest(srv.port(), "GET", path, {{"Host", srv.host()}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body.find("@VANTOREL_"), std::string::npos);
  }
}

}  // namespace
