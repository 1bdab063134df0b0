// The built-in presets and the presets reply.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "studio/check.h"
#include "studio/presets.h"
#include "studio/vocab.h"

TEST(Presets, TablesAreCompleteAndValid) {
  ASSERT_EQ(industrialPresets().size(), 8u);
  ASSERT_EQ(creativePresets().size(), 16u);
  ASSERT_EQ(architecturalPresets().size(), 24u);
  // Holds pointers to the tables, so nothing is copied; this needs the preset functions to return
  // references to lasting objects.
  for (const auto* table : {&industrialPresets(), &creativePresets(), &architecturalPresets()}) {
    for (const StudioRequest& r : *table) {
      // googletest evaluates the streamed message only when the check fails, so error() is not
      // called on a good result.
      EXPECT_TRUE(checkStudio(r)) << r.Name << ": " << checkStudio(r).error();
      EXPECT_EQ(r.Size, 128) << r.Name;
      EXPECT_EQ(r.Fasteners, 0) << r.Name;
      EXPECT_EQ(r.Contents, 0) << r.Name;
      EXPECT_TRUE(r.AnimName.empty() && r.InputImage.empty() && r.PaintPNG.empty() && r.PaintLayers.empty());
    }
  }
  // Each industrial preset draws its own style, in the table's order.
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(industrialPresets()[i].Style, industrialStyles[i]);
  // Each architectural preset draws one of the 24 styles, in the same order.
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(architecturalPresets()[i].Style, constructionStyles[i]);
  // Surface flag 1 marks a light emitter and the value is its brightness, so the two have to be
  // set together.
  const StudioRequest& light = industrialPresets()[7];
  EXPECT_EQ(light.Name, "ir_light01");
  EXPECT_EQ(light.Flags, 1);
  EXPECT_EQ(light.Value, 200);
  const StudioRequest& brick = creativePresets()[11];
  EXPECT_EQ(brick.Name, "cr_painted_brick");
  ASSERT_EQ(brick.Layers.size(), 1u);
  EXPECT_EQ(brick.ColorMix, 0.75);
  const StudioRequest& marble = creativePresets()[13];
  EXPECT_EQ(marble.ShadowColor, "#3d5055");
  EXPECT_EQ(marble.Layers[1].Type, "tiles");
  EXPECT_EQ(marble.Layers[1].Opacity, 0.52);
  EXPECT_EQ(marble.Layers[1].Width, 0.015);
  for (const StudioRequest& r : creativePresets()) {
    for (const StudioLayer& l : r.Layers) {
      // These fields are the same in every creative layer, so a changed default or a shifted
      // initialiser shows up here.
      EXPECT_EQ(l.Seed, 81);
      EXPECT_TRUE(l.Enabled);
      EXPECT_EQ(l.Blend, "normal");
    }
  }
}

TEST(Presets, Reply) {
  const std::string text = studioPresetsJSON(true, "C:/q2/baseq2/pics/colormap.pcx <x>");
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(text);
  // The keys are gathered through ordered_json, which preserves the order in the text.
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"paletteReady", "paletteSource", "presets", "studioVersion"}));
  EXPECT_EQ(j["paletteReady"], true);
  EXPECT_EQ(j["paletteSource"], "C:/q2/baseq2/pics/colormap.pcx <x>");
  // The angle bracket must be escaped in the raw reply, yet parse back to the same path, as the
  // line above checks.
  EXPECT_EQ(text.find('<'), std::string::npos);
  EXPECT_EQ(j["studioVersion"], "1.4.1");
  const auto& presets = j["presets"];
  // 8 + 16 + 24 = 48, one table after another, so the creative presets start at index 8 and the
  // architectural ones at 24.
  ASSERT_EQ(presets.size(), 48u);
  EXPECT_EQ(presets[0]["name"], "ir_panel01");
  EXPECT_EQ(presets[8]["name"], "cr_stone_blocks");
  EXPECT_EQ(presets[24]["name"], "ax_armor01");
  EXPECT_EQ(presets[47]["name"], "ax_ceiling01");
  keys.clear();
  for (auto it = presets[0].begin(); it != presets[0].end(); ++it) keys.push_back(it.key());
  // A preset without layers or images lists only these twelve keys; unused optional fields are
  // left out.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "style", "theme", "size", "seed", "wear", "grime", "accent", "flags",
                                            "contents", "value", "animName"}));
  // Checked as raw text because parsing would hide how numbers are printed: 0.42 must not become a
  // longer decimal.
  EXPECT_NE(text.find(R"({"name":"ir_panel01","style":"panel","theme":"gunmetal","size":128,"seed":101,"wear":0.42,)"
                      R"("grime":0.39,"accent":0.42,"flags":0,"contents":0,"value":0,"animName":""})"),
            std::string::npos);
  EXPECT_EQ(presets[8]["layers"][0]["type"], "bricks");
  EXPECT_EQ(nlohmann::ordered_json::parse(studioPresetsJSON(false, ""))["paletteReady"], false);
}
