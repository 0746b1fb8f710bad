// Text-mode file access, done by the tool itself on every platform.
// Reading drops every carriage return and ends at the first Ctrl-Z;
// writing turns every line feed into a carriage return and a line feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "cli/byte_buffer.hpp"
#include "cli/file.hpp"

namespace vorlamint::cli {

inline constexpr char end_of_text = '\x1a';  // Ctrl-Z

struct read_chunk {
  std::size_t length;  // bytes kept at the start of the chunk
  bool ended;          // a Ctrl-Z was met: nothing more is to be read
};

// Applies the text-reading rules in place to `bytes`, just read in binary.
// Never throws or allocates.
read_chunk translate_read(std::span<char> bytes) noexcept;

enum class read_status { ok, no_memory, read_error };

// Reads the whole of `input` under the text-reading rules into `text`,
// starting with room for `size` bytes (-1: unknown) and growing as needed.
// On ok, `length` bytes of text are followed by a zero byte.
read_status read_text(file& input, std::int64_t size, byte_buffer& text,
                      std::size_t& length) noexcept;

// Writes `text` under the text-writing rules; false when a write failed.
bool write_text(file& output, std::string_view text) noexcept;

}  // namespace vorlamint::cli
