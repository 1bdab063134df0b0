// The studio's vocabularies: every id names one value, the families that draw a style, the derived
// id lists the checks use, and the lookups the renderer makes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "studio/creative.h"
#include "studio/layers.h"
#include "studio/vocab.h"

namespace {

template <class T, std::size_t N>
void expectLookupsRoundTrip(const std::array<T, N>& table) {
  std::set<std::string_view> seen;
  for (const T& row : table) {
    SCOPED_TRACE(std::string(row.id));
    EXPECT_TRUE(seen.insert(row.id).second) << "twice in one table";
    const auto v = valueOf(table, row.id);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, row.value);
    // Exact bytes: another case or a trailing space is not the id.
    std::string upper(row.id);
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    EXPECT_FALSE(valueOf(table, upper).has_value());
    EXPECT_FALSE(valueOf(table, std::string(row.id) + " ").has_value());
  }
}

TEST(Vocabulary, EveryIdNamesOneValue) {
  expectLookupsRoundTrip(industrialStyleTable);
  expectLookupsRoundTrip(creativeMaterialTable);
  expectLookupsRoundTrip(constructionStyleTable);
  expectLookupsRoundTrip(studioThemeTable);
  expectLookupsRoundTrip(layerTypeTable);
  expectLookupsRoundTrip(layerBlendTable);
}

TEST(Vocabulary, StyleFamilies) {
  struct Case {
    std::string_view style;
    std::optional<StyleFamily> family;
  };
  const Case cases[] = {
      {"panel", StyleFamily::Industrial},  {"light", StyleFamily::Industrial},
      {"blank", StyleFamily::Creative},    {"tech", StyleFamily::Creative},
      {"armored", StyleFamily::Construction}, {"modularceiling", StyleFamily::Construction},
      {"import", StyleFamily::Import},     {"Import", std::nullopt},
      {"", std::nullopt},                  {"panelgrid", std::nullopt},  // a layer type, not a style
      {"gunmetal", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(styleFamily(c.style), c.family) << c.style;
  // Every id of every family, and no id in two families.
  std::set<std::string_view> all;
  for (std::string_view s : industrialStyles) EXPECT_EQ(styleFamily(s), StyleFamily::Industrial) << s;
  for (std::string_view s : creativeStyles) EXPECT_EQ(styleFamily(s), StyleFamily::Creative) << s;
  for (std::string_view s : constructionStyles) EXPECT_EQ(styleFamily(s), StyleFamily::Construction) << s;
  for (std::string_view s : materialStyles) EXPECT_TRUE(all.insert(s).second) << s;
  for (std::string_view s : constructionStyles) EXPECT_TRUE(all.insert(s).second) << s;
  EXPECT_EQ(all.size(), industrialStyles.size() + creativeStyles.size() + constructionStyles.size());
}

TEST(Vocabulary, DerivedListsFollowTheirTables) {
  for (std::size_t i = 0; i < industrialStyles.size(); ++i) EXPECT_EQ(materialStyles[i], industrialStyles[i]);
  for (std::size_t i = 0; i < creativeStyles.size(); ++i)
    EXPECT_EQ(materialStyles[industrialStyles.size() + i], creativeStyles[i]);
  // Paint layers take exactly the blend modes marked for them, in table order.
  std::size_t n = 0;
  for (const BlendTerm& b : layerBlendTable) {
    EXPECT_EQ(allowed(b.id, paintBlends), b.paint) << b.id;
    if (b.paint) {
      ASSERT_LT(n, paintBlends.size());
      EXPECT_EQ(paintBlends[n++], b.id);
    }
  }
  EXPECT_EQ(n, paintBlends.size());
  EXPECT_FALSE(allowed("softlight", paintBlends));
  EXPECT_TRUE(allowed("softlight", layerBlends));
}

TEST(Vocabulary, RendererLookups) {
  for (const auto& row : layerTypeTable) EXPECT_EQ(layerKind(row.id), row.value) << row.id;
  for (const auto& row : layerBlendTable) EXPECT_EQ(layerBlendMode(row.id), row.value) << row.id;
  for (const auto& row : creativeMaterialTable) {
    EXPECT_EQ(creativeMaterial(row.id), row.value) << row.id;
    EXPECT_TRUE(isCreativeBackground(row.id)) << row.id;
  }
  // Ids outside a vocabulary take its fallback.
  for (std::string_view id : {"", "Dots", "panel", "multiply "}) {
    EXPECT_EQ(layerKind(id), LayerKind::Unknown) << id;
    EXPECT_EQ(layerBlendMode(id), LayerBlendMode::Normal) << id;
    EXPECT_EQ(creativeMaterial(id), CreativeMaterial::Other) << id;
    EXPECT_FALSE(isCreativeBackground(id)) << id;
  }
}

}  // namespace
