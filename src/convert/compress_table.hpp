// For each 8-bit mask, the positions of its set bits in order: the byte
// shuffle that packs the kept bytes of 8 to the front.
#pragma once

#include <array>
#include <cstdint>

namespace vorlamint {

using byte_shuffle = std::array<std::uint8_t, 8>;

constexpr std::array<byte_shuffle, 256> make_compress_table() noexcept {
  std::array<byte_shuffle, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned n = 0;
    for (std::uint8_t bit = 0; bit < 8; ++bit) {
      if ((mask >> bit) & 1) {
        table[mask][n++] = bit;
      }
    }
  }
  return table;
}

alignas(8) inline constexpr std::array<byte_shuffle, 256> compress_table =
    make_compress_table();

}  // namespace vorlamint
