/*
 * Checks how JSON values, errors and finished Reply objects end up in an httplib::Response. JSON
 * goes through jsonText, which settles escaping and invalid bytes, and respond adds the newline
 * and content type. Failures take their status from the ErrorKind, whether they are written
 * directly by fail or first turned into a Reply by Reply::text. The responses are plain local
 * objects, so no server is needed.
 */
#include <gtest/gtest.h>

#include "app/reply.h"
#include "library/entry.h"

namespace {

TEST(JsonText, EscapesMarkupCharactersInsideStrings) {
  nlohmann::ordered_json j;
  j["root"] = "C:/Games/Tom & Jerry <Q2>";
  j["n"] = 1;
  // The escapes stand for the same characters, so a JSON parser gives back the original text.
  // "root" stays before "n" because ordered_json keeps insertion order; plain nlohmann::json would
  // sort the keys.
  EXPECT_EQ(jsonText(j), "{\"root\":\"C:/Games/Tom \\u0026 Jerry \\u003cQ2\\u003e\",\"n\":1}");
}

TEST(JsonText, KeepsUtf8RawAndReplacesInvalidBytes) {
  // The byte 0xFF cannot occur in UTF-8, and nlohmann's default dump throws on it. Here it must
  // become U+FFFD, the bytes EF BF BD, while the valid arrow passes unchanged.
  nlohmann::ordered_json j = nlohmann::ordered_json::array({"pak0.pak \xE2\x86\x92 a.wal", std::string("bad\xff")});
  EXPECT_EQ(jsonText(j), "[\"pak0.pak \xE2\x86\x92 a.wal\",\"bad\xEF\xBF\xBD\"]");
}

TEST(Respond, WritesJsonWithNewlineAndType) {
  httplib::Response res;
  respond(res, nlohmann::ordered_json{{"closing", true}});
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "{\"closing\":true}\n");
  EXPECT_EQ(res.get_header_value("Content-Type"), "application/json; charset=utf-8");
}

TEST(Fail, PlainTextReplyDropsContentLength) {
  httplib::Response res;
  // A length left from an earlier body would be wrong for this one, which has 15 bytes and not 99.
  res.set_header("Content-Length", "99");
  fail(res, "foreign origin", 403);
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(res.body, "foreign origin\n");
  EXPECT_EQ(res.get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(res.get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(res.has_header("Content-Length"));
}

TEST(WriteReply, CarriesStatusHeadersAndBody) {
  Reply r;
  r.status = 201;
  r.headers = {{"Content-Type", "image/png"}, {"Cache-Control", "private, max-age=1800"}};
  // The explicit length keeps the final zero byte; without it the string would end after four
  // bytes.
  r.body = std::string("\x89PNG\0", 5);
  httplib::Response res;
  // httplib stores headers in a multimap, so merely adding the new value would leave "old" beside
  // it. The count of 1 below rules that out.
  res.set_header("Cache-Control", "old");
  writeReply(res, r);
  EXPECT_EQ(res.status, 201);
  EXPECT_EQ(res.body, r.body);
  EXPECT_EQ(res.get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(res.get_header_value("Cache-Control"), "private, max-age=1800");
  EXPECT_EQ(res.get_header_value_count("Cache-Control"), 1u);
}

TEST(FailureStatus, EachKindHasItsStatusAndTheMessageTravelsUnchanged) {
  struct Case {
    ErrorKind kind;
    int status;
  };
  // Each kind is checked by three routes that must agree: httpStatus, Reply::text and fail.
  for (const Case c : {Case{ErrorKind::Refused, 400}, Case{ErrorKind::Missing, 404}, Case{ErrorKind::Changed, 409},
                       Case{ErrorKind::TooLarge, 413}, Case{ErrorKind::Undecodable, 422}, Case{ErrorKind::Internal, 500},
                       Case{ErrorKind::Upstream, 502}}) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(httpStatus(c.kind), c.status);
    const Reply r = Reply::text(err(c.kind, "what went wrong"));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, "what went wrong\n");
    httplib::Response res;
    fail(res, err(c.kind, "what went wrong"));
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.body, "what went wrong\n");
    EXPECT_EQ(res.get_header_value("Content-Type"), "text/plain; charset=utf-8");
  }
  // An error that names no kind is a refusal.
  EXPECT_EQ(Reply::text(err("no")).status, 400);
}

TEST(EntryJson, SevenKeysInOrderWithTheArrowRaw) {
  // The file "/q2/pak0.pak" and the offset 1234 are set but must not appear in the JSON. Its
  // "name" is the last path element only, and its "path" is the second argument with the archive
  // and arrow.
  Entry e = newEntry("textures\\e1u1\\floor1_3.wal", "pak0.pak \xE2\x86\x92 textures/e1u1/floor1_3.wal", "pak0.pak",
                     EntryKind::Pak, 4160, "/q2/pak0.pak", "textures/e1u1/floor1_3.wal", 1234);
  e.ID = 7;
  nlohmann::ordered_json j = e;
  EXPECT_EQ(jsonText(j),
            "{\"id\":7,\"name\":\"floor1_3.wal\",\"path\":\"pak0.pak \xE2\x86\x92 textures/e1u1/floor1_3.wal\","
            "\"source\":\"pak0.pak\",\"format\":\"wal\",\"size\":4160,\"kind\":\"pak\"}");
}

}  // namespace
