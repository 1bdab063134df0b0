/*
 * Detects AVX2 at run time, x86 only.
 */
#include "studio/processor.h"

bool processorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  // Concurrent first calls still initialise this once.
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}
