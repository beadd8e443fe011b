#include "archivers/kit/cpu_features.h"

// glibc's answer to the start-up probe it has already made; its header holds C's _Bool, which
// clang does not take in C++, so a clang build asks the compiler's own probe.
#if defined(__x86_64__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#define KELVO_GLIBC_CPU_FEATURES 1
#include <sys/platform/x86.h>
#endif

bool cpu_multiplies_without_carry() {
#if defined(KELVO_GLIBC_CPU_FEATURES)
  static const bool active = CPU_FEATURE_ACTIVE(PCLMULQDQ) && CPU_FEATURE_ACTIVE(SSE4_1);
  return active;
#elif defined(__x86_64__)
  static const bool active = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return active;
#else
  return false;
#endif
}
