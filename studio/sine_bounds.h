// Close approximations of sin for many arguments at once: not the bits of std::sin, but within
// kSineSlack of them, so that a caller can bracket std::sin(x) between two doubles and fall back on
// std::sin itself only when the bracket does not settle its result.
#pragma once

// The most by which an approximation differs from std::sin (the approximation is within about
// 1e-12 of the true sine inside the supported range, std::sin within an ulp: the slack is far wider).
inline constexpr double kSineSlack = 1e-9;

// Arguments up to this size are approximated; larger ones (and NaN) give NaN.
inline constexpr double kSineLargestArgument = 1e5;

// sin(x[i]) within kSineSlack for every i below n, or NaN where |x[i]| is above
// kSineLargestArgument or x[i] is NaN.
void approximateSines(const double* x, double* out, int n);
