#include "archivers/kit/cpu_features.h"

#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#endif

bool cpu_multiplies_without_carry() {
#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
  static const bool active = CPU_FEATURE_ACTIVE(PCLMULQDQ) && CPU_FEATURE_ACTIVE(SSE4_1);
  return active;
#elif defined(__x86_64__)
  static const bool active = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return active;
#else
  return false;
#endif
}
