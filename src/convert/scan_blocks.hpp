// The block logic every kernel shares, over the masks its instruction set
// computes. Included by each kernel's file only: everything here has
// internal linkage, so no code built for one instruction set is ever
// shared with another.
//
// A kernel type K provides, for a block of block_size bytes:
//   K::block K::load(const char* p)
//   std::uint64_t K::equal(const K::block&, char c)   bit i: byte i is c
//   std::uint64_t K::blanks(const K::block&)          spaces and tabs
//   char* K::compress(const K::block&, std::uint64_t keep, char* out)
//     stores the kept bytes in order at out (and up to a block past them)
//     and returns the end of the kept ones.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "convert/scan.hpp"
#include "convert/text_reading.hpp"

namespace vorlamint {
namespace {

static_assert(block_size == 64, "a block's masks are 64-bit words");

int count_trailing_zeros(std::uint64_t bits) noexcept {
  return __builtin_ctzll(bits);
}

// Bits `from` to 63.
std::uint64_t bits_from(unsigned from) noexcept {
  return from >= 64 ? 0 : ~std::uint64_t{0} << from;
}

// Bits `from` to `to`, both included.
std::uint64_t bits_between(unsigned from, unsigned to) noexcept {
  return bits_from(from) & ~bits_from(to + 1);
}

// The first `n` bits.
std::uint64_t valid_bits(unsigned n) noexcept {
  return n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// Which of the last three bytes scanned are `c`: bit 2 the latest.
std::uint64_t recent_equal(std::uint32_t recent, char c) noexcept {
  std::uint64_t bits = 0;
  for (unsigned i = 0; i < 3; ++i) {
    bits |= std::uint64_t{((recent >> (8 * i)) & 0xff) ==
                          static_cast<unsigned char>(c)}
            << i;
  }
  return bits;
}

// `mask` moved up by `shift` (1 to 3) bytes, with the bytes before the block
// (`before`, as recent_equal gives them) shifted in.
std::uint64_t shift_in(std::uint64_t mask, unsigned shift,
                       std::uint64_t before) noexcept {
  return mask << shift | before >> (3 - shift);
}

// `recent` after the bytes [p, p + n): their last three shifted in.
std::uint32_t update_recent(std::uint32_t recent, const char* p,
                            unsigned n) noexcept {
  for (unsigned i = n > 3 ? n - 3 : 0; i < n; ++i) {
    recent =
        (recent >> 8 | std::uint32_t{static_cast<unsigned char>(p[i])} << 16);
  }
  return recent;
}

// Cuts the comments of a block that has a '!' near it or starts inside a
// comment, and returns `keep` less their bytes. Openings are found at their
// last byte, closings at their '>'; any '>' at least one byte after an
// opening's last byte may close it, so "<!-->" and "<!--->" need nothing
// special.
template <typename K>
[[gnu::noinline]] std::uint64_t cut_comments(scan_state& s,
                                             const typename K::block& b,
                                             std::uint64_t valid,
                                             std::uint64_t keep) noexcept {
  const std::uint64_t dash = K::equal(b, '-') & valid;
  const std::uint64_t dash_before = recent_equal(s.recent, '-');
  const std::uint64_t dash1 = shift_in(dash, 1, dash_before);
  const std::uint64_t opens =
      dash & dash1 &
      shift_in(K::equal(b, '!') & valid, 2, recent_equal(s.recent, '!')) &
      shift_in(K::equal(b, '<') & valid, 3, recent_equal(s.recent, '<'));
  const std::uint64_t closes =
      K::equal(b, '>') & valid & dash1 & shift_in(dash, 2, dash_before);

  std::uint64_t cut = 0;
  unsigned pos = 0;
  unsigned held_from = 0;  // where the open comment's bytes in this block start
  for (;;) {
    if (s.where == place::text) {
      const std::uint64_t next = opens & bits_from(pos);
      if (next == 0) {
        break;
      }
      const auto last = static_cast<unsigned>(count_trailing_zeros(next));
      constexpr unsigned reach = open_marker_length - 1;
      if (last < reach) {
        // The marker's first bytes were kept from the blocks before.
        s.out -= reach - last;
      }
      cut |= bits_between(last < reach ? 0 : last - reach, last);
      open_comment(s);
      pos = held_from = last + 1;
    } else {
      const std::uint64_t next = closes & bits_from(pos);
      if (next == 0) {
        cut |= bits_from(pos);
        break;
      }
      const auto gt = static_cast<unsigned>(count_trailing_zeros(next));
      cut |= bits_between(pos, gt);
      close_comment(s);
      pos = gt + 1;
    }
  }
  if (s.where == place::comment) {
    const std::uint64_t held = keep & valid & bits_from(held_from);
    if (held != 0) {
      char local[2 * block_size];
      const char* const end = K::compress(b, held, local);
      hold_comment(s, local, static_cast<std::size_t>(end - local));
    }
  }
  return keep & ~cut;
}

// What a block reads and updates, held in locals while blocks are scanned:
// the kernel stores bytes, which may alias any memory, so state held in
// memory would be reloaded after every block.
struct block_carry {
  char* out;
  std::uint32_t recent;       // the bytes before the first block
  std::uint64_t bang_before;  // '!' among the two bytes before, as recent_equal
  bool at_line_start;
  place where;
};

// The last three bytes before `at`, as scan_state::recent holds them.
std::uint32_t bytes_before(const char* at) noexcept {
  return update_recent(0, at - 3, 3);
}

// Converts the block at `p`, of which the first `n` bytes count. `at` is
// where the block starts in the text scanned in this call, which holds the
// bytes before it, or nullptr for the first block: those bytes are then
// c.recent.
// Inlined into the loop, so that the carry stays in registers.
template <typename K>
[[gnu::always_inline]] inline void scan_block(scan_state& s, block_carry& c,
                                              const char* p, unsigned n,
                                              const char* at) noexcept {
  assert(n > 0 && n <= block_size);
  const std::uint64_t valid = valid_bits(n);
  const typename K::block b = K::load(p);
  const std::uint64_t lf = K::equal(b, '\n') & valid;
  const std::uint64_t blank = K::blanks(b) & valid;
  // Blanks that start a line, then the runs they begin: adding the starts
  // carries through each such run and clears it.
  const std::uint64_t starts =
      (lf << 1 | std::uint64_t{c.at_line_start}) & blank;
  const std::uint64_t leading = lf | (blank & ~(blank + starts));
  std::uint64_t keep = ~leading & valid;
  // An opening marker has a '!' two bytes before its last byte.
  const std::uint64_t bang = K::equal(b, '!') & valid;
  if (c.where == place::comment || bang != 0 || c.bang_before != 0) {
    s.out = c.out;
    s.where = c.where;
    s.recent = at == nullptr ? c.recent : bytes_before(at);
    keep = cut_comments<K>(s, b, valid, keep);
    c.out = s.out;
    c.where = s.where;
  }
  c.out = K::compress(b, keep, c.out);
  c.at_line_start = ((leading >> (n - 1)) & 1) != 0;
  c.bang_before =
      (n >= 3 ? bang >> (n - 3) : c.bang_before >> n | bang << (3 - n)) & 0b110;
}

template <typename K>
void scan_blocks(scan_state& s, const char* p, const char* end) noexcept {
  assert(p <= end);
  const char* const begin = p;
  block_carry c{s.out, s.recent, recent_equal(s.recent, '!') & 0b110,
                s.at_line_start, s.where};
  while (static_cast<std::size_t>(end - p) >= block_size) {
    scan_block<K>(s, c, p, block_size, p == begin ? nullptr : p);
    p += block_size;
  }
  if (p < end) {
    alignas(64) char local[block_size] = {};
    const auto n = static_cast<unsigned>(end - p);
    std::memcpy(local, p, n);
    scan_block<K>(s, c, local, n, p == begin ? nullptr : p);
  }
  s.out = c.out;
  const auto size = static_cast<std::size_t>(end - begin);
  const unsigned last = size < 3 ? static_cast<unsigned>(size) : 3;
  s.recent = update_recent(s.recent, end - last, last);
  s.at_line_start = c.at_line_start;
  s.where = c.where;
}

template <typename K>
const char* find_reading_stop(const char* p, const char* end) noexcept {
  assert(p <= end);
  const auto stops = [](const typename K::block& b) {
    return K::equal(b, '\r') | K::equal(b, end_of_text);
  };
  for (; static_cast<std::size_t>(end - p) >= block_size; p += block_size) {
    if (const std::uint64_t found = stops(K::load(p))) {
      return p + count_trailing_zeros(found);
    }
  }
  if (p < end) {
    alignas(64) char local[block_size] = {};
    const auto n = static_cast<unsigned>(end - p);
    std::memcpy(local, p, n);
    if (const std::uint64_t found = stops(K::load(local)) & valid_bits(n)) {
      return p + count_trailing_zeros(found);
    }
  }
  return end;
}

// Copies the block at `p`, of which the first `n` bytes count, under the
// reading rules; returns false at a Ctrl-Z.
template <typename K>
bool translate_block(const char* p, unsigned n, char*& out) noexcept {
  const typename K::block b = K::load(p);
  std::uint64_t valid = valid_bits(n);
  const std::uint64_t stop = K::equal(b, end_of_text) & valid;
  valid &= (stop & (0 - stop)) - 1;  // before the first Ctrl-Z, if any
  out = K::compress(b, ~K::equal(b, '\r') & valid, out);
  return stop == 0;
}

template <typename K>
translation translate_bytes(const char* p, const char* end,
                            char* out) noexcept {
  assert(p <= end);
  for (; static_cast<std::size_t>(end - p) >= block_size; p += block_size) {
    if (!translate_block<K>(p, block_size, out)) {
      return {out, true};
    }
  }
  if (p < end) {
    alignas(64) char local[block_size] = {};
    const auto n = static_cast<unsigned>(end - p);
    std::memcpy(local, p, n);
    const bool ended = !translate_block<K>(local, n, out);
    return {out, ended};
  }
  return {out, false};
}

template <typename K>
kernel_functions functions_for() noexcept {
  return {scan_blocks<K>, find_reading_stop<K>, translate_bytes<K>};
}

}  // namespace
}  // namespace vorlamint
