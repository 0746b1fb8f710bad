// The WebAssembly SIMD128 kernel: four 16-byte vectors a block; kept bytes
// packed eight at a time by a byte swizzle from a table.
//
// It needs no target region: an engine validates a module as a whole, so
// a module with one SIMD instruction runs only where SIMD128 is offered,
// and the build turns it on for every file (-msimd128).
#include <wasm_simd128.h>

#include <cstdint>

#include "convert/kernels/blocks.hpp"
#include "convert/kernels/compress_table.hpp"

#if !defined(__wasm_simd128__)
#error "the SIMD128 kernel is built with -msimd128"
#endif

namespace vorlamint {
namespace {

struct simd128 {
  struct block {
    v128_t v[4];
  };

  static block load(const char* p) noexcept {
    return {{wasm_v128_load(p), wasm_v128_load(p + 16), wasm_v128_load(p + 32),
             wasm_v128_load(p + 48)}};
  }

  // One bit per byte of four compare results.
  static std::uint64_t bits(const v128_t (&m)[4]) noexcept {
    return std::uint64_t{wasm_i8x16_bitmask(m[0])} |
           std::uint64_t{wasm_i8x16_bitmask(m[1])} << 16 |
           std::uint64_t{wasm_i8x16_bitmask(m[2])} << 32 |
           std::uint64_t{wasm_i8x16_bitmask(m[3])} << 48;
  }

  static std::uint64_t equal(const block& b, char c) noexcept {
    const v128_t pattern = wasm_i8x16_splat(static_cast<std::int8_t>(c));
    const v128_t m[4] = {
        wasm_i8x16_eq(b.v[0], pattern), wasm_i8x16_eq(b.v[1], pattern),
        wasm_i8x16_eq(b.v[2], pattern), wasm_i8x16_eq(b.v[3], pattern)};
    return bits(m);
  }

  static std::uint64_t blanks(const block& b) noexcept {
    const v128_t space = wasm_i8x16_splat(' ');
    const v128_t tab = wasm_i8x16_splat('\t');
    v128_t m[4];
    for (unsigned i = 0; i < 4; ++i) {
      m[i] = wasm_v128_or(wasm_i8x16_eq(b.v[i], space),
                          wasm_i8x16_eq(b.v[i], tab));
    }
    return bits(m);
  }

  static char* compress(const block& b, std::uint64_t keep,
                        char* out) noexcept {
    if (keep == ~std::uint64_t{0}) {
      for (unsigned i = 0; i < 4; ++i) {
        wasm_v128_store(out + 16 * i, b.v[i]);
      }
      return out + block_size;
    }
    // The table's rows pick among eight bytes: the high half's picks move
    // up by eight.
    const v128_t high_half =
        wasm_u8x16_const(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8);
    for (unsigned i = 0; i < 4; ++i) {
      const unsigned low = (keep >> (16 * i)) & 0xff;
      const unsigned high = (keep >> (16 * i + 8)) & 0xff;
      const v128_t rows = wasm_v128_load64_lane(
          compress_table.rows[high],
          wasm_v128_load64_zero(compress_table.rows[low]), 1);
      const v128_t picks = wasm_i8x16_add(rows, high_half);
      const v128_t packed = wasm_i8x16_swizzle(b.v[i], picks);
      wasm_v128_store64_lane(out, packed, 0);
      out += __builtin_popcount(low);
      wasm_v128_store64_lane(out, packed, 1);
      out += __builtin_popcount(high);
    }
    return out;
  }
};

}  // namespace

kernel_functions simd128_kernel() noexcept { return functions_for<simd128>(); }

}  // namespace vorlamint
