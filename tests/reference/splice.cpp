/*
 * Both functions scan the source left to right with a cursor `p`, append the stretch before each
 * match to a shared bounded builder, then move `p` past what was matched. Whatever follows the
 * last match is appended after the loop. A failed append ends the call at once, so the builder's
 * terminated prefix is what stays in the destination.
 */
#include "reference/splice.hpp"

#include <cstddef>
#include <cstring>

namespace vorlamint {
namespace {

// The result under construction: `length` bytes at the start of `buffer`,
// always followed by a zero byte.
struct text_builder {
  std::span<char> buffer;
  std::size_t length = 0;

  // Appends `first` then `second` when both fit with the terminator;
  // otherwise appends nothing and returns false.
  bool append(std::string_view first, std::string_view second = {}) noexcept {
    // Cannot wrap: `length` stays below `buffer.size()`, which holds at the start only because
    // callers turn away an empty buffer. The test below subtracts rather than adding the two
    // sizes, a sum that could overflow.
    const std::size_t room = buffer.size() - length - 1;
    if (first.size() > room || second.size() > room - first.size()) {
      return false;
    }
    // An empty view may hold a null pointer, which `memcpy` must not be given even for zero bytes.
    if (!first.empty()) {
      std::memcpy(buffer.data() + length, first.data(), first.size());
    }
    length += first.size();
    if (!second.empty()) {
      std::memcpy(buffer.data() + length, second.data(), second.size());
    }
    length += second.size();
    buffer[length] = '\0';
    return true;
  }

  std::string_view text() const noexcept { return {buffer.data(), length}; }
};

}  // namespace

std::optional<std::string_view> cut_between(std::span<char> destination,
                                            std::string_view source,
                                            std::string_view opening,
                                            std::string_view closing) noexcept {
  if (destination.empty()) {
    return std::nullopt;
  }
  // Terminates the text before the first append, which may fail and write nothing.
  destination[0] = '\0';
  text_builder result{destination};
  std::size_t p = 0;
  for (;;) {
    const std::size_t o = source.find(opening, p);
    if (o == std::string_view::npos) {
      break;
    }
    if (!result.append(source.substr(p, o - p))) {
      return std::nullopt;
    }
    const std::size_t c = source.find(closing, o);
    if (c == std::string_view::npos) {
      p = o;  // unclosed: the remainder stays
      break;
    }
    // With "<!-->x", `o` is 0 and `c` is 2, so `p` becomes 5 and "x" remains.
    p = c + closing.size();
  }
  if (!result.append(source.substr(p))) {
    return std::nullopt;
  }
  return result.text();
}

std::optional<std::string_view> replace_all(
    std::span<char> destination, std::string_view source,
    std::string_view pattern, std::string_view replacement) noexcept {
  if (destination.empty()) {
    return std::nullopt;
  }
  destination[0] = '\0';
  text_builder result{destination};
  std::size_t p = 0;
  for (;;) {
    const std::size_t f = source.find(pattern, p);
    if (f == std::string_view::npos) {
      break;
    }
    // With 5 bytes, "a\nb\nc" and "--" for "\n", the first append leaves room for 1 byte; "b" fits
    // but "--" does not, so neither is written.
    if (!result.append(source.substr(p, f - p), replacement)) {
      return std::nullopt;
    }
    p = f + pattern.size();
  }
  if (!result.append(source.substr(p))) {
    return std::nullopt;
  }
  return result.text();
}

}  // namespace vorlamint
