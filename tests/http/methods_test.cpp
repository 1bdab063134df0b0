// Request methods against the real binary: a route that takes one method refuses every other with
// 405 and its one-line reason; the other routes and the page answer whatever the method.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raw_http.h"
#include "support/server_process.h"

namespace {

class Methods : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(srv.started()) << srv.stderrText(); }
  RawResponse send(const std::string& method, const std::string& path) {
    // The application header lets POST requests past the guard; other methods do not need it.
    return rawRequest(srv.port(), method, path, {{"Host", srv.host()}, {"X-Vantorel", "1"}});
  }
  ServerProcess srv{{"-no-browser", "-port", "0"}};
};

TEST_F(Methods, ARouteOfOneMethodRefusesEveryOther) {
  struct Case {
    const char* path;
    const char* reason;  // the refusal's body
    std::vector<const char*> wrong;
  };
  const std::vector<const char*> notPost = {"GET", "PUT", "DELETE", "PATCH", "OPTIONS", "HEAD"};
  const std::vector<const char*> notGet = {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "HEAD"};
  const std::vector<Case> cases = {
      {"/api/open", "POST only\n", notPost},
      {"/api/pick-folder", "POST only\n", notPost},
      {"/api/quit", "POST only\n", notPost},
      {"/api/studio/preview", "POST only\n", notPost},
      {"/api/studio/export", "POST only\n", notPost},
      {"/api/studio/presets", "GET only\n", notGet},
      {"/api/session/events", "GET only\n", notGet},
  };
  for (const Case& c : cases) {
    for (const char* method : c.wrong) {
      SCOPED_TRACE(std::string(method) + " " + c.path);
      const RawResponse r = send(method, c.path);
      EXPECT_EQ(r.status, 405);
      EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
      // A HEAD reply carries the headers of the refusal without its body.
      EXPECT_EQ(r.body, std::string(method) == "HEAD" ? "" : c.reason);
    }
  }
  EXPECT_TRUE(srv.running()) << "a refused quit stopped the server";
}

TEST_F(Methods, OtherRoutesAnswerWhateverTheMethod) {
  struct Case {
    const char* path;
    int status;
    const char* type;
    std::string bodyStart;
  };
  const std::vector<Case> cases = {
      {"/api/status", 200, "application/json; charset=utf-8", "{\"count\":0,"},
      {"/api/entries", 200, "application/json; charset=utf-8", "null\n"},
      {"/api/image?id=1", 404, "text/plain; charset=utf-8", "texture not found\n"},
      {"/api/export?id=1", 404, "text/plain; charset=utf-8", "texture not found\n"},
      {"/api/texture?id=1", 404, "text/plain; charset=utf-8", "texture not found\n"},
      {"/api/remote-image?path=x.txt", 400, "text/plain; charset=utf-8", "invalid image path\n"},
      {"/studio.js", 200, "text/javascript; charset=utf-8", ""},
      {"/", 200, "text/html; charset=utf-8", "<!"},
      {"/nowhere", 404, "text/plain; charset=utf-8", "404 page not found\n"},
  };
  for (const Case& c : cases) {
    for (const char* method : {"GET", "POST", "PUT", "DELETE", "OPTIONS"}) {
      SCOPED_TRACE(std::string(method) + " " + c.path);
      const RawResponse r = send(method, c.path);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.header("Content-Type"), c.type);
      EXPECT_EQ(r.body.substr(0, c.bodyStart.size()), c.bodyStart);
      if (c.bodyStart.empty()) {
        EXPECT_FALSE(r.body.empty());
      }
    }
  }
}

}  // namespace
