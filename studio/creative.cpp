#include "studio/creative.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "studio/noise.h"
#include "studio/noise_rows.h"

namespace {

constexpr double kPi = std::numbers::pi;

// The single noise fields a material reads: lattice period and seed offset.
struct FieldNoise {
  std::int64_t period, offset;
};
constexpr FieldNoise kN1{31, 14}, kN2{171, 16}, kGrainGloss{29, 70}, kRustSpots{41, 911};
constexpr FieldNoise kSingleFields[] = {kN1, kN2, kGrainGloss, kRustSpots};
constexpr std::int64_t kFbmOffset = 122;
constexpr FieldNoise kStoneDisplaced{39, 82};  // read at a displaced point

// What a band of rows shares: its noise rows, each field's values in the current row once asked
// for, and the lattice cell of the last displaced stone lookup (neighbours mostly share it).
struct BandNoise {
  BandNoise(int n, std::int64_t seed)
      : rows(NoiseRows::centres(n)), stone(kStoneDisplaced.period, seed + kStoneDisplaced.offset) {}
  NoiseRows rows;
  const double* fbmRow = nullptr;
  const double* singleRows[std::size(kSingleFields)] = {};
  NoiseCellMemo stone;
};

// The noise fields one pixel may need; each is computed once, on first use, from the pixel's own
// lookups or from the rows of a band whose column x is the pixel.
class Fields {
 public:
  Fields(std::int64_t seed, double u, double v) : seed_(seed), u_(u), v_(v) {}
  Fields(std::int64_t seed, double u, double v, BandNoise& band, std::size_t x)
      : seed_(seed), u_(u), v_(v), band_(&band), x_(x) {}
  double F() {
    if (!hasF_) {
      if (band_ == nullptr) {
        f_ = fbm(seed_ + kFbmOffset, u_, v_);
      } else {
        if (band_->fbmRow == nullptr) band_->fbmRow = band_->rows.fbm(seed_ + kFbmOffset);
        f_ = band_->fbmRow[x_];
      }
      hasF_ = true;
    }
    return f_;
  }
  double t() { return F() - 0.5; }
  double N1() {
    if (!hasN1_) n1_ = single(0), hasN1_ = true;
    return n1_;
  }
  double N2() {
    if (!hasN2_) n2_ = single(1), hasN2_ = true;
    return n2_;
  }
  double grainGloss() { return single(2); }
  double rustSpots() { return single(3); }
  // The stone field at a displaced point.
  double stone(double x, double y) {
    const FieldNoise& d = kStoneDisplaced;
    return band_ ? band_->stone.at(x, y) : noise(d.period, seed_ + d.offset, x, y);
  }

 private:
  double single(std::size_t k) {
    const FieldNoise& d = kSingleFields[k];
    if (band_ == nullptr) return noise(d.period, seed_ + d.offset, u_, v_);
    const double*& row = band_->singleRows[k];
    if (row == nullptr) row = band_->rows.noise(d.period, seed_ + d.offset);
    return row[x_];
  }

  std::int64_t seed_;
  double u_, v_;
  BandNoise* band_ = nullptr;
  std::size_t x_ = 0;
  double f_ = 0, n1_ = 0, n2_ = 0;
  bool hasF_ = false, hasN1_ = false, hasN2_ = false;
};

// Stone: a displaced noise field split into dark and light patches ("rock" builds on it).
rgb stone(double u, double v, const StudioColors& c, Fields& f) {
  const double m = f.stone((f.N1() - 0.5) * 0.03 + u, 0.03 * f.t() + v);
  const double dark = clamp((0.59 - m) * 0.9, 0, 0.38);
  const double light = clamp(0.7 * (m - 0.55), 0, 0.25);
  rgb col = mix(c.base, c.shadow, dark);
  col = mix(col, c.highlight, light);
  return shade(col, 0.9 + 0.4 * f.t());
}

}  // namespace

CreativeMaterial creativeMaterial(std::string_view style) {
  return valueOf(creativeMaterialTable, style).value_or(CreativeMaterial::Other);
}

CreativePainter::CreativePainter(const StudioRequest& recipe)
    : material_(creativeMaterial(recipe.Style)),
      colors_(recipeColors(recipe)),
      seed_(recipe.Seed),
      wear_(recipe.Wear),
      grime_(recipe.Grime) {}

Pixel CreativePainter::operator()(double u, double v) const {
  Fields f(seed_, u, v);
  return paint(u, v, f);
}

void CreativePainter::paintRows(int n, int first, int last, std::uint8_t* rgba) const {
  BandNoise band(n, seed_);
  for (int y = first; y < last; ++y) {
    const double v = (y + 0.5) / n;
    band.rows.setRow(v);
    band.fbmRow = nullptr;
    std::fill(std::begin(band.singleRows), std::end(band.singleRows), nullptr);
    paintRow(n, y, rgba, [this, &band, v](std::size_t x, double u) {
      Fields f(seed_, u, v, band, x);
      return paint(u, v, f);
    });
  }
}

template <class FieldsT>
Pixel CreativePainter::paint(double u, double v, FieldsT& f) const {
  const StudioColors& c = colors_;
  rgb col;
  switch (material_) {
    case CreativeMaterial::Blank:
      col = shade(c.base, 0.3 * f.t() * grime_ + 1);
      break;
    case CreativeMaterial::Stone:
      col = stone(u, v, c, f);
      break;
    case CreativeMaterial::Rock:
      col = stone(u, v, c, f);
      col = mix(col, c.rust, clamp((f.N1() - 0.64) * wear_, 0, 0.28));  // mineral staining
      break;
    case CreativeMaterial::Wood: {
      // Thirteen vertical grain bands, bent sideways by noise.
      const double s = std::sin(((13 * u + 0.75 * (f.N1() - 0.5)) * kPi) * 2);
      const double k = 0.83 + (1 + s) * 0.22 * 0.5;
      col = mix(shade(c.base, k), c.shadow, clamp(-0.16 * s, 0, 0.2));
      col = mix(col, c.highlight, 0.1 * f.grainGloss());
      break;
    }
    case CreativeMaterial::Plaster:
      col = shade(c.base, 0.2 * f.t() + 1);
      if (f.N1() > 0.72) col = mix(col, c.shadow, (f.N1() - 0.72) * 0.16 * grime_);  // damp stains
      break;
    case CreativeMaterial::Rubber:
      col = mix(shade(c.base, 0.64 + 0.11 * f.F()), c.highlight, (0.2 + f.N2()) * 0.035);
      break;
    case CreativeMaterial::Ceramic:
      col = shade(mix(c.base, c.highlight, 0.32), f.N1() * 0.07 + 0.94);
      break;
    case CreativeMaterial::Sand:
      col = mix(shade(c.base, 0.92 + 0.15 * f.F()), c.highlight, clamp(0.35 * (f.N2() - 0.65), 0, 0.16));
      break;
    case CreativeMaterial::Brick: {
      // Eight courses of four bricks; the course number itself is halved and added.
      const double r = std::floor(8 * v);
      const double bx = fract(4 * u + 0.5 * r);
      const double by = fract(8 * v);
      const double d = std::min({bx, 1 - bx, by, 1 - by});
      if (d < 0.038) {
        col = mix(c.base, c.shadow, 0.67);  // mortar
      } else {
        col = shade(c.base, 0.91 + 0.24 * (0.5 - f.N1()));
      }
      break;
    }
    case CreativeMaterial::Fabric: {
      // A fine weave of 240 threads each way.
      const double k = 0.82 + 0.13 * std::sin((240 * u * kPi) * 2) + 0.13 * std::sin((240 * v * kPi) * 2) +
                       0.06 * f.F();
      col = shade(c.base, k);
      break;
    }
    case CreativeMaterial::Water: {
      // Slanted, wavy ripples; the inner sine takes 18u radians, so the left and right edges differ.
      const double s = std::sin((((0.16 * std::sin(18 * u)) + (17 * v + 4 * u)) * kPi) * 2);
      col = mix(c.shadow, c.base, 0.6 + 0.13 * s);
      col = mix(col, c.highlight, clamp((s - 0.75) * 0.28, 0, 0.12));  // crest glints
      break;
    }
    case CreativeMaterial::Tech: {
      // A circuit grid of eight by eight cells with a thin line through each cell centre.
      const double ax = std::abs(fract(8 * u) - 0.5);
      const double ay = std::abs(fract(8 * v) - 0.5);
      col = mix(c.shadow, c.base, 0.75);
      if (std::min(ax, ay) < 0.018) col = mix(col, c.accent, 0.32);
      col = mix(col, c.highlight, 0.07 * f.F());
      break;
    }
    case CreativeMaterial::Other:
      col = shade(c.base, (f.N2() - 0.5) * 0.07 + (0.95 + grime_ * (0.4 * f.t())));
      break;
  }
  // Rust spots, for every material.
  const double n = f.rustSpots();
  const double threshold = 0.8 - 0.16 * wear_;
  if (n > threshold) col = mix(col, c.rust, clamp(0.43 * ((n - threshold) * wear_), 0, 0.22));
  return colpix(col);
}

Pixel creativeBasePixel(double u, double v, const StudioRequest& recipe) { return CreativePainter(recipe)(u, v); }

bool isCreativeBackground(std::string_view style) { return creativeMaterial(style) != CreativeMaterial::Other; }
