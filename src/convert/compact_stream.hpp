// The conversion of a text that arrives in pieces, in bounded memory.
#pragma once

#include <cstddef>
#include <string_view>

#include "convert/byte_buffer.hpp"

namespace vorlamint {

enum class stream_status { ok, no_memory, write_failed };

// Where the converted bytes go. `write` takes every byte in order, in
// batches, and reports ok or the failure that stops the conversion.
struct output_sink {
  void* context;
  stream_status (*write)(void* context, std::string_view bytes) noexcept;
};

// Converts a text whose line break is "\n" (it holds no carriage return) as
// it arrives, piece by piece, with the result compact_text gives for the
// whole text, whatever the pieces. Memory stays bounded except for what the
// rules make wait: a line that starts with blanks, until its line break or
// the end shows whether the blanks go, and an opened comment, until its
// closing marker or the end shows whether it goes.
class compact_stream {
 public:
  explicit compact_stream(output_sink sink) noexcept : sink_(sink) {}

  // Converts the next piece. Once a call has failed, the stream is spent.
  stream_status feed(std::string_view piece) noexcept;

  // Ends the text: converts what waited and hands everything to the sink.
  stream_status finish() noexcept;

 private:
  bool release_line(bool ended) noexcept;
  bool process(const char* p, const char* end) noexcept;
  const char* pass_outside(const char* p, const char* end) noexcept;
  const char* pass_comment(const char* p, const char* end) noexcept;
  bool hold_comment(const char* p, const char* end) noexcept;
  bool emit(std::string_view bytes) noexcept;
  bool flush() noexcept;
  bool fail(stream_status status) noexcept;

  output_sink sink_;
  stream_status status_ = stream_status::ok;

  // The line under way.
  bool at_line_start_ = true;  // no byte of the current line seen yet
  bool holding_line_ = false;  // the current line starts with blanks
  bool skip_blanks_ = false;   // blanks here start a line that will end
  byte_buffer line_;           // the held line, blanks included

  // Comments.
  bool inside_ = false;  // within a comment, after its opening marker
  int partial_ = 0;      // bytes of an opening marker that end the input
  int dashes_ = 0;       // dashes, up to two, just before this point
  byte_buffer comment_;  // the open comment so far, for the unclosed case

  byte_buffer out_;  // converted bytes on their way to the sink
};

}  // namespace vorlamint
