// The AVX-512 kernel: one 64-byte vector a block, compare masks straight
// into 64-bit words, kept bytes packed by VBMI2's byte compress. Built for
// AVX-512 BW and VBMI2 in this file's target region only, and run only where
// the processor has them.
#include <immintrin.h>

#include <cassert>
#include <cstdint>
#include <cstring>

#include "convert/kernels/target_region.hpp"
#include "convert/scan.hpp"
#include "convert/text_reading.hpp"

#define VORLAMINT_CARRYLESS_MULTIPLY
VORLAMINT_TARGET_REGION(
    "avx2,bmi,bmi2,popcnt,pclmul,avx512f,avx512bw,avx512vbmi2")
#include "convert/kernels/blocks.hpp"

namespace vorlamint {
namespace {

struct avx512 {
  using block = __m512i;

  static block load(const char* p) noexcept { return _mm512_loadu_si512(p); }

  static std::uint64_t equal(const block& b, char c) noexcept {
    return _mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8(c));
  }

  // Space and tab differ in their low four bits: one table lookup by those
  // bits gives the blank each byte would have to be.
  static std::uint64_t blanks(const block& b) noexcept {
    // In every 16 bytes: ' ' at 0 and '\t' at 9.
    const __m512i candidates = _mm512_set4_epi32(0, 0x0900, 0, 0x20);
    return _mm512_cmpeq_epi8_mask(b, _mm512_shuffle_epi8(candidates, b));
  }

  // The compress into a register and a whole store: the form that is fast
  // on every processor with VBMI2.
  static char* compress(const block& b, std::uint64_t keep,
                        char* out) noexcept {
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, b));
    return out + __builtin_popcountll(keep);
  }
};

}  // namespace

VORLAMINT_END_TARGET_REGION

// Outside the region: only the kernel itself is built for its instruction
// set.
kernel_functions avx512_kernel() noexcept { return functions_for<avx512>(); }

}  // namespace vorlamint
