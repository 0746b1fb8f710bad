/*
 * Compacts text by passing it between the caller's buffer and a scratch buffer of equal size.
 * Indentation is stripped into scratch, then comments are cut into the destination. That result
 * goes back to scratch, and line breaks are removed into the destination.
 */
#include "reference/compact_text.hpp"

#include <cassert>
#include <cstring>
#include <memory>
#include <new>

#include "reference/splice.hpp"

namespace vorlamint {

std::string_view detect_line_break(std::string_view text) noexcept {
  if (text.find("\r\n") != std::string_view::npos) {
    return "\r\n";
  }
  if (text.find('\r') != std::string_view::npos) {
    return "\r";
  }
  return "\n";
}

std::string_view strip_indentation(std::span<char> destination,
                                   std::string_view source) noexcept {
  assert(destination.size() > source.size());
  const std::string_view line_break = detect_line_break(source);
  char* out = destination.data();
  std::size_t p = 0;
  // For "  a\n  b" the break is found at 3, p skips to 2 and "a\n" is copied; no break follows p =
  // 4, so "  b" is left for the tail.
  for (;;) {
    const std::size_t found = source.find(line_break, p);
    if (found == std::string_view::npos) {
      break;
    }
    // A line break starts with '\r' or '\n', so the blanks end before it.
    while (source[p] == ' ' || source[p] == '\t') {
      ++p;
    }
    const std::size_t end = found + line_break.size();
    std::memcpy(out, source.data() + p, end - p);
    out += end - p;
    p = end;
  }
  const std::size_t rest = source.size() - p;
  // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
  if (rest != 0) {
    std::memcpy(out, source.data() + p, rest);
  }
  out[rest] = '\0';
  return {destination.data(),
          static_cast<std::size_t>(out + rest - destination.data())};
}

std::ptrdiff_t compact_text(std::span<char> destination,
                            std::string_view source) noexcept {
  // Equality fails too, because the terminator needs a byte of its own.
  if (source.size() >= destination.size()) {
    return -1;
  }
  const std::size_t capacity = destination.size();
  const std::unique_ptr<char[]> scratch_buffer(
      new (std::nothrow) char[capacity]);
  if (!scratch_buffer) {
    return -1;
  }
  const std::span<char> scratch(scratch_buffer.get(), capacity);

  const std::string_view stripped = strip_indentation(scratch, source);
  // No stage makes its text longer, so with the source fitting neither
  // splice can run out of room.
  const auto uncommented =
      cut_between(destination, stripped, comment_open, comment_close);
  assert(uncommented);
  const std::string_view line_break = detect_line_break(*uncommented);
  // replace_all writes to destination, so its input moves to scratch, overwriting the bytes of
  // stripped, which are no longer needed.
  std::memcpy(scratch.data(), uncommented->data(), uncommented->size() + 1);
  const auto joined = replace_all(
      destination, {scratch.data(), uncommented->size()}, line_break, "");
  assert(joined);
  return static_cast<std::ptrdiff_t>(joined->size());
}

}  // namespace vorlamint
