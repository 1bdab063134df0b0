// Recipe validation: names, every message, and the order of the checks.
#include <gtest/gtest.h>

#include <functional>

#include "studio/check.h"
#include "studio_fixtures.h"

namespace {

// Starts from a valid recipe, breaks one or more fields and compares the exact message from
// checkStudio. The constants hold messages needed in more than one place, and paintLayer and layer
// build valid parts for the rows to damage. The large table covers single faults and values on
// either side of a limit. The last test breaks many fields together, so the message reveals which
// check ran first; reordering the checks can therefore fail it even when each rule is unchanged.
const char* kName = "Texture name must be 2\u201322 lowercase letters, digits or underscores, starting with a letter";
const char* kAnim = "Animation target must be a valid short texture name";
const char* kSize = "Native size must be 64, 128, 256 or 512";
const char* kStyle = "Unknown material preset";
// Shared by wear, grime, accent, fasteners and colorMix, so the message alone does not tell which
// slider was out of range.
const char* kSlider = "Material sliders (including fasteners) must be in range 0..1";
const char* kSeed = "Seed must be between 0 and 999999";
const char* kValue = "Light value must be 0..99999";
const char* kTheme = "Unknown theme";
const char* kImport = "Imported source too large (max 3.7MB encoded)";
const char* kPaint = "Flattened paint overlay too large";
const char* kPaintCount = "Maximum 12 manual paint layers";
// Expected only when the style is "import" and no image is set; other styles pass without one.
const char* kImportFirst = "Import an image first";
const char* kLayerCount = "Maximum 16 geometric layers per texture";
// Covers the five recipe colours: base, shadow, highlight, accent and rust. A bad colour in a
// geometric layer has its own message, which carries the layer number.
const char* kColour = "Use #RRGGBB color values";

// Valid as it stands, even with its empty PNG. The values are matched to the fields by position,
// so reordering the members of StudioPaintLayer would change what this builds.
StudioPaintLayer paintLayer() { return {"layer", true, 1, "normal", ""}; }

// A valid layer for rows to damage one field at a time. Angle, X, Y and Seed keep their defaults,
// so those defaults must pass the check too, or the rows that expect success would fail.
StudioLayer layer() {
  StudioLayer l;
  l.Type = "dots";
  l.Color = "#102030";
  l.Opacity = 1;
  // Within the accepted range: the rows below accept 24 and refuse 0 and 25.
  l.Scale = 4;
  // Within the accepted range, whose tested ends are 0.003 and 0.49.
  l.Width = 0.1;
  l.Blend = "normal";
  l.Enabled = true;
  return l;
}

struct Case {
  const char* what;
  // A std::function rather than a plain function pointer, because the rows with oversized strings
  // capture those strings by reference.
  std::function<void(StudioRequest&)> change;
  const char* message;  // nullptr: valid
};

}  // namespace

TEST(Check, Names) {
  // The second name has 22 letters, the longest length allowed; "ab" is the shortest.
  for (const char* ok : {"ab", "abcdefghijklmnopqrstuv", "a_1", "z9", "a__"}) EXPECT_TRUE(validStudioName(ok)) << ok;
  // The third name has 23 letters, one too many. "ab\n" must fail as well: a final line break
  // counts as a character, unlike with a pattern whose end anchor also matches just before it. The
  // last row shows that letters outside ASCII are refused.
  for (const char* bad : {"", "a", "abcdefghijklmnopqrstuvw", "Abc", "aBc", "1ab", "_ab", "a-b", "ab\n", "ab ", "ab\xc3\xa9"})
    EXPECT_FALSE(validStudioName(bad)) << bad;
}

TEST(Check, EveryMessageAndItsBoundaries) {
  // One character over the limit. The limit counts encoded text: 5242880 characters decode to at
  // most 3932160 bytes, which is 3.75 x 1048576.
  const std::string big(5242881, 'A');
  // Exactly at the limit, which is still accepted. Both strings must outlive the table, since its
  // lambdas hold references to them.
  const std::string limit(5242880, 'A');
  // Layer numbers in messages count from 1, so a fault in Layers[2] reports "Layer 3". Similar
  // fields follow different rules: an empty AnimName is valid but an empty Theme is not, and
  // softlight is accepted for geometric layers but refused for paint layers. Disabling a geometric
  // layer does not exempt it from the checks.
  const std::vector<Case> cases = {
      {"valid", [](StudioRequest&) {}, nullptr},
      {"bad name", [](StudioRequest& r) { r.Name = "X"; }, kName},
      {"name with line break", [](StudioRequest& r) { r.Name = "abc\n"; }, kName},
      {"anim empty", [](StudioRequest& r) { r.AnimName = ""; }, nullptr},
      {"anim one letter", [](StudioRequest& r) { r.AnimName = "a"; }, kAnim},
      {"anim valid", [](StudioRequest& r) { r.AnimName = "next_frame"; }, nullptr},
      {"size 100", [](StudioRequest& r) { r.Size = 100; }, kSize},
      {"size 1024", [](StudioRequest& r) { r.Size = 1024; }, kSize},
      {"size 64", [](StudioRequest& r) { r.Size = 64; }, nullptr},
      {"size 512", [](StudioRequest& r) { r.Size = 512; }, nullptr},
      {"style unknown", [](StudioRequest& r) { r.Style = "Panel"; }, kStyle},
      {"style creative", [](StudioRequest& r) { r.Style = "tech"; }, nullptr},
      {"style architectural", [](StudioRequest& r) { r.Style = "modularceiling"; }, nullptr},
      {"wear 0", [](StudioRequest& r) { r.Wear = 0; }, nullptr},
      {"wear 1", [](StudioRequest& r) { r.Wear = 1; }, nullptr},
      {"wear above 1", [](StudioRequest& r) { r.Wear = 1.0000001; }, kSlider},
      {"grime negative", [](StudioRequest& r) { r.Grime = -0.5; }, kSlider},
      {"accent 2", [](StudioRequest& r) { r.Accent = 2; }, kSlider},
      {"fasteners above 1", [](StudioRequest& r) { r.Fasteners = 1.5; }, kSlider},
      {"colorMix negative", [](StudioRequest& r) { r.ColorMix = -0.01; }, kSlider},
      {"seed 999999", [](StudioRequest& r) { r.Seed = 999999; }, nullptr},
      {"seed 1000000", [](StudioRequest& r) { r.Seed = 1000000; }, kSeed},
      {"seed -1", [](StudioRequest& r) { r.Seed = -1; }, kSeed},
      {"value 99999", [](StudioRequest& r) { r.Value = 99999; }, nullptr},
      {"value 100000", [](StudioRequest& r) { r.Value = 100000; }, kValue},
      {"value -1", [](StudioRequest& r) { r.Value = -1; }, kValue},
      {"theme unknown", [](StudioRequest& r) { r.Theme = "Navy"; }, kTheme},
      {"theme empty", [](StudioRequest& r) { r.Theme = ""; }, kTheme},
      {"import at limit", [&](StudioRequest& r) { r.InputImage = limit; }, nullptr},
      {"import too long", [&](StudioRequest& r) { r.InputImage = big; }, kImport},
      {"paint at limit", [&](StudioRequest& r) { r.PaintPNG = limit; }, nullptr},
      {"paint too long", [&](StudioRequest& r) { r.PaintPNG = big; }, kPaint},
      {"12 paint layers", [](StudioRequest& r) { r.PaintLayers.assign(12, paintLayer()); }, nullptr},
      {"13 paint layers", [](StudioRequest& r) { r.PaintLayers.assign(13, paintLayer()); }, kPaintCount},
      {"paint layer name 80", [](StudioRequest& r) { r.PaintLayers = {paintLayer()}; r.PaintLayers[0].Name = std::string(80, 'n'); }, nullptr},
      {"paint layer name 81",
       [](StudioRequest& r) { r.PaintLayers = {paintLayer(), paintLayer()}; r.PaintLayers[1].Name = std::string(81, 'n'); },
       "Invalid manual paint layer 2"},
      {"paint layer png too long",
       [&](StudioRequest& r) { r.PaintLayers = {paintLayer()}; r.PaintLayers[0].PNG = big; }, "Invalid manual paint layer 1"},
      {"paint layer opacity", [](StudioRequest& r) { r.PaintLayers = {paintLayer()}; r.PaintLayers[0].Opacity = 1.01; },
       "Invalid manual paint layer 1"},
      {"paint layer softlight",
       [](StudioRequest& r) { r.PaintLayers = {paintLayer()}; r.PaintLayers[0].Blend = "softlight"; },
       "Invalid manual paint layer 1"},
      {"paint layer invisible, any name", [](StudioRequest& r) { r.PaintLayers = {paintLayer()}; r.PaintLayers[0].Visible = false; r.PaintLayers[0].Name = "<\xff>"; }, nullptr},
      {"import without image", [](StudioRequest& r) { r.Style = "import"; }, kImportFirst},
      {"import with image", [](StudioRequest& r) { r.Style = "import"; r.InputImage = "QQ=="; }, nullptr},
      {"16 layers", [](StudioRequest& r) { r.Layers.assign(16, layer()); }, nullptr},
      {"17 layers", [](StudioRequest& r) { r.Layers.assign(17, layer()); }, kLayerCount},
      {"base colour uppercase", [](StudioRequest& r) { r.BaseColor = "#ABCDEF"; }, nullptr},
      {"base colour bad digit", [](StudioRequest& r) { r.BaseColor = "#abcdeg"; }, kColour},
      {"shadow without hash", [](StudioRequest& r) { r.ShadowColor = "abcdef"; }, kColour},
      {"highlight short", [](StudioRequest& r) { r.HighlightColor = "#abc"; }, kColour},
      {"accent trailing newline", [](StudioRequest& r) { r.AccentColor = "#abcdef\n"; }, kColour},
      {"rust bad", [](StudioRequest& r) { r.RustColor = "red"; }, kColour},
      {"layer type", [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].Type = "Dots"; }, "Layer 1: unsupported type"},
      {"layer type before colour",
       [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].Type = "nope"; r.Layers[0].Color = ""; },
       "Layer 1: unsupported type"},
      {"layer empty colour", [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].Color = ""; },
       "Layer 1: choose a six-digit hex color"},
      {"layer softlight", [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].Blend = "softlight"; }, nullptr},
      {"layer blend unknown", [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].Blend = "add"; },
       "Layer 1: invalid geometry or blend parameters"},
      {"third layer scale 0", [](StudioRequest& r) { r.Layers.assign(3, layer()); r.Layers[2].Scale = 0; },
       "Layer 3: invalid geometry or blend parameters"},
      {"scale 24", [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].Scale = 24; }, nullptr},
      {"scale 25", [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].Scale = 25; }, "Layer 1: invalid geometry or blend parameters"},
      {"width 0.003", [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].Width = 0.003; }, nullptr},
      {"width 0.49", [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].Width = 0.49; }, nullptr},
      {"width 0.0029", [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].Width = 0.0029; }, "Layer 1: invalid geometry or blend parameters"},
      {"width 0.5", [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].Width = 0.5; }, "Layer 1: invalid geometry or blend parameters"},
      {"angle 360", [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].Angle = 360; }, nullptr},
      {"angle 360.5", [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].Angle = 360.5; }, "Layer 1: invalid geometry or blend parameters"},
      {"angle negative", [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].Angle = -1; }, "Layer 1: invalid geometry or blend parameters"},
      {"x -1 y 1", [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].X = -1; r.Layers[0].Y = 1; }, nullptr},
      {"x -1.01", [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].X = -1.01; }, "Layer 1: invalid geometry or blend parameters"},
      {"y 1.01", [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].Y = 1.01; }, "Layer 1: invalid geometry or blend parameters"},
      {"layer opacity", [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].Opacity = -0.1; }, "Layer 1: invalid geometry or blend parameters"},
      {"layer seed", [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].Seed = 1000000; }, "Layer 1: invalid geometry or blend parameters"},
      {"disabled layer still checked", [](StudioRequest& r) { r.Layers = {layer()}; r.Layers[0].Enabled = false; r.Layers[0].Seed = -1; }, "Layer 1: invalid geometry or blend parameters"},
      {"first layer fine, second bad colour",
       [](StudioRequest& r) { r.Layers.assign(2, layer()); r.Layers[1].Color = "#12345"; }, "Layer 2: choose a six-digit hex color"},
      {"flags and contents not validated", [](StudioRequest& r) { r.Flags = -1; r.Contents = 2147483647; }, nullptr},
  };
  for (const Case& c : cases) {
    // A new recipe for each row keeps one row's damage from reaching the next.
    StudioRequest r = fixtures::recipe();
    c.change(r);
    Status s = checkStudio(r);
    if (c.message == nullptr) {
      EXPECT_TRUE(s) << c.what << ": " << s.error();
    } else {
      EXPECT_FALSE(s) << c.what;
      // EXPECT_FALSE lets the test go on after a failure, so this guard keeps error() from being
      // read on a success.
      if (!s) {
        EXPECT_EQ(s.error(), c.message) << c.what;
      }
    }
  }
}

// The rows must stay in the order in which checkStudio applies its checks, because the loop takes
// a row's position as its rank.
TEST(Check, TheFirstFailingCheckWins) {
  // Each row breaks everything from one check onward; the message is that check's.
  const std::vector<std::pair<std::function<void(StudioRequest&)>, const char*>> steps = {
      {[](StudioRequest& r) { r.Name = "1"; }, kName},
      {[](StudioRequest& r) { r.AnimName = "B"; }, kAnim},
      {[](StudioRequest& r) { r.Size = 7; }, kSize},
      {[](StudioRequest& r) { r.Style = "import"; r.InputImage = ""; }, kStyle},  // replaced below
      {[](StudioRequest& r) { r.Wear = 3; }, kSlider},
      {[](StudioRequest& r) { r.Seed = -4; }, kSeed},
      {[](StudioRequest& r) { r.Value = -4; }, kValue},
      {[](StudioRequest& r) { r.Theme = "x"; }, kTheme},
      {[](StudioRequest& r) { r.InputImage = std::string(5242881, 'A'); }, kImport},
      {[](StudioRequest& r) { r.PaintPNG = std::string(5242881, 'A'); }, kPaint},
      {[](StudioRequest& r) { r.PaintLayers.assign(13, paintLayer()); }, kPaintCount},
      {[](StudioRequest& r) { r.Layers.assign(17, layer()); }, kLayerCount},
  };
  // For example, first = 5 breaks the seed and everything after it but leaves the sliders valid,
  // so the seed message is expected although the value, theme and later fields are wrong too.
  for (std::size_t first = 0; first < steps.size(); ++first) {
    if (first == 3) continue;  // the style check needs a style of its own, tested above
    StudioRequest r = fixtures::recipe();
    for (std::size_t k = first; k < steps.size(); ++k) {
      // Row 3 is never applied: "import" is a known style, so its change could not produce the
      // message in that row. The row only keeps the positions aligned.
      if (k != 3) steps[k].first(r);
    }
    // Adds an unknown style to the first three rounds, which shows that the name, animation and
    // size checks come before the style check. Later rounds keep a valid style, since its error
    // could otherwise hide the message they expect.
    if (first < 3) r.Style = "nope";
    Status s = checkStudio(r);
    // Fatal, because the next line reads the error.
    ASSERT_FALSE(s) << first;
    EXPECT_EQ(s.error(), steps[first].second) << first;
  }
  // Style "import" without an image fails only after the paint layer checks.
  StudioRequest r = fixtures::recipe();
  // The recipe has no image, so this alone would give the kImportFirst message; the bad paint
  // layer added next has to win over it.
  r.Style = "import";
  r.PaintLayers = {paintLayer()};
  r.PaintLayers[0].Blend = "softlight";
  EXPECT_EQ(checkStudio(r).error(), "Invalid manual paint layer 1");
  // With the paint layers gone, the missing image is the first fault left. The bad base colour set
  // next must not be reported before it.
  r.PaintLayers.clear();
  r.BaseColor = "bad";
  EXPECT_EQ(checkStudio(r).error(), kImportFirst);
  // Colours are checked before the layers.
  r = fixtures::recipe();
  r.Layers = {layer()};
  // This layer fault and the bad rust colour are present together, and the colour message must
  // win.
  r.Layers[0].Type = "bad";
  r.RustColor = "bad";
  EXPECT_EQ(checkStudio(r).error(), kColour);
  // checkCreative called directly must report the same fault first, so the order of colours before
  // layers has to hold there too.
  EXPECT_EQ(checkCreative(r).error(), kColour);
}
