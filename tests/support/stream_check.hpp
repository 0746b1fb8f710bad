// The streaming conversion against compact_text, for the unit tests and the
// fuzz target alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "convert/compact_stream.hpp"
#include "convert/kernels.hpp"
#include "reference/compact_text.hpp"
#include "reference/translate_read.hpp"
#include "support/string_spill.hpp"

namespace vorlamint::check {

// The reference and the engine know the same markers.
static_assert(comment_open.size() == open_marker_length);
static_assert(comment_close.size() == close_marker_length);

// What compact_text makes of `raw` read whole under the text-reading rules.
inline std::string compact_whole(std::string_view raw) {
  std::string text(raw);
  text.resize(translate_read(text).length);
  std::vector<char> destination(text.size() + 1);
  const std::ptrdiff_t n = compact_text(destination, text);
  return n < 0 ? "(failed)"
               : std::string(destination.data(), static_cast<std::size_t>(n));
}

inline stream_status append_to_string(void* context,
                                      std::string_view bytes) noexcept {
  static_cast<std::string*>(context)->append(bytes);
  return stream_status::ok;
}

// What the stream, converting with kernel `k`, makes of the raw bytes `raw`
// fed in pieces of the sizes `next_size` gives (at least 1), as the tool
// feeds what it reads. With a `spill_limit`, held bytes beyond that many go
// to spill spaces.
template <typename NextSize>
std::string compact_chunked(std::string_view raw, kernel k, NextSize next_size,
                            std::size_t spill_limit = 0) {
  std::string result;
  string_spill line_spill;
  string_spill comment_spill;
  compact_stream stream(
      {&result, append_to_string}, k,
      spill_limit == 0
          ? spill_spaces{}
          : spill_spaces{&line_spill, &comment_spill, spill_limit});
  while (!raw.empty() && !stream.ended()) {
    const std::size_t size = std::min<std::size_t>(raw.size(), next_size());
    // A copy of its own, so that a read past the piece is caught.
    const std::string piece(raw.substr(0, size));
    raw.remove_prefix(size);
    if (stream.feed(piece) != stream_status::ok) {
      return "(failed)";
    }
  }
  if (stream.finish() != stream_status::ok) {
    return "(failed)";
  }
  return result;
}

}  // namespace vorlamint::check
