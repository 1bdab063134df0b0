#include "studio/layers.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "common/limits.h"
#include "common/workers.h"
#include "studio/noise.h"
#include "studio/noise_rows.h"
#include "studio/vocab.h"

namespace {

constexpr double kPi = std::numbers::pi;

double C(double z) { return clamp(z, 0, 1); }
double frac(double t) { return t - std::floor(t); }

// The per-point values every mask formula shares.
struct Cell {
  double gx, gy;  // cell coordinates, Scale cells per texture width
  std::int64_t cx, cy;
  double fx, fy;  // position inside the cell, 0..1
  double dx, dy;  // offset from the cell centre
  double r() const { return std::sqrt(dx * dx + dy * dy); }  // distance to the cell centre
};

// One axis of a Cell: the cell coordinate, the cell number, the position inside the cell and the
// offset from its centre.
struct CellAxis {
  double g;
  std::int64_t c;
  double f, d;
};

CellAxis cellAxis(double t, double S) {
  CellAxis a;
  a.g = t * S;
  const double fl = std::floor(a.g);
  a.c = static_cast<std::int64_t>(fl);
  a.f = a.g - fl;
  a.d = a.f - 0.5;
  return a;
}

Cell cellOf(const CellAxis& x, const CellAxis& y) { return {x.g, y.g, x.c, y.c, x.f, y.f, x.d, y.d}; }

Cell cellAt(double u, double v, std::int64_t scale) {
  const double S = static_cast<double>(scale);
  return cellOf(cellAxis(u, S), cellAxis(v, S));
}

inline double blendChannel(LayerBlendMode mode, double b, double L, double t) {
  double Lp = L;
  switch (mode) {
    case LayerBlendMode::Multiply:
      Lp = L * b / 255;
      break;
    case LayerBlendMode::Screen:
      Lp = 255 - ((255 - L) * (255 - b)) / 255;
      break;
    case LayerBlendMode::Overlay:
      Lp = b < 128 ? L * (2 * b) / 255 : 255 - (2 * (255 - b) * (255 - L)) / 255;
      break;
    case LayerBlendMode::Softlight:
      // The strength enters the mode itself.
      Lp = L * (0.3 * t) + (1 - 0.3 * t) * b;
      break;
    case LayerBlendMode::Normal:
      break;
  }
  return b + (Lp - b) * t;
}

}  // namespace

LayerKind layerKind(std::string_view type) {
  return valueOf(layerTypeTable, type).value_or(LayerKind::Unknown);
}

LayerBlendMode layerBlendMode(std::string_view blend) {
  return valueOf(layerBlendTable, blend).value_or(LayerBlendMode::Normal);
}

std::vector<preparedLayer> prepLayers(const std::vector<StudioLayer>& layers) {
  std::vector<preparedLayer> out;
  for (const StudioLayer& l : layers) {
    if (!l.Enabled || !(l.Opacity > 0)) continue;
    preparedLayer p;
    p.layer = l;
    p.color = hexRGB(l.Color, rgb{255, 255, 255});
    const double angle = l.Angle * kPi / 180;
    p.co = std::cos(angle);
    p.si = std::sin(angle);
    p.kind = layerKind(l.Type);
    p.mode = layerBlendMode(l.Blend);
    out.push_back(std::move(p));
  }
  return out;
}

double periodicDistance(double t) {
  const double f = t - std::floor(t);
  return std::min(f, 1 - f);
}

double patternMask(std::string_view type, double u, double v, const StudioLayer& layer) {
  return patternMask(layerKind(type), u, v, layer);
}

namespace {

// The mask formulas with the lattice noise taken from N(period, seed), which must answer
// noise(period, seed, u, v).
template <class NoiseAt>
[[gnu::always_inline]] inline double maskWith(LayerKind kind, const Cell& c, const StudioLayer& layer, NoiseAt&& N) {
  const double W = layer.Width;
  const std::int64_t S = layer.Scale;
  const std::int64_t seed = layer.Seed;
  auto dist = [](double t) { return periodicDistance(t); };
  auto line = [&](double t) { return C((W - dist(t)) * 200); };
  auto band = [&](double d) { return C((W - d) * 180); };
  auto disc = [&](double rho) { return C((rho - c.r()) * 100); };
  auto H = [&](std::int64_t a, std::int64_t b) { return h32(a, b, seed); };

  switch (kind) {
    case LayerKind::Panelgrid:
    case LayerKind::Tiles:
    case LayerKind::Border:
      return std::max(line(c.gx), line(c.gy));
    case LayerKind::Bricks: {
      // Every other row's vertical joints shifted by half a cell (cy % 2 keeps its sign).
      const double joints = std::max(line(c.gy), line(c.gx + 0.5 * static_cast<double>(c.cy % 2)));
      return joints > 0 ? (1 - 0.16 * N(19, seed)) * joints : 0;  // the noise only shades the mortar
    }
    case LayerKind::Hex: {
      const double hx = frac(c.gx + 0.5 * static_cast<double>(c.cy % 2)) - 0.5;
      const double q = std::max(0.5 * std::abs(c.dy) + 0.866 * std::abs(hx), std::abs(c.dy));
      return band(std::abs(q - 0.42));
    }
    case LayerKind::Herringbone:
      if ((c.cx + c.cy) % 2 == 0) return std::max(line(c.gx), band(std::abs(c.fy - 0.65 * c.fx)));
      return std::max(line(c.gy), band(std::abs(c.fx - 0.65 * c.fy)));
    case LayerKind::Bands:
      return line(c.gy);
    case LayerKind::Stripes:
      return line(c.gx);
    case LayerKind::Diagonal:
      return line(c.gx + c.gy);
    case LayerKind::Chevron: {
      const double t = c.gx + 1.5 * std::abs(c.dy);
      return band(std::abs(frac(t) - 0.5));
    }
    case LayerKind::Hazard:
      return frac(c.gx + c.gy) < 0.5 ? 1 : 0;
    case LayerKind::Checker:
      return (c.cx + c.cy) % 2 == 0 ? 1 : 0;
    case LayerKind::Dots:
      return disc(W);
    case LayerKind::Rivets:
    case LayerKind::Bolts: {
      const double r = c.r();
      if (r < 0.7 * W) return 0.9;
      if (r < W) return 0.32;
      if (r < 1.2 * W) return 0.15;
      return 0;
    }
    case LayerKind::Grille:
      return (dist(3 * c.gx) < W || dist(3 * c.gy) < W) ? 1 : 0;
    case LayerKind::Vents:
      return (0.18 < c.fx && c.fx < 0.82 && 0.16 < c.fy && c.fy < 0.84 && std::fmod(7 * c.fy, 1.0) < 0.55) ? 1 : 0;
    case LayerKind::Pipes: {
      const double d = dist(c.gx);
      if (d < W) return 0.9;
      if (d < 1.8 * W) return 0.35;
      return 0;
    }
    case LayerKind::Circuits:
      switch (H(c.cx, c.cy) & 3u) {
        case 0:
          return std::max(band(std::abs(c.dx)), band(std::abs(c.dy)));  // a cross
        case 1:
          return band(std::abs(c.dy)) * C((0.85 - c.fx) * 8);  // a horizontal trace
        case 2:
          return band(std::abs(c.dx)) * C((0.85 - c.fy) * 8);  // a vertical trace
        default:
          return disc(0.8 * W);  // a pad
      }
    case LayerKind::Scratches: {
      const double a = 5 * c.gx, b = 3 * c.gy;
      const std::uint32_t h = H(static_cast<std::int64_t>(std::floor(a)), static_cast<std::int64_t>(std::floor(b)));
      if (h % 6 != 0 && h % 6 != 1) return 0;
      const double o = static_cast<double>((h >> 6) % 100) / 100;
      return band(std::abs(frac(a) - o)) * C((0.9 - frac(b)) * 2);
    }
    case LayerKind::Cracks: {
      const double t = 0.13 * N(31, seed) + c.gx + 0.22 * c.gy;
      const double crack = band(std::abs(frac(t) - 0.5));
      return crack > 0 ? (0.35 + 0.65 * N(11, seed + 5)) * crack : 0;  // the second noise only shades the crack
    }
    case LayerKind::Stains:
      return C((N(3 * S + 2, seed) - 0.54) * 4);
    case LayerKind::Corrosion:
      return C((N(8 * S + 3, seed) - 0.66) * 5);
    case LayerKind::Grain:
      return C((N(21 * S + 3, seed) - 0.35) * 1.6);
    case LayerKind::Marble:
      return 0.5 + 0.5 * std::sin(2 * kPi * (0.5 * N(7, seed) + c.gx));
    case LayerKind::Woodgrain:
      return 0.5 + 0.5 * std::sin(2 * kPi * (0.21 * N(10, seed) + c.gx));
    case LayerKind::Weave:
      return 0.55 * line(8 * c.gx) + 0.45 * line(8 * c.gy);
    case LayerKind::Waves: {
      const double t = c.gy + 0.15 * std::sin(2 * kPi * c.gx);
      return band(std::abs(frac(t) - 0.5));
    }
    case LayerKind::Glow:
      return C(1 - c.r() / std::max(W, 0.01));
    case LayerKind::Diamond:
      return band(std::abs(std::abs(c.dx) + std::abs(c.dy) - 0.45));
    case LayerKind::Unknown:
      break;
  }
  return 0;
}

}  // namespace

double patternMask(LayerKind kind, double u, double v, const StudioLayer& layer) {
  return maskWith(kind, cellAt(u, v, layer.Scale), layer,
                  [&](std::int64_t n, std::int64_t s) { return noise(n, s, u, v); });
}

LayerPixel layerBlend(const LayerPixel& pixel, std::string_view blend, const rgb& color, double strength) {
  return layerBlend(pixel, layerBlendMode(blend), color, strength);
}

namespace {

[[gnu::always_inline]] inline LayerPixel blendPixel(const LayerPixel& pixel, LayerBlendMode mode, const rgb& color,
                                                    double strength) {
  const double t = clamp(strength, 0, 1);
  return {channel8(blendChannel(mode, pixel[0], color.r, t)), channel8(blendChannel(mode, pixel[1], color.g, t)),
          channel8(blendChannel(mode, pixel[2], color.b, t)), 255};
}

}  // namespace

LayerPixel layerBlend(const LayerPixel& pixel, LayerBlendMode mode, const rgb& color, double strength) {
  return blendPixel(pixel, mode, color, strength);
}

namespace {

// Draws one layer over rows [first, last); Kind is the layer's kind, fixed at compile time so that
// the mask formula is chosen once per layer rather than once per pixel.
template <LayerKind Kind>
void drawLayer(Image& image, const preparedLayer& p, int first, int last, std::vector<double>& ex) {
  const int w = image.width, h = image.height;
  const StudioLayer& l = p.layer;
  for (int x = 0; x < w; ++x) ex[static_cast<std::size_t>(x)] = (x + 0.5) / w - 0.5 + l.X;
  const double S = static_cast<double>(l.Scale);
  // Without rotation (a sine of exactly 0) u follows the column and v the row, and so do the
  // column and row halves of the cell and of the noise lookups: those are worked out once. A
  // noise (period, seed) gets its sheet the first time the mask asks for it.
  const bool separable = p.si == 0;
  std::vector<CellAxis> columns;
  std::vector<double> us;
  if (separable) {
    const double f0 = (first + 0.5) / h - 0.5 + l.Y;
    us.reserve(static_cast<std::size_t>(w));
    columns.reserve(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) {
      us.push_back(p.co * ex[static_cast<std::size_t>(x)] - p.si * f0 + 0.5);
      columns.push_back(cellAxis(us.back(), S));
    }
  }
  NoiseRows sheets(std::move(us));
  for (int y = first; y < last; ++y) {
    const double f = (y + 0.5) / h - 0.5 + l.Y;
    const double rowV = p.si * ex[0] + p.co * f + 0.5;  // every pixel's v when separable
    CellAxis rowAxis{};
    if (separable) {
      rowAxis = cellAxis(rowV, S);
      sheets.setRow(rowV);
    }
    std::uint8_t* row = image.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 4;
    for (int x = 0; x < w; ++x) {
      // u and v themselves only for a rotated layer: a separable one has its halves ready.
      double u = 0, v = 0;
      Cell c;
      if (separable) {
        c = cellOf(columns[static_cast<std::size_t>(x)], rowAxis);
      } else {
        const double e = ex[static_cast<std::size_t>(x)];
        u = p.co * e - p.si * f + 0.5;
        v = p.si * e + p.co * f + 0.5;
        c = cellAt(u, v, l.Scale);
      }
      const double m = maskWith(Kind, c, l, [&](std::int64_t n, std::int64_t s) {
        if (!separable) return noise(n, s, u, v);
        return sheets.noise(n, s)[x];
      });
      const double t = m * l.Opacity;
      if (!(t > 0)) continue;
      std::uint8_t* px = row + static_cast<std::size_t>(x) * 4;
      const LayerPixel out = blendPixel(LayerPixel{px[0], px[1], px[2], px[3]}, p.mode, p.color, t);
      px[0] = out[0];
      px[1] = out[1];
      px[2] = out[2];
      px[3] = out[3];
    }
  }
}

using DrawLayer = void (*)(Image&, const preparedLayer&, int, int, std::vector<double>&);

template <std::size_t... K>
constexpr std::array<DrawLayer, sizeof...(K)> drawTable(std::index_sequence<K...>) {
  return {&drawLayer<static_cast<LayerKind>(K)>...};
}

// One drawing function per kind, Unknown (which draws nothing) last.
constexpr auto kDrawLayer = drawTable(std::make_index_sequence<static_cast<std::size_t>(LayerKind::Unknown) + 1>());

// Draws every prepared layer over rows [first, last). Every pixel is independent, so the layers
// can be drawn one after the other over the band: each pixel still meets them in list order.
void drawRows(Image& image, const std::vector<preparedLayer>& layers, int first, int last) {
  std::vector<double> ex(static_cast<std::size_t>(image.width));
  for (const preparedLayer& p : layers) {
    if (p.kind == LayerKind::Unknown) continue;
    kDrawLayer[static_cast<std::size_t>(p.kind)](image, p, first, last, ex);
  }
}

}  // namespace

Image applyCreativeLayers(Image image, const StudioRequest& recipe) {
  const std::vector<preparedLayer> layers = prepLayers(recipe.Layers);
  if (layers.empty() || image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
    return image;
  }
  // Bands of rows on as many threads as the machine has; the bytes do not depend on the split.
  forEachRowBand(image.height, coreCount(limits::kMaxRowBandThreads),
                 [&image, &layers](int first, int last) { drawRows(image, layers, first, last); });
  return image;
}
