/*
 * Measures how far a paletted picture departs from its RGBA source, as mean and largest CIEDE2000
 * difference. labOf takes 8-bit sRGB through linear light and XYZ to Lab, ciede2000 compares two
 * Lab colours, and paletteError applies both to each pixel and its palette entry. The linear-light
 * table is built on first use and only read afterwards.
 */
#include "studio/color_difference.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180.0;
// D65 reference white.
constexpr double kWhiteX = 0.95047;
constexpr double kWhiteY = 1.0;
constexpr double kWhiteZ = 1.08883;
constexpr double kEpsilon = 216.0 / 24389.0;  // (6/29)^3
constexpr double kKappa = 24389.0 / 27.0;
constexpr double k25To7 = 6103515625.0;  // 25^7

// sRGB channel values 0..255 in linear light.
const std::array<double, 256>& linearTable() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      t[static_cast<std::size_t>(i)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  return table;
}

// The two branches meet at kEpsilon: kKappa * kEpsilon = 8, and (8 + 16) / 116 = 6/29, its cube
// root. The straight part avoids the steep cube root near black.
double labF(double t) { return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0; }

double pow7(double v) {
  const double v2 = v * v;
  return v2 * v2 * v2 * v;
}

// Hue angle in degrees, 0..360.
double hueDegrees(double b, double a) {
  if (a == 0 && b == 0) return 0;
  double h = std::atan2(b, a) / kDegree;
  // atan2 gives -180 to 180; a hue of -90 becomes 270.
  if (h < 0) h += 360.0;
  return h;
}

}  // namespace

Lab labOf(std::uint8_t r8, std::uint8_t g8, std::uint8_t b8) {
  const auto& lin = linearTable();
  const double r = lin[r8], g = lin[g8], b = lin[b8];
  // Each row sums to the matching white value, so equal channels give a and b near 0.
  const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
  const double fx = labF(x / kWhiteX), fy = labF(y / kWhiteY), fz = labF(z / kWhiteZ);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double ciede2000(const Lab& p, const Lab& q) {
  const double c1 = std::sqrt(p.a * p.a + p.b * p.b);
  const double c2 = std::sqrt(q.a * q.a + q.b * q.b);
  const double cMean7 = pow7((c1 + c2) / 2.0);
  // Stretches a for dull colours: g is 0.5 at zero chroma and falls toward 0 as chroma grows.
  // k25To7 keeps the denominator above zero.
  const double g = 0.5 * (1.0 - std::sqrt(cMean7 / (cMean7 + k25To7)));
  const double a1 = (1.0 + g) * p.a, a2 = (1.0 + g) * q.a;
  const double cp1 = std::sqrt(a1 * a1 + p.b * p.b), cp2 = std::sqrt(a2 * a2 + q.b * q.b);
  const double h1 = hueDegrees(p.b, a1), h2 = hueDegrees(q.b, a2);

  const double dL = q.L - p.L;
  const double dC = cp2 - cp1;
  // A grey has no hue. dh then stays 0, and hMean stays the plain sum, which is the other colour's
  // hue because hueDegrees gave 0 for the grey.
  const bool achromatic = cp1 * cp2 == 0;
  double dh = 0;
  if (!achromatic) {
    dh = h2 - h1;
    // Takes the short way round the circle: from 350 to 10 is -340, which becomes 20.
    if (dh > 180.0) dh -= 360.0;
    else if (dh < -180.0) dh += 360.0;
  }
  const double dH = 2.0 * std::sqrt(cp1 * cp2) * std::sin(dh / 2.0 * kDegree);

  const double lMean = (p.L + q.L) / 2.0;
  const double cpMean = (cp1 + cp2) / 2.0;
  double hMean = h1 + h2;
  if (!achromatic) {
    // The mean lies on the short arc too: 300 and 20 sum to 320, and (320 + 360) / 2 = 340.
    if (std::fabs(h1 - h2) <= 180.0) hMean /= 2.0;
    else if (hMean < 360.0) hMean = (hMean + 360.0) / 2.0;
    else hMean = (hMean - 360.0) / 2.0;
  }
  const double t = 1.0 - 0.17 * std::cos((hMean - 30.0) * kDegree) + 0.24 * std::cos(2.0 * hMean * kDegree) +
                   0.32 * std::cos((3.0 * hMean + 6.0) * kDegree) - 0.20 * std::cos((4.0 * hMean - 63.0) * kDegree);
  const double dTheta = 30.0 * std::exp(-std::pow((hMean - 275.0) / 25.0, 2.0));
  const double cpMean7 = pow7(cpMean);
  const double rc = 2.0 * std::sqrt(cpMean7 / (cpMean7 + k25To7));
  const double l50 = (lMean - 50.0) * (lMean - 50.0);
  const double sl = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
  const double sc = 1.0 + 0.045 * cpMean;
  const double sh = 1.0 + 0.015 * cpMean * t;
  // dTheta is at most 30, so rt stays between -1.74 and 0. With its size below 2 the cross term
  // cannot outweigh the two squares, and the root below stays real.
  const double rt = -std::sin(2.0 * dTheta * kDegree) * rc;
  const double lTerm = dL / sl, cTerm = dC / sc, hTerm = dH / sh;
  return std::sqrt(lTerm * lTerm + cTerm * cTerm + hTerm * hTerm + rt * cTerm * hTerm);
}

ColorError paletteError(const Image& image, std::span<const std::uint8_t> indices, const Palette& palette) {
  ColorError out;
  const std::size_t n = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  // On an empty picture or sizes that do not match, out is returned as constructed.
  if (n == 0 || indices.size() != n || image.rgba.size() < n * 4) return out;
  std::array<Lab, 256> paletteLab;
  for (std::size_t i = 0; i < 256; ++i) paletteLab[i] = labOf(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
  // Neighbouring pixels often repeat a colour and its index: the last pair is remembered.
  std::uint32_t lastKey = 0xFFFFFFFFu;
  std::uint8_t lastIndex = 0;
  double last = 0, sum = 0;
  const std::uint8_t* p = image.rgba.data();
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    const std::uint32_t key = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    // A real key has 24 bits and never equals the initial 0xFFFFFFFF, so the first pixel is always
    // computed. Alpha is not read.
    if (key != lastKey || indices[i] != lastIndex) {
      last = ciede2000(labOf(p[0], p[1], p[2]), paletteLab[indices[i]]);
      lastKey = key;
      lastIndex = indices[i];
    }
    sum += last;
    if (last > out.max) out.max = last;
  }
  out.mean = sum / static_cast<double>(n);
  return out;
}
