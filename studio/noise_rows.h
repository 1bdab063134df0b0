// Noise over an image a row at a time: for pixels whose u depends on the column only and v on the
// row only, the column half of every lookup is worked out once, the lattice values of a row once per
// lattice row, and each row's values in one pass over the columns. Every value has the bits that
// noise() and fbm() give for the same (u, v): the same operations in the same order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "studio/color.h"
#include "studio/noise.h"

// A row of noise not yet worked out: the value of column x is top[x] * upper + bottom[x] * lower
// (in that order, as fill gives it), so that a caller can work the values out as it reads them.
struct NoiseRowMix {
  const double* top;
  const double* bottom;
  double upper, lower;

  double at(std::size_t x) const { return top[x] * upper + bottom[x] * lower; }
};

// One (period, seed) noise field over the columns us: the blend of the two lattice rows around the
// current v, column by column.
class NoiseSheet {
 public:
  NoiseSheet(std::int64_t period, std::int64_t seed, const std::vector<double>& us);

  bool is(std::int64_t period, std::int64_t seed) const { return period == period_ && seed == seed_; }

  // Moves to the row at v (any v; going down one lattice row at a time hashes one row, not two).
  void setRow(double v);

  // noise(period, seed, us[x], v) of the current row for every column x into out (us.size() values).
  void fill(double* out) const;

  // The current row's values as fill would work them out.
  NoiseRowMix mix() const { return {top_.data(), bottom_.data(), oneMinusSy_, sy_}; }

 private:
  // The first half of noiseMix for every column: L0 * (1 - sx) + L1 * sx.
  void mixRow(const std::vector<double>& lattice, std::vector<double>& into) const;
  // The lattice values of lattice row j into into, at least at the lattice columns some column reads.
  void latticeRow(std::int64_t j, std::vector<double>& into) const;

  std::int64_t period_, seed_;
  std::vector<std::uint32_t> c0_, c1_;          // each column's two lattice columns
  std::vector<double> sx_, oneMinusSx_;         // and its smoothstep weights
  std::vector<std::int64_t> needed_;            // the lattice columns some column reads
  std::vector<double> row0_, row1_;             // lattice values of the upper and lower lattice rows
  std::vector<double> top_, bottom_;            // each column's mix along x of the two lattice rows
  std::int64_t j0_ = -1, j1_ = -1;
  double sy_ = 0, oneMinusSy_ = 1;
};

// The noise fields and fbm sums a band of rows asks for, each made on first use and filled for a
// whole row the first time the row asks for it.
class NoiseRows {
 public:
  explicit NoiseRows(std::vector<double> us);

  // The columns u = (x + 0.5) / n of an n-wide image.
  static NoiseRows centres(int n);

  // Moves to the row at v; the values of a field are worked out when the row first asks for it.
  void setRow(double v);

  // noise(period, seed, us[x], v) for every column x of the current row.
  const double* noise(std::int64_t period, std::int64_t seed) {
    // A pixel loop asks for the same field pixel after pixel.
    if (last_ != nullptr && last_->row == row_ && last_->sheet.is(period, seed)) return last_->values.data();
    return find(period, seed);
  }

  // The current row of the (period, seed) field for the caller to work out (see NoiseRowMix): valid
  // until the field moves to another row.
  NoiseRowMix mix(std::int64_t period, std::int64_t seed);

  // fbm(seed, us[x], v) for every column x of the current row.
  const double* fbm(std::int64_t seed);

  std::size_t width() const { return us_.size(); }

 private:
  struct Field {
    Field(std::int64_t period, std::int64_t seed, const std::vector<double>& us)
        : sheet(period, seed, us), values(us.size()) {}
    NoiseSheet sheet;
    std::vector<double> values;
    std::int64_t row = -1;       // the row values holds
    std::int64_t sheetRow = -1;  // the row the sheet is on
  };
  struct Sum {
    std::int64_t seed;
    std::vector<double> values;
    std::int64_t row = -1;
  };

  const double* find(std::int64_t period, std::int64_t seed);
  // The field, moved to the current row.
  Field& onRow(std::int64_t period, std::int64_t seed);

  std::vector<double> us_;
  std::vector<std::unique_ptr<Field>> fields_;
  Field* last_ = nullptr;  // the field asked for last
  std::vector<std::unique_ptr<Sum>> sums_;
  double v_ = 0;
  std::int64_t row_ = 0;
};

// Writes row y of an n-wide opaque image in rgba (row y at rgba + 4 n y): pixel(x, u) for every
// column x, u = (x + 0.5) / n.
template <class PixelFn>
void paintRow(int n, int y, std::uint8_t* rgba, const PixelFn& pixel) {
  std::uint8_t* o = rgba + static_cast<std::size_t>(y) * static_cast<std::size_t>(n) * 4;
  for (int x = 0; x < n; ++x, o += 4) {
    const Pixel p = pixel(static_cast<std::size_t>(x), (x + 0.5) / n);
    o[0] = p.r;
    o[1] = p.g;
    o[2] = p.b;
    o[3] = 255;
  }
}

// Paints rows [first, last) of an n x n opaque image into rgba from noise over the pixel centres:
// for each row at v, row(noise, v) is asked for the row's painter, which gives the Pixel of column
// x at u as pixel(x, u).
template <class RowFn>
void paintNoiseRows(int n, int first, int last, std::uint8_t* rgba, const RowFn& row) {
  NoiseRows noise = NoiseRows::centres(n);
  for (int y = first; y < last; ++y) {
    noise.setRow((y + 0.5) / n);
    paintRow(n, y, rgba, row(noise, (y + 0.5) / n));
  }
}

// noise(period, seed, x, y) for points met one after another: the lattice values of the cell the
// last point fell in are kept, so that neighbours in one cell hash nothing. The same bits.
class NoiseCellMemo {
 public:
  NoiseCellMemo(std::int64_t period, std::int64_t seed) : period_(period), seed_(seed) {}

  double at(double x, double y) {
    const NoiseAxis a = noiseAxis(period_, x);
    const NoiseAxis b = noiseAxis(period_, y);
    if (a.c0 != i_ || b.c0 != j_) {  // the second column and row follow from the first
      i_ = a.c0;
      j_ = b.c0;
      l00_ = latticeValue(a.c0, b.c0, seed_);
      l10_ = latticeValue(a.c1, b.c0, seed_);
      l01_ = latticeValue(a.c0, b.c1, seed_);
      l11_ = latticeValue(a.c1, b.c1, seed_);
    }
    return noiseMix(l00_, l10_, l01_, l11_, a.smooth, b.smooth);
  }

 private:
  std::int64_t period_, seed_;
  std::int64_t i_ = -1, j_ = -1;
  double l00_ = 0, l10_ = 0, l01_ = 0, l11_ = 0;
};
