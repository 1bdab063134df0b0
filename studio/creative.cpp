#include "studio/creative.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "studio/noise.h"
#include "studio/noise_rows.h"

namespace {

constexpr double kPi = std::numbers::pi;

// The noise fields one pixel may need; each is computed once, on first use, from the pixel's own
// lookups or from the rows of a NoiseRows whose column x is the pixel.
class Fields {
 public:
  Fields(std::int64_t seed, double u, double v) : seed_(seed), u_(u), v_(v) {}
  Fields(std::int64_t seed, double u, double v, NoiseRows& rows, std::size_t x)
      : seed_(seed), u_(u), v_(v), rows_(&rows), x_(x) {}
  double F() {
    if (!hasF_) f_ = rows_ ? rows_->fbm(seed_ + 122)[x_] : fbm(seed_ + 122, u_, v_), hasF_ = true;
    return f_;
  }
  double t() { return F() - 0.5; }
  double N1() {
    if (!hasN1_) n1_ = at(31, 14), hasN1_ = true;
    return n1_;
  }
  double N2() {
    if (!hasN2_) n2_ = at(171, 16), hasN2_ = true;
    return n2_;
  }
  // noise(period, seed + offset) at the pixel.
  double at(std::int64_t period, std::int64_t offset) {
    return rows_ ? rows_->noise(period, seed_ + offset)[x_] : noise(period, seed_ + offset, u_, v_);
  }

 private:
  std::int64_t seed_;
  double u_, v_;
  NoiseRows* rows_ = nullptr;
  std::size_t x_ = 0;
  double f_ = 0, n1_ = 0, n2_ = 0;
  bool hasF_ = false, hasN1_ = false, hasN2_ = false;
};

// Stone: a displaced noise field split into dark and light patches ("rock" builds on it).
rgb stone(double u, double v, std::int64_t seed, const StudioColors& c, Fields& f) {
  const double m = noise(39, seed + 82, (f.N1() - 0.5) * 0.03 + u, 0.03 * f.t() + v);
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
  paintNoiseRows(n, first, last, rgba, [this](NoiseRows& rows, double v) {
    return [this, &rows, v](std::size_t x, double u) {
      Fields f(seed_, u, v, rows, x);
      return paint(u, v, f);
    };
  });
}

template <class FieldsT>
Pixel CreativePainter::paint(double u, double v, FieldsT& f) const {
  const StudioColors& c = colors_;
  const std::int64_t seed = seed_;
  rgb col;
  switch (material_) {
    case CreativeMaterial::Blank:
      col = shade(c.base, 0.3 * f.t() * grime_ + 1);
      break;
    case CreativeMaterial::Stone:
      col = stone(u, v, seed, c, f);
      break;
    case CreativeMaterial::Rock:
      col = stone(u, v, seed, c, f);
      col = mix(col, c.rust, clamp((f.N1() - 0.64) * wear_, 0, 0.28));  // mineral staining
      break;
    case CreativeMaterial::Wood: {
      // Thirteen vertical grain bands, bent sideways by noise.
      const double s = std::sin(((13 * u + 0.75 * (f.N1() - 0.5)) * kPi) * 2);
      const double k = 0.83 + (1 + s) * 0.22 * 0.5;
      col = mix(shade(c.base, k), c.shadow, clamp(-0.16 * s, 0, 0.2));
      col = mix(col, c.highlight, 0.1 * f.at(29, 70));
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
  const double n = f.at(41, 911);
  const double threshold = 0.8 - 0.16 * wear_;
  if (n > threshold) col = mix(col, c.rust, clamp(0.43 * ((n - threshold) * wear_), 0, 0.22));
  return colpix(col);
}

Pixel creativeBasePixel(double u, double v, const StudioRequest& recipe) { return CreativePainter(recipe)(u, v); }

bool isCreativeBackground(std::string_view style) { return creativeMaterial(style) != CreativeMaterial::Other; }
