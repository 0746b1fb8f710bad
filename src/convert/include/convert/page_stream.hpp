// The page-keeping conversion of a text that arrives in pieces: compacts an
// HTML page without changing what a browser shows. Comments go (conditional
// ones stay), each run of whitespace outside attribute values and
// whitespace-keeping elements becomes one space, or nothing where a
// browser's parser or default style sheet would not show it, and the
// whitespace inside tags becomes single spaces. Works on bytes; a page that
// begins with a UTF-16 byte order mark passes unchanged.
#pragma once

#include <string_view>

#include "convert/compact_stream.hpp"
#include "convert/kernels.hpp"

namespace vorlamint {

class page_stream {
 public:
  // Converts with `k`, which must be one of supported_kernels().
  explicit page_stream(output_sink sink, kernel k = fastest_kernel(),
                       const allocator* memory = nullptr) noexcept;

  // Converts the next piece. Once a call has failed, the stream is spent.
  stream_status feed(std::string_view raw) noexcept;

  // Ends the page: converts what waited and hands everything to the sink.
  stream_status finish() noexcept;

 private:
  output_sink sink_;
  kernel_functions kernel_;
  stream_status status_ = stream_status::ok;
  byte_buffer held_;
};

}  // namespace vorlamint
