/*
 * Paints architectural surface textures pixel by pixel. A style id picks a formula from a table
 * indexed by enum value, the formula turns (u, v) into five mask weights, and one blending stage
 * applies the recipe's colours in a fixed order. Inside the formulas, max joins shapes and a
 * product keeps only their overlap. ConstructionPainter resolves the style and colours once; its
 * single-pixel and row paths both end in paint and differ only in how they obtain the tone and
 * grime noise, so both must use the same periods and seed offsets. An unknown id gives a null
 * formula, which counts as five zero masks.
 */
#include "studio/construction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "studio/noise.h"
#include "studio/noise_rows.h"
#include "studio/vocab.h"

namespace {

// Distance from x to the nearest whole number, 0..0.5.
double S(double x) {
  // Scaling the argument repeats a feature: S(4 * u) is zero at u = 0, 0.25, 0.5, 0.75 and 1. A
  // half-width tested against it shrinks by the same factor, so 0.025 there covers only 0.00625 of
  // the tile.
  const double f = fract(x);
  return std::min(f, 1 - f);
}

// A line of half-width w where d is zero.
double ln(double d, double w) { return std::abs(d) < w ? 1 : 0; }

// hx and hy are half-sizes and the bounds are strict, so a zero or negative half-size gives an
// empty box.
double boxMask(double x, double y, double cx, double cy, double hx, double hy) {
  return (std::abs(x - cx) < hx && std::abs(y - cy) < hy) ? 1 : 0;
}

// A rectangular frame of width w just inside the box with half-sizes hx, hy.
double frameMask(double x, double y, double cx, double cy, double hx, double hy, double w) {
  // Once w reaches hx or hy the inner box is empty and the frame becomes the full box.
  return std::max(0.0, boxMask(x, y, cx, cy, hx, hy) - boxMask(x, y, cx, cy, hx - w, hy - w));
}

// A circular band of half-width w around the circle of radius r.
double ringMask(double x, double y, double cx, double cy, double r, double w) {
  // The distance minus r is negative inside the circle and positive outside, so the band grows
  // both ways: r = 0.42 with w = 0.055 covers distances 0.365 to 0.475.
  return ln(std::hypot(x - cx, y - cy) - r, w);
}

double circleMask(double x, double y, double cx, double cy, double r) {
  return std::hypot(x - cx, y - cy) < r ? 1 : 0;
}

using M = ConstructionMasks;
using In = ConstructionMaskInput;

// The style field serves only the compile-time order check; lookup goes by position.
struct StyleRow {
  ConstructionStyle style;
  ConstructionMaskFn masks;
};

// One row per style, in the order of constructionStyleTable: the five mask formulas {dark, rust,
// edge, detail, signal}.
constexpr std::array<StyleRow, constructionStyleTable.size()> kStyles = {{
    {ConstructionStyle::Armored,
     [](double u, double v, const In& in) {
       // p and q restart in each quarter of the tile, giving four plates with their own frame and
       // two bolts. The two bolt rings lie too far apart to overlap, so their sum stays within
       // fasteners.
       const double p = fract(2 * u), q = fract(2 * v);
       return M{std::max(ln(S(4 * u), 0.025), ln(S(4 * v), 0.025)),
                frameMask(u, v, 0.5, 0.5, 0.46, 0.46, 0.095),
                frameMask(p, q, 0.5, 0.5, 0.45, 0.45, 0.025),
                (ringMask(p, q, 0.14, 0.14, 0.05, 0.015) + ringMask(p, q, 0.86, 0.86, 0.05, 0.015)) * in.fasteners,
                0};
     }},
    {ConstructionStyle::Servicehatch,
     [](double u, double v, const In& in) {
       return M{frameMask(u, v, 0.5, 0.5, 0.43, 0.43, 0.035),
                boxMask(u, v, 0.5, 0.5, 0.3, 0.3),
                frameMask(u, v, 0.5, 0.5, 0.34, 0.34, 0.014),
                std::max(ringMask(u, v, 0.2, 0.2, 0.035, 0.01), ringMask(u, v, 0.8, 0.8, 0.035, 0.01)) * in.fasteners,
                boxMask(u, v, 0.5, 0.5, 0.12, 0.027)};
     }},
    {ConstructionStyle::Crossbrace,
     [](double u, double v, const In& in) {
       // u - v and u + v - 1 are zero on the two diagonals. Edge uses the same lines at a smaller
       // width, which puts a highlight along the middle of each dark brace.
       return M{std::max(ln(u - v, 0.04), ln(u + v - 1, 0.04)),
                frameMask(u, v, 0.5, 0.5, 0.46, 0.46, 0.07),
                std::max(ln(u - v, 0.012), ln(u + v - 1, 0.012)),
                ringMask(u, v, 0.5, 0.5, 0.085, 0.025) * in.fasteners,
                0};
     }},
    {ConstructionStyle::Powerconduit,
     [](double u, double v, const In&) {
       // Subtracting an offset from a gives a line on both sides of each conduit. Signal covers a
       // from 0.086 to 0.114, between the edge bands 0.052 to 0.088 and 0.11 to 0.13; where they
       // touch, signal is blended later and shows on top.
       const double a = S(6 * u), b = S(2 * v);
       return M{std::max(ln(a, 0.07), ln(b, 0.025)),
                0,
                std::max(ln(a - 0.07, 0.018), ln(a - 0.12, 0.01)),
                ln(b - 0.03, 0.012),
                ln(a - 0.1, 0.014)};
     }},
    {ConstructionStyle::Pipejunction,
     [](double u, double v, const In&) {
       const double a = S(3 * u), b = S(3 * v);
       return M{std::max(ln(a, 0.075), ln(b, 0.075)),
                0,
                std::max(ln(a - 0.075, 0.012), ln(b - 0.075, 0.012)),
                std::max(ln(a - 0.04, 0.013), ln(b - 0.04, 0.013)),
                ringMask(u, v, 0.5, 0.5, 0.12, 0.022)};
     }},
    {ConstructionStyle::Ventbank,
     [](double u, double v, const In&) {
       // Multiplying by B cuts the fourteen repeating slats off at the vent opening, so they don't
       // run across the surrounding frame.
       const double B = boxMask(u, v, 0.5, 0.5, 0.41, 0.41);
       const double b = S(14 * v);
       return M{frameMask(u, v, 0.5, 0.5, 0.48, 0.48, 0.04),
                boxMask(u, v, 0.5, 0.5, 0.43, 0.43),
                ln(b - 0.043, 0.015) * B,
                ln(b - 0.014, 0.012) * B,
                0};
     }},
    {ConstructionStyle::Catwalk,
     [](double u, double v, const In&) {
       // The offset lines for edge (0.042 to 0.062) start just inside the dark bar's limit of
       // 0.043, so each highlight hugs its bar without a gap.
       const double a = S(9 * u), b = S(9 * v);
       return M{std::max(ln(a, 0.043), ln(b, 0.043)),
                std::max(ln(S(2 * u), 0.1), ln(S(2 * v), 0.1)),
                ln(b - 0.052, 0.01),
                ln(a - 0.052, 0.01),
                0};
     }},
    {ConstructionStyle::Grillbox,
     [](double u, double v, const In&) {
       const double a = S(14 * u), b = S(14 * v);
       return M{std::max(ln(a, 0.024), ln(b, 0.024)),
                std::max(ln(S(3 * u), 0.045), ln(S(3 * v), 0.045)),
                std::max(ln(a - 0.024, 0.01), ln(b - 0.024, 0.01)),
                0,
                0};
     }},
    {ConstructionStyle::Securitydoor,
     [](double u, double v, const In&) {
       return M{std::max(ln(u - 0.5, 0.018), frameMask(u, v, 0.5, 0.5, 0.47, 0.47, 0.035)),
                std::max(boxMask(u, v, 0.19, 0.5, 0.09, 0.32), boxMask(u, v, 0.81, 0.5, 0.09, 0.32)),
                std::max(ln(u - 0.53, 0.006), ln(u - 0.47, 0.006)),
                ringMask(u, v, 0.5, 0.5, 0.07, 0.02),
                boxMask(u, v, 0.5, 0.76, 0.09, 0.025)};
     }},
    {ConstructionStyle::Terminals,
     [](double u, double v, const In& in) {
       // Only pixels inside the screen pay for the noise lookup, which varies the glow by seed;
       // elsewhere signal is 0.
       const double screen = boxMask(u, v, 0.5, 0.4, 0.3, 0.17);
       return M{std::max(frameMask(u, v, 0.5, 0.5, 0.48, 0.48, 0.025), frameMask(u, v, 0.5, 0.4, 0.4, 0.29, 0.02)),
                boxMask(u, v, 0.5, 0.4, 0.37, 0.25),
                0,
                std::max(ln(v - 0.77, 0.013), ln(S(11 * u), 0.045) * boxMask(u, v, 0.5, 0.85, 0.4, 0.055)),
                screen > 0 ? screen * (0.6 + 0.4 * noise(12, in.seed, u, v)) : 0};
     }},
    {ConstructionStyle::Reactorring,
     [](double u, double v, const In&) {
       // The two edge rings cover radii 0.465 to 0.495 and 0.322 to 0.358, so adding them never
       // exceeds 1.
       return M{ringMask(u, v, 0.5, 0.5, 0.42, 0.055),
                circleMask(u, v, 0.5, 0.5, 0.26),
                ringMask(u, v, 0.5, 0.5, 0.48, 0.015) + ringMask(u, v, 0.5, 0.5, 0.34, 0.018),
                ringMask(u, v, 0.5, 0.5, 0.09, 0.024),
                ringMask(u, v, 0.5, 0.5, 0.16, 0.045)};
     }},
    {ConstructionStyle::Machinery,
     [](double u, double v, const In&) {
       return M{std::max(frameMask(u, v, 0.5, 0.5, 0.46, 0.46, 0.04), ln(S(4 * u), 0.025)),
                boxMask(u, v, 0.5, 0.52, 0.22, 0.32),
                0,
                std::max(ringMask(u, v, 0.5, 0.5, 0.18, 0.02),
                         ln(S(9 * v), 0.021) * boxMask(u, v, 0.18, 0.5, 0.11, 0.32)),
                boxMask(u, v, 0.5, 0.2, 0.08, 0.025)};
     }},
    {ConstructionStyle::Supportbeam,
     [](double u, double v, const In&) {
       const double a = S(2 * u);
       return M{std::max(ln(a, 0.09), ln(S(4 * v), 0.035)), ln(a, 0.2), ln(a - 0.09, 0.02), ln(a - 0.06, 0.012), 0};
     }},
    {ConstructionStyle::Corrugated,
     [](double u, double v, const In&) {
       const double a = S(12 * u);
       return M{ln(a, 0.07), ln(S(3 * v), 0.016), ln(a - 0.14, 0.015), ln(a - 0.095, 0.026), 0};
     }},
    {ConstructionStyle::Hazardfloor,
     [](double u, double v, const In&) {
       // Diagonal stripes follow the parity of this index: u = 0.5, v = 0.6 gives floor(17.6) =
       // 17, odd, so it is painted. Moving one tile along u or v adds 16, an even number, so the
       // parity carries over.
       const auto stripe = static_cast<std::int64_t>(std::floor(16 * (v + u)));
       const double odd = stripe % 2 != 0 ? 1 : 0;
       return M{frameMask(u, v, 0.5, 0.5, 0.47, 0.47, 0.06),
                frameMask(u, v, 0.5, 0.5, 0.46, 0.46, 0.08),
                frameMask(u, v, 0.5, 0.5, 0.4, 0.4, 0.012),
                0,
                odd * boxMask(u, v, 0.5, 0.5, 0.37, 0.37)};
     }},
    {ConstructionStyle::Panelhex,
     [](double u, double v, const In& in) {
       // Hexagon cells, six rows per tile; the row number itself is halved and added.
       const double row = std::floor(6 * v);
       // Only the fraction survives, so row 3 adds 1.5 but shifts the cell by 0.5, just as row 1
       // does.
       const double hx = fract(3 * u + 0.5 * row) - 0.5;
       const double hy = fract(6 * v) - 0.5;
       // H grows from 0 at the cell centre and its level lines are hexagons, so testing H against
       // a constant draws a hexagonal outline.
       const double H = std::max(0.866 * std::abs(hx) + 0.5 * std::abs(hy), std::abs(hy));
       return M{ln(H - 0.42, 0.03), 0, ln(H - 0.38, 0.012), circleMask(hx, hy, 0, 0, 0.07) * in.fasteners, 0};
     }},
    {ConstructionStyle::Shutters,
     [](double u, double v, const In&) {
       const double b = S(14 * v);
       return M{ln(b, 0.085), std::max(ln(S(2 * u), 0.09), ln(S(2 * v), 0.01)), ln(b - 0.09, 0.022),
                ln(b - 0.13, 0.01), 0};
     }},
    {ConstructionStyle::Lattice,
     [](double u, double v, const In&) {
       // A step of one tile in u or v changes both arguments by 9, a whole number, so the diagonal
       // bars meet across tile edges.
       const double a = S(9 * (v + u)), b = S(9 * (u - v));
       return M{std::max(ln(a, 0.045), ln(b, 0.045)),
                frameMask(u, v, 0.5, 0.5, 0.48, 0.48, 0.05),
                std::max(ln(a - 0.045, 0.013), ln(b - 0.045, 0.013)),
                0,
                0};
     }},
    {ConstructionStyle::Window,
     [](double u, double v, const In&) {
       return M{frameMask(u, v, 0.5, 0.5, 0.47, 0.47, 0.08),
                boxMask(u, v, 0.5, 0.5, 0.34, 0.34),
                frameMask(u, v, 0.5, 0.5, 0.38, 0.38, 0.018),
                std::max(ln(u - 0.5, 0.012), ln(v - 0.5, 0.012)),
                ringMask(u, v, 0.5, 0.5, 0.1, 0.007)};
     }},
    {ConstructionStyle::Stoneblocks,
     [](double u, double v, const In& in) {
       // Running bond, six courses per tile; every other course shifted by half a block.
       const auto row = static_cast<std::int64_t>(std::floor(6 * v));
       // At u = 0.1, v = 0.25 the row is 1, bx is fract(0.8) = 0.8 and by is 0.5, so a = 0.2 and b
       // = 0.5: the point is clear of every joint. An even number of courses keeps the alternation
       // intact where tiles stack.
       const double bx = fract(3 * u + 0.5 * static_cast<double>(row % 2));
       const double by = 6 * v - std::floor(6 * v);
       const double a = S(bx), b = S(by);
       return M{std::max(ln(a, 0.045), ln(b, 0.043)),
                0.45 * noise(31, in.seed + 6, u, v),
                std::max(ln(a - 0.055, 0.02), ln(b - 0.055, 0.02)),
                0,
                0};
     }},
    {ConstructionStyle::Timberframe,
     [](double u, double v, const In&) {
       const double a = S(4 * u), b = S(4 * v);
       return M{std::max(ln(a, 0.038), ln(b, 0.038)),
                std::max(ln(S(2 * u), 0.105), ln(S(2 * v), 0.105)),
                std::max(ln(a - 0.06, 0.014), ln(b - 0.06, 0.014)),
                0.6 * ln(S(30 * u), 0.016),
                0};
     }},
    {ConstructionStyle::Conveyor,
     [](double u, double v, const In&) {
       // The signal band, a from 0.09 to 0.15, lies within the dark belt, which ends at 0.16; the
       // detail line sits just outside it.
       const double a = S(4 * u), b = S(12 * v);
       return M{ln(a, 0.16), ln(b, 0.043), ln(b - 0.052, 0.011), ln(a - 0.2, 0.01), ln(a - 0.12, 0.03)};
     }},
    {ConstructionStyle::Cablebay,
     [](double u, double v, const In&) {
       // The detail product leaves short ties, present only where a cable's width crosses one of
       // the three horizontal lines.
       const double a = S(9 * u);
       return M{std::max(frameMask(u, v, 0.5, 0.5, 0.46, 0.46, 0.045), ln(a, 0.022)),
                0,
                ln(a - 0.055, 0.018),
                ln(a, 0.1) * ln(S(3 * v), 0.022),
                ln(a - 0.1, 0.01)};
     }},
    {ConstructionStyle::Modularceiling,
     [](double u, double v, const In&) {
       const double a = S(3 * u), b = S(3 * v);
       // The fittings repeat four times each way, independently of the three-by-three ceiling
       // grid.
       const double tu = fract(4 * u), tv = fract(4 * v);
       return M{std::max(ln(a, 0.04), ln(b, 0.04)),
                ringMask(tu, tv, 0.5, 0.5, 0.27, 0.045),
                std::max(ln(a - 0.06, 0.012), ln(b - 0.06, 0.012)),
                ringMask(tu, tv, 0.5, 0.5, 0.32, 0.012),
                boxMask(tu, tv, 0.5, 0.5, 0.18, 0.08)};
     }},
}};

// Lookup never compares the style field, so a misplaced row would silently draw another style. A
// row left out also fails here, because the zero-filled last row has style value 0 instead of its
// index.
static_assert(
    [] {
      for (std::size_t i = 0; i < kStyles.size(); ++i) {
        if (kStyles[i].style != static_cast<ConstructionStyle>(i)) return false;
      }
      return true;
    }(),
    "one mask row per architectural style, in the order of constructionStyleTable");

// The braces fill ConstructionMaskInput by position, so this order must follow its fields.
ConstructionMaskInput maskInput(const StudioRequest& recipe) { return {recipe.Seed, recipe.Fasteners}; }

}  // namespace

ConstructionMaskFn constructionMaskFn(std::string_view style) {
  // The enum value is used directly as the row index, which the static_assert above makes valid.
  const std::optional<ConstructionStyle> s = valueOf(constructionStyleTable, style);
  return s ? kStyles[static_cast<std::size_t>(*s)].masks : nullptr;
}

ConstructionMasks constructionMasks(std::string_view style, double u, double v, const StudioRequest& recipe) {
  // The id is looked up on each call; ConstructionPainter avoids that when drawing many pixels.
  const ConstructionMaskFn fn = constructionMaskFn(style);
  return fn ? fn(u, v, maskInput(recipe)) : ConstructionMasks{};
}

// masks_ is null for an id that isn't architectural, so it must be tested before each call.
ConstructionPainter::ConstructionPainter(const StudioRequest& recipe)
    : masks_(constructionMaskFn(recipe.Style)),
      in_(maskInput(recipe)),
      colors_(recipeColors(recipe)),
      wear_(recipe.Wear),
      grime_(recipe.Grime),
      accent_(recipe.Accent) {}

// The colouring stage shared by every style: the order decides which feature shows on top.
Pixel ConstructionPainter::paint(double u, double v, double tone, double grime) const {
  const ConstructionMasks m = masks_ ? masks_(u, v, in_) : ConstructionMasks{};
  // Tone varies the base brightness: 0.5 gives a factor of 0.97.
  const double k = 0.87 + 0.2 * tone;
  rgb col = shade(colors_.base, k);
  // Each mask is limited before it is weighted, because summed masks can pass 1. The 0.84 keeps
  // some base colour visible even in full shadow.
  col = mix(col, colors_.shadow, clamp(m.dark, 0, 1) * 0.84);
  // Rust stays faint: wear 0 gives a weight of 0.13 and wear 1 gives 0.29.
  col = mix(col, colors_.rust, clamp(m.rust, 0, 1) * (0.13 + 0.16 * wear_));
  col = mix(col, colors_.highlight, clamp(m.edge, 0, 1) * 0.64);
  col = mix(col, colors_.highlight, clamp(m.detail, 0, 1) * (0.38 + 0.3 * accent_));
  // Signal comes after the other masks so lights stay visible over them; accent raises its weight
  // from 0.3 at 0 to 0.88 at 1.
  col = mix(col, colors_.accent, clamp(m.signal, 0, 1) * (0.3 + 0.58 * accent_));
  // Only noise above 0.66 leaves grime, so it forms patches: noise 0.86 with full grime gives 0.2
  // * 0.18 = 0.036. Blending it last dulls the lights too.
  const double g = clamp(grime - 0.66, 0, 1) * grime_ * 0.18;
  col = mix(col, colors_.shadow, g);
  return colpix(col);
}

Pixel ConstructionPainter::operator()(double u, double v) const {
  // These periods and seed offsets must match those in paintRows, or the two paths would give
  // different pixels.
  return paint(u, v, noise(43, in_.seed + 15, u, v), noise(93, in_.seed + 31, u, v));
}

void ConstructionPainter::paintRows(int n, int first, int last, std::uint8_t* rgba) const {
  // The outer lambda runs for a row and returns the one that paints its pixels. That one captures
  // v and the row pointers by value, since the outer lambda's locals are gone by the time it runs.
  paintNoiseRows(n, first, last, rgba, [this](NoiseRows& rows, double v) {
    const double* tone = rows.noise(43, in_.seed + 15);
    const double* grime = rows.noise(93, in_.seed + 31);
    return [this, v, tone, grime](std::size_t x, double u) { return paint(u, v, tone[x], grime[x]); };
  });
}

Pixel constructionPixel(double u, double v, const StudioRequest& recipe) {
  // A painter is built for this one pixel, repeating the style and colour lookup; keep one painter
  // for larger areas.
  return ConstructionPainter(recipe)(u, v);
}
