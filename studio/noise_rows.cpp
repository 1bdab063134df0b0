#include "studio/noise_rows.h"

#include <utility>

#include "studio/noise.h"
#include "studio/processor.h"

namespace {

// latticeValue by the division itself rather than the table: a whole lattice row of hashes lands all
// over the table's half megabyte, and the division is cheaper than those cache misses (the table
// holds these very quotients).
double latticeQuotient(std::int64_t i, std::int64_t j, std::int64_t seed) {
  return static_cast<double>(h32(i, j, seed) & 0xFFFFu) / 65535.0;
}

// latticeQuotient(i, j, seed) into out[i] for every i below count: the hashes of a whole lattice row
// side by side, several at a time.
[[gnu::always_inline]] inline void latticeRowIn(std::int64_t count, std::int64_t j, std::int64_t seed, double* out) {
  for (std::int64_t i = 0; i < count; ++i) out[i] = latticeQuotient(i, j, seed);
}

// The first half of noiseMix for every column: L0 * (1 - sx) + L1 * sx.
[[gnu::always_inline]] inline void mixRowIn(const double* lattice, const std::uint32_t* c0, const std::uint32_t* c1,
                                            const double* oneMinusSx, const double* sx, double* __restrict into,
                                            std::size_t n) {
  for (std::size_t x = 0; x < n; ++x) into[x] = lattice[c0[x]] * oneMinusSx[x] + lattice[c1[x]] * sx[x];
}

// Built for the baseline and for AVX2 (see studio/processor.h): the same integer and IEEE operations
// either way, so the same bits.
VANTOREL_AVX2 void latticeRowAvx2(std::int64_t count, std::int64_t j, std::int64_t seed, double* out) {
  latticeRowIn(count, j, seed, out);
}
void latticeRowBaseline(std::int64_t count, std::int64_t j, std::int64_t seed, double* out) {
  latticeRowIn(count, j, seed, out);
}
VANTOREL_AVX2 void mixRowAvx2(const double* lattice, const std::uint32_t* c0, const std::uint32_t* c1,
                              const double* oneMinusSx, const double* sx, double* into, std::size_t n) {
  mixRowIn(lattice, c0, c1, oneMinusSx, sx, into, n);
}
void mixRowBaseline(const double* lattice, const std::uint32_t* c0, const std::uint32_t* c1, const double* oneMinusSx,
                    const double* sx, double* into, std::size_t n) {
  mixRowIn(lattice, c0, c1, oneMinusSx, sx, into, n);
}

}  // namespace

NoiseSheet::NoiseSheet(std::int64_t period, std::int64_t seed, const std::vector<double>& us)
    : period_(period), seed_(seed) {
  const std::size_t n = us.size();
  c0_.resize(n);
  c1_.resize(n);
  sx_.resize(n);
  oneMinusSx_.resize(n);
  // The lattice columns some column reads, marked in bytes (the marks of neighbouring columns fall
  // on one or two lattice columns, so the stores stay in cache).
  std::vector<std::uint8_t> used(static_cast<std::size_t>(period), 0);
  for (std::size_t x = 0; x < n; ++x) {
    const NoiseAxis a = noiseAxis(period, us[x]);
    c0_[x] = static_cast<std::uint32_t>(a.c0);
    c1_[x] = static_cast<std::uint32_t>(a.c1);
    sx_[x] = a.smooth;
    oneMinusSx_[x] = 1.0 - a.smooth;
    used[static_cast<std::size_t>(a.c0)] = 1;
    used[static_cast<std::size_t>(a.c1)] = 1;
  }
  needed_.reserve(static_cast<std::size_t>(period));
  for (std::int64_t i = 0; i < period; ++i) {
    if (used[static_cast<std::size_t>(i)] != 0) needed_.push_back(i);
  }
  row0_.assign(static_cast<std::size_t>(period), 0);
  row1_.assign(static_cast<std::size_t>(period), 0);
  top_.assign(n, 0);
  bottom_.assign(n, 0);
}

void NoiseSheet::mixRow(const std::vector<double>& lattice, std::vector<double>& into) const {
  if (processorHasAvx2()) {
    return mixRowAvx2(lattice.data(), c0_.data(), c1_.data(), oneMinusSx_.data(), sx_.data(), into.data(), into.size());
  }
  mixRowBaseline(lattice.data(), c0_.data(), c1_.data(), oneMinusSx_.data(), sx_.data(), into.data(), into.size());
}

void NoiseSheet::latticeRow(std::int64_t j, std::vector<double>& into) const {
  if (needed_.size() == into.size()) {  // every lattice column: the whole row at once
    if (processorHasAvx2()) return latticeRowAvx2(period_, j, seed_, into.data());
    return latticeRowBaseline(period_, j, seed_, into.data());
  }
  for (std::int64_t i : needed_) into[static_cast<std::size_t>(i)] = latticeQuotient(i, j, seed_);
}

void NoiseSheet::setRow(double v) {
  const NoiseAxis b = noiseAxis(period_, v);
  sy_ = b.smooth;
  oneMinusSy_ = 1.0 - b.smooth;
  if (b.c0 == j0_ && b.c1 == j1_) return;  // the same two lattice rows as the row before
  if (b.c0 == j1_) {
    // One lattice row further down: the lower row becomes the upper one.
    std::swap(row0_, row1_);
    std::swap(top_, bottom_);
  } else {
    latticeRow(b.c0, row0_);
    mixRow(row0_, top_);
  }
  j0_ = b.c0;
  j1_ = b.c1;
  latticeRow(j1_, row1_);
  mixRow(row1_, bottom_);
}

void NoiseSheet::fill(double* out) const {
  const double* top = top_.data();
  const double* bottom = bottom_.data();
  const double a = oneMinusSy_, b = sy_;
  for (std::size_t x = 0; x < top_.size(); ++x) out[x] = top[x] * a + bottom[x] * b;
}

NoiseRows::NoiseRows(std::vector<double> us) : us_(std::move(us)) {}

NoiseRows NoiseRows::centres(int n) {
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(n));
  for (int x = 0; x < n; ++x) us.push_back((x + 0.5) / n);
  return NoiseRows(std::move(us));
}

void NoiseRows::setRow(double v) {
  v_ = v;
  ++row_;
}

NoiseRows::Field& NoiseRows::onRow(std::int64_t period, std::int64_t seed) {
  Field* field = nullptr;
  for (const auto& f : fields_) {
    if (f->sheet.is(period, seed)) {
      field = f.get();
      break;
    }
  }
  if (field == nullptr) field = fields_.emplace_back(std::make_unique<Field>(period, seed, us_)).get();
  if (field->sheetRow != row_) {
    field->sheet.setRow(v_);
    field->sheetRow = row_;
  }
  return *field;
}

const double* NoiseRows::find(std::int64_t period, std::int64_t seed) {
  Field& field = onRow(period, seed);
  if (field.row != row_) {
    field.sheet.fill(field.values.data());
    field.row = row_;
  }
  last_ = &field;
  return field.values.data();
}

NoiseRowMix NoiseRows::mix(std::int64_t period, std::int64_t seed) { return onRow(period, seed).sheet.mix(); }

const double* NoiseRows::fbm(std::int64_t seed) {
  Sum* sum = nullptr;
  for (const auto& s : sums_) {
    if (s->seed == seed) {
      sum = s.get();
      break;
    }
  }
  if (sum == nullptr) sum = sums_.emplace_back(std::make_unique<Sum>(Sum{seed, std::vector<double>(us_.size())})).get();
  if (sum->row != row_) {
    // The octaves added in fbm's order, each column on its own.
    const double* o[kFbmOctaves.size()];
    for (std::size_t k = 0; k < kFbmOctaves.size(); ++k) o[k] = noise(kFbmOctaves[k].period, seed + kFbmOctaves[k].seedOffset);
    double* out = sum->values.data();
    for (std::size_t x = 0; x < us_.size(); ++x) {
      double t = kFbmOctaves[0].weight * o[0][x];
      for (std::size_t k = 1; k < kFbmOctaves.size(); ++k) t = t + kFbmOctaves[k].weight * o[k][x];
      out[x] = t;
    }
    sum->row = row_;
  }
  return sum->values.data();
}
