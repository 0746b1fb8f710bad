// The NEON kernel (ARM64): four 16-byte vectors a block; kept bytes packed
// eight at a time by a table lookup.
#include <arm_neon.h>

#include <cstdint>

#include "convert/kernels/blocks.hpp"
#include "convert/kernels/compress_table.hpp"

namespace vorlamint {
namespace {

// Supplies the byte operations that functions_for is instantiated with. A block is loaded once;
// equal and blanks each turn it into a 64-bit mask whose bit i stands for byte i, and compress
// takes a mask in that same order and stores the bytes whose bits are set.
struct neon {
  struct block {
    uint8x16_t v[4];
  };

  static block load(const char* p) noexcept {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
    return {{vld1q_u8(bytes), vld1q_u8(bytes + 16), vld1q_u8(bytes + 32),
             vld1q_u8(bytes + 48)}};
  }

  // One bit per byte of four compare results.
  static std::uint64_t bits(const uint8x16_t (&m)[4]) noexcept {
    // A compare result is 0xff or 0, so the AND leaves each matching byte its own bit. Three
    // rounds of pairwise adds sum every eight neighbours into one byte; their weights differ, so
    // no sum passes 255. A match at byte 9 leaves 2, which ends up in byte 1 of the result: bit 9.
    const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128,
                                1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t sum0 =
        vpaddq_u8(vandq_u8(m[0], weights), vandq_u8(m[1], weights));
    const uint8x16_t sum1 =
        vpaddq_u8(vandq_u8(m[2], weights), vandq_u8(m[3], weights));
    sum0 = vpaddq_u8(sum0, sum1);
    sum0 = vpaddq_u8(sum0, sum0);
    return vgetq_lane_u64(vreinterpretq_u64_u8(sum0), 0);
  }

  static std::uint64_t equal(const block& b, char c) noexcept {
    const uint8x16_t pattern = vdupq_n_u8(static_cast<std::uint8_t>(c));
    const uint8x16_t m[4] = {
        vceqq_u8(b.v[0], pattern), vceqq_u8(b.v[1], pattern),
        vceqq_u8(b.v[2], pattern), vceqq_u8(b.v[3], pattern)};
    return bits(m);
  }

  static std::uint64_t blanks(const block& b) noexcept {
    const uint8x16_t space = vdupq_n_u8(' ');
    const uint8x16_t tab = vdupq_n_u8('\t');
    uint8x16_t m[4];
    for (unsigned i = 0; i < 4; ++i) {
      m[i] = vorrq_u8(vceqq_u8(b.v[i], space), vceqq_u8(b.v[i], tab));
    }
    return bits(m);
  }

  static char* compress(const block& b, std::uint64_t keep,
                        char* out) noexcept {
    auto* bytes = reinterpret_cast<std::uint8_t*>(out);
    if (keep == ~std::uint64_t{0}) {
      for (unsigned i = 0; i < 4; ++i) {
        vst1q_u8(bytes + 16 * i, b.v[i]);
      }
      return out + block_size;
    }
    for (unsigned i = 0; i < 4; ++i) {
      const unsigned low = (keep >> (16 * i)) & 0xff;
      const unsigned high = (keep >> (16 * i + 8)) & 0xff;
      // Eight bytes are stored but the pointer moves on only by the bits set, so the next store
      // covers the surplus, and the last one may spill into the slack after the output. With low =
      // 0b101 the row begins 0, 2: those two bytes land first and the pointer advances by 2.
      vst1_u8(bytes,
              vtbl1_u8(vget_low_u8(b.v[i]), vld1_u8(compress_table.rows[low])));
      bytes += __builtin_popcount(low);
      vst1_u8(bytes, vtbl1_u8(vget_high_u8(b.v[i]),
                              vld1_u8(compress_table.rows[high])));
      bytes += __builtin_popcount(high);
    }
    return reinterpret_cast<char*>(bytes);
  }
};

}  // namespace

kernel_functions neon_kernel() noexcept { return functions_for<neon>(); }

}  // namespace vorlamint
