// The streaming conversion against compact_text, for the unit tests and the
// fuzz target alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/text_file.hpp"
#include "convert/compact_stream.hpp"
#include "convert/compact_text.hpp"

namespace vorlamint::check {

// What compact_text makes of `raw` read whole under the text-reading rules.
inline std::string compact_whole(std::string_view raw) {
  std::string text(raw);
  text.resize(cli::translate_read(text).length);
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

// What the stream makes of `raw` read in chunks of the sizes `next_size`
// gives (at least 1), each translated as the tool translates what it reads.
template <typename NextSize>
std::string compact_chunked(std::string_view raw, NextSize next_size) {
  std::string result;
  compact_stream stream({&result, append_to_string});
  while (!raw.empty()) {
    const std::size_t size = std::min<std::size_t>(raw.size(), next_size());
    std::string chunk(raw.substr(0, size));
    raw.remove_prefix(size);
    const cli::read_chunk read = cli::translate_read(chunk);
    if (stream.feed({chunk.data(), read.length}) != stream_status::ok) {
      return "(failed)";
    }
    if (read.ended) {
      break;
    }
  }
  if (stream.finish() != stream_status::ok) {
    return "(failed)";
  }
  return result;
}

}  // namespace vorlamint::check
