#include "studio/layers.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "common/limits.h"
#include "common/workers.h"
#include "studio/noise.h"
#include "studio/layer_blend.h"
#include "studio/layer_mask_rows.h"
#include "studio/noise_rows.h"
#include "studio/sine_bounds.h"
#include "studio/vein_rows.h"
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

// Marble and woodgrain: the sine of a noise-bent distance across the cells, from its noise period,
// the noise value n and the cell coordinate gx, and the mask of that sine.
// (The argument and the mask are in studio/vein_rows.h.)
constexpr std::int64_t veinPeriod(LayerKind kind) { return kind == LayerKind::Marble ? 7 : 10; }
constexpr double veinBend(LayerKind kind) { return kind == LayerKind::Marble ? 0.5 : 0.21; }

// A line of half-width W around whole values of t (bands and the herringbone are in
// studio/layer_mask_rows.h).
[[gnu::always_inline]] inline double lineMask(double W, double t) { return C((W - periodicDistance(t)) * 200); }

// Scratches: 5 x 3 scratch cells per layer cell, a third of them (by hash) holding a scratch at an
// offset of their own, fading out toward the cell's far end.
constexpr double kScratchCellsAcross = 5, kScratchCellsAlong = 3;
[[gnu::always_inline]] inline bool scratchCell(std::uint32_t h) { return h % 6 == 0 || h % 6 == 1; }
[[gnu::always_inline]] inline double scratchOffset(std::uint32_t h) { return static_cast<double>((h >> 6) % 100) / 100; }
[[gnu::always_inline]] inline double scratchFade(double along) { return C((0.9 - frac(along)) * 2); }

// Chevron: bands across the cells, bent into a V about each cell's middle row.
[[gnu::always_inline]] inline double chevronPosition(double gx, double dy) { return gx + 1.5 * std::abs(dy); }

// Waves: bands along the cells, lifted by a sine across them.
[[gnu::always_inline]] inline double waveLift(double gx) { return 0.15 * std::sin(2 * kPi * gx); }

// Weave: threads across and along, kWeaveThreads per cell, the ones across the stronger.
constexpr double kWeaveThreads = 8, kWeaveAcross = 0.55, kWeaveAlong = 0.45;

// Bricks: the mortar shaded by a noise of this period.
constexpr std::int64_t kBrickShadePeriod = 19;

// Cracks: lines leaning across the cells, bent by one noise and shaded by another.
// (The mask itself is in studio/layer_mask_rows.h.)
constexpr std::int64_t kCrackBendPeriod = 31, kCrackShadePeriod = 11, kCrackShadeSeedOffset = 5;

// Stains, corrosion and grain: one noise field each, of a period that grows with the scale, its
// values above a threshold steepened into the mask.
constexpr std::int64_t spotPeriod(LayerKind kind, std::int64_t scale) {
  return kind == LayerKind::Stains ? 3 * scale + 2 : kind == LayerKind::Corrosion ? 8 * scale + 3 : 21 * scale + 3;
}
constexpr Ramp spotRamp(LayerKind kind) {
  return kind == LayerKind::Stains ? Ramp{0.54, 4} : kind == LayerKind::Corrosion ? Ramp{0.66, 5} : Ramp{0.35, 1.6};
}
[[gnu::always_inline]] inline double spotMask(LayerKind kind, double n) { return rampMask(spotRamp(kind), n); }

// Circuits: each cell, by its hash, a cross, a horizontal or a vertical trace, or a pad.
[[gnu::always_inline]] inline std::uint8_t circuitCase(std::uint32_t h) { return static_cast<std::uint8_t>(h & 3u); }
[[gnu::always_inline]] inline double circuitMask(std::uint8_t kase, const Cell& c, double W) {
  auto band = [W](double d) { return bandMask(W, d); };
  switch (kase) {
    case 0:
      return std::max(band(std::abs(c.dx)), band(std::abs(c.dy)));  // a cross
    case 1:
      return band(std::abs(c.dy)) * C((0.85 - c.fx) * 8);  // a horizontal trace
    case 2:
      return band(std::abs(c.dx)) * C((0.85 - c.fy) * 8);  // a vertical trace
    default:
      return C((0.8 * W - c.r()) * 100);  // a pad
  }
}

// The mask formulas with the lattice noise taken from N(period, seed), which must answer
// noise(period, seed, u, v).
template <class NoiseAt>
[[gnu::always_inline]] inline double maskWith(LayerKind kind, const Cell& c, const StudioLayer& layer, NoiseAt&& N) {
  const double W = layer.Width;
  const std::int64_t S = layer.Scale;
  const std::int64_t seed = layer.Seed;
  auto dist = [](double t) { return periodicDistance(t); };
  auto line = [W](double t) { return lineMask(W, t); };
  auto band = [W](double d) { return bandMask(W, d); };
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
      return joints > 0 ? (1 - 0.16 * N(kBrickShadePeriod, seed)) * joints : 0;  // the noise only shades the mortar
    }
    case LayerKind::Hex: {
      const double hx = frac(c.gx + 0.5 * static_cast<double>(c.cy % 2)) - 0.5;
      return hexMask(W, 0.5 * std::abs(c.dy), std::abs(c.dy), std::abs(hx));
    }
    case LayerKind::Herringbone:
      return herringboneMask((c.cx + c.cy) % 2 == 0, W, line(c.gx), line(c.gy), c.fx, c.fy);
    case LayerKind::Bands:
      return line(c.gy);
    case LayerKind::Stripes:
      return line(c.gx);
    case LayerKind::Diagonal:
      return line(c.gx + c.gy);
    case LayerKind::Chevron: {
      return bandAroundHalf(W, chevronPosition(c.gx, c.dy));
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
      return circuitMask(circuitCase(H(c.cx, c.cy)), c, W);
    case LayerKind::Scratches: {
      const double a = kScratchCellsAcross * c.gx, b = kScratchCellsAlong * c.gy;
      const std::uint32_t h = H(static_cast<std::int64_t>(std::floor(a)), static_cast<std::int64_t>(std::floor(b)));
      if (!scratchCell(h)) return 0;
      return band(std::abs(frac(a) - scratchOffset(h))) * scratchFade(b);
    }
    case LayerKind::Cracks: {
      // crackMask's formula, the second noise looked up only where it shades a crack
      const double crack = bandAroundHalf(W, crackPosition(N(kCrackBendPeriod, seed), c.gx, c.gy));
      return crack > 0 ? crackShade(N(kCrackShadePeriod, seed + kCrackShadeSeedOffset)) * crack : 0;
    }
    case LayerKind::Stains:
    case LayerKind::Corrosion:
    case LayerKind::Grain:
      return spotMask(kind, N(spotPeriod(kind, S), seed));
    case LayerKind::Marble:
    case LayerKind::Woodgrain:
      return veinMask(std::sin(veinArgument(veinBend(kind), N(veinPeriod(kind), seed), c.gx)));
    case LayerKind::Weave:
      return kWeaveAcross * line(kWeaveThreads * c.gx) + kWeaveAlong * line(kWeaveThreads * c.gy);
    case LayerKind::Waves: {
      return bandAroundHalf(W, c.gy + waveLift(c.gx));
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
  return {channel8(blendChannelOf(mode, pixel[0], color.r, t)),
          channel8(blendChannelOf(mode, pixel[1], color.g, t)),
          channel8(blendChannelOf(mode, pixel[2], color.b, t)), 255};
}

}  // namespace

LayerPixel layerBlend(const LayerPixel& pixel, LayerBlendMode mode, const rgb& color, double strength) {
  return blendPixel(pixel, mode, color, strength);
}

namespace {

// The layer's pixels are drawn by handing each pixel that the mask may cover to a PixelDrawer with
// its mask value; every pixel a row painter leaves out has mask 0 (which draws nothing).
class PixelDrawer {
 public:
  PixelDrawer(const preparedLayer& p, std::uint8_t* row) : p_(p), row_(row) { tables_.reserve(kMaxTables); }

  void setRow(std::uint8_t* row) { row_ = row; }

  [[gnu::always_inline]] void operator()(int x, double m) {
    const double t = m * p_.layer.Opacity;
    if (!(t > 0)) return;
    std::uint8_t* px = row_ + static_cast<std::size_t>(x) * 4;
    const LayerPixel out = blendPixel(LayerPixel{px[0], px[1], px[2], px[3]}, p_.mode, p_.color, t);
    px[0] = out[0];
    px[1] = out[1];
    px[2] = out[2];
    px[3] = out[3];
  }

  // For masks with few distinct values: each channel's 256 results for the strength of m, worked
  // out by the same blend and kept for the next pixel with the same m.
  [[gnu::always_inline]] void tabled(int x, double m) {
    const double t = m * p_.layer.Opacity;
    if (!(t > 0)) return;
    const Table& table = last_ != nullptr && last_->t == t ? *last_ : tableFor(t);
    std::uint8_t* px = row_ + static_cast<std::size_t>(x) * 4;
    px[0] = table.r[px[0]];
    px[1] = table.g[px[1]];
    px[2] = table.b[px[2]];
    px[3] = 255;
  }

 private:
  struct Table {
    double t = 0;
    std::array<std::uint8_t, 256> r{}, g{}, b{};
  };

  const Table& tableFor(double t) {
    for (const Table& table : tables_) {
      if (table.t == t) {
        last_ = &table;
        return table;
      }
    }
    Table& table = tables_.size() < kMaxTables ? tables_.emplace_back() : tables_[next_++ % kMaxTables];
    table.t = t;
    last_ = &table;
    for (int v = 0; v < 256; ++v) {
      const auto b = static_cast<std::uint8_t>(v);
      const LayerPixel out = blendPixel(LayerPixel{b, b, b, 255}, p_.mode, p_.color, t);
      table.r[b] = out[0];
      table.g[b] = out[1];
      table.b[b] = out[2];
    }
    return table;
  }

  static constexpr std::size_t kMaxTables = 4;  // the most distinct values of a mask drawn by table
  const preparedLayer& p_;
  std::uint8_t* row_;
  std::vector<Table> tables_;  // reserved: the last table's address stays valid
  const Table* last_ = nullptr;  // the table used last
  std::size_t next_ = 0;
};

// A mask that reaches no further than R from a cell's centre line or centre (|d| < R) is 0 wherever
// |d| is at least this bound: the margin covers the rounding of the distance itself.
bool mayReach(double d, double R) { return std::abs(d) < R * (1 + 1e-9) + 1e-12; }

// The first x of [first, last) for which at(x) holds, last if none; at must hold for a suffix.
template <class At>
int firstWhere(int first, int last, At&& at) {
  while (first < last) {
    const int mid = first + (last - first) / 2;
    if (at(mid)) {
      last = mid;
    } else {
      first = mid + 1;
    }
  }
  return first;
}

// For d(x) monotonic over [first, last) (rising or falling with x): the stretch [from, to) where
// -W < d(x) < W. Every x outside it has |d(x)| >= W, so a band of half-width W around d = 0 is 0
// there.
template <class D>
std::pair<int, int> stretchWithin(int first, int last, double W, bool rising, D&& d) {
  if (rising) {
    const int from = firstWhere(first, last, [&](int x) { return d(x) > -W; });
    return {from, firstWhere(from, last, [&](int x) { return !(d(x) < W); })};
  }
  const int from = firstWhere(first, last, [&](int x) { return d(x) < W; });
  return {from, firstWhere(from, last, [&](int x) { return !(d(x) > -W); })};
}

// The columns for which keep(x) holds.
template <class Keep>
std::vector<int> columnsWhere(int w, Keep&& keep) {
  std::vector<int> out;
  for (int x = 0; x < w; ++x) {
    if (keep(x)) out.push_back(x);
  }
  return out;
}

// The runs of consecutive columns among cols (rising and distinct), each as [first, last).
std::vector<std::pair<int, int>> runsOf(const std::vector<int>& cols) {
  std::vector<std::pair<int, int>> runs;
  for (int x : cols) {
    if (runs.empty() || runs.back().second != x) runs.emplace_back(x, x);
    runs.back().second = x + 1;
  }
  return runs;
}

// The noise rows of the current row a layer reads (at most two fields per mask formula), looked
// up once per row rather than once per pixel.
class RowNoise {
 public:
  explicit RowNoise(NoiseRows& rows) : rows_(rows) {}
  void nextRow() { count_ = 0; }
  const double* get(std::int64_t period, std::int64_t seed) {
    for (int i = 0; i < count_; ++i) {
      if (period_[i] == period && seed_[i] == seed) return values_[i];
    }
    const double* v = rows_.noise(period, seed);
    if (count_ < 2) {
      period_[count_] = period;
      seed_[count_] = seed;
      values_[count_++] = v;
    }
    return v;
  }

 private:
  NoiseRows& rows_;
  int count_ = 0;
  std::int64_t period_[2]{}, seed_[2]{};
  const double* values_[2]{};
};

// A row of marble or woodgrain, whose masks are 0.5 + 0.5 sin(argument). The masks are made from
// the sine's close approximation, within kSineSlack of the exact masks (0.5 + 0.5 s moves half as far
// as s, give or take a rounding), and the row blended with them where that leaves the bytes of
// the exact masks. The other pixels (hardly any: a byte's rounding would have to fall within about
// 1e-7 of a channel's value) are drawn from the exact mask.
struct VeinRow {
  explicit VeinRow(int w) : masks(static_cast<std::size_t>(w)) {}
  std::vector<double> masks;
  std::vector<int> unsettled;
};

template <class DrawExact>
void drawVeinRow(VeinRow& v, const NoiseRowMix& noise, double bend, const double* gx, std::uint8_t* row, int w,
                 const preparedLayer& p, DrawExact&& drawExact) {
  // NaN (no approximation) leaves the pixel unsettled
  approximateVeinMasks(noise, bend, gx, v.masks.data(), w);
  v.unsettled.clear();
  blendLayerRowNear(row, v.masks.data(), kSineSlack, w, p.layer.Opacity, p.mode, p.color, v.unsettled);
  for (int x : v.unsettled) drawExact(x);
}

// Draws one unrotated layer over rows [first, last): u follows the column and v the row, so the
// column halves of the cells (and of the noise lookups) are worked out once for the band, and each
// kind's painter visits only the pixels its mask can cover.
template <LayerKind Kind>
void drawUprightLayer(Image& image, const preparedLayer& p, int first, int last, const std::vector<double>& ex) {
  const int w = image.width, h = image.height;
  const StudioLayer& l = p.layer;
  const double S = static_cast<double>(l.Scale);
  const double W = l.Width;
  const double f0 = (first + 0.5) / h - 0.5 + l.Y;
  std::vector<double> us;
  std::vector<CellAxis> cols;
  us.reserve(static_cast<std::size_t>(w));
  cols.reserve(static_cast<std::size_t>(w));
  for (int x = 0; x < w; ++x) {
    us.push_back(p.co * ex[static_cast<std::size_t>(x)] - p.si * f0 + 0.5);
    cols.push_back(cellAxis(us.back(), S));
  }
  // The columns' cell coordinates side by side, for the row loops that read nothing else of them.
  std::vector<double> colG;
  colG.reserve(static_cast<std::size_t>(w));
  for (const CellAxis& a : cols) colG.push_back(a.g);
  const double* gx = colG.data();
  [[maybe_unused]] std::vector<double> colF;  // herringbone: the columns' places inside their cells
  NoiseRows sheets(std::move(us));
  RowNoise rowNoise(sheets);
  auto col = [&cols](int x) -> const CellAxis& { return cols[static_cast<std::size_t>(x)]; };
  auto line = [W](double t) { return lineMask(W, t); };
  // The mask of one pixel by the formula itself, its noise read from the row.
  auto exact = [&](int x, const CellAxis& r) {
    return maskWith(Kind, cellOf(col(x), r), l, [&](std::int64_t n, std::int64_t s) { return rowNoise.get(n, s)[x]; });
  };

  // Tables over the columns, by kind.
  std::vector<double> colMask;  // a mask that depends on the column alone, or its column half
  std::vector<int> near;        // the columns where that half (or the whole mask) can be non-zero
  std::vector<std::uint8_t> columnOdd;  // herringbone: the cell column's parity (bytes: read once a pixel)
  struct ScratchRun {
    std::int64_t cell;
    int first, last;
  };
  std::vector<ScratchRun> scratchRuns;
  std::vector<double> scratchAcross;
  // The scratches of the current row of scratch cells (rows of pixels share one): each one's offset
  // and the columns its band can cover.
  struct Scratch {
    double offset;
    int first, last;
  };
  std::vector<Scratch> scratches;
  std::optional<std::int64_t> scratchesRow;
  [[maybe_unused]] std::vector<std::uint8_t> circuitCases;  // circuits: each column's case in the current row of cells
  [[maybe_unused]] std::optional<std::int64_t> casesRow;
  constexpr bool kGrid = Kind == LayerKind::Panelgrid || Kind == LayerKind::Tiles || Kind == LayerKind::Border;
  constexpr bool kColumnOnly = Kind == LayerKind::Stripes || Kind == LayerKind::Pipes;
  constexpr bool kRadial = Kind == LayerKind::Dots || Kind == LayerKind::Rivets || Kind == LayerKind::Bolts ||
                           Kind == LayerKind::Glow;
  [[maybe_unused]] double reach = 0;  // the radial masks' radius
  if constexpr (kGrid) {
    for (int x = 0; x < w; ++x) colMask.push_back(line(col(x).g));
    near = columnsWhere(w, [&](int x) { return colMask[static_cast<std::size_t>(x)] > 0; });
  } else if constexpr (kColumnOnly) {
    const CellAxis anyRow = cellAxis(p.si * ex[0] + p.co * f0 + 0.5, S);
    for (int x = 0; x < w; ++x) colMask.push_back(exact(x, anyRow));
    near = columnsWhere(w, [&](int x) { return colMask[static_cast<std::size_t>(x)] > 0; });
  } else if constexpr (kRadial) {
    reach = Kind == LayerKind::Dots ? W : Kind == LayerKind::Glow ? std::max(W, 0.01) : 1.2 * W;
    near = columnsWhere(w, [&](int x) { return mayReach(col(x).d, reach); });
  } else if constexpr (Kind == LayerKind::Circuits) {
    near = columnsWhere(w, [&](int x) { return mayReach(col(x).d, W); });
  } else if constexpr (Kind == LayerKind::Vents) {
    near = columnsWhere(w, [&](int x) { return 0.18 < col(x).f && col(x).f < 0.82; });
  } else if constexpr (Kind == LayerKind::Grille) {
    near = columnsWhere(w, [&](int x) { return periodicDistance(3 * col(x).g) < W; });
  } else if constexpr (Kind == LayerKind::Checker) {
    near = columnsWhere(w, [&](int x) { return col(x).c % 2 == 0; });  // the even cell columns
  } else if constexpr (Kind == LayerKind::Waves) {
    for (int x = 0; x < w; ++x) colMask.push_back(waveLift(col(x).g));
  } else if constexpr (Kind == LayerKind::Weave) {
    for (int x = 0; x < w; ++x) colMask.push_back(kWeaveAcross * line(kWeaveThreads * col(x).g));
  } else if constexpr (Kind == LayerKind::Herringbone) {
    for (int x = 0; x < w; ++x) {
      colMask.push_back(line(col(x).g));
      columnOdd.push_back(col(x).c % 2 != 0 ? 1 : 0);
      colF.push_back(col(x).f);
    }
  } else if constexpr (Kind == LayerKind::Scratches) {
    // The scratch cells across: each column's position inside its cell, and the runs of columns
    // that share a cell. Along a run the position follows the column, rising where the cosine of
    // the angle is positive and falling where it is negative (every step of u's arithmetic is
    // monotonic).
    for (int x = 0; x < w; ++x) {
      const double a = kScratchCellsAcross * col(x).g;
      const auto cell = static_cast<std::int64_t>(std::floor(a));
      scratchAcross.push_back(frac(a));
      if (scratchRuns.empty() || scratchRuns.back().cell != cell) scratchRuns.push_back({cell, x, x});
      scratchRuns.back().last = x + 1;
    }
  }
  const std::vector<std::pair<int, int>> nearRuns = runsOf(near);
  // Bricks and hex shift every other row of cells by half a cell: their column halves for the row
  // parities -1, 0 and 1 (cy % 2 keeps the sign of cy), made when first needed.
  std::array<std::vector<double>, 3> shifted;
  std::array<std::vector<std::pair<int, int>>, 3> shiftedNear;  // as runs
  auto shiftedColumns = [&](std::int64_t cy) -> std::size_t {
    const auto k = static_cast<std::size_t>(cy % 2 + 1);
    if (shifted[k].empty()) {
      const double shift = 0.5 * static_cast<double>(cy % 2);
      for (int x = 0; x < w; ++x) {
        if constexpr (Kind == LayerKind::Bricks) {
          shifted[k].push_back(line(col(x).g + shift));
        } else {
          shifted[k].push_back(std::abs(frac(col(x).g + shift) - 0.5));
        }
      }
      shiftedNear[k] = runsOf(columnsWhere(w, [&](int x) { return shifted[k][static_cast<std::size_t>(x)] > 0; }));
    }
    return k;
  };

  PixelDrawer draw(p, nullptr);
  std::vector<double> masks(static_cast<std::size_t>(w));
  std::uint8_t* row = nullptr;
  // A row where the mask is worked out for every pixel: the masks first, then the blend of the row.
  auto dense = [&](auto&& maskAt) {
    for (int x = 0; x < w; ++x) masks[static_cast<std::size_t>(x)] = maskAt(x);
    blendLayerRow(row, masks.data(), w, l.Opacity, p.mode, p.color);
  };
  // The pixels of runs of columns, a run at a time: the run's masks, then the blend of the run.
  auto runs = [&](const std::vector<std::pair<int, int>>& spans, auto&& maskAt) {
    for (const auto& [from, to] : spans) {
      for (int x = from; x < to; ++x) masks[static_cast<std::size_t>(x)] = maskAt(x);
      blendLayerRow(row + static_cast<std::size_t>(from) * 4, masks.data() + from, to - from, l.Opacity, p.mode,
                    p.color);
    }
  };
  // Masks that are bands around the middle of every step of a position: the positions first, then
  // the bands of the row into masks.
  std::vector<double> positions(static_cast<std::size_t>(w));
  auto bands = [&](auto&& positionAt) {
    for (int x = 0; x < w; ++x) positions[static_cast<std::size_t>(x)] = positionAt(x);
    bandAroundHalfRow(positions.data(), W, masks.data(), w);
  };
  [[maybe_unused]] VeinRow veins(w);
  for (int y = first; y < last; ++y) {
    const double f = (y + 0.5) / h - 0.5 + l.Y;
    const double rowV = p.si * ex[0] + p.co * f + 0.5;
    const CellAxis r = cellAxis(rowV, S);
    sheets.setRow(rowV);
    rowNoise.nextRow();
    row = image.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 4;
    draw.setRow(row);
    if constexpr (kGrid) {
      const double across = line(r.g);
      if (across > 0) {
        dense([&](int x) { return std::max(colMask[static_cast<std::size_t>(x)], across); });
      } else {
        runs(nearRuns, [&](int x) { return colMask[static_cast<std::size_t>(x)]; });
      }
    } else if constexpr (kColumnOnly) {
      for (int x : near) {
        if constexpr (Kind == LayerKind::Pipes) {
          draw.tabled(x, colMask[static_cast<std::size_t>(x)]);  // two values
        } else {
          draw(x, colMask[static_cast<std::size_t>(x)]);
        }
      }
    } else if constexpr (Kind == LayerKind::Bands) {
      const double m = exact(0, r);
      if (m > 0) {
        for (int x = 0; x < w; ++x) draw.tabled(x, m);
      }
    } else if constexpr (kRadial) {
      if (!mayReach(r.d, reach)) continue;
      runs(nearRuns, [&](int x) { return exact(x, r); });
    } else if constexpr (Kind == LayerKind::Circuits) {
      if (!casesRow || *casesRow != r.c) {
        // A new row of cells: each column's case, hashed once per cell.
        casesRow = r.c;
        circuitCases.clear();
        for (int x = 0; x < w; ++x) {
          if (x == 0 || col(x).c != col(x - 1).c) {
            circuitCases.push_back(circuitCase(h32(col(x).c, r.c, l.Seed)));
          } else {
            circuitCases.push_back(circuitCases.back());
          }
        }
      }
      auto circuit = [&](int x) { return circuitMask(circuitCases[static_cast<std::size_t>(x)], cellOf(col(x), r), W); };
      if (mayReach(r.d, W)) {
        dense(circuit);
      } else {
        runs(nearRuns, circuit);
      }
    } else if constexpr (Kind == LayerKind::Vents) {
      if (0.16 < r.f && r.f < 0.84 && std::fmod(7 * r.f, 1.0) < 0.55) {
        runs(nearRuns, [](int) { return 1.0; });
      }
    } else if constexpr (Kind == LayerKind::Grille) {
      if (periodicDistance(3 * r.g) < W) {
        for (int x = 0; x < w; ++x) draw.tabled(x, 1);
      } else {
        for (int x : near) draw.tabled(x, 1);
      }
    } else if constexpr (Kind == LayerKind::Checker) {
      if (r.c % 2 == 0) {
        for (int x : near) draw.tabled(x, 1);
      } else {
        for (int x = 0; x < w; ++x) {
          if (col(x).c % 2 != 0) draw.tabled(x, 1);
        }
      }
    } else if constexpr (Kind == LayerKind::Hazard) {
      for (int x = 0; x < w; ++x) draw.tabled(x, exact(x, r));
    } else if constexpr (Kind == LayerKind::Bricks) {
      const std::size_t k = shiftedColumns(r.c);
      const double across = line(r.g);
      // The noise only shades the mortar: worked out only for the pixels on a joint.
      const NoiseRowMix n = sheets.mix(kBrickShadePeriod, l.Seed);
      auto brick = [&](int x) {
        const double joints = std::max(across, shifted[k][static_cast<std::size_t>(x)]);
        return joints > 0 ? (1 - 0.16 * n.at(static_cast<std::size_t>(x))) * joints : 0;
      };
      if (across > 0) {
        dense(brick);
      } else {
        runs(shiftedNear[k], brick);
      }
    } else if constexpr (Kind == LayerKind::Hex) {
      const std::size_t k = shiftedColumns(r.c);
      const double ady = std::abs(r.d);
      const double half = 0.5 * ady;
      hexRow(shifted[k].data(), W, half, ady, masks.data(), w);
      blendLayerRow(row, masks.data(), w, l.Opacity, p.mode, p.color);
    } else if constexpr (Kind == LayerKind::Scratches) {
      const double b = kScratchCellsAlong * r.g;
      const double fade = scratchFade(b);
      if (!(fade > 0)) continue;  // a band times 0 is 0
      const auto cb = static_cast<std::int64_t>(std::floor(b));
      if (!scratchesRow || *scratchesRow != cb) {
        // A new row of scratch cells: which cells hold a scratch, and the columns of each.
        scratchesRow = cb;
        scratches.clear();
        for (const ScratchRun& run : scratchRuns) {
          const std::uint32_t hash = h32(run.cell, cb, l.Seed);
          if (!scratchCell(hash)) continue;
          const double o = scratchOffset(hash);
          const auto [from, to] = stretchWithin(run.first, run.last, W, p.co > 0,
                                                [&](int x) { return scratchAcross[static_cast<std::size_t>(x)] - o; });
          if (from < to) scratches.push_back({o, from, to});
        }
      }
      for (const Scratch& scratch : scratches) {
        for (int x = scratch.first; x < scratch.last; ++x) {
          draw(x, bandMask(W, std::abs(scratchAcross[static_cast<std::size_t>(x)] - scratch.offset)) * fade);
        }
      }
    } else if constexpr (Kind == LayerKind::Weave) {
      const double along = kWeaveAlong * line(kWeaveThreads * r.g);
      dense([&](int x) { return colMask[static_cast<std::size_t>(x)] + along; });
    } else if constexpr (Kind == LayerKind::Herringbone) {
      const bool rowOdd = r.c % 2 != 0;
      const double lineY = line(r.g);
      const std::uint8_t evenWhen = rowOdd ? 1 : 0;  // a column parity that makes the cell even
      herringboneRow(columnOdd.data(), evenWhen, W, colMask.data(), lineY, colF.data(), r.f, masks.data(), w);
      blendLayerRow(row, masks.data(), w, l.Opacity, p.mode, p.color);
    } else if constexpr (Kind == LayerKind::Cracks) {
      crackRow(sheets.mix(kCrackBendPeriod, l.Seed), sheets.mix(kCrackShadePeriod, l.Seed + kCrackShadeSeedOffset), gx,
               r.g, W, masks.data(), w);
      blendLayerRow(row, masks.data(), w, l.Opacity, p.mode, p.color);
    } else if constexpr (Kind == LayerKind::Marble || Kind == LayerKind::Woodgrain) {
      drawVeinRow(veins, sheets.mix(veinPeriod(Kind), l.Seed), veinBend(Kind), gx, row, w, p,
                  [&](int x) { draw(x, exact(x, r)); });
    } else if constexpr (Kind == LayerKind::Waves) {
      bands([&](int x) { return r.g + colMask[static_cast<std::size_t>(x)]; });
      blendLayerRow(row, masks.data(), w, l.Opacity, p.mode, p.color);
    } else if constexpr (Kind == LayerKind::Chevron) {
      const double lift = chevronPosition(0, r.d);  // 1.5 |dy|, the same for the whole row
      bands([&](int x) { return gx[x] + lift; });
      blendLayerRow(row, masks.data(), w, l.Opacity, p.mode, p.color);
    } else if constexpr (Kind == LayerKind::Stains || Kind == LayerKind::Corrosion || Kind == LayerKind::Grain) {
      rampRow(sheets.mix(spotPeriod(Kind, l.Scale), l.Seed), spotRamp(Kind), masks.data(), w);
      blendLayerRow(row, masks.data(), w, l.Opacity, p.mode, p.color);
    } else {
      dense([&](int x) { return exact(x, r); });
    }
  }
}

// Draws one layer over rows [first, last); Kind is the layer's kind, fixed at compile time so that
// the mask formula is chosen once per layer rather than once per pixel.
template <LayerKind Kind>
void drawLayer(Image& image, const preparedLayer& p, int first, int last, const std::vector<double>& offsets,
               std::vector<double>& ex) {
  const int w = image.width, h = image.height;
  const StudioLayer& l = p.layer;
  // (x + 0.5) / w - 0.5 + l.X, its first steps read from offsets
  for (int x = 0; x < w; ++x) ex[static_cast<std::size_t>(x)] = offsets[static_cast<std::size_t>(x)] + l.X;
  // Without rotation (a sine of exactly 0) u follows the column and v the row.
  if (p.si == 0) {
    drawUprightLayer<Kind>(image, p, first, last, ex);
    return;
  }
  std::vector<double> masks(static_cast<std::size_t>(w));
  for (int y = first; y < last; ++y) {
    const double f = (y + 0.5) / h - 0.5 + l.Y;
    for (int x = 0; x < w; ++x) {
      const double e = ex[static_cast<std::size_t>(x)];
      const double u = p.co * e - p.si * f + 0.5;
      const double v = p.si * e + p.co * f + 0.5;
      masks[static_cast<std::size_t>(x)] =
          maskWith(Kind, cellAt(u, v, l.Scale), l, [&](std::int64_t n, std::int64_t s) { return noise(n, s, u, v); });
    }
    std::uint8_t* row = image.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 4;
    blendLayerRow(row, masks.data(), w, l.Opacity, p.mode, p.color);
  }
}

using DrawLayer = void (*)(Image&, const preparedLayer&, int, int, const std::vector<double>&, std::vector<double>&);

template <std::size_t... K>
constexpr std::array<DrawLayer, sizeof...(K)> drawTable(std::index_sequence<K...>) {
  return {&drawLayer<static_cast<LayerKind>(K)>...};
}

// One drawing function per kind, Unknown (which draws nothing) last.
constexpr auto kDrawLayer = drawTable(std::make_index_sequence<static_cast<std::size_t>(LayerKind::Unknown) + 1>());

// Draws every prepared layer over rows [first, last). Every pixel is independent, so the layers
// can be drawn one after the other over the band: each pixel still meets them in list order.
void drawBand(Image& image, const std::vector<preparedLayer>& layers, int first, int last) {
  const int w = image.width;
  // Each column's offset from the middle of the image, (x + 0.5) / w - 0.5: the first steps of every
  // layer's column position, divided once for the band rather than once per layer.
  std::vector<double> offsets(static_cast<std::size_t>(w));
  for (int x = 0; x < w; ++x) offsets[static_cast<std::size_t>(x)] = (x + 0.5) / w - 0.5;
  std::vector<double> ex(static_cast<std::size_t>(w));
  for (const preparedLayer& p : layers) {
    if (p.kind == LayerKind::Unknown) continue;
    kDrawLayer[static_cast<std::size_t>(p.kind)](image, p, first, last, offsets, ex);
  }
}

bool wholeImage(const Image& image) {
  return image.width > 0 && image.height > 0 &&
         image.rgba.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
}

}  // namespace

LayerBands::LayerBands(const StudioRequest& recipe) : layers_(prepLayers(recipe.Layers)) {}

void LayerBands::drawRows(Image& image, int first, int last) const {
  if (layers_.empty() || !wholeImage(image)) return;
  first = std::clamp(first, 0, image.height);
  last = std::clamp(last, first, image.height);
  if (first < last) drawBand(image, layers_, first, last);
}

Image LayerBands::drawAll(Image image) const {
  if (layers_.empty() || !wholeImage(image)) return image;
  // Bands of rows on as many threads as the process may use; the bytes do not depend on the split.
  forEachRowBand(image.height, coreCount(limits::kMaxRowBandThreads),
                 [&image, this](int first, int last) { drawRows(image, first, last); });
  return image;
}

Image applyCreativeLayers(Image image, const StudioRequest& recipe) { return LayerBands(recipe).drawAll(std::move(image)); }
