// The AVX2 kernel: two 32-byte vectors a block; kept bytes packed eight at
// a time by a byte shuffle from a table. Built for AVX2 and BMI2 in this
// file's target region only, and run only where the processor has them.
#include <immintrin.h>

#include <cassert>
#include <cstdint>
#include <cstring>

#include "convert/kernels/compress_table.hpp"
#include "convert/kernels/target_region.hpp"
#include "convert/scan.hpp"
#include "convert/text_reading.hpp"

#define VORLAMINT_CARRYLESS_MULTIPLY
VORLAMINT_TARGET_REGION("avx2,bmi,bmi2,popcnt,pclmul")
#include "convert/kernels/blocks.hpp"

namespace vorlamint {
namespace {

struct avx2 {
  struct block {
    __m256i low;
    __m256i high;
  };

  static block load(const char* p) noexcept {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))};
  }

  static std::uint64_t bits(__m256i low, __m256i high) noexcept {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))}
               << 32;
  }

  static std::uint64_t equal(const block& b, char c) noexcept {
    const __m256i pattern = _mm256_set1_epi8(c);
    return bits(_mm256_cmpeq_epi8(b.low, pattern),
                _mm256_cmpeq_epi8(b.high, pattern));
  }

  // Space and tab differ in their low four bits: one table lookup by those
  // bits gives the blank each byte would have to be.
  static std::uint64_t blanks(const block& b) noexcept {
    const __m256i candidates =
        _mm256_setr_epi8(' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', 0, 0, 0, 0, 0, 0,
                         ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', 0, 0, 0, 0, 0, 0);
    return bits(
        _mm256_cmpeq_epi8(b.low, _mm256_shuffle_epi8(candidates, b.low)),
        _mm256_cmpeq_epi8(b.high, _mm256_shuffle_epi8(candidates, b.high)));
  }

  static char* compress(const block& b, std::uint64_t keep,
                        char* out) noexcept {
    if (keep == ~std::uint64_t{0}) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), b.low);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), b.high);
      return out + block_size;
    }
    const __m128i quarters[4] = {
        _mm256_castsi256_si128(b.low), _mm256_extracti128_si256(b.low, 1),
        _mm256_castsi256_si128(b.high), _mm256_extracti128_si256(b.high, 1)};
    for (unsigned q = 0; q < 4; ++q) {
      const auto mask = static_cast<unsigned>(keep >> (16 * q));
      const unsigned low = mask & 0xff;
      const unsigned high = (mask >> 8) & 0xff;
      const __m128i shuffled = _mm_shuffle_epi8(
          quarters[q],
          _mm_set_epi64x(
              static_cast<long long>(load_shuffle(high) + 0x0808080808080808),
              static_cast<long long>(load_shuffle(low))));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), shuffled);
      out += __builtin_popcount(low);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                       _mm_unpackhi_epi64(shuffled, shuffled));
      out += __builtin_popcount(high);
    }
    return out;
  }

  static std::uint64_t load_shuffle(unsigned mask) noexcept {
    std::uint64_t shuffle;
    __builtin_memcpy(&shuffle, compress_table.rows[mask], sizeof shuffle);
    return shuffle;
  }
};

}  // namespace

VORLAMINT_END_TARGET_REGION

// Outside the region: only the kernel itself is built for its instruction
// set.
kernel_functions avx2_kernel() noexcept { return functions_for<avx2>(); }

}  // namespace vorlamint
