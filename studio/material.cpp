/*
 * Paints tileable surface textures pixel by pixel: a noisy base colour, then the markings of one
 * style, then wear that covers both. The recipe is resolved once into a context, and the noise
 * values are gathered first, either for a single point or a row at a time, and handed to the same
 * painting routine. That routine keeps a running colour and an exposure value in a Painter. Style
 * code layers blends over the colour in order, so later marks cover earlier ones, and the exposure
 * it leaves behind decides how readily rust appears.
 */
#include "studio/material.h"

#include <algorithm>
#include <cmath>

#include "studio/noise.h"
#include "studio/noise_rows.h"
#include "studio/vocab.h"

namespace {

// How a fastener's x and y become tile coordinates. Cell takes both as fractions of the cell
// (cellX 1 and x 0.105 give 0.5525), Half adds them to the cell origin in tile units, and Wrapped
// does that for x alone, folding it back below 1.
enum class Placement { Cell, Half, Wrapped };

// The working state of one pixel.
struct Painter {
  const MaterialContext& c;
  double u, v;
  double fu, fv;      // position inside the current cell of the 2 x 2 grid
  double cellX, cellY;  // the cell origin, 0 or 1
  double I, J;        // |fu - 0.5|, |fv - 0.5|
  double grateNoise;  // noise(33, seed, u, v), read by the grate only
  rgb col;
  // Rises where the style cuts or bevels the surface; read once, to lower the rust threshold.
  double exposure = 0;

  void toward(const rgb& target, double t) { col = mix(col, target, t); }

  // Negative inside a rectangle centred in the cell with half sides hx and hy, positive outside.
  // Two calls with different sizes make a frame, as in panel().
  double rectDist(double hx, double hy) const { return std::max(I - hx, J - hy); }

  static bool lineBand(double value, double centre, double half) { return std::fabs(value - centre) < half; }

  double inset() const { return std::min(std::min(fu, 1 - fu), std::min(fv, 1 - fv)); }

  // Keeps the larger exposure, so a shallow recess painted over a deep groove cannot reduce it.
  void recess(double t) {
    toward(c.colors.shadow, t);
    exposure = std::max(exposure, t);
  }

  // Works on e, the distance inward from a border of width w. With w 0.038, an inset of 0.03 is
  // recessed, 0.045 lies on the bright or dark edge and 0.06 in the soft shadow behind it. It
  // assigns exposure outright, so it has to run before other marks that raise it.
  void bevel(double w) {
    const double e = inset() - w;
    if (e < 0) {
      recess(0.9);
    } else if (e < 0.015) {
      if (fu < 0.5 && fv < 0.5) {
        toward(c.colors.highlight, 0.3);
      } else {
        toward(c.colors.shadow, 0.4);
      }
      exposure = 0.9;
    } else if (e < 0.03) {
      toward(c.colors.shadow, 0.27);
      exposure = 0.3;
    }
  }

  // Centre and radius are in tile units, not cell units. A negative d is the head, and a halo
  // fades out over a further 0.26 r, so r 0.015 reaches 0.0189 from the centre.
  void fastener(double cx, double cy, double r) {
    double s = c.fasteners;
    if (s <= 0) return;
    s = std::min(s, 1.0);
    // The length is at least the longer side, so a pixel that far out is outside the halo too.
    if (std::max(std::fabs(u - cx), std::fabs(v - cy)) - r >= 0.26 * r) return;
    const double d = hypotenuse(u - cx, v - cy) - r;
    if (d < 0) {
      toward(c.colors.shadow, 0.56 * s);
      if (d < -0.19 * r) {
        toward(c.colors.highlight, 0.45 * s);
        // The cross-shaped slot, confined to the inner face (closer than 0.81 r) so that the rim
        // stays whole.
        if (std::fabs(u - cx) < 0.15 * r || std::fabs(v - cy) < 0.11 * r) toward(c.colors.shadow, 0.72 * s);
      }
      if (u < cx - 0.15 * r && v < cy - 0.15 * r) toward(c.colors.highlight, 0.3 * s);
    } else if (d < 0.26 * r) {
      toward(c.colors.highlight, (1 - d / (0.26 * r)) * 0.35 * s);
    }
  }

  // A pixel tests just the positions derived from its own cell. With Cell placement a centre
  // therefore has to stay 1.26 r or more from the cell border, or its halo is cut off there.
  void fasteners(const double (&xs)[2], const double* ys, int ny, double r, Placement where) {
    if (c.fasteners <= 0) return;
    for (double x : xs) {
      for (int k = 0; k < ny; ++k) {
        const double y = ys[k];
        switch (where) {
          case Placement::Cell: fastener((cellX + x) / 2, (cellY + y) / 2, r); break;
          case Placement::Half: fastener(cellX / 2 + x, cellY / 2 + y, r); break;
          case Placement::Wrapped: fastener(fract(cellX / 2 + x), (cellY + y) / 2, r); break;
        }
      }
    }
  }

  void fasteners2(double x0, double x1, double y0, double y1, double r, Placement where) {
    const double xs[2] = {x0, x1};
    const double ys[2] = {y0, y1};
    fasteners(xs, ys, 2, r, where);
  }

  // ---- the styles ----

  void panel() {
    bevel(0.038);
    if (rectDist(0.355, 0.34) < 0 && rectDist(0.33, 0.315) > 0) {
      toward(c.colors.shadow, 0.54);
      exposure = 0.6;
    }
    if (lineBand(fu, 0.5, 0.007) && 0.23 < fv && fv < 0.78) toward(c.colors.highlight, 0.22);
    if (0.4 < fv && fv < 0.6 && 0.36 < fu && fu < 0.64) toward(c.colors.shadow, 0.45);
    fasteners2(0.105, 0.895, 0.11, 0.89, 0.015, Placement::Cell);
  }

  void bulkhead() {
    bevel(0.036);
    if (0.12 < fu && fu < 0.88 && 0.2 < fv && fv < 0.8) toward(c.colors.highlight, 0.07);
    if (0.15 < fu && fu < 0.85 && ((0.23 < fv && fv < 0.27) || (0.73 < fv && fv < 0.77)))
      toward(c.colors.shadow, 0.57);
    if (0.31 < fu && fu < 0.69 && 0.32 < fv && fv < 0.68) toward(c.colors.shadow, 0.34);
    // Slats repeat every 9/160 of the cell: fv 0.46 gives 73, remainder 1, dark; fv 0.5 gives 80,
    // remainder 8, left as it is.
    if (0.32 < fu && fu < 0.68 && 0.33 < fv && fv < 0.66 && static_cast<std::int64_t>(160 * fv) % 9 < 4)
      toward(c.colors.shadow, 0.73);
    if (lineBand(fu, 0.15, 0.0175) || lineBand(fu, 0.85, 0.0175)) toward(c.colors.highlight, 0.25);
    fasteners2(0.115, 0.885, 0.1, 0.9, 0.012, Placement::Cell);
  }

  void ribbed() {
    // Eight ribs across the tile, four to a cell; rx is the position within one rib.
    const double rx = fract(8 * u);
    if (rx < 0.07 || rx > 0.93) {
      recess(0.97);
    } else if (rx < 0.15) {
      toward(c.colors.highlight, 0.41);
    } else if (rx > 0.82) {
      toward(c.colors.shadow, 0.61);
    }
    if (fv < 0.08 || fv > 0.93) recess(0.82);
    if (0.47 < fv && fv < 0.53) toward(c.colors.shadow, 0.51);
    if (0.34 < rx && rx < 0.63 && 0.18 < fv && fv < 0.81) toward(c.colors.shadow, 0.18);
    const double xs[2] = {0.25, 0.75};
    const double ys[1] = {0.06};
    fasteners(xs, ys, 1, 0.013, Placement::Cell);
  }

  void floor() {
    bevel(0.026);
    const double a = 15 * u + 0.015 * v;
    const double b = 0.015 * u + 15 * v;
    // A scaled sum of both axis distances, which gives diamonds. At the middle of one, d is 0 and
    // 1.25 * 0.33 is cut to 0.32, so the top is evenly lit until d passes 0.074.
    const double d = 1.55 * std::fabs(fract(a) - 0.5) + 1.55 * std::fabs(fract(b) - 0.5);
    if (d < 0.33) {
      toward(c.colors.highlight, clamp(1.25 * (0.33 - d), 0, 0.32));
    } else if (0.33 < d && d < 0.43) {
      toward(c.colors.shadow, 0.22);
    }
    if (0.33 < fu && fu < 0.67 && 0.33 < fv && fv < 0.67) toward(c.colors.highlight, 0.09);
    fasteners2(0.095, 0.905, 0.09, 0.91, 0.013, Placement::Cell);
  }

  void grate() {
    const double gx = fract(8 * u);
    const double gy = fract(8 * v);
    // The mix runs from shadow towards the current colour, the reverse of toward(), so a hole
    // keeps 20 to 32 percent of what was there.
    if (0.19 < gx && gx < 0.82 && 0.19 < gy && gy < 0.82)
      col = mix(c.colors.shadow, col, 0.2 + 0.12 * grateNoise);
    if (gx < 0.18 || gy < 0.18) toward(c.colors.highlight, 0.28);
    if (gx > 0.78 || gy > 0.78) toward(c.colors.shadow, 0.48);
    if (fract(2 * u) < 0.023 || fract(2 * v) < 0.023) toward(c.colors.shadow, 0.66);
    fasteners2(0.04, 0.54, 0.04, 0.54, 0.011, Placement::Half);
  }

  void trim() {
    const double ty = fv;
    if (ty < 0.19 || ty > 0.82) {
      toward(c.colors.shadow, 0.7);
    } else if (ty < 0.23 || ty > 0.77) {
      toward(c.colors.highlight, 0.29);
    } else {
      // Stripe number along the diagonal, counted in tile coordinates. At v 0.3, u 0.32 gives 6
      // (accent) and u 0.42 gives 7 (shadow). Crossing a whole tile adds 10, which keeps the
      // parity and so the pattern joins at the seam.
      const auto k = static_cast<std::int64_t>(std::floor(2 * (5 * v + 5 * u)));
      if (k % 2 != 0) {
        toward(c.colors.shadow, 0.77);
      } else {
        toward(c.colors.accent, clamp(c.accent * 0.72, 0, 1));
      }
    }
    if (0.24 < ty && ty < 0.76 && fract(16 * u) < 0.018) toward(c.colors.shadow, 0.15);
    fasteners2(0.1, 0.6, 0.06, 0.94, 0.011, Placement::Wrapped);
  }

  void ceiling() {
    bevel(0.04);
    if (rectDist(0.32, 0.32) < 0) toward(c.colors.shadow, 0.29);
    if (0.28 < fu && fu < 0.72 && 0.25 < fv && fv < 0.75) toward(c.colors.highlight, 0.18);
    if (0.32 < fu && fu < 0.68 && 0.28 < fv && fv < 0.72 && static_cast<std::int64_t>(130 * fu) % 8 < 3)
      toward(c.colors.shadow, 0.74);
    if (lineBand(fv, 0.2, 0.0075) || lineBand(fv, 0.8, 0.0075)) toward(c.colors.highlight, 0.24);
    fasteners2(0.11, 0.89, 0.12, 0.88, 0.012, Placement::Cell);
  }

  void light() {
    bevel(0.04);
    if (rectDist(0.395, 0.29) < 0) {
      toward(c.colors.shadow, 0.78);
      if (rectDist(0.345, 0.19) < 0) {
        toward(c.colors.accent, 0.27);
        if (rectDist(0.3, 0.15) < 0) {
          const double P = clamp(0.95 - (I + J) * 0.54, 0, 1);
          // Replaces the colour instead of blending into it, so base noise and bevel shading do
          // not show through the lamp. The warm share falls from about 0.88 at the centre to 0.66
          // at the corners.
          col = mix(c.colors.highlight, rgb{225, 207, 153}, P * 0.93);
          if (static_cast<std::int64_t>(110 * fu) % 10 == 0) toward(c.colors.base, 0.15);
        }
      }
    }
    if (lineBand(fv, 0.17, 0.013) || lineBand(fv, 0.83, 0.013)) toward(c.colors.highlight, 0.32);
    fasteners2(0.085, 0.915, 0.11, 0.89, 0.014, Placement::Cell);
  }
};

}  // namespace

MaterialContext prepareMaterial(const StudioRequest& recipe) {
  MaterialContext c;
  c.colors = recipeColors(recipe);
  c.style = valueOf(industrialStyleTable, recipe.Style);
  c.seed = recipe.Seed;
  c.wear = recipe.Wear;
  c.grime = recipe.Grime;
  c.accent = recipe.Accent;
  c.fasteners = recipe.Fasteners;
  return c;
}

namespace {

// The noise values one material pixel reads.
struct MaterialNoise {
  double f, p, q;      // the base: fbm(seed), noise(93, seed + 21), noise(256, seed + 17)
  double g;            // grime patches: fbm(seed + 93)
  double n17, n61;     // stains and rust: noise(17, seed + 29), noise(61, seed + 73)
  double n235;         // scratches: noise(235, seed + 214)
  double grate;        // the grate's holes: noise(33, seed)
};

bool isGrate(const MaterialContext& c) { return c.style == IndustrialStyle::Grate; }

Pixel paintMaterial(double u, double v, const MaterialContext& c, const MaterialNoise& nz) {
  // Common start: the noisy base colour.
  double k = (nz.f - 0.5) * 0.23 * c.grime + 0.85;
  // With grime 1 the three noises together keep k between 0.66 and 1.04, around 0.85.
  k = k + (nz.p - 0.5) * 0.09;
  k = k + (nz.q - 0.5) * 0.06;

  // Filled by position, so the order of Painter's fields matters; the six zeros are set just
  // below, before a style reads them.
  Painter pt{c, u, v, 0, 0, 0, 0, 0, 0, nz.grate, shade(c.colors.base, k)};
  pt.fu = fract(2 * u);
  pt.fv = fract(2 * v);
  pt.cellX = std::floor(2 * u);
  pt.cellY = std::floor(2 * v);
  pt.I = std::fabs(pt.fu - 0.5);
  pt.J = std::fabs(pt.fv - 0.5);

  if (c.style) {
    switch (*c.style) {
      case IndustrialStyle::Panel: pt.panel(); break;
      case IndustrialStyle::Bulkhead: pt.bulkhead(); break;
      case IndustrialStyle::Ribbed: pt.ribbed(); break;
      case IndustrialStyle::Floor: pt.floor(); break;
      case IndustrialStyle::Grate: pt.grate(); break;
      case IndustrialStyle::Trim: pt.trim(); break;
      case IndustrialStyle::Ceiling: pt.ceiling(); break;
      case IndustrialStyle::Light: pt.light(); break;
    }
  }

  // Common finish: grime patches, stains, rust spots, scratches.
  pt.col = shade(pt.col, 1 - 0.37 * (nz.g - 0.44) * c.grime);
  if (nz.n17 > 0.62) pt.toward(c.colors.shadow, (nz.n17 - 0.62) * 0.45 * c.grime);
  // Wear and exposure both lower the bar: 0.8 on an untouched, unworn surface, about 0.587 at wear
  // 1 in a groove of exposure 0.97. There a noise of 0.7 gives a rust weight of about 0.31.
  const double threshold = 0.8 - 0.16 * c.wear - 0.055 * pt.exposure;
  if (nz.n61 > threshold && c.style != IndustrialStyle::Light)
    pt.toward(c.colors.rust, clamp(2.7 * (nz.n61 - threshold) * c.wear, 0, 0.45));
  if (nz.n235 > 0.946 && c.wear > 0.03 && fract(228 * u + 8 * v) < 0.08) pt.toward(c.colors.highlight, 0.25 * c.wear);
  return colpix(pt.col);
}

}  // namespace

Pixel materialPixel(double u, double v, const MaterialContext& c) {
  const std::int64_t seed = c.seed;
  // Periods and seed offsets must match those in paintMaterialRows, or single pixels and painted
  // rows would differ.
  const MaterialNoise nz{fbm(seed, u, v),
                         noise(93, seed + 21, u, v),
                         noise(256, seed + 17, u, v),
                         fbm(seed + 93, u, v),
                         noise(17, seed + 29, u, v),
                         noise(61, seed + 73, u, v),
                         noise(235, seed + 214, u, v),
                         isGrate(c) ? noise(33, seed, u, v) : 0};
  return paintMaterial(u, v, c, nz);
}

void paintMaterialRows(const MaterialContext& c, int n, int first, int last, std::uint8_t* rgba) {
  const std::int64_t seed = c.seed;
  paintNoiseRows(n, first, last, rgba, [&c, seed](NoiseRows& rows, double v) {
    const double* f = rows.fbm(seed);
    const double* p = rows.noise(93, seed + 21);
    const double* q = rows.noise(256, seed + 17);
    const double* g = rows.fbm(seed + 93);
    const double* n17 = rows.noise(17, seed + 29);
    const double* n61 = rows.noise(61, seed + 73);
    const double* n235 = rows.noise(235, seed + 214);
    const double* grate = isGrate(c) ? rows.noise(33, seed) : nullptr;
    // The row pointers and v are captured by value because they are locals of the outer lambda,
    // gone once it returns.
    return [&c, v, f, p, q, g, n17, n61, n235, grate](std::size_t x, double u) {
      const MaterialNoise nz{f[x], p[x], q[x], g[x], n17[x], n61[x], n235[x], grate ? grate[x] : 0};
      return paintMaterial(u, v, c, nz);
    };
  });
}

// Resolves the recipe on every call; for many pixels, prepare one context and reuse it.
Pixel materialPixel(double u, double v, const StudioRequest& recipe) {
  return materialPixel(u, v, prepareMaterial(recipe));
}
