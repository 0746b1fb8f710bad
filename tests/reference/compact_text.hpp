// The conversion pipeline: strip indentation, delete comments, delete line
// breaks, in that order.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vorlamint {

inline constexpr std::string_view comment_open = "<!--";
inline constexpr std::string_view comment_close = "-->";

// Chooses the one line break of `text`: "\r\n" if it occurs anywhere, else
// "\r" if that occurs, else "\n". Occurrences of the other two are then
// ordinary bytes. The view returned refers to static storage.
std::string_view detect_line_break(std::string_view text) noexcept;

// Writes `source` into `destination` with the leading tabs and spaces removed
// from every line that a line break ends; the text after the last line break
// keeps its blanks. Needs destination.size() > source.size() (the result is
// never longer than the source) and no overlap. Returns the result, followed
// by a zero byte in `destination`. Never throws or allocates.
std::string_view strip_indentation(std::span<char> destination,
                                   std::string_view source) noexcept;

// Writes the compacted form of `source` into `destination`, whose size is the
// capacity, and returns the result's length; a zero byte follows the result.
// Returns -1, leaving `destination` untouched, when `source` and its
// terminator need more than the capacity or when the scratch buffer (one of
// the same capacity, held for the call) cannot be reserved. Never throws.
std::ptrdiff_t compact_text(std::span<char> destination,
                            std::string_view source) noexcept;

}  // namespace vorlamint
