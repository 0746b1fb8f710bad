// The text-reading rules in their plain form, for a text read whole: the
// reference the streaming conversion is checked against.
#pragma once

#include <cstddef>
#include <span>

#include "convert/text_reading.hpp"

namespace vorlamint {

struct read_chunk {
  std::size_t length;  // bytes kept at the start of the chunk
  bool ended;          // a Ctrl-Z was met: nothing more is to be read
};

// Applies the text-reading rules in place to `bytes`, just read in binary.
// Never throws or allocates.
read_chunk translate_read(std::span<char> bytes) noexcept;

}  // namespace vorlamint
