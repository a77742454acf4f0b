#include "winapi/simd_level.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

SimdLevel MachineSimdLevel()
{
#if defined(__x86_64__) || defined(__i386__)
    // The compiler's check reads cpuid once at load and counts AVX2 only where the system saves
    // the wide registers.
    static const SimdLevel level = __builtin_cpu_supports("avx2")   ? SimdLevel::Avx2
                                   : __builtin_cpu_supports("sse2") ? SimdLevel::Sse2
                                                                    : SimdLevel::Plain;
    return level;
#else
    return SimdLevel::Plain;
#endif
}

bool MachineHasSsse3()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
#else
    return false;
#endif
}

bool MachineHasAvx512Bw()
{
#if defined(__x86_64__) || defined(__i386__)
    // As for AVX2, the compiler's check counts these only where the system saves the registers.
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                            && __builtin_cpu_supports("avx512vl");
    return has;
#else
    return false;
#endif
}

bool MachineHasAvx512Vbmi()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = MachineHasAvx512Bw() && __builtin_cpu_supports("avx512vbmi");
    return has;
#else
    return false;
#endif
}

bool MachineIsIntel()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool is = __builtin_cpu_is("intel");
    return is;
#else
    return false;
#endif
}

uint32_t MachineCpuFamily()
{
#if defined(__x86_64__) || defined(__i386__)
    static const uint32_t family = [] {
        unsigned int a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
            return 0u;
        }
        // The extended family counts on from 15 only; below that the base family is the family.
        const unsigned int base = (a >> 8) & 0xF;
        return base == 0xF ? base + ((a >> 20) & 0xFF) : base;
    }();
    return family;
#else
    return 0;
#endif
}

uint64_t MachineLastCacheBytes()
{
#if defined(__x86_64__) || defined(__i386__)
    static const uint64_t bytes = [] {
        // Both vendors describe each cache in one sub-leaf of the same layout: Intel in leaf 4,
        // AMD in 0x8000001D (where it counts the cache of one core complex, the one a core sees).
        unsigned int a = 0, b = 0, c = 0, d = 0;
        const unsigned int base = __builtin_cpu_is("amd") ? 0x80000000u : 0u;
        if (__get_cpuid_max(base, nullptr) < (base | (base ? 0x1Du : 4u))) {
            return uint64_t{0};
        }
        uint64_t largest = 0;
        for (unsigned int sub = 0; sub < 16; ++sub) {
            __cpuid_count(base ? 0x8000001Du : 4u, sub, a, b, c, d);
            if ((a & 0x1F) == 0) {
                break;
            }
            const uint64_t ways = (b >> 22) + 1, parts = ((b >> 12) & 0x3FF) + 1, line = (b & 0xFFF) + 1;
            largest = std::max(largest, ways * parts * line * (uint64_t{c} + 1));
        }
        return largest;
    }();
    return bytes;
#else
    return 0;
#endif
}

bool MachineGathersQuickly()
{
    // AMD's Zen 5 (family 0x1A) included: with gathers the full-HD turn about the centre at 50 and
    // 75 % took 1.53 -> 2.30 and 3.08 -> 3.41 ms and a full-HD quad 2.38 -> 3.47 ms; only quads
    // small enough to stay in the level-2 cache gained (0.30 -> 0.21 ms), and they meet their
    // goals anyway.
    return MachineIsIntel();
}

namespace simd_detail {
uint8_t g_simdLevel = kUnset;
bool g_avx512Allowed = true;
bool g_vbmiAllowed = true;
uint8_t g_gathers = kUnset;

SimdLevel FirstAsk() { return ForceSimdLevel(MachineSimdLevel()); }
}

SimdLevel ForceSimdLevel(SimdLevel level)
{
    const SimdLevel machine = MachineSimdLevel();
    const SimdLevel set = level > machine ? machine : level;
    simd_detail::g_simdLevel = static_cast<uint8_t>(set);
    return set;
}
