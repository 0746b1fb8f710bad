// What the engine (compact_stream) and its kernels share: where the scan
// stands, and the functions each kernel provides. Internal to the
// conversion.
//
// How the scan works:
// - The engine converts text into its batch, the buffer of converted bytes
//   on their way to the sink, one slice at a time: a kernel scans a slice
//   (scan_function) and stores the bytes it keeps at `cursor.out`. Between
//   slices the engine makes room and hands full batches on.
// - A kernel drops every line feed and the blanks that start a line, so it
//   is only handed a line once it is known whether its leading blanks go:
//   a line that starts with blanks waits in the engine until its line feed
//   comes or the text ends.
// - An opening marker is known at its last byte and a closing one at its
//   '>'; until then their bytes are kept like any others. An open comment's
//   bytes stay in the batch from `comment_start`, where its marker's first
//   byte stands, and when it closes `cursor.out` goes back there. The bytes
//   of it that no longer fit the batch move to `comment`, and its marker
//   then stands at the front of the batch.
// - `recent` holds the last three bytes scanned, carriage returns left out,
//   so that a marker split between two slices is still found.
// - The cursor is current here between slices. Within a slice it is
//   current in the kernel's block loop (block_carry), which keeps it in
//   registers: the stores of each block may alias anything in memory, so a
//   cursor there would be reloaded after every block. It is copied in when
//   a slice starts and back when it ends, and here and back around the
//   rare walk through a block's markers one at a time.
// - A kernel stores whole blocks: the store of a block's kept bytes may
//   reach up to a block past the last of them, and the batch keeps that
//   much free past the room it offers.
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

// The room a buffer needs past the bytes a kernel keeps in it.
inline constexpr std::size_t store_slack = block_size;

// Where the scan stands.
enum class place : std::uint8_t {
  text,     // outside comments
  comment,  // after the last byte of an opening marker
};

// What every block reads and moves on.
struct scan_cursor {
  // Where the next kept byte goes.
  char* out = nullptr;
  place where = place::text;
  // The next byte starts a line, or follows only blanks since a line start.
  bool at_line_start = true;
};

struct scan_state {
  scan_cursor cursor;
  // Where the open comment's opening marker stands in the batch.
  char* comment_start = nullptr;
  // The open comment's bytes that no longer fit the batch.
  held_text* comment = nullptr;
  // The last three bytes scanned, the latest in bits 16 to 23.
  std::uint32_t recent = 0;
};

// Converts [p, end): stores the kept bytes at state.cursor.out and moves it
// on. The buffer there has room for end - p bytes and store_slack.
using scan_function = void (*)(scan_state& state, const char* p,
                               const char* end) noexcept;

// The first carriage return or Ctrl-Z in [p, end), or `end`: where the
// reading rules first change anything.
using find_function = const char* (*)(const char* p, const char* end) noexcept;

// Where keep_text stopped in the text, and the end of what it stored.
struct kept_text {
  const char* stop;
  char* out;
};

// The page-keeping conversion's text, from a byte after a byte of text:
// copies [p, end) to `out`, each whitespace run followed by text made one
// space, up to the first '<' or the whitespace run before it or before
// `end`. `out` has room for end - p bytes and store_slack.
using keep_text_function = kept_text (*)(const char* p, const char* end,
                                         char* out) noexcept;

// A tag that passes as it is: its length through its '>' (0 for any other
// tag) and the offset where its name ends.
struct plain_tag {
  unsigned length;
  unsigned name_end;
};

// For the page-keeping conversion, at a '<' followed by a name: whether the
// tag there passes as it is. [p, end) holds at least the bytes of a block
// for a tag to be found plain.
using plain_tag_function = plain_tag (*)(const char* p,
                                         const char* end) noexcept;

struct kernel_functions {
  scan_function scan;          // for text without carriage returns
  scan_function scan_returns;  // for text with them: drops them as it goes
  find_function find;
  keep_text_function keep_text;
  plain_tag_function plain_tag;
};

// The functions of a kernel this build has; each kernel's file defines
// its entry, which the registry in kernels.cpp names.
kernel_functions functions_of(kernel k) noexcept;

}  // namespace vorlamint
