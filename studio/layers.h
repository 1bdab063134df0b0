// The geometric layer compositor: draws a recipe's layers over a base image.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "imaging/image.h"
#include "studio/color.h"
#include "studio/recipe.h"
#include "studio/vocab.h"

// The layer kind of a type id (Unknown for an id that is not a layer type) and the blend mode of a
// blend id (Normal for any other id); both vocabularies are in studio/vocab.h.
LayerKind layerKind(std::string_view type);
LayerBlendMode layerBlendMode(std::string_view blend);

// One layer ready for drawing: its colour and the cosine and sine of its angle, worked out once.
struct preparedLayer {
  StudioLayer layer;
  rgb color;  // components 0..255
  double co = 1;
  double si = 0;
  LayerKind kind = LayerKind::Unknown;
  LayerBlendMode mode = LayerBlendMode::Normal;
};

// The layers that will be drawn, in list order: enabled ones with positive opacity. A colour that is
// not "#RRGGBB" gives white.
std::vector<preparedLayer> prepLayers(const std::vector<StudioLayer>& layers);

// Distance from t to the nearest whole number, 0..0.5.
double periodicDistance(double t);

// Coverage (0..1) of a layer's pattern at the layer coordinates (u, v); 0 for an unknown type.
double patternMask(std::string_view type, double u, double v, const StudioLayer& layer);
double patternMask(LayerKind kind, double u, double v, const StudioLayer& layer);

// One pixel, 8-bit red, green, blue, alpha (not premultiplied).
using LayerPixel = std::array<std::uint8_t, 4>;

// The pixel with a layer colour (0..255 per channel) blended in with the given strength (limited to
// 0..1); the result is opaque.
LayerPixel layerBlend(const LayerPixel& pixel, std::string_view blend, const rgb& color, double strength);
LayerPixel layerBlend(const LayerPixel& pixel, LayerBlendMode mode, const rgb& color, double strength);

// The image with every enabled layer of positive opacity drawn in list order; every pixel a layer
// touches ends with alpha 255. With no such layer the input comes back unchanged, alpha included.
// The recipe has passed checkStudio. Takes the image by value so that the unchanged case moves it
// through without a copy. Pure: safe on any thread.
Image applyCreativeLayers(Image image, const StudioRequest& recipe);

// A recipe's layers ready to be drawn over bands of rows, for a renderer that paints its base in
// bands and draws the layers over each band as soon as the band's base rows are painted (one fan-out
// of threads instead of two, the rows still in cache). Every pixel meets the layers in list order,
// so a band's rows get the bytes applyCreativeLayers gives them.
class LayerBands {
 public:
  // The recipe has passed checkStudio.
  explicit LayerBands(const StudioRequest& recipe);
  // Whether there is nothing to draw (no enabled layer of positive opacity).
  bool empty() const { return layers_.empty(); }
  // Draws the layers over rows [first, last) of image, whose pixel bytes must number width * height
  // * 4 (any other image is left as it is). Safe on several threads at once for bands that do not
  // overlap.
  void drawRows(Image& image, int first, int last) const;
  // The layers drawn over the whole image, in bands on the process's cores (applyCreativeLayers).
  Image drawAll(Image image) const;

 private:
  std::vector<preparedLayer> layers_;
};

