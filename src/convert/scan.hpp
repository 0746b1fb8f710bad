// What the engine and its kernels share: the state carried from block to
// block, and the functions each kernel provides. Internal to the
// conversion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/held_text.hpp"
#include "convert/kernels.hpp"

namespace vorlamint {

inline constexpr std::size_t open_marker_length = 4;   // "<!--"
inline constexpr std::size_t close_marker_length = 3;  // "-->"

// A kernel works on blocks of this many bytes; a short last block is
// copied into a padded local one.
inline constexpr std::size_t block_size = 64;

// A kernel stores whole blocks: the output buffer needs this much room past
// the bytes it keeps.
inline constexpr std::size_t store_slack = 2 * block_size;

// Where the scan stands.
enum class place : std::uint8_t {
  text,     // outside comments
  comment,  // after the last byte of an opening marker
};

struct scan_state {
  // Where the next kept byte goes. An opening marker is known at its last
  // byte: the up to three bytes of it kept before stay in the batch.
  char* out = nullptr;
  // Where the open comment's opening marker stands in the batch. The
  // comment's kept bytes stay after it until it closes, and then go.
  char* comment_start = nullptr;
  // The open comment's bytes that no longer fit the batch.
  held_text* comment = nullptr;
  place where = place::text;
  // The next byte starts a line, or follows only blanks since a line start.
  // The caller scans only lines that end, so their leading blanks go.
  bool at_line_start = true;
  // The last three bytes scanned, the latest in bits 16 to 23.
  std::uint32_t recent = 0;
};

// Converts [p, end): stores the kept bytes at state.out and moves it on.
// The buffer at state.out has room for end - p bytes and store_slack.
using scan_function = void (*)(scan_state& state, const char* p,
                               const char* end) noexcept;

// The first carriage return or Ctrl-Z in [p, end), or `end`: where the
// reading rules first change anything.
using find_function = const char* (*)(const char* p, const char* end) noexcept;

struct kernel_functions {
  scan_function scan;          // for text without carriage returns
  scan_function scan_returns;  // for text with them: drops them as it goes
  find_function find;
};

kernel_functions functions_of(kernel k) noexcept;

// Each kernel's functions, in the file of its own instruction set.
kernel_functions portable_kernel() noexcept;
kernel_functions avx2_kernel() noexcept;
kernel_functions avx512_kernel() noexcept;
kernel_functions neon_kernel() noexcept;

}  // namespace vorlamint
