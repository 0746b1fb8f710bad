// The text-reading rules, applied by the tool itself on every platform:
// every carriage return is dropped and the first Ctrl-Z ends the input.
// compact_stream applies them to the raw bytes it is fed; translate_read is
// their plain form, for a text read whole. (The text-mode writing rule, a
// line feed written as a carriage return and a line feed, never applies:
// the result holds no line feed.)
#pragma once

#include <cstddef>
#include <span>

namespace vorlamint {

inline constexpr char end_of_text = '\x1a';  // Ctrl-Z

struct read_chunk {
  std::size_t length;  // bytes kept at the start of the chunk
  bool ended;          // a Ctrl-Z was met: nothing more is to be read
};

// Applies the text-reading rules in place to `bytes`, just read in binary.
// Never throws or allocates.
read_chunk translate_read(std::span<char> bytes) noexcept;

}  // namespace vorlamint
