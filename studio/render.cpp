#include "studio/render.h"

#include "common/limits.h"
#include "common/workers.h"
#include "studio/check.h"
#include "studio/construction.h"
#include "studio/creative.h"
#include "studio/import.h"
#include "studio/layers.h"
#include "studio/material.h"
#include "studio/vocab.h"

namespace {

// Fills rows [first, last) of an n-wide image with pixel(u, v), u and v at the pixel centres.
template <class PixelFn>
void fillRows(int n, std::uint8_t* rgba, int first, int last, const PixelFn& pixel) {
  for (int y = first; y < last; ++y) {
    const double v = (y + 0.5) / n;
    std::uint8_t* o = rgba + static_cast<std::size_t>(y) * static_cast<std::size_t>(n) * 4;
    for (int x = 0; x < n; ++x, o += 4) {
      const Pixel p = pixel((x + 0.5) / n, v);
      o[0] = p.r;
      o[1] = p.g;
      o[2] = p.b;
      o[3] = 255;
    }
  }
}

// Every pixel is a pure function of its coordinate, so the rows can be shared out among threads in
// contiguous bands, band(first, last, rgba) painting rows [first, last); the bytes are those of the
// row-by-row fill.
template <class BandFn>
Image fillBands(int n, int threads, const BandFn& band) {
  Image image;
  image.width = n;
  image.height = n;
  image.rgba.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * 4);
  forEachRowBand(n, threads, [&image, &band](int first, int last) { band(first, last, image.rgba.data()); });
  return image;
}

template <class PixelFn>
Image fill(int n, int threads, const PixelFn& pixel) {
  return fillBands(n, threads, [n, &pixel](int first, int last, std::uint8_t* rgba) {
    fillRows(n, rgba, first, last, pixel);
  });
}

}  // namespace

Result<Image> renderStudio(int n, const StudioRequest& recipe) {
  return renderStudio(n, recipe, coreCount(limits::kMaxRowBandThreads));
}

Result<Image> renderCheckedStudio(int n, const StudioRequest& recipe) {
  return renderCheckedStudio(n, recipe, coreCount(limits::kMaxRowBandThreads));
}

Result<Image> renderStudio(int n, const StudioRequest& recipe, int threads) {
  if (Status s = checkStudio(recipe); !s) return err(s.error());
  return renderCheckedStudio(n, recipe, threads);
}

Result<Image> renderCheckedStudio(int n, const StudioRequest& recipe, int threads) {
  if (n < limits::kStudioMinEdge || n > limits::kStudioMaxEdge) return err("Invalid output dimensions");

  Image base;
  // The recipe check has accepted the style, so it belongs to one family.
  switch (styleFamily(recipe.Style).value_or(StyleFamily::Industrial)) {
    case StyleFamily::Import: {
      Result<Image> imported = importStudioImage(n, recipe);
      if (!imported) return imported;
      base = std::move(imported).value();
      break;
    }
    case StyleFamily::Construction: {
      const ConstructionPainter painter(recipe);  // style and colours resolved once per render
      base = fill(n, threads, [&painter](double u, double v) { return painter(u, v); });
      break;
    }
    case StyleFamily::Creative: {
      const CreativePainter painter(recipe);  // material and colours resolved once per render
      base = fill(n, threads, [&painter](double u, double v) { return painter(u, v); });
      break;
    }
    case StyleFamily::Industrial: {
      const MaterialContext context = prepareMaterial(recipe);
      base = fillBands(n, threads, [n, &context](int first, int last, std::uint8_t* rgba) {
        paintMaterialRows(context, n, first, last, rgba);
      });
      break;
    }
  }

  Image layered = applyCreativeLayers(std::move(base), recipe);
  return blendStudioPaint(std::move(layered), recipe.PaintPNG);
}
