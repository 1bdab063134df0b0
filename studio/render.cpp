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

// Every pixel is a pure function of its coordinate, so the rows can be shared out among threads in
// contiguous bands, band(first, last, rgba) painting rows [first, last); the layers are drawn over
// each band by the thread that painted it, right after its base rows. The bytes are those of the
// row-by-row fill with the layers drawn over the whole image afterwards.
template <class BandFn>
Image fillBands(int n, int threads, const LayerBands& layers, const BandFn& band) {
  Image image;
  image.width = n;
  image.height = n;
  image.rgba.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * 4);
  forEachRowBand(n, threads, [&image, &layers, &band](int first, int last) {
    band(first, last, image.rgba.data());
    layers.drawRows(image, first, last);
  });
  return image;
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

  const LayerBands layers(recipe);
  Image layered;
  // The recipe check has accepted the style, so it belongs to one family.
  switch (styleFamily(recipe.Style).value_or(StyleFamily::Industrial)) {
    case StyleFamily::Import: {
      Result<Image> imported = importStudioImage(n, recipe);
      if (!imported) return imported;
      layered = layers.drawAll(std::move(imported).value());
      break;
    }
    case StyleFamily::Construction: {
      const ConstructionPainter painter(recipe);  // style and colours resolved once per render
      layered = fillBands(n, threads, layers, [n, &painter](int first, int last, std::uint8_t* rgba) {
        painter.paintRows(n, first, last, rgba);
      });
      break;
    }
    case StyleFamily::Creative: {
      const CreativePainter painter(recipe);  // material and colours resolved once per render
      layered = fillBands(n, threads, layers, [n, &painter](int first, int last, std::uint8_t* rgba) {
        painter.paintRows(n, first, last, rgba);
      });
      break;
    }
    case StyleFamily::Industrial: {
      const MaterialContext context = prepareMaterial(recipe);
      layered = fillBands(n, threads, layers, [n, &context](int first, int last, std::uint8_t* rgba) {
        paintMaterialRows(context, n, first, last, rgba);
      });
      break;
    }
  }

  return blendStudioPaint(std::move(layered), recipe.PaintPNG);
}
