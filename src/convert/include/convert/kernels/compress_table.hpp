// For each 8-bit mask, the positions of its set bits in order: the byte
// shuffle that packs the kept bytes of 8 to the front. A plain array, not a
// std::array: a kernel object then defines no accessor that the linker
// could share between it and another object.
#pragma once

#include <cstdint>

namespace vorlamint {

struct byte_shuffles {
  std::uint8_t rows[256][8];
};

constexpr byte_shuffles make_compress_table() noexcept {
  byte_shuffles table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned n = 0;
    for (std::uint8_t bit = 0; bit < 8; ++bit) {
      if ((mask >> bit) & 1) {
        table.rows[mask][n++] = bit;
      }
    }
  }
  return table;
}

alignas(8) inline constexpr byte_shuffles compress_table =
    make_compress_table();

}  // namespace vorlamint
