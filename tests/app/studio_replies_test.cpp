// The studio's replies: the preview's edge, status and headers, the pack's download names beside
// its folders, and the order of an export's refusals with the pack's own checks beside them.
#include <gtest/gtest.h>

#include "app/studio_replies.h"
#include "common/limits.h"
#include "imaging/png.h"
#include "studio/pack.h"
#include "studio/preview.h"
#include "studio/render.h"
#include "studio/studio_fixtures.h"

namespace {

// The full wording expected from both palette cases in PackChecks, for a single texture and for a
// preset mode alike.
const std::string kWalMessage =
    "WAL export requires Quake II's original palette: load your Quake II installation containing "
    "baseq2/pak0.pak first. PNG export works without it.";

TEST(Preview, EdgeStatusAndHeaders) {
  MemoryBudget budget{limits::kBudgetCapBytes, limits::kBudgetSmallBytes};
  // These values fit four times the recipe's size, capped at 512: 64 gives 256, 128 gives 512, and
  // 256 would give 1024 but stays at 512.
  EXPECT_EQ(previewEdge(64), 256);
  EXPECT_EQ(previewEdge(128), 512);
  EXPECT_EQ(previewEdge(256), 512);
  EXPECT_EQ(previewEdge(512), 512);
  // Only the first element names std::pair; that is enough to deduce the type of the whole list.
  for (auto [size, edge] : {std::pair{64, 256}, {128, 512}, {512, 512}}) {
    StudioRequest r = fixtures::recipe("grate");
    r.Size = size;
    const Reply reply = studioPreview(studioJSON(r), budget);
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto png = decodePNG(reply.body);
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(png->width, edge);
    EXPECT_EQ(png->height, edge);
    // The preview must equal a direct render at the preview's edge, with r.Size left at 64 or 128.
    // A small render scaled up afterwards would not do. PNG is lossless, so the pixels can be
    // compared exactly.
    EXPECT_TRUE(png->rgba == renderStudio(edge, r)->rgba);
    // The headers are a list of pairs, so each flag is gathered with |= and stays set wherever in
    // the list its match stands.
    bool type = false, cache = false;
    for (const auto& [k, v] : reply.headers) {
      type |= k == "Content-Type" && v == "image/png";
      cache |= k == "Cache-Control" && v == "no-store";
    }
    EXPECT_TRUE(type && cache);
  }
}

TEST(Preview, BadBodiesAre400WithTheMessage) {
  MemoryBudget budget{limits::kBudgetCapBytes, limits::kBudgetSmallBytes};
  StudioRequest r = fixtures::recipe();
  // One below the lowest seed allowed, in a body that is otherwise valid JSON.
  r.Seed = -1;
  struct Case {
    std::string body;
    const char* message;  // nullptr: the decoder's own wording
  };
  const std::string valid = studioJSON(fixtures::recipe());
  // The first four bodies fail while being decoded: broken, empty, cut short by three bytes, and a
  // fraction where a whole number is needed. The last two decode but break a rule of the recipe;
  // "{}" leaves the name empty, so the name's message appears.
  const std::vector<Case> cases = {
      {"{not json", nullptr},
      {"", nullptr},
      {valid.substr(0, valid.size() - 3), nullptr},
      {R"({"name":"abc","size":128.5})", nullptr},
      {studioJSON(r), "Seed must be between 0 and 999999"},
      {"{}", "Texture name must be 2\u201322 lowercase letters, digits or underscores, starting with a letter"},
  };
  for (const Case& c : cases) {
    const Reply reply = studioPreview(c.body, budget);
    EXPECT_EQ(reply.status, 400) << c.body;
    // Must be an ASSERT, since back() on an empty string is undefined.
    ASSERT_FALSE(reply.body.empty());
    EXPECT_EQ(reply.body.back(), '\n');
    if (c.message) {
      EXPECT_EQ(reply.body, std::string(c.message) + "\n");
    }
  }
  // A render error is a 400 too.
  StudioRequest imp = fixtures::recipe("import");
  // The JSON is well formed and the recipe is of the import kind, so the refusal comes from the
  // image data and not from the body.
  imp.InputImage = "QUJD";
  const Reply reply = studioPreview(studioJSON(imp), budget);
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, "Import PNG, JPEG, or GIF images\n");
}

TEST(PackModes, FoldersAndDownloadNames) {
  struct Case {
    const char* mode;
    const char* root;
    const char* file;
  } cases[] = {
      {"single", "Vantorel-Industrial-Single/", "Vantorel-ir_panel01-v1.4.1.zip"},
      {"starter", "Vantorel-Industrial-Starter/", "Vantorel-Industrial-starter-v1.4.1.zip"},
      {"collection", "Vantorel-Industrial-Collection/", "Vantorel-Industrial-collection-v1.4.1.zip"},
      {"creative", "Vantorel-Creative-Collection/", "Vantorel-Creative-Collection-v1.4.1.zip"},
      {"architecture", "Vantorel-Architectural-Collection/", "Vantorel-Architectural-Collection-v1.4.1.zip"},
  };
  // Single.Name is set for every mode, but only "single" puts it in the download name. The folder
  // never depends on it, as packRoot receives the mode alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_TRUE(knownPackMode(c.mode));
    EXPECT_EQ(packRoot(c.mode), c.root);
    StudioPackRequest r;
    r.Mode = c.mode;
    r.Single.Name = "ir_panel01";
    EXPECT_EQ(packFileName(r), c.file);
  }
  // Modes match exactly: another case, a trailing space or a plural is unknown.
  for (const char* bad : {"", "Single", "starter ", "collections", "industrial"}) EXPECT_FALSE(knownPackMode(bad)) << bad;
  // Only the last path element of the name is used.
  StudioPackRequest r;
  r.Mode = "single";
  // Both kinds of slash separate elements. The prefix that "single" has in the table above is gone
  // as well, so the cut applies to the name with its prefix already joined on.
  r.Single.Name = "../x\\y";
  EXPECT_EQ(packFileName(r), "y-v1.4.1.zip");
}

// Failures come in a fixed order and leave the output alone.

TEST(PackChecks, OrderOfRefusals) {
  MemoryBudget budget{limits::kBudgetCapBytes, limits::kBudgetSmallBytes};
  // This recipe breaks the name rule and is paired with other faults, so the message returned
  // shows which check ran first.
  StudioRequest bad = fixtures::recipe();
  bad.Name = "A";
  StudioRequest badPaint = fixtures::recipe();
  badPaint.Size = 64;
  // The recipe's fields are valid here and only the paint layer's content is wrong, so the failure
  // appears once rendering reads it.
  badPaint.PaintPNG = fixtures::base64("this is not a PNG file");
  // The checks run in the order mode, palette, recipe, render. A missing palette matters only when
  // WAL files are wanted: the bad recipe with WAL and no palette gets the palette message, and
  // without WAL it gets the name message.
  struct Case {
    const char* what;
    std::string mode;
    bool wal, palette;
    StudioRequest single;
    std::string message;
  } cases[] = {
      {"unknown mode first, even with WAL and no palette", "bogus", true, false, bad, "Unknown pack mode"},
      {"empty mode", "", false, true, fixtures::recipe(), "Unknown pack mode"},
      {"mode is case-sensitive", "Single", false, true, fixtures::recipe(), "Unknown pack mode"},
      {"palette before the recipe", "single", true, false, bad, kWalMessage},
      {"palette for a preset mode", "starter", true, false, fixtures::recipe(), kWalMessage},
      {"invalid single recipe", "single", false, false, bad, "Texture name must be 2–22 lowercase letters, digits or underscores, starting with a letter"},
      {"invalid single recipe with a palette", "single", true, true, bad, "Texture name must be 2–22 lowercase letters, digits or underscores, starting with a letter"},
      {"failing render", "single", true, true, badPaint, "Paint layer must be PNG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StudioPackRequest r;
    r.Mode = c.mode;
    r.IncludeWAL = c.wal;
    r.Single = c.single;
    // A marker value: every refusal must leave the caller's string as it was, including the one
    // that comes as late as rendering.
    std::string out = "untouched";
    // The explicit optional is needed because Palette and std::nullopt have no common type for the
    // conditional.
    const std::optional<Palette> palette = c.palette ? std::optional<Palette>(fixtures::packPalette()) : std::nullopt;
    Status s = packStudio(out, r, palette);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.message);
    EXPECT_EQ(out, "untouched");
    // The same request sent as JSON must be refused with the same message plus a newline. The
    // status is 400 in every case, a missing palette and a failed render included.
    const Reply reply = studioExport(studioJSON(r), palette, budget);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, c.message + "\n");
  }
  // The body breaks off after a comma, so it fails as JSON before any pack check. A palette is
  // supplied and the wording is left open; only a non-empty message is required.
  const Reply broken = studioExport("{\"mode\":\"single\",", fixtures::packPalette(), budget);
  EXPECT_EQ(broken.status, 400);
  EXPECT_FALSE(broken.body.empty());
}

}  // namespace
