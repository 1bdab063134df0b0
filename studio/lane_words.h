// Words of lanes tested together: four 32-bit words, each 0 or -1 (a comparison of four lanes
// narrowed to words), asked whether any of them is -1, without passing them through memory; and the
// size of four lanes of doubles, their sign bits cleared.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lane_words {

using Words = std::int32_t __attribute__((vector_size(16)));
using Lanes = double __attribute__((vector_size(32)));
using WideInts = std::int64_t __attribute__((vector_size(32)));  // the bits of four doubles

inline constexpr std::int64_t kMagnitude = 0x7FFFFFFFFFFFFFFF;  // every bit of a double but its sign

// Whether any of the four words, each 0 or -1, is -1: on x86 their sign bytes gathered by one
// instruction (SSE2, which every x86-64 processor has, so the baseline build too), elsewhere the
// words tested together.
[[gnu::always_inline]] inline bool anySet(const Words& words) {
#if defined(__SSE2__)
  return _mm_movemask_epi8(__builtin_bit_cast(__m128i, words)) != 0;
#else
  return __builtin_bit_cast(unsigned __int128, words) != 0;
#endif
}

// |v| on every lane, as std::abs: the sign bit cleared (-0 gives 0, NaN stays NaN). Taken and given
// by reference, so that no lanes cross a call by value.
[[gnu::always_inline]] inline void absLanes(const Lanes& v, Lanes& out) {
  out = __builtin_bit_cast(Lanes, __builtin_bit_cast(WideInts, v) & kMagnitude);
}

}  // namespace lane_words
