// The portable kernel: 64-bit words, eight bytes at a time.
#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/kernels/blocks.hpp"

namespace vorlamint {
namespace {

// Does the same work as a vector kernel with plain integer arithmetic: equal and blanks build a
// 64-bit mask, eight bits from each word, and compress copies the bytes whose bits are set.
struct portable {
  struct block {
    std::uint64_t words[8];
    // Points at the source, which compress reads again, so those 64 bytes must stay in place until
    // then.
    const char* bytes;
  };

  static block load(const char* p) noexcept {
    block b;
    std::memcpy(b.words, p, sizeof b.words);
    // Puts the first byte in the lowest bits on big-endian processors too, so that mask bit i is
    // byte i.
    if constexpr (std::endian::native == std::endian::big) {
      for (std::uint64_t& word : b.words) {
        word = __builtin_bswap64(word);
      }
    }
    b.bytes = p;
    return b;
  }

  // The high bit of each zero byte of `word`, exactly.
  static std::uint64_t zero_bytes(std::uint64_t word) noexcept {
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7f;
    // The sum sets a byte's high bit if any of its low seven bits is set, and at most 0xfe, it
    // never carries into the next byte. OR-ing in the word catches 0x80, so only 0x00 comes out as
    // 0x80.
    return ~(((word & low7) + low7) | word | low7);
  }

  // Gathers the high bits of the eight bytes into the low 8 bits.
  static std::uint64_t gather(std::uint64_t high_bits) noexcept {
    // The multiplier moves the bit at 8 * i to 56 + i, and no two partial products meet, so
    // nothing carries. Byte 2's flag goes from bit 16 to bit 58, then to bit 2.
    return ((high_bits >> 7) * 0x0102040810204080) >> 56;
  }

  static std::uint64_t equal(const block& b, char c) noexcept {
    const std::uint64_t pattern =
        0x0101010101010101 * static_cast<unsigned char>(c);
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 8; ++i) {
      mask |= gather(zero_bytes(b.words[i] ^ pattern)) << (8 * i);
    }
    return mask;
  }

  static std::uint64_t blanks(const block& b) noexcept {
    constexpr std::uint64_t spaces = 0x2020202020202020;
    constexpr std::uint64_t tabs = 0x0909090909090909;
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 8; ++i) {
      mask |= gather(zero_bytes(b.words[i] ^ spaces) |
                     zero_bytes(b.words[i] ^ tabs))
              << (8 * i);
    }
    return mask;
  }

  static char* compress(const block& b, std::uint64_t keep,
                        char* out) noexcept {
    if (keep == ~std::uint64_t{0}) {
      std::memcpy(out, b.bytes, block_size);
      return out + block_size;
    }
    for (unsigned i = 0; i < 8; ++i) {
      const auto group = static_cast<unsigned>((keep >> (8 * i)) & 0xff);
      const char* const bytes = b.bytes + 8 * i;
      if (group == 0xff) {
        std::memcpy(out, bytes, 8);
        out += 8;
      } else if (group != 0) {
        // Writes every byte but steps only past kept ones, so a dropped byte is overwritten by the
        // next, without a branch per byte.
        for (unsigned j = 0; j < 8; ++j) {
          *out = bytes[j];
          out += (group >> j) & 1;
        }
      }
    }
    return out;
  }
};

}  // namespace

// functions_of also falls back to this entry where a kernel is not built in.
kernel_functions portable_kernel() noexcept {
  return functions_for<portable>();
}

}  // namespace vorlamint
