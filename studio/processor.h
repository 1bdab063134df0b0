// What the processor offers, for the functions built twice: once for the baseline x86-64 processor
// and once for AVX2, the one to run chosen from this. Both builds do the same IEEE operations in the
// same order (nothing is contracted), so they give the same bytes; only the width of a step differs.
#pragma once

// True when the processor runs AVX2 instructions; asked once.
bool processorHasAvx2();

// Marks the AVX2 build of such a function.
#if defined(__x86_64__) || defined(__i386__)
#define VANTOREL_AVX2 __attribute__((target("avx2")))
#else
#define VANTOREL_AVX2
#endif
