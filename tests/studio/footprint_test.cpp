// Memory estimates of studio previews and pack exports, from recipes alone.
#include <gtest/gtest.h>

#include "common/limits.h"
#include "studio/footprint.h"
#include "studio/pack.h"
#include "studio_fixtures.h"

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

TEST(StudioFootprint, Previews) {
  StudioRequest small = fixtures::recipe();
  small.Size = 64;  // previewed at 256
  StudioRequest large = fixtures::recipe();
  large.Size = 512;  // previewed at 512
  StudioRequest imported = fixtures::recipe("import");
  imported.InputImage = fixtures::base64(fixtures::solidPNG(100, 50, 1, 2, 3));
  StudioRequest unreadable = fixtures::recipe("import");
  unreadable.InputImage = fixtures::base64(std::string(64, 'x'));
  StudioRequest painted = fixtures::recipe();
  painted.PaintPNG = fixtures::base64(fixtures::solidPNG(512, 512, 9, 9, 9));
  StudioRequest notImport = fixtures::recipe();
  notImport.InputImage = imported.InputImage;  // carried, but the style does not use it
  const struct {
    const char* name;
    const StudioRequest& recipe;
    std::int64_t want;
  } cases[] = {
      // Four images of the render's size (base, layers, paint, PNG), 4 bytes a pixel.
      {"size 64", small, 256 * 256 * 16},
      {"size 512", large, 512 * 512 * 16},
      {"imported picture", imported, 512 * 512 * 16 + 100 * 50 * 4},
      {"imported file without a readable header", unreadable, 512 * 512 * 16 + limits::kImportPixels * 4},
      {"paint overlay", painted, 512 * 512 * 16 + 512 * 512 * 4},
      {"imported picture of another style", notImport, 512 * 512 * 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(previewFootprint(c.recipe), c.want);
  }
  // Ordinary previews pass the budget without waiting.
  EXPECT_LT(previewFootprint(large), limits::kBudgetSmallBytes);
}

TEST(StudioFootprint, Packs) {
  StudioPackRequest single;
  single.Mode = "single";
  single.Single = fixtures::recipe();
  single.Single.Size = 256;  // master 1024
  const std::int64_t master = 1024 * 1024;
  const std::int64_t sheetRow = 1040 * 260 * 4 * 2;
  // One render of the master with its native image, the members kept twice, the contact sheet.
  EXPECT_EQ(packFootprint(single), master * 20 + master * 2 + sheetRow);

  StudioPackRequest collection;
  collection.Mode = "collection";
  const std::vector<StudioRequest> recipes = packRecipes(collection);
  ASSERT_EQ(recipes.size(), 48u);
  std::int64_t members = 0, largest = 0;
  for (const StudioRequest& r : recipes) {
    const std::int64_t m = masterSize(r.Size);
    members += m * m * 2;
    largest = std::max(largest, m * m * 20);
  }
  EXPECT_EQ(packFootprint(collection), packWorkers(48) * largest + members + 12 * sheetRow);
  // A collection weighs more than its single texture, and far more than a preview.
  EXPECT_GT(packFootprint(collection), 40 * kMiB);

  StudioPackRequest unknown;
  unknown.Mode = "everything";
  EXPECT_EQ(packFootprint(unknown), 0);
}

}  // namespace
