// The block logic every kernel shares, over the masks its instruction set
// computes. Included by each kernel's file only, inside its target region
// if it has one (target_region.hpp), after the headers included here:
// everything here has internal linkage, so no code built for one
// instruction set is ever shared with another.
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

// Bit i set when an odd number of bits at or below i are. Where the kernel
// has a carry-less multiply (the x86 kernels define
// VORLAMINT_CARRYLESS_MULTIPLY and include <immintrin.h>), it is the
// product with all ones.
std::uint64_t prefix_xor(std::uint64_t bits) noexcept {
#if defined(VORLAMINT_CARRYLESS_MULTIPLY)
  const __m128i product = _mm_clmulepi64_si128(
      _mm_cvtsi64_si128(static_cast<long long>(bits)), _mm_set1_epi8(-1), 0);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
#else
  for (unsigned shift = 1; shift < 64; shift *= 2) {
    bits ^= bits << shift;
  }
  return bits;
#endif
}

// The highest set bit's position; `bits` is not 0.
unsigned highest_bit(std::uint64_t bits) noexcept {
  return 63 - static_cast<unsigned>(__builtin_clzll(bits));
}

// What a block reads and updates, held in locals while blocks are scanned:
// the kernel stores bytes, which may alias any memory, so state held in
// memory would be reloaded after every block.
struct block_carry {
  scan_cursor cursor;
  std::uint64_t bang_before;  // '!' among the two bytes before, as recent_equal
};

// Starts a comment at the last byte of an opening marker whose first byte
// stands at `start` in the batch: the one place that does. `at` is the
// cursor current where it is called: the state's or the carry's.
void open_comment(scan_state& s, scan_cursor& at, char* start) noexcept {
  at.where = place::comment;
  s.comment_start = start;
}

void close_comment(scan_state& s, scan_cursor& at) noexcept {
  at.where = place::text;
  s.comment->clear();
}

// The bytes a block's markers are matched on, bit i for byte i: `dash1`
// tells whether the byte before it is a '-', `less3` whether the byte three
// before it is a '<', and so on.
struct marker_bits {
  std::uint64_t dash, dash1, dash2, bang2, less3, greater;

  // Last bytes of openings and '>'s of closings.
  std::uint64_t opens() const noexcept { return dash & dash1 & bang2 & less3; }
  std::uint64_t closes() const noexcept { return greater & dash1 & dash2; }
};

// For a block of which the first bits of `valid` count, after the three
// bytes that scan_state::recent holds.
template <typename K>
marker_bits markers_after(typename K::block b, std::uint64_t valid,
                          std::uint32_t recent) noexcept {
  const std::uint64_t dash = K::equal(b, '-') & valid;
  const std::uint64_t dash_before = recent_equal(recent, '-');
  return {dash,
          shift_in(dash, 1, dash_before),
          shift_in(dash, 2, dash_before),
          shift_in(K::equal(b, '!') & valid, 2, recent_equal(recent, '!')),
          shift_in(K::equal(b, '<') & valid, 3, recent_equal(recent, '<')),
          K::equal(b, '>') & valid};
}

// For a whole block at `at` after three bytes of the same text that are no
// carriage returns: the blocks one to three bytes back give the bytes
// before at once.
template <typename K>
marker_bits markers_at(const typename K::block& b, const char* at) noexcept {
  const typename K::block back1 = K::load(at - 1);
  const typename K::block back2 = K::load(at - 2);
  return {K::equal(b, '-'),
          K::equal(back1, '-'),
          K::equal(back2, '-'),
          K::equal(back2, '!'),
          K::equal(K::load(at - 3), '<'),
          K::equal(b, '>')};
}

// Takes the markers one at a time: for the blocks where they do not open
// and close in turn (an opening inside a comment, a closing outside one).
[[gnu::noinline]] std::uint64_t walk_comments(scan_state& s,
                                              std::uint64_t opens,
                                              std::uint64_t closes,
                                              std::uint64_t keep) noexcept {
  std::uint64_t cut = 0;
  unsigned pos = 0;
  // Where the open comment's marker starts in this block; block_size when
  // it started before.
  unsigned first = block_size;
  for (;;) {
    if (s.cursor.where == place::text) {
      const std::uint64_t next = opens & bits_from(pos);
      if (next == 0) {
        break;
      }
      const auto last = static_cast<unsigned>(count_trailing_zeros(next));
      constexpr unsigned reach = open_marker_length - 1;
      if (last < reach) {
        // The marker's first bytes were kept from the blocks before.
        first = block_size;
        open_comment(s, s.cursor, s.cursor.out - (reach - last));
      } else {
        first = last - reach;
        open_comment(s, s.cursor,
                     s.cursor.out +
                         __builtin_popcountll(keep & ~cut & valid_bits(first)));
      }
      pos = last + 1;
    } else {
      const std::uint64_t next = closes & bits_from(pos);
      if (next == 0) {
        break;
      }
      const auto gt = static_cast<unsigned>(count_trailing_zeros(next));
      if (first == block_size) {
        s.cursor.out = s.comment_start;
        first = 0;
      }
      cut |= bits_between(first, gt);
      close_comment(s, s.cursor);
      pos = gt + 1;
    }
  }
  return keep & ~cut;
}

// Cuts the comments of a block that has a '!' near it or a '>' inside a
// comment, and returns `keep` less their bytes. Openings are found at their
// last byte, closings at their '>'; any '>' at least one byte after an
// opening's last byte may close it, so "<!-->" and "<!--->" need nothing
// special. A comment that stays open past the block keeps its bytes in the
// batch for now, from its opening marker on; when it closes in a later
// block, the batch goes back to where the marker started.
//
// Where the markers open and close in turn, as they nearly always do, which
// bytes are inside a comment follows from counting markers (a prefix xor)
// with no branch per marker; a marker-by-marker walk, whose branches follow
// the text, is left for the other blocks.
template <typename K>
[[gnu::always_inline]] inline std::uint64_t cut_comments(
    scan_state& s, block_carry& c, const marker_bits& m,
    std::uint64_t keep) noexcept {
  const std::uint64_t opens = m.opens();
  const std::uint64_t closes = m.closes();
  const bool started_inside = c.cursor.where == place::comment;
  // Bit i: a comment is open after byte i, if the markers alternate.
  const std::uint64_t inside =
      prefix_xor(opens | closes) ^ (started_inside ? ~std::uint64_t{0} : 0);
  if (((opens & ~inside) | (closes & inside)) != 0) [[unlikely]] {
    s.cursor = c.cursor;
    keep = walk_comments(s, opens, closes, keep);
    c.cursor = s.cursor;
    return keep;
  }
  // Each comment runs from three bytes before its opening's last byte to
  // its '>', but one still open at the block's end stays, from its marker
  // on.
  constexpr unsigned reach = open_marker_length - 1;
  const bool ends_open = (inside >> 63) != 0;
  const unsigned last_open = opens != 0 ? highest_bit(opens) : 0;
  const std::uint64_t stays =
      !ends_open   ? 0
      : opens == 0 ? ~std::uint64_t{0}
                   : bits_from(last_open < reach ? 0 : last_open - reach);
  keep &= ~((inside | closes | opens >> 1 | opens >> 2 | opens >> 3) & ~stays);
  // The first bytes of an opening marker that the blocks before kept.
  const auto first_open = static_cast<unsigned>(
      count_trailing_zeros(opens | std::uint64_t{1} << 63));
  const unsigned kept_before = first_open < reach ? reach - first_open : 0;
  // A comment that closes here takes the batch back to its marker.
  char* const before = c.cursor.out;
  if (started_inside && closes != 0) {
    c.cursor.out = s.comment_start;
    close_comment(s, c.cursor);
  } else if (kept_before != 0 && (closes >> first_open) != 0) {
    c.cursor.out -= kept_before;
  }
  if (ends_open && opens != 0) {
    open_comment(
        s, c.cursor,
        last_open < reach
            ? before - kept_before
            : c.cursor.out +
                  __builtin_popcountll(keep & valid_bits(last_open - reach)));
  }
  return keep;
}

// The text one scan call converts, for finding the bytes before a block.
struct scanned_text {
  const char* begin;
  std::uint32_t recent;  // the bytes before `begin`
};

// The last three bytes of the text before `at`, carriage returns left out,
// as scan_state::recent holds them.
std::uint32_t recent_before(const scanned_text& text, const char* at) noexcept {
  std::uint32_t bytes = 0;
  unsigned found = 0;
  for (const char* p = at; p > text.begin && found < 3;) {
    const auto byte = static_cast<unsigned char>(*--p);
    if (byte != '\r') {
      bytes |= std::uint32_t{byte} << (8 * (2 - found));
      ++found;
    }
  }
  return found == 3 ? bytes : bytes | text.recent >> (8 * found);
}

// The markers of block `b`, at `at` in `text`: read off the text around it
// when it is whole (a whole block is the text at `at` itself) and the
// three bytes before it are there and no carriage returns, else matched
// with the bytes before as recent_before finds them.
template <typename K, bool returns>
marker_bits markers_of(const typename K::block& b, unsigned n,
                       const scanned_text& text, const char* at) noexcept {
  if (n == block_size && at - text.begin >= 3 &&
      (!returns || (K::equal(K::load(at - 3), '\r') & 0b111) == 0)) {
    return markers_at<K>(b, at);
  }
  return markers_after<K>(b, valid_bits(n), recent_before(text, at));
}

template <typename K>
block_carry scan_without_returns(scan_state& s, block_carry c,
                                 typename K::block b, std::uint64_t valid,
                                 std::uint64_t returns,
                                 const scanned_text& text,
                                 const char* at) noexcept;

// Converts the block `b`, of which the first `n` bytes count. With
// `returns`, it may hold carriage returns, which are dropped. `at` is where
// the block starts in `text`.
// Inlined into the loop, so that the carry stays in registers.
template <typename K, bool returns>
[[gnu::always_inline]] inline void scan_block(scan_state& s, block_carry& c,
                                              const typename K::block& b,
                                              unsigned n,
                                              const scanned_text& text,
                                              const char* at) noexcept {
  assert(n > 0 && n <= block_size);
  const std::uint64_t valid = valid_bits(n);
  const std::uint64_t lf = K::equal(b, '\n') & valid;
  const std::uint64_t cr = returns ? K::equal(b, '\r') & valid : 0;
  // Carriage returns count as blanks here: the rules drop them before the
  // line's blanks are looked at, so they neither start nor end a run.
  const std::uint64_t blank = (K::blanks(b) & valid) | cr;
  // Blanks that start a line, then the runs they begin: adding the starts
  // carries through each such run and clears it.
  const std::uint64_t starts =
      (lf << 1 | std::uint64_t{c.cursor.at_line_start}) & blank;
  const std::uint64_t leading = lf | (blank & ~(blank + starts));
  std::uint64_t keep = ~leading & ~cr & valid;
  // An opening marker has a '!' two bytes before its last byte.
  const std::uint64_t bang = K::equal(b, '!') & valid;
  const bool bang_near = bang != 0 || c.bang_before != 0;
  // Inside a comment only a '>' may change anything.
  if (c.cursor.where == place::comment ? (K::equal(b, '>') & valid) != 0
                                       : bang_near) [[unlikely]] {
    // The comment logic matches markers on the block as it stands, which
    // is exact unless a carriage return is followed by a marker's next
    // byte: "<!\r--" opens a comment. Such a block is scanned without its
    // carriage returns.
    if (returns &&
        (cr & (bang | K::equal(b, '-') | K::equal(b, '>')) >> 1) != 0) {
      c = scan_without_returns<K>(s, c, b, valid, cr, text, at);
      return;
    }
    keep = cut_comments<K>(s, c, markers_of<K, returns>(b, n, text, at), keep);
  }
  c.cursor.out = K::compress(b, keep, c.cursor.out);
  c.cursor.at_line_start = ((leading >> (n - 1)) & 1) != 0;
  c.bang_before =
      (n >= 3 ? bang >> (n - 3) : c.bang_before >> n | bang << (3 - n)) & 0b110;
  // A carriage return among the last two bytes brings earlier bytes into
  // the two before the next block: wake the comment logic there whenever a
  // '!' is near.
  if (returns && (cr >> (n >= 2 ? n - 2 : 0)) != 0 && bang_near) {
    c.bang_before = 0b110;
  }
}

// Takes the carry and gives it back by value: a reference would keep the
// carry in memory all through the block loop.
template <typename K>
[[gnu::noinline]] block_carry scan_without_returns(
    scan_state& s, block_carry c, typename K::block b, std::uint64_t valid,
    std::uint64_t returns, const scanned_text& text, const char* at) noexcept {
  alignas(64) char local[2 * block_size] = {};
  const char* const local_end = K::compress(b, valid & ~returns, local);
  const auto left = static_cast<unsigned>(local_end - local);
  if (left != 0) {
    scan_block<K, false>(s, c, K::load(local), left, text, at);
  }
  return c;
}

template <typename K, bool returns>
void scan_blocks(scan_state& s, const char* p, const char* end) noexcept {
  assert(p <= end);
  const scanned_text text{p, s.recent};
  block_carry c{s.cursor, recent_equal(s.recent, '!') & 0b110};
  for (; static_cast<std::size_t>(end - p) >= block_size; p += block_size) {
    scan_block<K, returns>(s, c, K::load(p), block_size, text, p);
  }
  if (p < end) {
    alignas(64) char local[block_size] = {};
    const auto n = static_cast<unsigned>(end - p);
    std::memcpy(local, p, n);
    scan_block<K, returns>(s, c, K::load(local), n, text, p);
  }
  s.cursor = c.cursor;
  s.recent = recent_before(text, end);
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

// The page-keeping conversion's text: the parser's whitespace (space, tab,
// line feed, form feed, carriage return) of a block.
template <typename K>
std::uint64_t html_spaces(const typename K::block& b) noexcept {
  return K::equal(b, ' ') | K::equal(b, '\t') | K::equal(b, '\n') |
         K::equal(b, '\f') | K::equal(b, '\r');
}

// Copies text from p, after a byte that is text, to out: each whitespace
// run followed by text becomes one space. Stops at the first '<', or where
// a whitespace run begins that reaches it or `end`: whether markup drops
// that run is the caller's to decide.
template <typename K>
kept_text keep_text_blocks(const char* p, const char* end, char* out) noexcept {
  // Where the whitespace run under way at the block's start began; null
  // when none is.
  const char* run = nullptr;
  while (p < end) {
    const auto left = static_cast<std::size_t>(end - p);
    const auto n = static_cast<unsigned>(left < block_size ? left : block_size);
    alignas(64) char local[block_size] = {};
    const char* at = p;
    if (n < block_size) {
      std::memcpy(local, p, n);
      at = local;
    }
    const typename K::block b = K::load(at);
    const std::uint64_t lt = K::equal(b, '<') & valid_bits(n);
    const unsigned stop =
        lt != 0 ? static_cast<unsigned>(count_trailing_zeros(lt)) : n;
    const std::uint64_t valid = valid_bits(stop);
    const std::uint64_t spaces = html_spaces<K>(b) & valid;
    const std::uint64_t words = ~spaces & valid;
    // A run continued from the block before ends at the first byte of text.
    if (run != nullptr && (words & 1) != 0) {
      *out++ = ' ';
      run = nullptr;
    }
    // The last byte of each run that text follows in the block stands for
    // the run, as a space.
    const std::uint64_t ends = spaces & (words >> 1);
    const std::uint64_t keep = words | ends;
    char* const before = out;
    out = K::compress(b, keep, out);
    for (std::uint64_t odd = ends & ~K::equal(b, ' '); odd != 0;
         odd &= odd - 1) {
      const auto i = static_cast<unsigned>(count_trailing_zeros(odd));
      before[__builtin_popcountll(keep & valid_bits(i))] = ' ';
    }
    // A run that reaches the stop.
    if (stop > 0 && ((spaces >> (stop - 1)) & 1) != 0) {
      const std::uint64_t last_words = words & valid_bits(stop);
      const char* const begins =
          last_words == 0 ? nullptr : p + highest_bit(last_words) + 1;
      if (run == nullptr || begins != nullptr) {
        run = begins != nullptr ? begins : p;
      }
    } else if (stop > 0) {
      run = nullptr;
    }
    if (stop < n) {
      return {run != nullptr ? run : p + stop, out};
    }
    p += n;
  }
  return {run != nullptr ? run : end, out};
}

// The tag at p, a '<' and a name, when it passes as it is and with nothing
// to decide inside it: it ends in the block that starts at p; its only
// whitespace is single spaces, each after an attribute and before the next
// one's name; its quotes enclose values; it has no apostrophe and no '/'
// before its '>'. Its length through the '>' and where its name ends; a
// length of 0 for any other tag, which the caller reads a byte at a time.
template <typename K>
plain_tag plain_tag_blocks(const char* p, const char* end) noexcept {
  if (static_cast<std::size_t>(end - p) < block_size) {
    return {0, 0};
  }
  const typename K::block b = K::load(p);
  const std::uint64_t greater = K::equal(b, '>');
  if (greater == 0) {
    return {0, 0};
  }
  const auto last = static_cast<unsigned>(count_trailing_zeros(greater));
  const std::uint64_t before = valid_bits(last);
  const std::uint64_t quotes = K::equal(b, '"') & before;
  const std::uint64_t slashes = K::equal(b, '/') & before;
  if ((K::equal(b, '\'') & before) != 0 ||
      (__builtin_popcountll(quotes) & 1) != 0 ||
      ((slashes >> (last - 1)) & 1) != 0) {
    return {0, 0};
  }
  // From each opening quote to the byte before its closing one.
  const std::uint64_t inside = prefix_xor(quotes);
  const std::uint64_t equals = K::equal(b, '=') & before;
  if ((quotes & inside & ~(equals << 1)) != 0) {
    return {0, 0};  // a quote that opens no value
  }
  const std::uint64_t values = inside | quotes;
  const std::uint64_t all_spaces = html_spaces<K>(b) & before;
  const std::uint64_t spaces = all_spaces & ~values;
  const std::uint64_t joins = spaces | equals;
  if ((spaces & ~K::equal(b, ' ')) != 0 || (spaces & joins << 1) != 0 ||
      (spaces & (joins | slashes | greater) >> 1) != 0) {
    return {0, 0};
  }
  // The name starts after "<" or "</" and is never in a value.
  const std::uint64_t name_ends = (all_spaces | slashes | greater) & ~1ULL;
  const auto name_end = static_cast<unsigned>(
      count_trailing_zeros(name_ends & (p[1] == '/' ? ~3ULL : ~1ULL)));
  return {last + 1, name_end};
}

template <typename K>
kernel_functions functions_for() noexcept {
  return {scan_blocks<K, false>, scan_blocks<K, true>, find_reading_stop<K>,
          keep_text_blocks<K>, plain_tag_blocks<K>};
}

}  // namespace
}  // namespace vorlamint
